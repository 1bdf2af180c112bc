"""The provider against a misbehaving service: the sandbox's faults, and a small hostile server on loopback
for answers the sandbox cannot give. After every fault the state is compared with the service's objects:
an id in the state names the object it names on the service, and the only objects the state lacks are the
ones a create may have made without telling.

FAULTS is the record of what each fault does to each operation."""

import http.server
import json
import os
import re
import socketserver
import ssl
import subprocess
import sys
import threading
import time

import pytest

from conftest import PROVIDER_ADDRESS, TOOLS, dev_overrides, require
from kelvor_harness import kelvor  # noqa: F401

COUNT = 20
SECRET = "s3cret-hook"  # part of every channel's sensitive config

CHANNELS = """
resource "kelvor_channel" "c" {
  count  = %(count)d
  kind   = "webhook"
  name   = "%(prefix)s${count.index}"
  config = { url = "https://hooks.example.com/%(secret)s-${count.index}" }
}
"""

# Fault kind -> (the sandbox fault, without path and method; what it does to create, read, update, delete).
# Outcomes: "ok" the operation succeeds; "error" it fails and the state keeps what it held; "orphan" the
# create fails, says the object may exist, and the service did create it; "lost" the service claims
# success without acting (a lie the provider cannot see).
FAULTS = {
    "empty 200": ({"status": 200, "body": ""}, ("error", "error", "error", "lost")),
    "cut body": ({"truncate": True}, ("orphan", "error", "error", "ok")),
    "no id": ({"status": 200, "body": '{"name": "x"}'}, ("error", "error", "error", "lost")),
    "string id": ({"status": 200, "body": '{"id": "1"}'}, ("error", "error", "error", "lost")),
    "fractional id": ({"status": 200, "body": '{"id": 1.5}'}, ("error", "error", "error", "lost")),
    "huge id": ({"status": 200, "body": '{"id": 1e30}'}, ("error", "error", "error", "lost")),
    "not an object": ({"status": 200, "body": "[]"}, ("error", "error", "error", "lost")),
    "dropped": ({"drop": True}, ("error", "error", "error", "error")),
    # A 503 may come from a proxy in front of a service that acted: a create is not sent again.
    "busy once": ({"status": 503}, ("error", "ok", "ok", "ok")),
    "throttled once": ({"status": 429}, ("ok", "ok", "ok", "ok")),
}
# How often a fault is queued: a read, update or delete is tried three times (and libcurl may resend a
# request once on a reused connection), so a lasting fault must outlast all of them. The "once" kinds
# let the retry through.
LASTING = 6
ONCE = ("busy once", "throttled once")

MAY_EXIST = "may have created the channel even so"
IMPORT_HINT = "terraform import kelvor_channel.<name> <id>"


def channels(prefix="c", count=COUNT):
    return CHANNELS % {"count": count, "prefix": prefix, "secret": SECRET}


def outputs(result):
    """What the run printed, without the boxes and line wrapping of Terraform's diagnostics."""
    return " ".join((result.stdout + result.stderr).replace("\u2502", " ").split())


def assert_no_secret(result, *secrets):
    text = outputs(result)
    for secret in (SECRET, *secrets):
        assert secret not in text, f"{secret!r} shown:\n{text}"


def errors(result):
    """The error diagnostics of a run, one text each."""
    return outputs(result).split("Error: ")[1:]


def wait_until(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.2)


def service_channels(kelvor):
    return {str(c["id"]): c for c in kelvor.api("GET", "/channels")}


def state_channels(kelvor):
    return {v["id"]: v for v in kelvor.state().values()}


def assert_state_matches_service(kelvor, orphans=0, lost=0):
    """Every id in the state names a live object with the state's name; the service holds `orphans`
    objects the state does not know, and `lost` objects of the state are gone from the service."""
    state, service = state_channels(kelvor), service_channels(kelvor)
    assert "0" not in state
    for object_id, values in state.items():
        if object_id in service:
            assert service[object_id]["name"] == values["name"], object_id
    assert len(set(state) - set(service)) == lost, (state.keys(), service.keys())
    assert len(set(service) - set(state)) == orphans, (state.keys(), service.keys())


def queue_by_kind(kelvor, method, path_of):
    """One lasting fault of each kind on its own object: {kind: id}."""
    ids = sorted(state_channels(kelvor), key=int)
    assignment = dict(zip(FAULTS, ids))
    for kind, object_id in assignment.items():
        fault, _ = FAULTS[kind]
        kelvor.fault(method=method, path=path_of(object_id), times=1 if kind in ONCE else LASTING, **fault)
    return assignment


def test_create_faults_leave_no_zero_ids_and_no_second_post(kelvor):
    # Creates run in parallel, so which resource meets which fault is open; the counts are not.
    timeout = kelvor.tool == TOOLS[0]  # a minute of waiting is shown once, not for every client
    for kind, (fault, _) in FAULTS.items():
        kelvor.fault(method="POST", path="/api/v1/channels", **fault)
    if timeout:
        # Well past the provider's 60-second limit, so that a busy machine cannot blur the two.
        kelvor.fault(method="POST", path="/api/v1/channels", delay_ms=75000)
    kelvor.write(channels())
    result = kelvor.apply("-parallelism=20", check=False)
    assert result.returncode != 0
    assert_no_secret(result, kelvor.sandbox.api_key)

    outcomes = [FAULTS[k][1][0] for k in FAULTS] + (["orphan"] if timeout else [])
    failed = [o for o in outcomes if o != "ok"]
    create_errors = [e for e in errors(result) if "Create channel failed" in e]
    assert len(create_errors) == len(failed), outputs(result)
    for e in create_errors:
        assert MAY_EXIST in e and IMPORT_HINT in e, e
    if timeout:
        assert sum("timed out" in e for e in create_errors) == 1

    # A delayed create acts after the provider gave up on it.
    orphans = failed.count("orphan")
    wait_until(lambda: len(service_channels(kelvor)) >= len(state_channels(kelvor)) + orphans, seconds=120)
    posts = kelvor.requests("POST", "/api/v1/channels")
    assert len(posts) == COUNT + 1, "only the create answered 429 is sent again"
    assert_state_matches_service(kelvor, orphans=orphans)

    # The failed ones are created afresh; the orphans stay where the errors said they may be.
    kelvor.apply("-parallelism=20")
    assert len(state_channels(kelvor)) == COUNT
    assert_state_matches_service(kelvor, orphans=orphans)
    assert kelvor.plan_exit_code() == 0


def test_read_update_and_delete_faults_keep_the_state(kelvor):
    kelvor.write(channels())
    kelvor.apply("-parallelism=20")
    before = state_channels(kelvor)

    # Read: a refresh fails for each faulty answer, and no id changes. Each object is read by its own
    # request here, as bulk reads would answer most of them from one listing.
    assignment = queue_by_kind(kelvor, "GET", lambda i: f"/api/v1/channels/{i}")
    result = kelvor.ws.apply("-refresh-only", "-parallelism=20", check=False,
                             env={**kelvor.sandbox.provider_env(), "KELVOR_BULK_READS": "false"})
    assert_no_secret(result, kelvor.sandbox.api_key)
    failing = [k for k in assignment if FAULTS[k][1][1] == "error"]
    read_errors = [e for e in errors(result) if "Read channel failed" in e]
    assert len(read_errors) == len(failing), outputs(result)
    assert any("returned no id" in e for e in read_errors)
    assert state_channels(kelvor) == before
    kelvor.sandbox.control("DELETE", "/faults")
    assert kelvor.plan_exit_code() == 0

    # Update: a failed update leaves the prior state, so the change is planned again.
    kelvor.write(channels(prefix="renamed-"))
    assignment = queue_by_kind(kelvor, "PUT", lambda i: f"/api/v1/channels/{i}")
    result = kelvor.apply("-parallelism=20", check=False)
    assert_no_secret(result, kelvor.sandbox.api_key)
    failing = {assignment[k] for k in assignment if FAULTS[k][1][2] == "error"}
    assert len([e for e in errors(result) if "Update channel failed" in e]) == len(failing), outputs(result)
    after = state_channels(kelvor)
    assert set(after) == set(before)
    for object_id in failing:
        assert after[object_id]["name"] == before[object_id]["name"], object_id
    kelvor.sandbox.control("DELETE", "/faults")
    kelvor.apply("-parallelism=20")
    assert_state_matches_service(kelvor)
    assert kelvor.plan_exit_code() == 0

    # Delete: a failed delete keeps the resource; a service that answers 200 without deleting cannot
    # be told from one that deleted.
    assignment = queue_by_kind(kelvor, "DELETE", lambda i: f"/api/v1/channels/{i}")
    result = kelvor.destroy("-parallelism=20", check=False)
    assert_no_secret(result, kelvor.sandbox.api_key)
    kept = {assignment[k] for k in assignment if FAULTS[k][1][3] == "error"}
    lost = {assignment[k] for k in assignment if FAULTS[k][1][3] == "lost"}
    assert set(state_channels(kelvor)) == kept
    assert set(service_channels(kelvor)) == kept | lost


def test_an_id_past_two_to_the_53_round_trips(kelvor):
    big = "9007199254740993"
    kelvor.sandbox.control("PUT", "/next-id/channels", {"next_id": int(big)})
    kelvor.write(channels(count=1))
    kelvor.apply()
    assert list(state_channels(kelvor)) == [big]
    kelvor.apply("-refresh-only")
    assert list(state_channels(kelvor)) == [big]
    kelvor.write(channels(prefix="renamed-", count=1))
    kelvor.apply()
    assert list(state_channels(kelvor)) == [big]
    kelvor.destroy()
    paths = {(e["method"], e["path"]) for e in kelvor.requests()}
    for method in ("GET", "PUT", "DELETE"):
        assert (method, f"/api/v1/channels/{big}") in paths, method
    assert kelvor.api("GET", "/channels") == []


SERVER_AND_CHANNEL = """
resource "kelvor_server" "s" {
  name = "web-1"
}
""" + channels(count=1)


def test_no_diagnostic_shows_a_secret(kelvor):
    kelvor.write(SERVER_AND_CHANNEL)
    kelvor.apply()
    token = kelvor.state()["kelvor_server.s"]["token"]
    assert token.startswith("ksa_")
    key = kelvor.sandbox.api_key
    url = f"https://hooks.example.com/{SECRET}-0"

    # Echoes of the token, the key and a channel's config, in every form an error detail takes.
    echo = json.dumps({"detail": f"agent {token} rejected for key {key}"})
    kelvor.fault(method="GET", path="/api/v1/servers/1", status=400, body=echo)
    fastapi = json.dumps({"detail": [{"loc": ["body", "config"], "msg": "bad", "type": "value_error",
                                      "input": {"url": url}}]})
    kelvor.fault(method="GET", path="/api/v1/channels/1", status=422, body=fastapi)
    result = kelvor.apply("-refresh-only", check=False)
    assert result.returncode != 0
    assert_no_secret(result, token, key, url)
    assert "(sensitive value) rejected" in outputs(result)
    assert '"msg":"bad"' in outputs(result)

    kelvor.fault(method="GET", path="/api/v1/channels/1", status=500, times=3, body=f"<p>{url} unreachable</p>")
    result = kelvor.apply("-refresh-only", check=False)
    assert result.returncode != 0
    assert_no_secret(result, token, key, url)
    assert "<p>(sensitive value) unreachable</p>" in outputs(result)

    # A create answer that does not parse, cut inside the token it issued.
    issued = "ksa_" + "ab12" * 10
    kelvor.fault(method="POST", path="/api/v1/servers", status=201, body='{"id": 9, "token": "' + issued)
    kelvor.write(SERVER_AND_CHANNEL + 'resource "kelvor_server" "t" {\n  name = "web-2"\n}\n')
    result = kelvor.apply(check=False)
    assert result.returncode != 0
    assert_no_secret(result, token, key, url, issued[:8])
    assert "Create server failed" in outputs(result)


def test_a_create_answered_503_after_acting_is_not_sent_again(kelvor):
    kelvor.fault(method="POST", path="/api/v1/channels", status=503, carry_out=True, body='{"detail":"busy"}')
    kelvor.write(channels(count=1))
    result = kelvor.apply(check=False)
    assert result.returncode != 0
    [error] = errors(result)
    assert "Kelvor API 503: busy" in error and MAY_EXIST in error and IMPORT_HINT in error, error
    assert len(kelvor.requests("POST", "/api/v1/channels")) == 1
    [made] = service_channels(kelvor)

    # What the error advises brings it in, under its id as the service writes it whatever the typing.
    kelvor.run("import", "-no-color", "kelvor_channel.c[0]", "0" + made)
    assert list(state_channels(kelvor)) == [made]
    assert kelvor.plan_exit_code() == 0
    assert len(service_channels(kelvor)) == 1


def test_import_ids_are_stored_as_the_service_writes_them(kelvor):
    kelvor.sandbox.control("PUT", "/next-id/channels", {"next_id": 9})
    for name in ("a", "b"):
        kelvor.api("POST", "/channels", {"kind": "webhook", "name": name, "config": {"url": "https://h/" + name}})
    config = ('resource "kelvor_channel" "a" {\n  kind = "webhook"\n  name = "a"\n'
              '  config = { url = "https://h/a" }\n}\n')
    kelvor.write(config)
    kelvor.sandbox.control("DELETE", "/journal")
    for bad in ("-9", "nine", "9 ", "99999999999999999999"):
        result = kelvor.run("import", "-no-color", "kelvor_channel.a", bad, check=False)
        assert result.returncode != 0 and "Bad import id" in result.stderr, result.stderr
    assert kelvor.requests() == [], "a refused id sends nothing"

    kelvor.run("import", "-no-color", "kelvor_channel.a", "09")
    assert kelvor.state()["kelvor_channel.a"]["id"] == "9"
    if not kelvor.tool.supports("identity"):
        return
    kelvor.write(config + config.replace('"a"', '"b"').replace("/a", "/b") +
                 'import {\n  to = kelvor_channel.b\n  identity = { id = "+010" }\n}\n')
    kelvor.apply()
    assert kelvor.state()["kelvor_channel.b"]["id"] == "10"
    assert kelvor.plan_exit_code() == 0


def test_an_html_404_on_refresh_keeps_the_resource(kelvor):
    kelvor.write(channels(count=1))
    kelvor.apply()
    before = state_channels(kelvor)
    page = "<html><body><h1>404 Not Found</h1><hr>nginx</body></html>"
    kelvor.fault(method="GET", path="/api/v1/channels/1", status=404, body=page, content_type="text/html",
                 times=LASTING)
    result = kelvor.apply("-refresh-only", check=False)
    assert result.returncode != 0
    [error] = errors(result)
    host = kelvor.sandbox.url.removeprefix("http://")
    assert f"GET went to {host}/api/v1/channels/1" in error and "check the provider's endpoint" in error, error
    assert state_channels(kelvor) == before

    kelvor.sandbox.control("DELETE", "/faults")
    assert kelvor.plan_exit_code() == 0


def test_a_json_404_keeps_the_server_unless_its_collection_vouches_for_it(kelvor):
    kelvor.write(SERVER_AND_CHANNEL)
    kelvor.apply()
    server = kelvor.state()["kelvor_server.s"]["id"]
    not_found = '{"detail": "Not found"}'
    # A gateway without the servers route: the object's 404 and the collection's are alike.
    kelvor.fault(method="GET", path=f"/api/v1/servers/{server}", status=404, body=not_found, times=LASTING)
    kelvor.fault(method="GET", path="/api/v1/servers", status=404, body=not_found, times=LASTING)
    result = kelvor.apply("-refresh-only", check=False)
    assert result.returncode != 0
    [error] = errors(result)
    assert "GET /api/v1/servers, read to check that the endpoint serves it, answered status 404" in error, error
    assert kelvor.state()["kelvor_server.s"]["id"] == server
    kelvor.sandbox.control("DELETE", "/faults")

    # The collection is the service's and still lists the server.
    kelvor.fault(method="GET", path=f"/api/v1/servers/{server}", status=404, body=not_found, times=LASTING)
    result = kelvor.apply("-refresh-only", check=False)
    assert result.returncode != 0
    [error] = errors(result)
    assert "The object is kept in the state" in error and f"lists the object {server}" in error, error
    assert kelvor.state()["kelvor_server.s"]["id"] == server
    kelvor.sandbox.control("DELETE", "/faults")

    # Gone for real: the service's word, for a collection it serves.
    kelvor.delete_behind_terraforms_back("servers", server)
    assert kelvor.changes() == {"kelvor_server.s": ["create"]}


def test_a_service_that_never_answers_fails_within_the_configured_bound(kelvor):
    kelvor.write(channels(count=1))
    kelvor.apply()
    # Each of the two attempts times out after a second, with a 2-second wait between: 4 s at most. The
    # service would answer after ten minutes, so even a busy machine tells the two apart.
    kelvor.ws.write('provider "kelvor" {\n  request_timeout_seconds = 1\n  max_retries = 1\n}\n' +
                    channels(count=1))
    kelvor.fault(method="GET", path="/api/v1/channels/1", delay_ms=600000, times=LASTING)
    kelvor.sandbox.control("DELETE", "/journal")
    started = time.monotonic()
    result = kelvor.plan(check=False)
    took = time.monotonic() - started
    assert result.returncode != 0
    [error] = errors(result)
    assert "timed out" in error, error
    assert len(kelvor.requests("GET", "/api/v1/channels/1")) == 2
    assert took < 240, f"{took:.0f} s: the ten-minute answers were waited for"


def test_retry_after_is_waited(kelvor):
    kelvor.write(channels(count=1))
    kelvor.apply()
    kelvor.fault(method="GET", path="/api/v1/channels/1", status=429, retry_after="1")
    result = kelvor.plan("-detailed-exitcode", check=False)
    assert result.returncode == 0, result.stderr
    assert re.search(r"Rate limited: every request waits its turn.*wait_seconds=1\b", result.log), \
        "the wait the service asked for"


def test_a_422_naming_a_member_is_reported_on_its_attribute(kelvor):
    detail = [{"loc": ["body", "name"], "msg": "String should have at most 100 characters", "type": "too_long",
               "input": "c0"}]
    kelvor.fault(method="POST", path="/api/v1/channels", status=422, body=json.dumps({"detail": detail}))
    kelvor.write(channels(count=1))
    result = kelvor.apply(check=False)
    assert result.returncode != 0
    [error] = errors(result)
    assert re.search(r'in resource "kelvor_channel" "c": \d+: name = "', error), error
    assert "name: String should have at most 100 characters" in error and '"loc"' not in error, error


# The hostile server: what the sandbox cannot answer.

class Recorder(http.server.BaseHTTPRequestHandler):
    """Answers every request with {} and records it on the server."""

    def log_message(self, *args):
        pass

    def answer(self):
        self.server.seen.append((self.command, self.path, dict(self.headers)))
        length = int(self.headers.get("Content-Length", 0))
        if length:
            self.rfile.read(length)
        self.route()

    do_GET = do_POST = do_PUT = do_DELETE = answer

    def route(self):
        self.send_json(200, {"id": 1})

    def send_json(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


HUGE_ERROR_ID = "4040"  # the id whose read the hostile server answers with a 200 MB error


class Hostile(Recorder):
    def route(self):
        if self.path.endswith("/" + HUGE_ERROR_ID):
            return self.endless_error()
        self.send_response(307)
        self.send_header("Location", self.server.elsewhere + self.path)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def endless_error(self):
        self.send_response(500)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(200 << 20))
        self.end_headers()
        chunk = b"x" * (1 << 20)
        try:
            for _ in range(200):
                self.wfile.write(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, handler, elsewhere="", tls=None):
        super().__init__(("127.0.0.1", 0), handler)
        self.seen, self.elsewhere = [], elsewhere
        if tls:
            self.socket = tls.wrap_socket(self.socket, server_side=True)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, scheme="http", host="127.0.0.1"):
        return f"{scheme}://{host}:{self.server_address[1]}"


@pytest.fixture
def elsewhere():
    server = Server(Recorder)
    yield server
    server.shutdown()


def hostile_env(url, **extra):
    return {"KELVOR_ENDPOINT": url, "KELVOR_API_KEY": "hostile-key", **extra}


def test_redirects_do_not_carry_requests_away(workspace, elsewhere, tmp_path):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    secure = Server(Hostile, elsewhere=elsewhere.url(), tls=tls)
    cross = Server(Hostile, elsewhere=elsewhere.url(host="localhost"))
    try:
        workspace.write('provider "kelvor" {}\n' + channels(count=1))
        # A create redirected to another origin, and one redirected from https to http.
        for url in (cross.url(), secure.url("https", "localhost")):
            result = workspace.apply(env=hostile_env(url, SSL_CERT_FILE=str(cert)), check=False)
            assert result.returncode != 0
            assert "refused" in outputs(result), outputs(result)
            assert_no_secret(result, "hostile-key")
        # A read redirected from https to http.
        result = workspace.run("import", "-no-color", "kelvor_channel.c[0]", "1",
                               env=hostile_env(secure.url("https", "localhost"), SSL_CERT_FILE=str(cert)),
                               check=False)
        assert result.returncode != 0
        assert "it leaves https" in outputs(result), outputs(result)
        assert elsewhere.seen == [], "nothing reaches the redirect target"
        assert [m for m, _, _ in cross.seen] == ["POST"]
    finally:
        secure.shutdown()
        cross.shutdown()


def measured_provider(directory, provider_binary):
    """A CLI configuration whose provider is a wrapper that runs the real one as its child and, once it
    has ended, writes its peak memory (KiB) to `directory`/peak. A process apart from the wrapper waits
    for the provider, so the figure is written even if Terraform kills the wrapper without waiting."""
    wrapper = directory / "terraform-provider-kelvor"
    wrapper.write_text(f"""#!{sys.executable}
import os, resource, subprocess, sys
keeper = os.fork()
if keeper == 0:
    code = subprocess.call([{str(provider_binary)!r}, *sys.argv[1:]])
    with open({str(directory / "peak.tmp")!r}, "w") as f:
        f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
    os.rename({str(directory / "peak.tmp")!r}, {str(directory / "peak")!r})
    os._exit(code)
sys.exit(os.waitstatus_to_exitcode(os.waitpid(keeper, 0)[1]))
""")
    wrapper.chmod(0o755)
    return dev_overrides(directory, PROVIDER_ADDRESS, wrapper)


def test_a_huge_error_answer_gives_a_short_diagnostic(workspace, provider_binary, tmp_path_factory):
    hostile = Server(Hostile)
    measured = tmp_path_factory.mktemp("measured")
    workspace.cli_config = measured_provider(measured, provider_binary)
    try:
        workspace.write('provider "kelvor" {}\n' + channels(count=1))
        result = workspace.run("import", "-no-color", "kelvor_channel.c[0]", HUGE_ERROR_ID,
                               env=hostile_env(hostile.url()), check=False)
    finally:
        hostile.shutdown()
    assert result.returncode != 0
    assert "Kelvor API 500: xxxx" in outputs(result)
    assert len(outputs(result)) < 20000, "the detail is cut, not the 200 MB answer"
    wait_until((measured / "peak").exists, seconds=120)
    peak = int((measured / "peak").read_text())
    assert 0 < peak < 100 * 1024, f"provider peak memory {peak} KiB"
