"""The linux_arm64 release at work: its binary, run under user-mode qemu by a small wrapper that
Terraform starts as the plugin, serves the quickstart against the sandbox.

Runs when dist/ holds the release (scripts/release.sh) and qemu-aarch64-static is installed."""

import json
import shutil
import zipfile

import pytest

from conftest import PROVIDER_VERSION, REPO, TOOLS
from kelvor_harness import kelvor  # noqa: F401

VERSION = PROVIDER_VERSION
ZIP = REPO / "dist" / f"terraform-provider-kelvor_{VERSION}_linux_arm64.zip"
BINARY = f"terraform-provider-kelvor_v{VERSION}"
QEMU = shutil.which("qemu-aarch64-static")

pytestmark = [
    pytest.mark.skipif(not ZIP.exists(), reason="no arm64 release in dist/ (scripts/release.sh)"),
    pytest.mark.skipif(QEMU is None, reason="qemu-aarch64-static is not installed"),
]


@pytest.fixture(params=TOOLS[:1] or [pytest.param(None, marks=pytest.mark.skip("no Terraform binary"))],
                ids=lambda t: t.name if t else "none")
def tool(request):
    """One client is enough here: the protocol itself is covered with every client by the other tests."""
    return request.param


@pytest.fixture(scope="module")
def cli_config(tmp_path_factory):
    """A development override naming a directory whose provider is a wrapper: Terraform starts it as
    it would start the provider, and it runs the arm64 binary (static: no arm64 library needed) under qemu."""
    plugin_dir = tmp_path_factory.mktemp("arm64")
    with zipfile.ZipFile(ZIP) as archive:
        archive.extract(BINARY, plugin_dir / "release")
    binary = plugin_dir / "release" / BINARY
    binary.chmod(0o755)
    wrapper = plugin_dir / "terraform-provider-kelvor"
    wrapper.write_text(f'#!/bin/sh\nexec "{QEMU}" "{binary}" "$@"\n')
    wrapper.chmod(0o755)

    path = plugin_dir / "dev.tfrc"
    overrides = "".join(f'    "{host}/kelvor/kelvor" = "{plugin_dir}"\n'
                        for host in ("registry.terraform.io", "registry.opentofu.org"))
    path.write_text(f"provider_installation {{\n  dev_overrides {{\n{overrides}  }}\n  direct {{}}\n}}\n")
    return path


def test_serves_the_quickstart_under_qemu(kelvor):
    for source in (REPO / "examples" / "quickstart").glob("*.tf"):
        shutil.copy(source, kelvor.ws.dir / source.name)

    schema = json.loads(kelvor.run("providers", "schema", "-json").stdout)
    (provider,) = schema["provider_schemas"].values()
    assert {"kelvor_monitor", "kelvor_channel", "kelvor_status_page", "kelvor_server"} <= set(
        provider["resource_schemas"])

    kelvor.apply()
    assert kelvor.output("status_page_url") == kelvor.sandbox.url + "/s/example-status"
    assert kelvor.plan_exit_code() == 0
    kelvor.destroy()
    assert all(kelvor.api("GET", "/" + c) == [] for c in ("monitors", "channels", "status-pages", "servers"))
