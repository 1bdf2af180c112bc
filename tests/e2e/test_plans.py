"""What a plan shows is what apply does: values the configuration leaves out keep what the service holds,
a change touches nothing else, optional settings can be cleared, and plain mistakes stop at validate."""

import json

import pytest

from conftest import require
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


INVALID = [
    ('kelvor_monitor', 'name = "m"\n  mode = "uptime"\n  url = "https://x.example"\n  slo_target = 150',
     "slo_target", "value must be greater than 0 and at most 100"),
    ('kelvor_monitor', 'name = "m"\n  mode = "uptime"\n  url = "https://x.example"\n  interval_minutes = 0',
     "interval_minutes", "value must be at least 1"),
    ('kelvor_monitor', 'name = "m"\n  mode = "heartbeat"\n  period_minutes = 0',
     "period_minutes", "value must be at least 1"),
    ('kelvor_monitor', 'name = "m"\n  mode = "domain"\n  url = "example.com"\n  domain_alert_days = -1',
     "domain_alert_days", "value must be at least 0"),
    ('kelvor_monitor', 'name = ""\n  mode = "heartbeat"', "name", "string length must be at least 1"),
    ('kelvor_monitor', 'name = "m"\n  mode = "api"', "mode", 'Attribute "url" must be specified when "mode" is "api"'),
    ('kelvor_monitor', 'name = "m"\n  mode = "uptime"\n  url = "example.com"', "url", "absolute http"),
    ('kelvor_monitor', 'name = "m"\n  mode = "heartbeat"\n  schedule_cron = "61 * * * *"', "schedule_cron",
     "cron expression"),
    ('kelvor_status_page', 'title = ""\n  slug = "a"', "title", "string length must be at least 1"),
    ('kelvor_status_page', 'title = "t"\n  slug = "My Page"', "slug", "lower-case letters, digits and hyphens"),
    ('kelvor_status_page', 'title = "t"\n  slug = "a"\n  custom_domain = "https://status.example.com/"',
     "custom_domain", "must be a domain name"),
    ('kelvor_status_page', 'title = "t"\n  slug = "a"\n  visibility = "password"', "visibility",
     'One of "password" or "password_wo" must be specified when "visibility" is "password"'),
    ('kelvor_status_page', 'title = "t"\n  slug = "a"\n  support_url = "mailto:help@example.com"', "support_url",
     "absolute http"),
    ('kelvor_server', 'name = ""', "name", "string length must be at least 1"),
]


@pytest.mark.compact
def test_plainly_invalid_values_fail_validate_on_their_attribute(kelvor):
    for type_name, body, attribute, message in INVALID:
        kelvor.write(f'resource "{type_name}" "x" {{\n  {body}\n}}\n')
        result = kelvor.ws.validate(check=False)
        text = " ".join(result.stderr.split())
        assert result.returncode != 0, body
        assert message in text, (body, result.stderr)
        # The diagnostic points at the attribute's line.
        line = next(l.strip() for l in body.splitlines() if l.strip().startswith(attribute))
        assert line in text, (body, result.stderr)
    assert kelvor.requests("POST") == [] and kelvor.requests("PUT") == []
