"""The framework as another provider adopts it: framework/examples/hello, built outside this tree
against the installed framework (find_package), applied by Terraform and OpenTofu from its own
example configuration, as its walk-through does."""

import json
import shutil

import pytest

from conftest import REPO, Workspace, build_dir, dev_overrides

HELLO_ADDRESS = "registry.terraform.io/example/hello"
EXAMPLE = REPO / "framework" / "examples" / "hello"


@pytest.fixture(scope="session")
def hello_cli_config(tmp_path_factory):
    binary = build_dir() / "hello" / "terraform-provider-hello"
    if not binary.exists():
        pytest.fail(f"hello provider not built: {binary} (scripts/test.sh builds it)")
    return dev_overrides(tmp_path_factory.mktemp("hello-cli"), HELLO_ADDRESS, binary)


def test_the_walk_through_applies_plans_clean_imports_and_destroys(tool, hello_cli_config, tmp_path):
    shutil.copy(EXAMPLE / "main.tf", tmp_path / "main.tf")
    ws = Workspace(tool, tmp_path, hello_cli_config)
    ws.apply()
    assert json.loads(ws.run("output", "-json").stdout)["greeting"]["value"] == "Hello, world!"
    assert ws.plan("-detailed-exitcode").returncode == 0

    ws.run("state", "rm", "hello_greeting.world")
    ws.run("import", "-no-color", "-input=false", "hello_greeting.world", "world")
    assert ws.plan("-detailed-exitcode").returncode == 0

    (tmp_path / "main.tf").write_text((EXAMPLE / "main.tf").read_text().replace('name = "world"', 'name = "there"'))
    plan = ws.plan()
    assert "must be replaced" in plan.stdout
    ws.apply()
    assert json.loads(ws.run("output", "-json").stdout)["greeting"]["value"] == "Hello, there!"
    ws.destroy()
    assert "resources" not in json.loads(ws.run("show", "-json").stdout).get("values", {}).get("root_module", {})
