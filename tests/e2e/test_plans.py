"""What a plan shows is what apply does: values the configuration leaves out keep what the service holds,
a change touches nothing else, optional settings can be cleared, and plain mistakes stop at validate."""

import json

import pytest

from conftest import REPO, require
from kelvor_harness import kelvor  # noqa: F401

OBJECTS = """
resource "kelvor_monitor" "m" {
  name = "%(name)s"
  mode = "uptime"
  url  = "https://example.com"
}

resource "kelvor_status_page" "p" {
  title = "%(name)s"
  slug  = "acme"
}

resource "kelvor_server" "s" {
  name = "%(name)s"
}

resource "terraform_data" "dns" {
  triggers_replace = [kelvor_status_page.p.url, kelvor_server.s.hostname]
}
"""


def test_a_rename_keeps_what_others_set_and_plans_nothing_unknown(kelvor):
    kelvor.write(OBJECTS % {"name": "one"})
    kelvor.apply()
    kelvor.api("POST", "/channels", {"kind": "email", "config": {"to": "ops@example.com"}})
    # Set in the web app, not in the configuration.
    kelvor.sandbox.control("PATCH", "/objects/status-pages/1", {"monitor_ids": [1]})
    kelvor.sandbox.control("PATCH", "/objects/servers/1",
                           {"tags": ["db"], "channel_ids": [1], "rules": {"cpu_pct": 90}, "hostname": "db-1"})
    kelvor.sandbox.control("PATCH", "/objects/monitors/1", {"tags": ["web"], "interval_minutes": 10})
    kelvor.apply()  # the agent's hostname arrives: the record built on it follows once

    kelvor.write(OBJECTS % {"name": "two"})
    plan = kelvor.plan_json()
    changes = {c["address"]: c["change"] for c in plan["resource_changes"]}
    for address in ("kelvor_monitor.m", "kelvor_status_page.p", "kelvor_server.s"):
        assert changes[address]["actions"] == ["update"], address
        assert changes[address]["after_unknown"] == {}, address
    assert changes["terraform_data.dns"]["actions"] == ["no-op"]
    assert changes["kelvor_status_page.p"]["after"]["monitor_ids"] == [1]

    kelvor.apply()
    assert kelvor.api("GET", "/status-pages/1")["monitor_ids"] == [1]
    server = kelvor.api("GET", "/servers/1")
    assert (server["tags"], server["channel_ids"], server["hostname"]) == (["db"], [1], "db-1")
    monitor = kelvor.api("GET", "/monitors/1/config")
    assert (monitor["tags"], monitor["interval_minutes"]) == (["web"], 10)
    assert kelvor.plan_exit_code() == 0


HEARTBEAT = """
resource "kelvor_monitor" "job" {
  name = "nightly"
  mode = "heartbeat"
  %s
}
"""


def test_optional_settings_can_be_cleared(kelvor):
    kelvor.write(HEARTBEAT % "period_minutes = 1440\n  tags = [\"batch\"]\n  max_latency_ms = 500")
    kelvor.apply()
    kelvor.write(HEARTBEAT % 'schedule_cron = "0 3 * * *"\n  tags = []')
    change = kelvor.plan_json()["resource_changes"][0]["change"]
    assert (change["after"]["period_minutes"], change["after"]["max_latency_ms"]) == (None, None)
    assert change["after"]["tags"] == []
    kelvor.apply()
    stored = kelvor.api("GET", "/monitors/1/config")
    assert (stored["period_minutes"], stored["max_latency_ms"], stored["tags"]) == (None, None, [])
    assert stored["schedule_cron"] == "0 3 * * *"
    assert kelvor.plan_exit_code() == 0


def test_a_password_module_with_both_inputs_validates_and_plans(kelvor):
    require(kelvor.tool, "write_only")
    kelvor.write("""
variable "legacy" {
  type    = string
  default = null
}

variable "pw" {
  type      = string
  default   = "s3cret"
  ephemeral = true
}

resource "kelvor_status_page" "p" {
  title       = "Acme"
  slug        = "acme"
  visibility  = "password"
  password    = var.legacy
  password_wo = var.pw
}
""")
    kelvor.ws.validate()
    assert kelvor.plan_exit_code() == 2


MONITOR = 'resource "kelvor_monitor"'
UPTIME = 'name = "m"\n  mode = "uptime"\n  url = "https://x.example"\n  '
PAGE = 'resource "kelvor_status_page"'
CHANNEL = 'resource "kelvor_channel"'
INVALID = [
    (MONITOR, UPTIME + 'slo_target = 150', "slo_target", "value must be greater than 0 and at most 100"),
    (MONITOR, UPTIME + 'interval_minutes = 0', "interval_minutes", "value must be at least 1"),
    (MONITOR, 'name = "m"\n  mode = "heartbeat"\n  period_minutes = 0', "period_minutes", "value must be at least 1"),
    (MONITOR, 'name = "m"\n  mode = "domain"\n  url = "example.com"\n  domain_alert_days = -1',
     "domain_alert_days", "value must be at least 0"),
    (MONITOR, 'name = ""\n  mode = "heartbeat"', "name", "string length must be at least 1"),
    (MONITOR, 'name = "m"\n  mode = "api"', "mode", 'Attribute "url" must be specified when "mode" is "api"'),
    (MONITOR, 'name = "m"\n  mode = "uptime"\n  url = "example.com"', "url", "absolute http"),
    (MONITOR, 'name = "m"\n  mode = "uptime"\n  url = ""', "url", 'must not be empty for mode "uptime"'),
    (MONITOR, 'name = "m"\n  mode = "heartbeat"\n  schedule_cron = "61 * * * *"', "schedule_cron",
     "cron expression"),
    (MONITOR, 'name = "m"\n  mode = "heartbeat"\n  schedule_tz = "Mars/Olympus_Mons"', "schedule_tz",
     "IANA time zone database"),
    (MONITOR, UPTIME + 'method = "FETCH"', "method", 'value must be one of: ["GET" "HEAD"'),
    (MONITOR, UPTIME + 'expect_status = "abc"', "expect_status", "a class such as 2xx"),
    (MONITOR, UPTIME + 'keyword_rule = "sometimes"', "keyword_rule", '["appears" "disappears"]'),
    (MONITOR, UPTIME + 'price_rule = ""', "price_rule", '["any" "below" "above" "pct"]'),
    (MONITOR, 'name = "m"\n  mode = "domain"\n  url = "example.com"\n  dns_watch = ["A", "ZZZ"]', "dns_watch",
     'each element must be one of: ["A" "AAAA" "MX" "NS" "TXT" "CNAME"], got: "ZZZ"'),
    (CHANNEL, 'kind = "slak"\n  config = { url = "https://hooks.example.com/x" }', "kind",
     'value must be one of: ["webhook" "slack"'),
    (CHANNEL, 'kind = "email"\n  config = { address = "ops@example.com" }', "config",
     '"address" is not a setting for kind "email". The settings for kind "email" are: to.'),
    (CHANNEL, 'kind = "webhook"\n  config = {}', "config", 'The setting "url" is required for kind "webhook"'),
    ('data "kelvor_monitors"', 'mode = "uptme"', "mode", 'value must be one of: ["uptime" "api"'),
    ('data "kelvor_channels"', 'kind = "slak"', "kind", 'value must be one of: ["webhook"'),
    ('data "kelvor_monitor"', 'id = "abc"', "id", 'must be the object\'s numeric id in decimal digits, such as 42, got: "abc"'),
    ('data "kelvor_server"', 'id = ""', "id", "numeric id in decimal digits"),
    (PAGE, 'title = ""\n  slug = "a"', "title", "string length must be at least 1"),
    (PAGE, 'title = "t"\n  slug = "My Page"', "slug", "lower-case letters, digits and hyphens"),
    (PAGE, 'title = "t"\n  slug = "a"\n  custom_domain = "https://status.example.com/"', "custom_domain",
     "must be a domain name"),
    (PAGE, 'title = "t"\n  slug = "a"\n  support_url = "mailto:help@example.com"', "support_url", "absolute http"),
    ('resource "kelvor_server"', 'name = ""', "name", "string length must be at least 1"),
]


@pytest.mark.compact
def test_plainly_invalid_values_fail_validate_on_their_attribute(kelvor):
    for block, body, attribute, message in INVALID:
        kelvor.write(f'{block} "x" {{\n  {body}\n}}\n')
        result = kelvor.ws.validate(check=False)
        text = " ".join(result.stderr.split())
        assert result.returncode != 0, body
        assert message in text, (body, result.stderr)
        # The diagnostic points at the attribute's line.
        line = next(l.strip() for l in body.splitlines() if l.strip().startswith(attribute))
        assert line in text, (body, result.stderr)
    assert kelvor.requests() == []


# Each way to unset a monitor setting, as the docs state it: the attribute, a value to start from, the
# docs' instruction, the configuration that follows it (None: removed) and what the service then holds.
UNSET = [
    ("body", '"ping"', "empty text", '""', ""),
    ("assertions", '"contains ok"', "empty text", '""', ""),
    ("selector", '"#price"', "empty text", '""', ""),
    ("keyword", '"ok"', "empty text", '""', ""),
    ("script", '"goto https://x.example"', "empty text", '""', ""),
    ("method", '"POST"', "default", '"GET"', "GET"),
    ("expect_status", '"200"', "default", '"2xx"', "2xx"),
    ("keyword_rule", '"disappears"', "default", '"appears"', "appears"),
    ("price_rule", '"below"', "default", '"any"', "any"),
    ("schedule_tz", '"Europe/Berlin"', "default", '"UTC"', "UTC"),
    ("interval_minutes", "10", "default", "5", 5),
    ("tags", '["a"]', "empty collection", "[]", []),
    ("headers", '{ X = "1" }', "empty collection", "{}", {}),
    ("dns_watch", '["MX"]', "empty collection", "[]", []),
    ("max_latency_ms", "500", "remove", None, None),
    ("slo_target", "99.5", "remove", None, None),
    ("security_alerts", "true", "remove", None, False),
    ("active", "false", "remove", None, True),
]

INSTRUCTIONS = {"empty text": 'to `""`', "default": "set the default shown above",
                "empty collection": "`[]` or `{}`", "remove": "remov"}


def documented_unset_instructions():
    """The bullets under "How to unset a value" in the monitor's docs, each as one line of text."""
    text = (REPO / "docs" / "resources" / "monitor.md").read_text()
    section = text.split("**How to unset a value**", 1)[1].split("\n- ", 1)[0]
    return [" ".join(item.split()) for item in section.split("\n  - ")[1:]]


def apply_set_then_unset(kelvor, resource, table):
    """Applies `resource` with each attribute of `table` set to its start value, then with each unset the documented way
    (a row without an unset form leaves the attribute out)."""
    kelvor.write(resource % "".join(f"  {a} = {start}\n" for a, start, _, _, _ in table))
    kelvor.apply()
    kelvor.write(resource % "".join(f"  {a} = {unset}\n" for a, _, _, unset, _ in table if unset is not None))
    kelvor.apply()


def test_each_documented_way_to_unset_a_monitor_setting_works(kelvor):
    bullets = documented_unset_instructions()
    for attribute, _, form, _, _ in UNSET:
        [bullet] = [b for b in bullets if f"`{attribute}`" in b]
        assert INSTRUCTIONS[form] in bullet, (attribute, bullet)

    apply_set_then_unset(
        kelvor, 'resource "kelvor_monitor" "m" {\n  name = "m"\n  mode = "api"\n  url = "https://x.example"\n%s}\n',
        UNSET)
    stored = kelvor.api("GET", "/monitors/1/config")
    assert {a: stored[a] for a, *_ in UNSET} == {a: after for a, _, _, _, after in UNSET}
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout


JSON_TEXTS = """
resource "kelvor_monitor" "flow" {
  name       = "checkout"
  mode       = "flow"
  steps_json = %s
}

resource "kelvor_status_page" "p" {
  title       = "Acme"
  slug        = "acme"
  groups_json = %s
}

resource "kelvor_server" "s" {
  name       = "web-1"
  rules_json = %s
}
"""


def test_json_texts_rewritten_with_the_same_meaning_plan_nothing(kelvor):
    written = ['"[{\\"name\\": \\"login\\", \\"method\\": \\"POST\\", \\"url\\": \\"https://x.example/login\\"}]"',
               '"[{\\"name\\": \\"APIs\\", \\"monitor_ids\\": [1, 2]}]"',
               '"{\\"cpu_pct\\": 95, \\"disk_pct\\": 90}"']
    rewritten = ['<<-EOT\n    [ { "url": "https://x.example/login",\n        "method": "POST", "name": "login" } ]\n  EOT',
                 'jsonencode([{ monitor_ids = [1, 2], name = "APIs" }])',
                 '"{ \\"disk_pct\\": 90,\\n  \\"cpu_pct\\": 95 }"']
    kelvor.write(JSON_TEXTS % tuple(written))
    kelvor.apply()
    kelvor.write(JSON_TEXTS % tuple(rewritten))
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout
    # A change of content still plans an update.
    kelvor.write(JSON_TEXTS % (rewritten[0].replace("POST", "GET"), rewritten[1], rewritten[2]))
    assert kelvor.changes() == {"kelvor_monitor.flow": ["update"]}


def warnings(proc):
    """The warnings of a -json run, as (summary, detail, attribute path)."""
    lines = [json.loads(line) for line in proc.stdout.splitlines() if line.startswith("{")]
    return [(d["summary"], d["detail"], d.get("address", ""))
            for d in (line["diagnostic"] for line in lines if line.get("type") == "diagnostic")
            if d["severity"] == "warning"]


def test_a_value_the_service_raises_is_explained_by_name_and_both_values(kelvor):
    kelvor.sandbox.control("PUT", "/minimums/monitors", {"interval_minutes": 3, "grace_minutes": 10})
    kelvor.write(HEARTBEAT % "period_minutes = 60\n  interval_minutes = 1\n  grace_minutes = 2")
    found = warnings(kelvor.apply("-json"))
    summaries = sorted(summary for summary, _, _ in found if summary.startswith("Service answered"))
    assert summaries == ["Service answered with another value for grace_minutes",
                         "Service answered with another value for interval_minutes"]
    [detail] = [d for s, d, _ in found if s.endswith("interval_minutes")]
    assert "The plan showed interval_minutes = 1, but the service stored 3." in detail
    assert "set interval_minutes = 3 in the configuration" in detail
    assert kelvor.api("GET", "/monitors/1/config")["interval_minutes"] == 3


PASSWORD_PAGE = """
resource "kelvor_status_page" "locked" {
  title      = "Internal"
  slug       = "internal"
  visibility = "password"
}
"""


def test_a_password_page_imports_without_its_password_but_a_new_one_needs_one(kelvor):
    kelvor.write(PASSWORD_PAGE)
    kelvor.ws.validate()
    proc = kelvor.plan(check=False)
    errors = " ".join(proc.stderr.split())
    assert proc.returncode != 0
    assert 'One of "password" or "password_wo" must be specified when "visibility" is "password"' in errors
    assert 'visibility = "password"' in errors
    assert kelvor.requests("POST") == []

    page = kelvor.api("POST", "/status-pages", {"title": "Internal", "slug": "internal", "visibility": "password",
                                                "password": "s3cret"})
    kelvor.write(PASSWORD_PAGE + 'import {\n  to = kelvor_status_page.locked\n  id = "%s"\n}\n' % page["id"])
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout
    kelvor.write(PASSWORD_PAGE)
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout
    assert kelvor.requests("PUT") == []


# The same for a status page, whose docs say it in one sentence per form.
PAGE_UNSET = [
    ("description", '"Our services"', "removing", None, None),
    ("custom_domain", '"status.example.com"', "removing", None, None),
    ("support_url", '"https://example.com/help"', "removing", None, None),
    ("logo_url", '"https://example.com/logo.png"', "removing", None, None),
    ("custom_css", '"body { color: red }"', "removing", None, None),
    ("groups_json", 'jsonencode([{ name = "All", monitor_ids = [] }])', "removing", None, []),
    ("monitor_ids", "[]", "`monitor_ids = []` empties", "[]", []),
    ("visibility", '"public"', "return to their defaults", None, "members"),
    ("hide_branding", "true", "return to their defaults", None, False),
    ("show_latency", "false", "return to their defaults", None, True),
]


def test_each_documented_way_to_unset_a_status_page_setting_works(kelvor):
    text = " ".join((REPO / "docs" / "resources" / "status_page.md").read_text().split())
    statement = text.split("**How to unset a value:**", 1)[1].split(" - ", 1)[0]
    for sentence_part in statement.split(";"):
        for attribute, _, form, _, _ in PAGE_UNSET:
            if f"`{attribute}`" in sentence_part:
                assert form in sentence_part, (attribute, sentence_part)

    apply_set_then_unset(kelvor, 'resource "kelvor_status_page" "p" {\n  title = "t"\n  slug = "t"\n%s}\n',
                         PAGE_UNSET)
    stored = kelvor.api("GET", "/status-pages/1")
    assert {a: stored[a.removesuffix("_json")] for a, *_ in PAGE_UNSET} == {a: after for a, _, _, _, after in PAGE_UNSET}
    assert kelvor.plan_exit_code() == 0, kelvor.plan().stdout
