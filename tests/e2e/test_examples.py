"""The configurations under examples/, as a user copies them: each applies against the sandbox with
Terraform and OpenTofu, leaves nothing to change, is destroyed without leftovers, and its import
examples bring the resource back into a state that matches the configuration."""

import re
import shutil

import pytest

from conftest import REPO, require
from kelvor_harness import kelvor  # noqa: F401

EXAMPLES = REPO / "examples"
RESOURCE_EXAMPLES = sorted(p.name for p in (EXAMPLES / "resources").iterdir())
COLLECTIONS = ("monitors", "channels", "status-pages", "servers")

# The resource examples leave the terraform block to the provider example; this is its source address.
VERSIONS_TF = 'terraform {\n  required_providers {\n    kelvor = { source = "registry.terraform.io/kelvor/kelvor" }\n  }\n}\n'


def copy_example(kelvor, example):
    """Copies the example's configuration, without its import blocks, into the workspace."""
    for source in (EXAMPLES / example).glob("*.tf"):
        if not source.name.startswith("import-by-"):
            shutil.copy(source, kelvor.ws.dir / source.name)
    if not any("required_providers" in p.read_text() for p in kelvor.ws.dir.glob("*.tf")):
        (kelvor.ws.dir / "versions.tf").write_text(VERSIONS_TF)


def stored_objects(kelvor):
    return {c: [o["id"] for o in kelvor.api("GET", "/" + c)] for c in COLLECTIONS}


def apply_settle_destroy(kelvor, example):
    """Applies the example, checks that a second plan is empty, destroys it and checks that the
    service holds what it held before. Returns the state as it was after apply."""
    before = stored_objects(kelvor)
    copy_example(kelvor, example)
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout
    state = kelvor.state()
    kelvor.destroy()
    assert stored_objects(kelvor) == before
    return state


DATA_SOURCE_EXAMPLES = sorted(p.name for p in (EXAMPLES / "data-sources").iterdir())
ALL_EXAMPLES = ["provider", "quickstart", *(f"data-sources/{name}" for name in DATA_SOURCE_EXAMPLES),
                *(f"resources/{name}" for name in RESOURCE_EXAMPLES)]


@pytest.mark.compact
@pytest.mark.parametrize("example", ALL_EXAMPLES)
def test_example_validates(kelvor, example):
    copy_example(kelvor, example)
    assert "Success! The configuration is valid" in kelvor.ws.validate().stdout


@pytest.mark.parametrize("example", [f"resources/{name}" for name in RESOURCE_EXAMPLES])
def test_resource_example(kelvor, example):
    state = apply_settle_destroy(kelvor, example)
    resource_type = example.split("/")[1]
    assert any(address.startswith(resource_type + ".") for address in state)


def test_data_source_example(kelvor):
    channel = kelvor.api("POST", "/channels", {"kind": "pagerduty", "name": "PagerDuty: Platform",
                                               "config": {"routing_key": "R0123456789"}})
    state = apply_settle_destroy(kelvor, "data-sources/kelvor_channel")
    assert state["data.kelvor_channel.pagerduty"]["id"] == str(channel["id"])
    assert state["kelvor_monitor.checkout"]["channel_ids"] == [channel["id"]]


def test_quickstart(kelvor):
    copy_example(kelvor, "quickstart")
    applied = kelvor.apply()
    assert "server_token = <sensitive>" in applied.stdout
    assert kelvor.plan_exit_code() == 0
    assert kelvor.output("status_page_url") == kelvor.sandbox.url + "/s/example-status"
    assert kelvor.output("backup_ping_url").startswith(kelvor.sandbox.url + "/ping/")
    assert re.fullmatch(r"ksa_[0-9a-f]{40}", kelvor.output("server_token"))

    [channel] = kelvor.api("GET", "/channels")
    monitors = kelvor.api("GET", "/monitors")
    [page] = kelvor.api("GET", "/status-pages")
    [server] = kelvor.api("GET", "/servers")
    assert sorted(page["monitor_ids"]) == sorted(m["id"] for m in monitors)
    assert all(m["channel_ids"] == [channel["id"]] for m in monitors + [server])
    kelvor.destroy()
    assert stored_objects(kelvor) == {c: [] for c in COLLECTIONS}


@pytest.mark.parametrize("example", RESOURCE_EXAMPLES)
def test_import_examples(kelvor, example):
    """The import command and the import block name a resource of the example; importing it by the
    id the service gave it yields a state that plans no change."""
    directory = EXAMPLES / "resources" / example
    command = re.search(r"^terraform import (\S+) (\d+)$", (directory / "import.sh").read_text(), re.M)
    block = (directory / "import-by-string-id.tf").read_text()
    address, sample_id = command.groups()
    assert re.search(r'^\s*to\s*=\s*%s\s*$' % re.escape(address), block, re.M)
    assert re.search(r'^\s*id\s*=\s*"%s"\s*$' % sample_id, block, re.M)

    copy_example(kelvor, f"resources/{example}")
    kelvor.apply()
    service_id = kelvor.state()[address]["id"]
    kelvor.run("state", "rm", address)

    # The block as documented, with the id this service gave the object.
    (kelvor.ws.dir / "import.tf").write_text(block.replace(f'"{sample_id}"', f'"{service_id}"'))
    assert "1 to import, 0 to add, 0 to change, 0 to destroy" in kelvor.plan().stdout
    kelvor.apply()
    assert kelvor.state()[address]["id"] == service_id
    (kelvor.ws.dir / "import.tf").unlink()
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout

    identity = (directory / "import-by-identity.tf").read_text()
    assert re.search(r'^\s*to\s*=\s*%s\s*$' % re.escape(address), identity, re.M)
    assert re.search(r'^\s*identity\s*=\s*\{\s*id\s*=\s*"%s"\s*\}\s*$' % sample_id, identity, re.M)
    if kelvor.tool.supports("identity"):
        kelvor.run("state", "rm", address)
        (kelvor.ws.dir / "import.tf").write_text(identity.replace(f'"{sample_id}"', f'"{service_id}"'))
        assert "1 to import, 0 to add, 0 to change, 0 to destroy" in kelvor.plan().stdout
        kelvor.apply()
        (kelvor.ws.dir / "import.tf").unlink()
        assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout
    kelvor.destroy()


def test_the_testing_guide_module_passes_against_a_mocked_provider(kelvor):
    """The guide's module and test, as a user copies them: `terraform test` passes and sends nothing."""
    require(kelvor.tool, "mock_provider")
    guide = EXAMPLES / "guides" / "testing-modules"
    for source in guide.rglob("*.*"):
        target = kelvor.ws.dir / source.relative_to(guide)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, target)
    proc = kelvor.run("test", "-no-color")
    assert "1 passed, 0 failed" in proc.stdout, proc.stdout
    assert kelvor.requests() == []
