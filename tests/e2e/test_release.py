"""The release in dist/, as a user installs it: checksums and manifest in order, for each platform a
binary that needs nothing but the C library, and a provider that Terraform and OpenTofu install from
a filesystem mirror (no dev override) and use to apply the quickstart against the sandbox.

Runs when dist/ holds the release; KELVOR_RELEASE=1 builds it first with scripts/release.sh."""

import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import zipfile

import pytest

from conftest import PROVIDER_VERSION, REPO
from kelvor_harness import kelvor  # noqa: F401

VERSION = PROVIDER_VERSION
DIST = REPO / "dist"
ZIPS = {platform: DIST / f"terraform-provider-kelvor_{VERSION}_{platform}.zip"
        for platform in ("linux_amd64", "linux_arm64")}
ZIP = ZIPS["linux_amd64"]
MANIFEST = DIST / f"terraform-provider-kelvor_{VERSION}_manifest.json"
SUMS = DIST / f"terraform-provider-kelvor_{VERSION}_SHA256SUMS"
BINARY = f"terraform-provider-kelvor_v{VERSION}"
# glibc's own libraries; everything else must be linked in.
C_LIBRARY = re.compile(r"lib(c|m|pthread|dl|rt)\.so\.\d+|ld-linux-(x86-64|aarch64)\.so\.\d+")
# What readelf calls each platform's machine, and how this (amd64) machine runs its binaries.
PLATFORMS = {
    "linux_amd64": ("Advanced Micro Devices X86-64", []),
    # With the arm64 C library that multiarch installs in the usual places.
    "linux_arm64": ("AArch64", ["qemu-aarch64-static", "-L", "/"]),
}


@pytest.fixture(scope="module", autouse=True)
def release():
    if os.environ.get("KELVOR_RELEASE") == "1":
        built = subprocess.run([str(REPO / "scripts" / "release.sh")], capture_output=True, text=True,
                               timeout=3600, stdin=subprocess.DEVNULL)
        assert built.returncode == 0, built.stderr[-5000:]
    elif not ZIP.exists():
        pytest.skip("no release in dist/ (scripts/release.sh, or KELVOR_RELEASE=1)")


@pytest.fixture(scope="module")
def mirror(tmp_path_factory):
    """The README's filesystem mirror in the packed layout: the examples name the provider by its full
    address, so one registry host serves Terraform and OpenTofu alike."""
    root = tmp_path_factory.mktemp("mirror")
    directory = root / "registry.terraform.io" / "kelvor" / "kelvor"
    directory.mkdir(parents=True)
    shutil.copy(ZIP, directory / ZIP.name)
    return root


@pytest.fixture(scope="module")
def cli_config(mirror, tmp_path_factory):
    path = tmp_path_factory.mktemp("cli") / "mirror.tfrc"
    path.write_text(f'provider_installation {{\n  filesystem_mirror {{\n    path = "{mirror}"\n  }}\n}}\n')
    return path


def test_checksums_and_manifest():
    sums = dict(reversed(line.split()) for line in SUMS.read_text().splitlines())
    assert sorted(sums) == sorted([zip_path.name for zip_path in ZIPS.values()] + [MANIFEST.name])
    for name, digest in sums.items():
        assert hashlib.sha256((DIST / name).read_bytes()).hexdigest() == digest, name
    assert json.loads(MANIFEST.read_text()) == {"version": 1, "metadata": {"protocol_versions": ["6.0"]}}


@pytest.mark.parametrize("platform", PLATFORMS)
def test_archive_holds_a_binary_that_needs_only_the_c_library(platform, tmp_path):
    machine, runner = PLATFORMS[platform]
    with zipfile.ZipFile(ZIPS[platform]) as archive:
        assert archive.namelist() == [BINARY]
        archive.extractall(tmp_path)
        mode = archive.getinfo(BINARY).external_attr >> 16
    assert mode & stat.S_IXUSR, "the binary must keep its execute bit in the archive"

    binary = tmp_path / BINARY
    binary.chmod(mode)
    header = subprocess.run(["readelf", "-h", str(binary)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"Machine:\s+" + re.escape(machine) + "$", header, re.M), header
    dynamic = subprocess.run(["readelf", "-d", str(binary)], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    assert [lib for lib in needed if not C_LIBRARY.fullmatch(lib)] == []

    if runner and not shutil.which(runner[0]):
        pytest.skip(f"{runner[0]} is not installed")
    # Started by hand, it explains itself instead of serving.
    started = subprocess.run([*runner, str(binary)], capture_output=True, text=True, timeout=60, env={})
    assert started.returncode == 1
    assert "This binary is a plugin" in started.stderr


def test_installs_from_a_mirror_and_applies_the_quickstart(kelvor):
    for source in (REPO / "examples" / "quickstart").glob("*.tf"):
        shutil.copy(source, kelvor.ws.dir / source.name)
    kelvor.run("init", "-no-color", "-input=false")
    lock = (kelvor.ws.dir / ".terraform.lock.hcl").read_text()
    assert f'version     = "{VERSION}"' in lock

    kelvor.apply()
    assert kelvor.output("status_page_url") == kelvor.sandbox.url + "/s/example-status"
    assert kelvor.plan_exit_code() == 0
    kelvor.destroy()
    assert all(kelvor.api("GET", "/" + c) == [] for c in ("monitors", "channels", "status-pages", "servers"))
