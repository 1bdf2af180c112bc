"""Two release builds of the checked-out commit, in two clones at different paths and minutes apart,
give byte-identical archives and checksums; each signs SHA256SUMS with a throw-away RSA key, named once
by its key file and once by its id, and gpg verifies both signatures.

Each build compiles the provider for every platform from scratch (ccache could not reuse anything
from a checkout at another path), so this runs only when asked: KELVOR_REPRODUCIBLE=1."""

import os
import subprocess

import pytest

from conftest import PROVIDER_VERSION, REPO

VERSION = PROVIDER_VERSION
PREFIX = f"terraform-provider-kelvor_{VERSION}"

pytestmark = pytest.mark.skipif(os.environ.get("KELVOR_REPRODUCIBLE") != "1",
                                reason="two full release builds; KELVOR_REPRODUCIBLE=1 runs them")


@pytest.fixture(scope="module")
def signing_key(tmp_path_factory):
    """A keyring with a fresh signing key without passphrase, of the kind the Terraform registry accepts
    (RSA 4096): (GNUPGHOME, key id, secret key file)."""
    home = tmp_path_factory.mktemp("gnupg")
    home.chmod(0o700)
    env = {**os.environ, "GNUPGHOME": str(home)}
    subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key",
                    "Release test <release-test@example.invalid>", "rsa4096", "sign", "never"],
                   env=env, check=True, capture_output=True)
    listed = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys"], env=env, check=True,
                            capture_output=True, text=True).stdout
    key_id = next(line.split(":")[9] for line in listed.splitlines() if line.startswith("fpr:"))
    key_file = home / "secret-key.asc"
    subprocess.run(["gpg", "--batch", "--armor", "--output", str(key_file), "--export-secret-keys", key_id],
                   env=env, check=True, capture_output=True)
    yield home, key_id, key_file
    subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env, check=False)


def release(commit, checkout, **env):
    """Clones `commit` of this repository into `checkout` and runs its release build there; returns dist/."""
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", str(REPO), str(checkout)], check=True)
    subprocess.run(["git", "-C", str(checkout), "checkout", "--quiet", commit], check=True)
    # The build takes its time from the commit, not from the caller.
    full_env = {k: v for k, v in os.environ.items() if not k.startswith(("KELVOR_GPG_", "SOURCE_DATE_EPOCH"))}
    full_env.update(env, CCACHE_DISABLE="1")
    built = subprocess.run([str(checkout / "scripts" / "release.sh")], capture_output=True, text=True,
                           timeout=3600, stdin=subprocess.DEVNULL, env=full_env)
    assert built.returncode == 0, built.stderr[-5000:]
    assert "unsigned" not in built.stderr
    return checkout / "dist"


def test_two_builds_in_two_places_are_identical_and_signed(tmp_path, signing_key):
    home, key_id, key_file = signing_key
    # Read once: HEAD may move while the first build runs.
    commit = subprocess.run(["git", "-C", str(REPO), "rev-parse", "HEAD"], capture_output=True, text=True,
                            check=True).stdout.strip()
    first = release(commit, tmp_path / "a", KELVOR_GPG_KEY_FILE=str(key_file))
    second = release(commit, tmp_path / "somewhere" / "else" / "b", GNUPGHOME=str(home), KELVOR_GPG_KEY=key_id)

    names = sorted(p.name for p in first.iterdir())
    assert names == sorted([f"{PREFIX}_linux_amd64.zip", f"{PREFIX}_linux_arm64.zip", f"{PREFIX}_manifest.json",
                            f"{PREFIX}_SHA256SUMS", f"{PREFIX}_SHA256SUMS.sig"])
    assert sorted(p.name for p in second.iterdir()) == names
    for name in names:
        if not name.endswith(".sig"):
            assert (first / name).read_bytes() == (second / name).read_bytes(), name

    def verify(signature, sums):
        return subprocess.run(["gpg", "--batch", "--verify", str(signature), str(sums)],
                              env={**os.environ, "GNUPGHOME": str(home)}, capture_output=True, text=True)

    for dist in (first, second):
        verified = verify(dist / f"{PREFIX}_SHA256SUMS.sig", dist / f"{PREFIX}_SHA256SUMS")
        assert verified.returncode == 0, verified.stderr
        assert "Good signature" in verified.stderr and "using RSA key" in verified.stderr, verified.stderr
    # The signature covers the checksums themselves.
    tampered = tmp_path / "SHA256SUMS"
    tampered.write_text((first / f"{PREFIX}_SHA256SUMS").read_text().replace("linux_arm64", "linux_arm32"))
    assert verify(first / f"{PREFIX}_SHA256SUMS.sig", tampered).returncode != 0
