"""kelvor_status_page and kelvor_server, driven by real Terraform and OpenTofu against the sandbox."""

import json

from kelvor_harness import kelvor  # noqa: F401


def test_minimal_page_plans_defaults_and_settles(kelvor):
    kelvor.write('resource "kelvor_status_page" "p" {\n  title = "Acme"\n  slug = "acme"\n}\n')
    [change] = kelvor.plan_json()["resource_changes"]
    after = change["change"]["after"]
    assert (after["visibility"], after["hide_branding"], after["show_latency"]) == ("members", False, True)
    kelvor.apply()
    [post] = kelvor.requests("POST", "/api/v1/status-pages")
    assert post["body"] == ('{"hide_branding":false,"monitor_ids":[],"show_latency":true,"slug":"acme",'
                            '"title":"Acme","visibility":"members"}')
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
    assert "groups" not in json.loads(kelvor.requests("PUT")[-1]["body"])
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
