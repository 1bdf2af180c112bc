"""kelvor_monitor in every mode, driven by real Terraform and OpenTofu against the sandbox."""

import json

import pytest

from kelvor_harness import kelvor  # noqa: F401

MODES = {
    "uptime": 'url = "https://example.com"',
    "api": """url = "https://api.example.com/health"
  method = "POST"
  headers = { "X-Token" = "abc" }
  body = jsonencode({ ping = true })
  expect_status = "200-299"
  assertions = "json status == \\"ok\\""
  max_latency_ms = 800""",
    "tcp": 'url = "db.example.com:5432"',
    "domain": """url = "example.com"
  domain_alert_days = 30
  dns_watch = ["A", "MX"]""",
    "keyword": """url = "https://example.com"
  keyword = "Welcome"
  keyword_rule = "appears"
  selector = "h1\"""",
    "text": """url = "https://example.com/status"
  selector = "#state\"""",
    "price": """url = "https://shop.example.com/item"
  selector = ".price"
  price_rule = "below"
  price_threshold = 19.99""",
    "health": """url = "https://app.example.com/healthz"
  health_secret = "s3cret\"""",
    "heartbeat": """period_minutes = 60
  grace_minutes = 5""",
    "flow": """steps_json = jsonencode([{ name = "login", method = "POST", url = "https://example.com/login" }])""",
    "browser": """url = "https://example.com"
  script = "goto https://example.com\\nexpect text Welcome\"""",
    "dependency": 'url = "github"',
}


@pytest.mark.parametrize("mode", list(MODES))
def test_every_mode_applies_and_settles(kelvor, mode):
    kelvor.write(f"""
resource "kelvor_monitor" "m" {{
  name = "{mode} check"
  mode = "{mode}"
  tags = ["e2e", "{mode}"]
  slo_target = 99.9
  {MODES[mode]}
}}
""")
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0
    state = kelvor.state()["kelvor_monitor.m"]
    assert state["interval_minutes"] == 5, "the service's default interval is known after apply"
    if mode == "heartbeat":
        assert state["ping_url"].startswith(kelvor.sandbox.url + "/ping/")
    else:
        assert state["ping_url"] is None


FLOW = """
resource "kelvor_monitor" "flow" {
  name = "checkout"
  mode = "flow"
  steps_json = <<-EOT
    [
      { "url": "https://shop.example.com/cart",   "method": "GET", "expect_status": "200" },
      { "method": "POST",
        "url": "https://shop.example.com/pay", "body": "{}", "extract": { "order": "json id" } }
    ]
  EOT
}
"""


def test_flow_steps_keep_the_users_layout(kelvor):
    kelvor.write(FLOW)
    kelvor.apply()
    [post] = kelvor.requests("POST", "/api/v1/monitors/config")
    assert json.loads(post["body"])["steps"][1]["extract"] == {"order": "json id"}
    stored = kelvor.api("GET", "/monitors/1/config")["steps"]
    assert stored[0] == {"url": "https://shop.example.com/cart", "method": "GET", "expect_status": "200"}
    assert kelvor.plan_exit_code() == 0

    kelvor.write(FLOW.replace('"expect_status": "200"', '"expect_status": "201"'))
    assert kelvor.changes() == {"kelvor_monitor.flow": ["update"]}


MONITOR = """
resource "kelvor_monitor" "web" {
  name = "%(name)s"
  mode = "%(mode)s"
  %(url)s
}
"""


def monitor(name="web", mode="uptime", url='url = "https://example.com"'):
    return MONITOR % {"name": name, "mode": mode, "url": url}


@pytest.mark.compact
def test_plans_validation_and_what_is_sent(kelvor):
    kelvor.write(monitor(mode="Browser"))
    result = kelvor.ws.validate(check=False)
    assert result.returncode != 0
    assert "Invalid Attribute Value Match" in result.stderr
    assert ('Attribute mode value must be one of: ["uptime" "api" "tcp" "domain" "keyword" "text" "price" '
            '"health" "heartbeat" "flow" "browser" "dependency"], got: "Browser"') in " ".join(result.stderr.split())

    kelvor.write(monitor())
    kelvor.apply()
    [post] = kelvor.requests("POST", "/api/v1/monitors/config")
    body = json.loads(post["body"])
    assert body["slo_target"] is None and "interval_minutes" not in body

    kelvor.write(monitor(name="web renamed", url='url = "https://example.org"'))
    assert kelvor.changes() == {"kelvor_monitor.web": ["update"]}
    kelvor.apply()
    [put] = kelvor.requests("PUT", "/api/v1/monitors/1")
    assert json.loads(put["body"])["url"] == "https://example.org"

    # What the service filled in is planned as it stands, and sent back unchanged.
    kelvor.write(monitor(name="web again", url='url = "https://example.org"'))
    plan = kelvor.plan_json()
    [change] = plan["resource_changes"]
    assert change["change"]["after"]["interval_minutes"] == 5
    assert change["change"]["after_unknown"] == {}
    kelvor.apply()
    put = kelvor.requests("PUT", "/api/v1/monitors/1")[-1]
    assert json.loads(put["body"])["interval_minutes"] == 5

    kelvor.write(monitor(mode="api"))
    assert kelvor.changes() == {"kelvor_monitor.web": ["delete", "create"]}
    kelvor.apply()
    assert kelvor.state()["kelvor_monitor.web"]["id"] == "2"
    kelvor.destroy()
    assert kelvor.api("GET", "/monitors") == []


@pytest.mark.compact
def test_numbers_an_int64_cannot_hold_fail_validate(kelvor):
    kelvor.write(monitor(url="""url = "https://example.com"
  interval_minutes = 1.5
  channel_ids = [1, 1.5]
  max_latency_ms = 1e300"""))
    result = kelvor.ws.validate(check=False)
    assert result.returncode != 0
    text = " ".join(result.stderr.split())
    assert text.count("Int64 Type Validation Error") == 3, result.stderr
    for line in ("interval_minutes = 1.5", "channel_ids = [1, 1.5]", "max_latency_ms = 1e300"):
        assert line in text, result.stderr
    assert "Value 1.5 is not an integer." in text
    assert "cannot be represented as a 64-bit integer." in text
    assert "always an error in the provider" not in text

    assert kelvor.plan(check=False).returncode != 0
    assert kelvor.requests("POST") == [] and kelvor.requests("PUT") == []


@pytest.mark.compact
def test_import_by_numeric_id(kelvor):
    existing = kelvor.api("POST", "/monitors/config", {"name": "legacy", "mode": "uptime", "url": "https://old"})
    kelvor.write(monitor(name="legacy", url='url = "https://old"'))

    kelvor.sandbox.control("DELETE", "/journal")
    for bad in ("abc", "+-5"):
        result = kelvor.run("import", "-no-color", "kelvor_monitor.web", bad, check=False)
        assert result.returncode != 0
        assert "Bad import id" in result.stderr
        assert f'"{bad}" is not one' in result.stderr
    assert kelvor.requests() == [], "a refused id sends nothing"

    kelvor.run("import", "-no-color", "kelvor_monitor.web", str(existing["id"]))
    assert kelvor.requests("GET", f"/api/v1/monitors/{existing['id']}/config")
    assert kelvor.state()["kelvor_monitor.web"]["id"] == str(existing["id"])
    assert kelvor.plan_exit_code() == 0
