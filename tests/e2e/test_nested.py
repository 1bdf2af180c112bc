"""Nested attributes and blocks as Terraform and OpenTofu see them: the framework's test provider
(terraform-provider-fwtest, shelves kept in the plugin process's memory, no service) declares a map
and a set of nested objects and a list of blocks holding blocks, each object with its own
validators, defaults and plan modifiers."""

import json

import pytest

from conftest import Workspace, build_dir, dev_overrides

FWTEST_ADDRESS = "registry.terraform.io/kelvor/fwtest"


@pytest.fixture(scope="session")
def fwtest_cli_config(tmp_path_factory):
    binary = build_dir() / "tests" / "unit" / "framework" / "terraform-provider-fwtest"
    if not binary.exists():
        pytest.fail(f"test provider not built: {binary} (set KELVOR_BUILD_DIR)")
    return dev_overrides(tmp_path_factory.mktemp("fwtest-cli"), FWTEST_ADDRESS, binary)


@pytest.fixture
def shelf(tool, fwtest_cli_config, tmp_path):
    ws = Workspace(tool, tmp_path, fwtest_cli_config)

    def write(tiers="{ gold = { size = 2 } }", target='"t"', extra_rule=""):
        (tmp_path / "main.tf").write_text(f"""
terraform {{
  required_providers {{
    fwtest = {{ source = "{FWTEST_ADDRESS}" }}
  }}
}}

resource "fwtest_shelf" "a" {{
  name   = "a"
  tiers  = {tiers}
  labels = [{{ key = "x" }}, {{ key = "y", color = "red" }}]
  rule {{
    limit  = 2
    target = {target}
    {extra_rule}
    match {{
      pattern = "p"
    }}
  }}
}}
""")

    ws.configure = write
    return ws


def shown(ws):
    state = json.loads(ws.run("show", "-json").stdout)
    return state["values"]["root_module"]["resources"][0]["values"]


def test_nested_objects_take_defaults_plan_changes_and_replacements(shelf):
    shelf.configure()
    assert "The configuration is valid" in shelf.validate().stdout
    shelf.apply()
    values = shown(shelf)
    assert values["tiers"] == {"gold": {"size": 2, "mode": "soft", "tier_id": "tier-gold", "zone": None}}
    assert sorted(values["labels"], key=lambda l: l["key"]) == [{"key": "x", "color": "grey"},
                                                                 {"key": "y", "color": "red"}]
    assert values["rule"] == [{"limit": 2, "mode": "soft", "rule_id": "rule-0", "target": "t", "scope": None,
                               "match": [{"pattern": "p", "kind": "glob"}]}]

    # Defaults and the ids kept from the prior objects plan no change.
    assert shelf.plan("-detailed-exitcode", check=False).returncode == 0

    # A new size changes the tier in place, and a new tier waits for its id.
    shelf.configure(tiers="{ gold = { size = 3 }, silver = { size = 1 } }")
    planned = shelf.plan()
    assert "will be updated in-place" in planned.stdout
    assert "must be replaced" not in planned.stdout
    assert "Plan: 0 to add, 1 to change, 0 to destroy." in planned.stdout
    shelf.apply()
    values = shown(shelf)
    assert values["tiers"]["gold"] == {"size": 3, "mode": "soft", "tier_id": "tier-gold", "zone": None}
    assert values["tiers"]["silver"] == {"size": 1, "mode": "soft", "tier_id": "tier-silver", "zone": None}
    assert shelf.plan("-detailed-exitcode", check=False).returncode == 0

    # A new target in a rule block replaces the shelf.
    shelf.configure(tiers="{ gold = { size = 3 }, silver = { size = 1 } }", target='"u"')
    planned = shelf.plan()
    assert "must be replaced" in planned.stdout
    assert "# forces replacement" in planned.stdout
    assert "Plan: 1 to add, 0 to change, 1 to destroy." in planned.stdout
    shelf.apply()
    assert shown(shelf)["rule"][0]["target"] == "u"
    shelf.destroy()


@pytest.mark.parametrize("tiers, extra_rule, message", [
    ("{ gold = { size = 11 } }", "", "value must be between 1 and 10, got: 11"),
    ("{ gold = { size = 1.5 } }", "", "Value 1.5 is not an integer."),
    ("{ gold = { mode = \"hard\" } }", "", "At least one attribute out of [tiers[\"gold\"].size,tiers[\"gold\"].zone]"),
    ("{ gold = { size = 2 } }", 'scope = "s"', "Attribute \"rule[0].scope\" cannot be specified when"),
])
def test_validators_inside_nested_objects_fail_validate(shelf, tiers, extra_rule, message):
    shelf.configure(tiers=tiers, extra_rule=extra_rule)
    result = shelf.validate(check=False)
    assert result.returncode == 1
    assert message in " ".join(result.stderr.split()), result.stderr
