"""The release in dist/, as a user installs it: checksums and manifest in order, for each platform a
fully static binary, and a provider that Terraform and OpenTofu install from a filesystem mirror (no dev
override) and use to apply the quickstart against the sandbox. The linux_amd64 binary also runs in an empty
root, and serves the quickstart over HTTPS from a root laid out like a RHEL-family system's.

Runs when dist/ holds the release; KELVOR_RELEASE=1 builds it first with scripts/release.sh."""

import hashlib
import http.client
import http.server
import json
import os
import re
import shutil
import socketserver
import ssl
import stat
import subprocess
import threading
import zipfile

import pytest

from conftest import PROVIDER_VERSION, REPO, TOOLS, Workspace, dev_overrides
from kelvor_harness import kelvor  # noqa: F401

VERSION = PROVIDER_VERSION
DIST = REPO / "dist"
ZIPS = {platform: DIST / f"terraform-provider-kelvor_{VERSION}_{platform}.zip"
        for platform in ("linux_amd64", "linux_arm64")}
ZIP = ZIPS["linux_amd64"]
MANIFEST = DIST / f"terraform-provider-kelvor_{VERSION}_manifest.json"
SUMS = DIST / f"terraform-provider-kelvor_{VERSION}_SHA256SUMS"
BINARY = f"terraform-provider-kelvor_v{VERSION}"
# What readelf calls each platform's machine, and how this (amd64) machine runs its binaries.
PLATFORMS = {
    "linux_amd64": ("Advanced Micro Devices X86-64", []),
    "linux_arm64": ("AArch64", ["qemu-aarch64-static"]),
}
MAGIC_COOKIE = {"TF_PLUGIN_MAGIC_COOKIE": "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2"}
CHROOT = shutil.which("chroot", path=os.defpath + ":/usr/sbin:/sbin")
# Where RHEL, Fedora and Amazon Linux keep the CA bundle.
RHEL_CA_BUNDLE = "etc/pki/tls/certs/ca-bundle.crt"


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
    """The README's filesystem mirror in the packed layout, both platforms: the examples name the provider
    by its full address, so one registry host serves Terraform and OpenTofu alike."""
    root = tmp_path_factory.mktemp("mirror")
    directory = root / "registry.terraform.io" / "kelvor" / "kelvor"
    directory.mkdir(parents=True)
    for zip_path in ZIPS.values():
        shutil.copy(zip_path, directory / zip_path.name)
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
def test_archive_holds_a_static_binary(platform, tmp_path):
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
    assert re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic) == []
    segments = subprocess.run(["readelf", "-l", str(binary)], capture_output=True, text=True, check=True).stdout
    assert "INTERP" not in segments, "a static binary asks for no program interpreter"

    if runner and not shutil.which(runner[0]):
        pytest.skip(f"{runner[0]} is not installed")
    # Started by hand, it explains itself instead of serving.
    started = subprocess.run([*runner, str(binary)], capture_output=True, text=True, timeout=60, env={})
    assert started.returncode == 1
    assert "This binary is a plugin" in started.stderr


def test_installs_from_a_mirror_and_applies_the_quickstart(kelvor, mirror):
    for source in (REPO / "examples" / "quickstart").glob("*.tf"):
        shutil.copy(source, kelvor.ws.dir / source.name)
    kelvor.run("init", "-no-color", "-input=false")
    lock = (kelvor.ws.dir / ".terraform.lock.hcl").read_text()
    assert f'version     = "{VERSION}"' in lock
    # The README's command for a lock file that serves both platforms, not just this machine's.
    kelvor.run("providers", "lock", "-no-color", f"-fs-mirror={mirror}", "-platform=linux_amd64",
               "-platform=linux_arm64")
    lock = (kelvor.ws.dir / ".terraform.lock.hcl").read_text()
    assert len(re.findall(r'"h1:', lock)) == 2, lock

    kelvor.apply()
    assert kelvor.output("status_page_url") == kelvor.sandbox.url + "/s/example-status"
    assert kelvor.plan_exit_code() == 0
    kelvor.destroy()
    assert all(kelvor.api("GET", "/" + c) == [] for c in ("monitors", "channels", "status-pages", "servers"))


def test_prints_its_handshake_in_an_empty_root(tmp_path):
    """Nothing but the binary under /: no C library, no /etc, no /tmp, no /dev."""
    if os.geteuid() != 0 or CHROOT is None:
        pytest.skip("chroot needs root and the chroot command")
    with zipfile.ZipFile(ZIP) as archive:
        archive.extract(BINARY, tmp_path)
    (tmp_path / BINARY).chmod(0o755)
    assert sorted(p.name for p in tmp_path.iterdir()) == [BINARY]
    proc = subprocess.Popen([CHROOT, str(tmp_path), "/" + BINARY],
                            env={**MAGIC_COOKIE, "PLUGIN_PROTOCOL_VERSIONS": "6"}, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
    finally:
        proc.kill()
        _, stderr = proc.communicate()
    assert re.fullmatch(r"1\|6\|tcp\|127\.0\.0\.1:\d+\|grpc\|\n", line), (line, stderr)


def make_ca_and_server_cert(directory, host):
    """A throw-away CA and a certificate for `host` it signed: (CA certificate, server cert, server key)."""
    ca_key, ca_cert = directory / "ca.key", directory / "ca.crt"
    key, request, cert = directory / "server.key", directory / "server.csr", directory / "server.crt"

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "1",
            "-subj", "/CN=Kelvor release test CA", "-keyout", ca_key, "-out", ca_cert)
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-subj", f"/CN={host}", "-keyout", key, "-out", request)
    extensions = directory / "server.ext"
    extensions.write_text(f"subjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-days", "1",
            "-extfile", extensions, "-out", cert)
    return ca_cert, cert, key


class TlsFront(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """HTTPS on loopback in front of the (plain HTTP) sandbox, passing each request through."""
    daemon_threads = True

    def __init__(self, upstream, cert, key):
        super().__init__(("127.0.0.1", 0), TlsFrontHandler)
        self.upstream = upstream
        self.forwarded = 0
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        self.socket = tls.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()


class TlsFrontHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def forward(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        upstream = http.client.HTTPConnection(*self.server.upstream, timeout=120)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        upstream.request(self.command, self.path, body=body or None, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
        upstream.close()
        self.server.forwarded += 1
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("content-length", "connection", "transfer-encoding", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = forward

    def log_message(self, *args):
        pass


@pytest.fixture(params=TOOLS[:1] or [pytest.param(None, marks=pytest.mark.skip("no Terraform binary"))],
                ids=lambda t: t.name if t else "none")
def one_tool(request):
    """One client is enough here: installing and the protocol are covered with every client above."""
    return request.param


def test_serves_the_quickstart_over_https_from_a_rhel_like_root(one_tool, sandbox, tmp_path):
    """The provider runs in a root holding only the binary, /etc/hosts and a CA bundle where RHEL keeps
    it: the host name is resolved without NSS, and the service's certificate, issued by a throw-away CA,
    is verified against that bundle. Terraform runs outside and reaches the provider on loopback."""
    if os.geteuid() != 0 or CHROOT is None:
        pytest.skip("chroot needs root and the chroot command")
    host = "kelvor.test"
    ca_cert, cert, key = make_ca_and_server_cert(tmp_path, host)
    front = TlsFront(sandbox.url.removeprefix("http://").split(":"), cert, key)

    root = tmp_path / "root"
    with zipfile.ZipFile(ZIP) as archive:
        archive.extract(BINARY, root)
    (root / BINARY).chmod(0o755)
    (root / "etc").mkdir()
    (root / "etc" / "hosts").write_text(f"127.0.0.1 {host}\n")
    plugin_dir = tmp_path / "plugin"
    plugin_dir.mkdir()
    wrapper = plugin_dir / "terraform-provider-kelvor"
    wrapper.write_text(f'#!/bin/sh\nexec env -u SSL_CERT_FILE -u SSL_CERT_DIR "{CHROOT}" "{root}" "/{BINARY}" '
                       '"$@"\n')
    wrapper.chmod(0o755)
    work = tmp_path / "work"
    work.mkdir()
    ws = Workspace(one_tool, work, dev_overrides(tmp_path, "registry.terraform.io/kelvor/kelvor", wrapper))
    for source in (REPO / "examples" / "quickstart").glob("*.tf"):
        shutil.copy(source, work / source.name)
    env = {"KELVOR_ENDPOINT": f"https://{host}:{front.server_address[1]}", "KELVOR_API_KEY": sandbox.api_key}
    try:
        # Without the CA in the root's bundle, the service is not trusted.
        refused = ws.apply(env=env, check=False)
        assert refused.returncode != 0
        assert "certificate" in refused.stdout + refused.stderr, refused.stdout + refused.stderr
        assert front.forwarded == 0

        (root / RHEL_CA_BUNDLE).parent.mkdir(parents=True)
        shutil.copy(ca_cert, root / RHEL_CA_BUNDLE)
        ws.apply(env=env)
        status_page_url = json.loads(ws.run("output", "-json", "status_page_url", env=env).stdout)
        assert status_page_url.endswith("/s/example-status")
        assert front.forwarded > 0
        assert ws.plan("-detailed-exitcode", env=env, check=False).returncode == 0
        ws.destroy(env=env)
    finally:
        front.shutdown()
    assert sorted(p.name for p in root.iterdir()) == sorted([BINARY, "etc"])


def test_release_refuses_a_signing_key_the_registry_would_refuse(tmp_path):
    """An ed25519 key is refused before anything is built (the registry accepts RSA and DSA keys)."""
    home = tmp_path / "gnupg"
    home.mkdir(mode=0o700)
    env = {**os.environ, "GNUPGHOME": str(home)}
    try:
        subprocess.run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", "Test <test@example.invalid>",
                        "ed25519", "sign", "never"], env=env, check=True, capture_output=True)
        key_file = tmp_path / "key.asc"
        subprocess.run(["gpg", "--batch", "--armor", "--output", str(key_file), "--export-secret-keys"],
                       env=env, check=True, capture_output=True)
        before = {p.name: p.stat().st_mtime_ns for p in DIST.iterdir()}
        env = {k: v for k, v in os.environ.items() if not k.startswith("KELVOR_GPG_")}
        built = subprocess.run([str(REPO / "scripts" / "release.sh")], capture_output=True, text=True, timeout=300,
                               stdin=subprocess.DEVNULL, env={**env, "KELVOR_GPG_KEY_FILE": str(key_file)})
    finally:
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env={**os.environ, "GNUPGHOME": str(home)}, check=False)
    assert built.returncode != 0
    assert "not an RSA or DSA key" in built.stderr, built.stderr
    assert {p.name: p.stat().st_mtime_ns for p in DIST.iterdir()} == before, "dist/ is left as it was"
