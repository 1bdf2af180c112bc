"""The provider's log lines as Terraform and OpenTofu show them, the secrets they must never show, and
an interrupted run that a held request does not keep waiting."""

import html
import json
import os
import pathlib
import re
import signal
import subprocess
import time
import urllib.parse

from conftest import clean_env
from kelvor_harness import kelvor  # noqa: F401
from test_examples import copy_example

# One entry per line: "<time> [LEVEL] provider.terraform-provider-kelvor...: <message>: <pairs>".
HTTP_LINE = re.compile(r"\[DEBUG\] provider\.terraform-provider-kelvor[^:]*: HTTP request: (.*)$", re.M)


def pairs(text):
    return dict(re.findall(r'(\S+)=("(?:[^"\\]|\\.)*"|\S+)', text))


def test_debug_shows_one_line_per_http_request(kelvor):
    copy_example(kelvor, "quickstart")
    result = kelvor.ws.apply(env={**kelvor.sandbox.provider_env(), "TF_LOG_PROVIDER": "DEBUG"})
    sent = [(e["method"], e["path"].removeprefix("/api/v1"), e["status"]) for e in kelvor.requests()]
    logged = [pairs(line) for line in HTTP_LINE.findall(result.log)]
    assert all(p["@module"] == "kelvor" for p in logged)
    assert sorted((p["http_method"], p["http_path"], int(p["http_status"])) for p in logged) == sorted(sent)
    # Each protocol call, with its request id; bodies only at TRACE.
    assert re.search(r"provider\.terraform-provider-kelvor[^:]*: Served request: .*tf_rpc=ApplyResourceChange",
                     result.log)
    assert "HTTP response body" not in result.log


CONFIG = """
resource "kelvor_channel" "hook" {
  kind = "webhook"
  name = "Incident bot"
  config = {
    url    = "https://bots.example.com/hook-url-%(marker)s"
    secret = "hook-secret-%(marker)s"
  }
}

resource "kelvor_status_page" "locked" {
  title      = "Locked"
  slug       = "locked"
  visibility = "password"
  password   = "page-password-%(marker)s"
}

resource "kelvor_server" "app" {
  name        = "app-1"
  channel_ids = [kelvor_channel.hook.id]
}
"""


def test_trace_shows_bodies_and_never_a_secret(kelvor):
    marker = "Zq81"
    kelvor.write(CONFIG % {"marker": marker})
    runs = [kelvor.apply(), kelvor.plan(), kelvor.apply("-refresh-only")]
    state = kelvor.state()
    runs.append(kelvor.destroy())
    output = "\n".join(r.log + r.stdout + r.stderr for r in runs)
    assert "HTTP response body" in output and "HTTP request body" in output
    server, page = state["kelvor_server.app"], state["kelvor_status_page.locked"]
    secrets = {
        "API key": kelvor.sandbox.api_key,
        "channel config url": f"hook-url-{marker}",
        "channel config secret": f"hook-secret-{marker}",
        "status page password": f"page-password-{marker}",
        "server token": server["token"],
        "install command": server["install_command"],
        "private url": page["private_url"],
    }
    assert all(secrets.values()), secrets
    for what, secret in secrets.items():
        assert secret not in output, what
    assert "(sensitive value)" in output


def provider_processes(binary):
    found = []
    for proc in pathlib.Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and os.path.realpath(proc / "exe") == os.path.realpath(binary):
                found.append(int(proc.name))
        except OSError:
            pass
    return found


def test_interrupt_ends_a_run_held_by_the_service(kelvor, provider_binary):
    kelvor.write('resource "kelvor_monitor" "slow" {\n  name = "Slow"\n  mode = "uptime"\n'
                 '  url  = "https://www.example.com"\n}\n')
    kelvor.fault(method="POST", path="/api/v1/monitors/config", delay_ms=600000)
    env = clean_env(TF_CLI_CONFIG_FILE=str(kelvor.ws.cli_config), TF_LOG="trace",
                    TF_LOG_PATH=str(kelvor.ws.dir / "interrupted.log"), **kelvor.sandbox.provider_env())
    run = subprocess.Popen([kelvor.tool.path, "apply", "-no-color", "-input=false", "-auto-approve"],
                           cwd=kelvor.ws.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    try:
        deadline = time.monotonic() + 240
        while not kelvor.requests("POST", "/api/v1/monitors/config"):
            assert run.poll() is None and time.monotonic() < deadline, "the create never reached the service"
            time.sleep(0.1)
        run.send_signal(signal.SIGINT)
        # The service holds the answer for ten minutes; the run must not wait for it.
        output, _ = run.communicate(timeout=240)
    finally:
        if run.poll() is None:
            run.kill()
            run.communicate()
    assert run.returncode != 0
    assert "cancelled" in output, output
    assert provider_processes(provider_binary) == []


def test_interrupt_ends_a_run_with_more_held_calls_than_are_served_at_once(kelvor, provider_binary):
    count = 40
    kelvor.write('resource "kelvor_monitor" "slow" {\n  count = %d\n  name  = "Slow ${count.index}"\n'
                 '  mode  = "uptime"\n  url   = "https://www.example.com"\n}\n' % count)
    kelvor.fault(method="POST", path="/api/v1/monitors/config", delay_ms=120000, times=count)
    env = clean_env(TF_CLI_CONFIG_FILE=str(kelvor.ws.cli_config), **kelvor.sandbox.provider_env())
    # The plan of 40 monitors is longer than a pipe holds: into a file, so Terraform never waits on it.
    output_path = kelvor.ws.dir / "held.out"
    with open(output_path, "w") as output_file:
        run = subprocess.Popen([kelvor.tool.path, "apply", "-no-color", "-input=false", "-auto-approve",
                                f"-parallelism={count}"],
                               cwd=kelvor.ws.dir, env=env, stdin=subprocess.DEVNULL, stdout=output_file,
                               stderr=subprocess.STDOUT, text=True)
    try:
        # The provider serves 32 calls at once; the rest wait for a place.
        deadline = time.monotonic() + 120
        while len(kelvor.requests("POST", "/api/v1/monitors/config")) < 32:
            assert run.poll() is None and time.monotonic() < deadline, "the creates never reached the service"
            time.sleep(0.2)
        time.sleep(1)
        run.send_signal(signal.SIGINT)
        # Each create is held for two minutes; the run must end well before any is answered.
        run.wait(timeout=30)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    output = output_path.read_text()
    assert run.returncode != 0
    assert "cancelled" in output, output
    assert provider_processes(provider_binary) == []
    # The calls that were waiting were cancelled too: none of them went on to the service.
    assert len(kelvor.requests("POST", "/api/v1/monitors/config")) == 32


# Characters that JSON escapes (" \), that HTML-safe JSON escapes (& < >), that HTML escapes (those and ')
# and that a URL encodes.
SPECIAL = 'Qx"\\&<>\''


def hcl(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


HOSTILE = """
resource "kelvor_channel" "hook" {
  kind   = "webhook"
  name   = "Incident bot"
  config = { url = "https://bots.example.com/x", secret = "%(channel)s" }
}

resource "kelvor_status_page" "locked" {
  title      = "Locked"
  slug       = "locked"
  visibility = "password"
  %(password)s
}

resource "kelvor_monitor" "health" {
  name          = "Health"
  mode          = "health"
  url           = "https://example.com/healthz"
  health_secret = "%(health)s"
}
"""


def test_secrets_with_escaped_characters_are_masked_in_every_encoding(kelvor):
    secrets = {"channel": "hook-" + SPECIAL, "page": "page-" + SPECIAL, "health": "health-" + SPECIAL}
    if kelvor.tool.supports("write_only"):
        password = 'password_wo = "%s"\n  password_wo_version = 1' % hcl(secrets["page"])
    else:
        password = 'password = "%s"' % hcl(secrets["page"])
    kelvor.write(HOSTILE % {"channel": hcl(secrets["channel"]), "health": hcl(secrets["health"]),
                            "password": password})
    # The service refuses the channel, quoting the request body in its message, in two escapings.
    quoted = json.dumps({"config": {"secret": secrets["channel"]}})
    detail = "bad body: " + " or ".join(
        [quoted, quoted.replace("&", "\\u0026").replace("<", "\\u003c"), *other_forms(secrets["channel"])])
    kelvor.fault(method="POST", path="/api/v1/channels", status=422, body=json.dumps({"detail": detail}))
    runs = [kelvor.apply(check=False)]
    assert runs[0].returncode != 0 and "bad body" in runs[0].stderr, runs[0].stderr
    runs += [kelvor.apply(), kelvor.plan(), kelvor.apply("-refresh-only")]
    # A create answer with a stray byte after the JSON: the token in it is not known as one.
    token = "agent-tok-Zq81x"
    kelvor.write(HOSTILE % {"channel": hcl(secrets["channel"]), "health": hcl(secrets["health"]),
                            "password": password} + 'resource "kelvor_server" "app" {\n  name = "app-1"\n}\n')
    kelvor.fault(method="POST", path="/api/v1/servers", status=201,
                 body=json.dumps({"id": 9, "name": "app-1", "token": token,
                                  "install_command": "curl -H 'X: %s'" % token}) + "x")
    runs.append(kelvor.apply(check=False))
    assert runs[-1].returncode != 0
    output = "\n".join(r.log + r.stdout + r.stderr for r in runs)
    assert "HTTP request body" in output and "(sensitive value)" in output
    for what, secret in {**secrets, "token": token}.items():
        forms = {secret, json.dumps(secret)[1:-1], urllib.parse.quote(secret, safe=""),
                 json.dumps(secret)[1:-1].replace("&", "\\u0026").replace("<", "\\u003c").replace(">", "\\u003e"),
                 json.dumps(json.dumps(secret))[3:-3]}
        for form in forms | set(other_forms(secret)):
            assert form not in output, f"{what} shown as {form}"


def other_forms(secret):
    """A secret HTML-escaped (named and numeric entities), with every character \\u-escaped, and in a
    Python repr, as services quote what they were sent."""
    numeric = "".join(f"&#{ord(c)};" if c in "&<>\"'" else c for c in secret)
    every = "".join(f"\\u{ord(c):04x}" for c in secret)
    return [html.escape(secret), numeric, every, repr(secret)[1:-1]]


def test_control_characters_from_the_service_are_shown_escaped(kelvor):
    kelvor.write('resource "kelvor_channel" "c" {\n  kind = "webhook"\n  name = "c"\n'
                 '  config = { url = "https://h.example.com/x" }\n}\n')
    kelvor.apply()
    kelvor.fault(method="GET", path="/api/v1/channels/1", status=400,
                 body=json.dumps({"detail": "boom \x1b[2J\x1b]0;pwned\x07 \x9b end"}))
    result = kelvor.plan(check=False)
    assert result.returncode != 0
    shown = result.log + result.stdout + result.stderr
    assert "\x1b" not in shown and "\x07" not in shown and "\x9b" not in shown
    assert "\\x1b[2J" in result.stderr and "\\x07" in result.stderr, result.stderr
