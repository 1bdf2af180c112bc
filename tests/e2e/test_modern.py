"""Newer client features: write-only password, resource identity and import by identity, and
`terraform query` over every type with generated configuration. Each test is skipped, with the reason,
for a binary that lacks the feature."""

import json
import re

import pytest

from conftest import REPO, require
from kelvor_harness import kelvor  # noqa: F401

# Objects made in the service's web app: what `terraform query` is for.
EXISTING = [
    ("/monitors/config", {"name": "API health", "mode": "api", "url": "https://api.example.com/health",
                          "tags": ["prod", "api"]}),
    ("/monitors/config", {"name": "Homepage", "mode": "uptime", "url": "https://example.com",
                          "tags": ["prod"]}),
    ("/monitors/config", {"name": "Nightly backup", "mode": "heartbeat", "period_minutes": 1440}),
    ("/channels", {"kind": "webhook", "name": "Ops hook", "config": {"url": "https://hooks.example.com/x"}}),
    ("/channels", {"kind": "email", "name": "On-call mail", "config": {"to": "oncall@example.com"}}),
    ("/status-pages", {"title": "Acme status", "slug": "acme",
                       "groups": [{"name": "APIs", "monitor_ids": [1]}], "monitor_ids": [1, 2]}),
    ("/servers", {"name": "web-1", "tags": ["prod"], "rules": {"cpu_pct": 95}}),
]

TYPES = ["kelvor_monitor", "kelvor_channel", "kelvor_status_page", "kelvor_server"]


def make_existing(kelvor):
    for path, body in EXISTING:
        kelvor.api("POST", path, body)


def write_query(kelvor, blocks):
    (kelvor.ws.dir / "main.tfquery.hcl").write_text(blocks)


def list_block(type_name, label="all", config="", extra=""):
    body = f"  config {{\n    {config}\n  }}\n" if config else ""
    return f'list "{type_name}" "{label}" {{\n  provider = kelvor\n{extra}{body}}}\n'


def query(kelvor, *args, check=True):
    return kelvor.run("query", "-no-color", *args, check=check)


def test_query_lists_every_type_and_its_generated_configuration_imports_cleanly(kelvor):
    require(kelvor.tool, "query")
    make_existing(kelvor)
    kelvor.write("")
    write_query(kelvor, "".join(list_block(t, extra="  include_resource = true\n") for t in TYPES))

    out = query(kelvor).stdout
    for name in ["API health", "Homepage", "Nightly backup", "Ops hook", "On-call mail", "Acme status",
                 "web-1"]:
        assert name in out, f"{name} missing from:\n{out}"

    query(kelvor, "-generate-config-out=generated.tf")
    generated = (kelvor.ws.dir / "generated.tf").read_text()
    assert len(re.findall(r"^import \{", generated, re.M)) == 7, generated
    # Terraform never writes a sensitive value into generated configuration, and a channel's config
    # (webhook URLs, API keys) is one: the person fills it in, as for any secret.
    assert len(re.findall(r"^  config += null # sensitive$", generated, re.M)) == 2, generated
    configs = {name: body["config"] for path, body in EXISTING if path == "/channels" for name in [body["name"]]}

    def fill(block):
        name = re.search(r'name += "([^"]+)"', block.group(0)).group(1)
        entries = ", ".join(f'{k} = "{v}"' for k, v in configs[name].items())
        return re.sub(r"^(  config +=) null # sensitive$", r"\1 { %s }" % entries, block.group(0), flags=re.M)

    generated = re.sub(r'resource "kelvor_channel".*?\n}', fill, generated, flags=re.S)
    (kelvor.ws.dir / "generated.tf").write_text(generated)
    plan = kelvor.plan().stdout
    assert "Plan: 7 to import, 0 to add, 0 to change, 0 to destroy." in plan, plan
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0


def test_query_filters_and_reports_a_failing_service(kelvor):
    require(kelvor.tool, "query")
    make_existing(kelvor)
    kelvor.write("")
    write_query(kelvor, list_block("kelvor_monitor", "prod", 'name_contains = "HOME"') +
                list_block("kelvor_monitor", "beats", 'mode = "heartbeat"') +
                list_block("kelvor_monitor", "api", 'tag = "api"') +
                list_block("kelvor_channel", "mail", 'name_contains = "mail"'))
    out = query(kelvor, "-json").stdout
    found = {}
    for line in out.splitlines():
        message = json.loads(line)
        if message.get("type") == "list_resource_found":
            found.setdefault(message["list_resource_found"]["address"], []).append(
                message["list_resource_found"]["display_name"])
    assert found == {"list.kelvor_monitor.prod": ["Homepage"], "list.kelvor_monitor.beats": ["Nightly backup"],
                     "list.kelvor_monitor.api": ["API health"], "list.kelvor_channel.mail": ["On-call mail"]}, out

    write_query(kelvor, list_block("kelvor_server"))
    kelvor.fault(method="GET", path="/api/v1/servers", status=500, times=3, body='{"detail":"db down"}')
    result = query(kelvor, check=False)
    assert result.returncode != 0
    assert "List servers failed" in result.stderr and "db down" in result.stderr, result.stderr


IDENTITY_IMPORTS = """
resource "kelvor_monitor" "m" {
  name = "Homepage"
  mode = "uptime"
  url  = "https://example.com"
  tags = ["prod"]
}
resource "kelvor_channel" "c" {
  kind   = "webhook"
  name   = "Ops hook"
  config = { url = "https://hooks.example.com/x" }
}
resource "kelvor_status_page" "p" {
  title       = "Acme status"
  slug        = "acme"
  monitor_ids = [1, 2]
  groups_json = jsonencode([{ name = "APIs", monitor_ids = [1] }])
}
resource "kelvor_server" "s" {
  name       = "web-1"
  tags       = ["prod"]
  rules_json = jsonencode({ cpu_pct = 95 })
}
import {
  to       = kelvor_monitor.m
  identity = { id = "2" }
}
import {
  to       = kelvor_channel.c
  identity = { id = "1" }
}
import {
  to       = kelvor_status_page.p
  identity = { id = "1" }
}
import {
  to       = kelvor_server.s
  identity = { id = "1" }
}
"""


def test_import_by_identity_for_every_type_and_identity_in_state(kelvor):
    require(kelvor.tool, "identity")
    make_existing(kelvor)
    kelvor.write(IDENTITY_IMPORTS)
    plan = kelvor.plan().stdout
    assert "Plan: 4 to import, 0 to add, 0 to change, 0 to destroy." in plan, plan
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0
    state = json.loads((kelvor.ws.dir / "terraform.tfstate").read_text())
    identities = {r["type"]: r["instances"][0].get("identity") for r in state["resources"]}
    assert identities == {"kelvor_monitor": {"id": "2"}, "kelvor_channel": {"id": "1"},
                          "kelvor_status_page": {"id": "1"}, "kelvor_server": {"id": "1"}}

    # Created resources carry their identity too.
    kelvor.write(IDENTITY_IMPORTS.split("import {")[0] +
                 'resource "kelvor_channel" "new" {\n  kind = "email"\n  config = { to = "a@example.com" }\n}\n')
    kelvor.apply()
    state = json.loads((kelvor.ws.dir / "terraform.tfstate").read_text())
    [new] = [r for r in state["resources"] if r["name"] == "new"]
    assert new["instances"][0]["identity"] == {"id": "3"}


def test_import_by_identity_checks_the_monitor_id(kelvor):
    require(kelvor.tool, "identity")
    kelvor.write('resource "kelvor_monitor" "m" {\n  name = "x"\n  mode = "uptime"\n  url = "https://x.example"\n}\n'
                 'import {\n  to = kelvor_monitor.m\n  identity = { id = "abc" }\n}\n')
    result = kelvor.plan(check=False)
    assert result.returncode != 0 and "Bad import id" in result.stderr, result.stderr


WRITE_ONLY_PAGE = """
resource "kelvor_status_page" "p" {
  title               = "Internal"
  slug                = "internal"
  visibility          = "password"
  password_wo         = "%s"
  password_wo_version = %d
}
"""


def test_write_only_password_reaches_the_service_and_never_the_state(kelvor):
    require(kelvor.tool, "write_only")
    kelvor.write(WRITE_ONLY_PAGE % ("first-secret", 1))
    kelvor.apply()
    [post] = kelvor.requests("POST", "/api/v1/status-pages")
    assert json.loads(post["body"])["password"] == "first-secret"

    def leaked(secret):
        shown = kelvor.run("show", "-json").stdout
        stored = (kelvor.ws.dir / "terraform.tfstate").read_text()
        return secret in shown or secret in stored

    assert not leaked("first-secret")
    assert kelvor.state()["kelvor_status_page.p"]["password_wo"] is None

    kelvor.write(WRITE_ONLY_PAGE % ("second-secret", 1))
    assert kelvor.plan_exit_code() == 0, "a new password without a new version changes nothing"

    kelvor.write(WRITE_ONLY_PAGE % ("second-secret", 2))
    assert kelvor.changes() == {"kelvor_status_page.p": ["update"]}
    kelvor.apply()
    [put] = kelvor.requests("PUT", "/api/v1/status-pages/1")
    assert json.loads(put["body"])["password"] == "second-secret"
    assert not leaked("second-secret")
    assert kelvor.plan_exit_code() == 0

    kelvor.write(WRITE_ONLY_PAGE.replace("password_wo ", 'password = "x"\n  password_wo ') % ("third", 3))
    result = kelvor.ws.validate(check=False)
    assert result.returncode != 0 and "password_wo" in result.stderr, result.stderr


def test_write_only_password_is_refused_by_clients_without_write_only_attributes(kelvor):
    if kelvor.tool.supports("write_only"):
        pytest.skip(f"{kelvor.tool.name} has write-only attributes")
    kelvor.write(WRITE_ONLY_PAGE % ("secret", 1))
    result = kelvor.ws.validate(check=False)
    assert result.returncode != 0 and "Write-only Attribute Not Allowed" in result.stderr, result.stderr


def leaks(kelvor, secret, *plan_files):
    """Where `secret` shows: the state file, `show -json`, the saved plans' JSON, TRACE logs of every run."""
    places = {"state file": (kelvor.ws.dir / "terraform.tfstate").read_text(),
              "show -json": kelvor.run("show", "-json").stdout}
    for plan in plan_files:
        places[f"plan JSON {plan}"] = kelvor.run("show", "-json", plan).stdout
    for log in kelvor.ws.dir.glob("tf-*.log"):
        places[log.name] = log.read_text(errors="replace")
    return [name for name, text in places.items() if secret in text]


WRITE_ONLY_CHANNEL = """
variable "hook" {
  type      = string
  ephemeral = true
}
resource "kelvor_channel" "hook" {
  kind = "webhook"
  name = "Ops hook"
  %s
}
"""

CONFIG_WO = """config_wo         = { url = var.hook }
  config_wo_version = %d"""


def channel_config_sent(kelvor, method, path):
    return json.loads(kelvor.requests(method, path)[-1]["body"]).get("config")


def with_hook(kelvor, value, command, *args, check=True):
    """Runs plan or apply with the ephemeral variable from the environment: Terraform logs its arguments."""
    env = dict(kelvor.sandbox.provider_env(), TF_VAR_hook=value)
    run = {"plan": kelvor.ws.plan, "apply": kelvor.ws.apply}[command]
    return run(*args, env=env, check=check)


def test_write_only_channel_config_is_sent_rotated_and_switched_but_never_stored(kelvor):
    require(kelvor.tool, "write_only")
    first, second = "https://hooks.example.com/T0KEN-first", "https://hooks.example.com/T0KEN-second"
    kelvor.write(WRITE_ONLY_CHANNEL % (CONFIG_WO % 1))
    with_hook(kelvor, first, "plan", "-out=create.tfplan")
    with_hook(kelvor, first, "apply", "create.tfplan")
    assert channel_config_sent(kelvor, "POST", "/api/v1/channels") == {"url": first}
    assert kelvor.state()["kelvor_channel.hook"]["config"] is None
    assert kelvor.state()["kelvor_channel.hook"]["target"] == "https://hooks.example.com/…"
    unchanged = with_hook(kelvor, second, "plan", "-detailed-exitcode", check=False)
    assert unchanged.returncode == 0, "a new value without a new version changes nothing"

    kelvor.write(WRITE_ONLY_CHANNEL % (CONFIG_WO % 2))
    with_hook(kelvor, second, "plan", "-out=rotate.tfplan")
    with_hook(kelvor, second, "apply", "rotate.tfplan")
    assert channel_config_sent(kelvor, "PUT", "/api/v1/channels/1") == {"url": second}
    assert kelvor.api("GET", "/channels/1")["config"] == {"url": second}
    for secret in ("T0KEN-first", "T0KEN-second"):
        assert leaks(kelvor, secret, "create.tfplan", "rotate.tfplan") == [], secret

    # To the stored form and back: each switch sends the form now configured.
    stored = "https://hooks.example.com/stored"
    kelvor.write(WRITE_ONLY_CHANNEL % f'config = {{ url = "{stored}" }}')
    with_hook(kelvor, stored, "plan", "-out=switch.tfplan")
    plan = json.loads(kelvor.run("show", "-json", "switch.tfplan").stdout)
    assert [c["change"]["actions"] for c in plan["resource_changes"]] == [["update"]]
    with_hook(kelvor, stored, "apply", "switch.tfplan")
    assert channel_config_sent(kelvor, "PUT", "/api/v1/channels/1") == {"url": stored}
    assert kelvor.state()["kelvor_channel.hook"]["config"] == {"url": stored}

    kelvor.write(WRITE_ONLY_CHANNEL % (CONFIG_WO % 2))
    with_hook(kelvor, first, "apply")
    assert channel_config_sent(kelvor, "PUT", "/api/v1/channels/1") == {"url": first}
    assert kelvor.state()["kelvor_channel.hook"]["config"] is None
    assert with_hook(kelvor, first, "plan", "-detailed-exitcode", check=False).returncode == 0

    # A rename sends the write-only config along, so the service never has to keep or reset it alone.
    kelvor.write((WRITE_ONLY_CHANNEL % (CONFIG_WO % 2)).replace('"Ops hook"', '"Ops webhook"'))
    with_hook(kelvor, first, "apply")
    assert channel_config_sent(kelvor, "PUT", "/api/v1/channels/1") == {"url": first}
    assert leaks(kelvor, "T0KEN-first") == []

    for form, text in [(f'config = {{ url = "{stored}" }}\n  ' + CONFIG_WO % 3, "cannot be specified when"),
                       ("", "At least one attribute out of [config_wo,config] must be specified")]:
        kelvor.write(WRITE_ONLY_CHANNEL % form)
        result = kelvor.ws.validate(check=False)
        assert result.returncode != 0 and text in " ".join(result.stderr.split()), result.stderr


@pytest.mark.compact
def test_write_only_secrets_are_refused_by_older_clients_naming_the_stored_form(kelvor):
    if kelvor.tool.supports("write_only"):
        pytest.skip(f"{kelvor.tool.name} has write-only attributes")
    kelvor.write('resource "kelvor_channel" "hook" {\n  kind = "webhook"\n'
                 '  config_wo = { url = "https://hooks.example.com/x" }\n}\n'
                 'resource "kelvor_monitor" "health" {\n  name = "h"\n  mode = "health"\n'
                 '  health_secret_wo = "s3cret"\n}\n')
    result = kelvor.ws.validate(check=False)
    errors = " ".join(result.stderr.split())
    assert result.returncode != 0 and "Write-only Attribute Not Allowed" in errors, result.stderr
    assert "set config instead" in errors and "set health_secret instead" in errors, result.stderr


WRITE_ONLY_HEALTH = """
variable "hook" {
  type      = string
  ephemeral = true
}
resource "kelvor_monitor" "health" {
  name = "API health"
  mode = "health"
  url  = "https://api.example.com/health"
  %s
}
"""

SECRET_WO = """health_secret_wo         = var.hook
  health_secret_wo_version = %d"""


def health_secret_sent(kelvor, method, path):
    return json.loads(kelvor.requests(method, path)[-1]["body"]).get("health_secret")


def test_write_only_health_secret_is_sent_rotated_and_switched_but_never_stored(kelvor):
    require(kelvor.tool, "write_only")
    first, second = "hs-T0KEN-first", "hs-T0KEN-second"
    kelvor.write(WRITE_ONLY_HEALTH % (SECRET_WO % 1))
    with_hook(kelvor, first, "plan", "-out=create.tfplan")
    with_hook(kelvor, first, "apply", "create.tfplan")
    assert health_secret_sent(kelvor, "POST", "/api/v1/monitors/config") == first
    assert kelvor.state()["kelvor_monitor.health"]["health_secret"] is None
    # The service answers every read with the secret; the refresh keeps it out of the state.
    assert with_hook(kelvor, second, "plan", "-detailed-exitcode", check=False).returncode == 0

    kelvor.write(WRITE_ONLY_HEALTH % (SECRET_WO % 2))
    with_hook(kelvor, second, "plan", "-out=rotate.tfplan")
    with_hook(kelvor, second, "apply", "rotate.tfplan")
    assert health_secret_sent(kelvor, "PUT", "/api/v1/monitors/1") == second
    assert kelvor.api("GET", "/monitors/1/config")["health_secret"] == second
    for secret in (first, second):
        assert leaks(kelvor, secret, "create.tfplan", "rotate.tfplan") == [], secret

    # To the stored form and back.
    kelvor.write(WRITE_ONLY_HEALTH % 'health_secret = "hs-stored"')
    with_hook(kelvor, first, "apply")
    assert health_secret_sent(kelvor, "PUT", "/api/v1/monitors/1") == "hs-stored"
    assert kelvor.state()["kelvor_monitor.health"]["health_secret"] == "hs-stored"

    kelvor.write(WRITE_ONLY_HEALTH % (SECRET_WO % 2))
    with_hook(kelvor, first, "plan", "-out=back.tfplan")
    plan = json.loads(kelvor.run("show", "-json", "back.tfplan").stdout)
    [change] = plan["resource_changes"]
    assert change["change"]["actions"] == ["update"] and change["change"]["after"]["health_secret"] is None
    with_hook(kelvor, first, "apply", "back.tfplan")
    assert health_secret_sent(kelvor, "PUT", "/api/v1/monitors/1") == first
    assert kelvor.state()["kelvor_monitor.health"]["health_secret"] is None
    assert with_hook(kelvor, first, "plan", "-detailed-exitcode", check=False).returncode == 0
    assert leaks(kelvor, first) == []

    # The ephemeral variable is unknown at validate: the conflict is found once it is known, at plan.
    kelvor.write(WRITE_ONLY_HEALTH % ('health_secret = "x"\n  ' + SECRET_WO % 3))
    result = with_hook(kelvor, first, "plan", check=False)
    errors = " ".join(result.stderr.split())
    assert result.returncode != 0 and "cannot be specified when" in errors and "health_secret_wo" in errors, errors


@pytest.mark.parametrize("example, variable", [("kelvor_channel", "incident_hook_url"),
                                               ("kelvor_monitor", "health_secret")])
def test_write_only_examples_apply_and_settle(kelvor, example, variable):
    require(kelvor.tool, "write_only")
    source = REPO / "examples" / "resources" / example / "write-only" / "main.tf"
    kelvor.write(source.read_text())
    env = dict(kelvor.sandbox.provider_env(), **{f"TF_VAR_{variable}": "https://example.com/s3cret-T0KEN"})
    kelvor.ws.apply(env=env)
    assert kelvor.ws.plan("-detailed-exitcode", env=env, check=False).returncode == 0
    assert leaks(kelvor, "s3cret-T0KEN") == []
    kelvor.ws.destroy(env=env)


def test_query_shows_each_object_once_and_no_sensitive_value(kelvor):
    require(kelvor.tool, "query")
    make_existing(kelvor)
    token = kelvor.api("POST", "/servers", {"name": "web-2"})["token"]
    servers = kelvor.api("GET", "/servers")
    kelvor.write("")
    # The service lists the first server twice.
    kelvor.fault(method="GET", path="/api/v1/servers", status=200, times=2,
                 body=json.dumps([servers[0], servers[1], servers[0]]))
    write_query(kelvor, list_block("kelvor_server", extra="  include_resource = true\n") +
                list_block("kelvor_channel", extra="  include_resource = true\n"))
    out = query(kelvor, "-json").stdout
    found = [json.loads(line)["list_resource_found"] for line in out.splitlines()
             if json.loads(line).get("type") == "list_resource_found"]
    assert sorted(f["display_name"] for f in found) == ["On-call mail", "Ops hook", "web-1", "web-2"], out
    assert "listed these server ids more than once" in out, out
    assert token not in out
    objects = [f["resource_object"] for f in found if f.get("resource_object")]
    assert len(objects) == 4, found
    for obj in objects:
        assert all(obj.get(key) is None for key in ("config", "token", "install_command")), obj

    query(kelvor, "-generate-config-out=generated.tf")
    generated = (kelvor.ws.dir / "generated.tf").read_text()
    assert len(re.findall(r"^import \{", generated, re.M)) == 4, generated


def test_query_limit_counts_objects_without_an_id(kelvor):
    require(kelvor.tool, "query")
    kelvor.write("")
    kelvor.fault(method="GET", path="/api/v1/channels", status=200,
                 body=json.dumps([{}] * 60000))
    write_query(kelvor, list_block("kelvor_channel", extra="  limit = 1\n"))
    result = query(kelvor, "-json", check=False)
    messages = [json.loads(line) for line in result.stdout.splitlines()]
    errors = [m for m in messages if m.get("type") == "diagnostic" and m["diagnostic"]["severity"] == "error"]
    assert len(errors) == 1, result.stdout[:4000]
    assert "1 listed channel has no usable id" in errors[0]["diagnostic"]["detail"], errors


def diagnostics_of(proc):
    """The diagnostics of a run with -json."""
    return [json.loads(line)["diagnostic"] for line in proc.stdout.splitlines()
            if line.startswith("{") and json.loads(line).get("type") == "diagnostic"]


def test_a_target_echoing_config_wo_keeps_its_planned_value(kelvor):
    require(kelvor.tool, "write_only")
    hook = "https://hooks.example.com/T0KEN-echoed"
    kelvor.write(WRITE_ONLY_CHANNEL % (CONFIG_WO % 1))
    with_hook(kelvor, hook, "apply")
    target = kelvor.state()["kelvor_channel.hook"]["target"]
    # A service that builds the answer's target from the secret it was sent.
    kelvor.fault(method="PUT", path="/api/v1/channels/1", status=200,
                 body=json.dumps({"id": 1, "kind": "webhook", "name": "Renamed hook", "target": hook + "#via"}))
    kelvor.write((WRITE_ONLY_CHANNEL % (CONFIG_WO % 1)).replace('"Ops hook"', '"Renamed hook"'))
    applied = with_hook(kelvor, hook, "apply", "-json")
    summaries = [d["summary"] for d in diagnostics_of(applied)]
    assert "Write-only value in the answer" in summaries, summaries
    assert not [s for s in summaries if s.startswith("Service answered with another value")], summaries
    assert kelvor.state()["kelvor_channel.hook"]["target"] == target
    assert leaks(kelvor, "T0KEN-echoed") == []


def test_a_new_target_from_config_wo_without_a_new_version_is_explained(kelvor):
    require(kelvor.tool, "write_only")
    kelvor.write(WRITE_ONLY_CHANNEL % (CONFIG_WO % 1))
    with_hook(kelvor, "https://hooks.example.com/one", "apply")
    # A rename sends config_wo too: a changed value arrives although its version did not move.
    kelvor.write((WRITE_ONLY_CHANNEL % (CONFIG_WO % 1)).replace('"Ops hook"', '"Renamed hook"'))
    applied = with_hook(kelvor, "https://alerts.example.net/two", "apply", "-json")
    [target] = [d for d in diagnostics_of(applied) if d["summary"] == "Service answered with another value for target"]
    assert 'The plan showed target = "https://hooks.example.com/…", but the service stored ' \
           '"https://alerts.example.net/…".' in target["detail"]
    assert "config_wo_version did not change" in target["detail"]
    assert "Raise config_wo_version whenever config_wo changes" in target["detail"]


def test_a_state_from_before_the_write_only_attributes_refreshes_without_drift(kelvor):
    """A state an earlier build wrote has no write-only attributes or versions at all; the upgrade adds
    them as null, so nothing shows as changed outside Terraform."""
    kelvor.write('resource "kelvor_channel" "c" {\n  kind = "webhook"\n  config = { url = "https://h.example.com/x" }\n}\n'
                 'resource "kelvor_monitor" "m" {\n  name = "h"\n  mode = "health"\n  url = "https://h.example.com"\n'
                 '  health_secret = "s3cret"\n}\n'
                 'resource "kelvor_status_page" "p" {\n  title = "t"\n  slug = "t"\n}\n')
    kelvor.apply()
    path = kelvor.ws.dir / "terraform.tfstate"
    state = json.loads(path.read_text())
    for resource in state["resources"]:
        for instance in resource["instances"]:
            for name in list(instance["attributes"]):
                if name.endswith("_wo") or name.endswith("_wo_version"):
                    del instance["attributes"][name]
    state["serial"] += 1
    path.write_text(json.dumps(state))
    proc = kelvor.plan("-refresh-only")
    assert "changed outside of Terraform" not in proc.stdout, proc.stdout
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout


def test_an_import_block_generates_the_configuration_of_its_object(kelvor):
    """`plan -generate-config-out` for an import block naming the provider, as the README advises: Terraform
    1.16.0 resolves a resource with no configuration yet to hashicorp/kelvor without `provider = kelvor`."""
    monitor = kelvor.api("POST", "/monitors/config", EXISTING[1][1])
    block = ('import {\n  provider = kelvor\n  to       = kelvor_monitor.home\n  id       = "%s"\n}\n'
             % monitor["id"])
    kelvor.write(block)
    kelvor.plan("-generate-config-out=generated.tf")
    generated = (kelvor.ws.dir / "generated.tf").read_text()
    assert re.search(r'^resource "kelvor_monitor" "home" \{$', generated, re.M), generated
    assert re.search(r'^  name += "Homepage"$', generated, re.M), generated
    # Terraform takes the argument only while the resource has no configuration.
    kelvor.write(block.replace("  provider = kelvor\n", ""))
    assert "1 to import, 0 to add, 0 to change, 0 to destroy" in kelvor.plan().stdout
    kelvor.apply()
    assert kelvor.state()["kelvor_monitor.home"]["id"] == str(monitor["id"])
    assert kelvor.plan_exit_code() == 0
