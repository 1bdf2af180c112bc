"""kelvor_status_page and kelvor_server, driven by real Terraform and OpenTofu against the sandbox."""

import json

import pytest

from kelvor_harness import kelvor  # noqa: F401


def test_minimal_page_plans_defaults_and_settles(kelvor):
    kelvor.write('resource "kelvor_status_page" "p" {\n  title = "Acme"\n  slug = "acme"\n}\n')
    [change] = kelvor.plan_json()["resource_changes"]
    after = change["change"]["after"]
    assert (after["visibility"], after["hide_branding"], after["show_latency"]) == ("members", False, True)
    kelvor.apply()
    [post] = kelvor.requests("POST", "/api/v1/status-pages")
    assert post["body"] == ('{"custom_css":null,"custom_domain":null,"description":null,"groups":[],'
                            '"hide_branding":false,"logo_url":null,"show_latency":true,'
                            '"slug":"acme","support_url":null,"title":"Acme","visibility":"members"}')
    page = kelvor.state()["kelvor_status_page.p"]
    assert page["url"] == kelvor.sandbox.url + "/s/acme"
    assert page["private_url"], "members pages carry a signed private link"
    assert kelvor.plan_exit_code() == 0


PASSWORD_PAGE = """
resource "kelvor_status_page" "p" {
  title       = "Internal"
  slug        = "internal"
  visibility  = "password"
  password    = "hunter2"
  description = "%s"
  groups_json = <<-EOT
    [ { "monitor_ids": [ ], "name": "APIs" } ]
  EOT
}
"""


def test_password_and_groups_survive_the_services_answers(kelvor):
    kelvor.write(PASSWORD_PAGE % "first")
    kelvor.apply()
    stored = kelvor.api("GET", "/status-pages/1")
    assert "password" not in stored
    assert stored["groups"] == [{"monitor_ids": [], "name": "APIs"}]
    page = kelvor.state()["kelvor_status_page.p"]
    assert page["password"] == "hunter2"
    assert page["groups_json"].strip().startswith("[ {")
    assert kelvor.plan_exit_code() == 0

    kelvor.write(PASSWORD_PAGE % "second")
    assert kelvor.changes() == {"kelvor_status_page.p": ["update"]}
    kelvor.apply()
    [put] = kelvor.requests("PUT", "/api/v1/status-pages/1")
    assert json.loads(put["body"])["password"] == "hunter2"
    assert kelvor.plan_exit_code() == 0


def test_groups_text_rules_and_visibility_check(kelvor):
    page = 'resource "kelvor_status_page" "p" {\n  title = "A"\n  slug = "a"\n  %s\n}\n'
    kelvor.write(page % 'groups_json = "[]"')
    kelvor.apply()
    assert json.loads(kelvor.requests("POST")[-1]["body"])["groups"] == []
    assert kelvor.state()["kelvor_status_page.p"]["groups_json"] == "[]"
    assert kelvor.plan_exit_code() == 0

    kelvor.write(page % 'groups_json = ""')
    kelvor.apply()
    assert json.loads(kelvor.requests("PUT")[-1]["body"])["groups"] == [], "the empty text means no groups"
    assert kelvor.plan_exit_code() == 0

    kelvor.write(page % 'visibility = "private"')
    result = kelvor.ws.validate(check=False)
    assert result.returncode != 0 and "Invalid Attribute Value Match" in result.stderr


SERVER = """
resource "kelvor_server" "web" {
  name       = "%s"
  tags       = ["prod"]
  rules_json = jsonencode({ cpu_pct = 95, watch_services = ["nginx"] })
}
output "token" {
  value     = kelvor_server.web.token
  sensitive = true
}
output "install" {
  value     = kelvor_server.web.install_command
  sensitive = true
}
"""


def test_server_token_is_kept_across_updates_and_refreshes(kelvor):
    kelvor.write(SERVER % "web-1")
    kelvor.apply()
    token = kelvor.output("token")
    assert token and token in kelvor.output("install")
    assert kelvor.plan_exit_code() == 0

    kelvor.write(SERVER % "web-2")
    assert kelvor.changes() == {"kelvor_server.web": ["update"]}
    kelvor.apply()
    assert "token" not in kelvor.api("GET", "/servers/1")
    assert kelvor.output("token") == token
    kelvor.apply("-refresh-only")
    assert kelvor.output("token") == token
    assert kelvor.plan_exit_code() == 0

    shown = json.loads(kelvor.run("show", "-json").stdout)
    [server] = shown["values"]["root_module"]["resources"]
    assert server["sensitive_values"].get("token") is True


PAGE = """
resource "kelvor_status_page" "p" {
  title = "Acme"
  slug  = "acme"
  %s
}
"""

FULL_PAGE = PAGE % """description = "All systems"
  support_url = "https://acme.example.com/help"
  groups_json = jsonencode([{ name = "APIs", monitor_ids = [] }])"""


@pytest.mark.compact
def test_page_forms_and_removals_apply_and_settle(kelvor):
    """Each apply succeeds (no "inconsistent result after apply") and leaves nothing to plan."""
    kelvor.write(FULL_PAGE)
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0
    for setting in ['groups_json = "null"', 'groups_json = "[ ]"', ""]:
        kelvor.write(PAGE % setting)
        kelvor.apply()
        assert kelvor.plan_exit_code() == 0, setting
    stored = kelvor.api("GET", "/status-pages/1")
    assert (stored["description"], stored["support_url"], stored["groups"]) == (None, None, [])

    kelvor.write(FULL_PAGE)
    kelvor.apply()
    kelvor.write(PAGE % "")
    kelvor.apply()
    assert kelvor.plan_exit_code() == 0
    assert kelvor.api("GET", "/status-pages/1")["description"] is None

    # Replacing destroys first, so the slug is free again.
    kelvor.apply("-replace=kelvor_status_page.p")
    assert kelvor.state()["kelvor_status_page.p"]["id"] == "2"
    kelvor.destroy()
    assert kelvor.api("GET", "/status-pages") == []


RULES_SERVER = 'resource "kelvor_server" "s" {\n  name = "web-1"\n  %s\n}\n'


@pytest.mark.compact
def test_server_rule_forms_and_removal_apply_and_settle(kelvor):
    rules = 'rules_json = jsonencode({ cpu_pct = 95 })'
    for setting in [rules, 'rules_json = "{ }"', rules, ""]:
        kelvor.write(RULES_SERVER % setting)
        kelvor.apply()
        assert kelvor.plan_exit_code() == 0, setting
    assert kelvor.api("GET", "/servers/1")["rules"] == {}

    token = kelvor.state()["kelvor_server.s"]["token"]
    kelvor.apply("-replace=kelvor_server.s")
    replaced = kelvor.state()["kelvor_server.s"]
    assert replaced["id"] == "2" and replaced["token"] != token
    kelvor.destroy()
    assert kelvor.api("GET", "/servers") == []


@pytest.mark.compact
def test_invalid_json_texts_fail_validate_on_their_attribute(kelvor):
    kelvor.write("""
resource "kelvor_monitor" "m" {
  name       = "flow"
  mode       = "flow"
  steps_json = "[{\\"url\\": \\"https://a\\"}"
}
resource "kelvor_status_page" "p" {
  title       = "A"
  slug        = "a"
  groups_json = jsonencode({ name = "APIs" })
}
resource "kelvor_server" "s" {
  name       = "web-1"
  rules_json = "[]"
}
""")
    result = kelvor.ws.validate(check=False)
    assert result.returncode != 0
    errors = " ".join(result.stderr.split())
    assert errors.count("Error: Invalid JSON text") == 3
    assert "Attribute steps_json value must be a JSON list of objects" in errors and "not valid JSON" in errors
    assert "Attribute groups_json value must be a JSON list of objects (or null, or empty for none); got an object" in errors
    assert "Attribute rules_json value must be a JSON object (or null, or empty for none); got a list" in errors
    for attribute in ("steps_json", "groups_json", "rules_json"):
        assert f"{attribute} =" in result.stderr, "the error points at the attribute's line"

    assert kelvor.apply(check=False).returncode != 0
    assert kelvor.requests() == []


@pytest.mark.compact
def test_import_page_and_server(kelvor):
    page = kelvor.api("POST", "/status-pages", {"title": "Old", "slug": "old", "visibility": "public"})
    server = kelvor.api("POST", "/servers", {"name": "db-1", "tags": ["db"], "rules": {"disk_pct": 90}})
    kelvor.write("""
resource "kelvor_status_page" "p" {
  title      = "Old"
  slug       = "old"
  visibility = "public"
}
resource "kelvor_server" "db" {
  name       = "db-1"
  tags       = ["db"]
  rules_json = jsonencode({ disk_pct = 90 })
}
""")
    kelvor.run("import", "-no-color", "kelvor_status_page.p", str(page["id"]))
    kelvor.run("import", "-no-color", "kelvor_server.db", str(server["id"]))
    state = kelvor.state()
    assert state["kelvor_status_page.p"]["password"] is None
    assert state["kelvor_server.db"]["token"] is None
    assert kelvor.plan_exit_code() == 0
