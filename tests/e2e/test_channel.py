"""kelvor_channel and the channel lookup, driven by real Terraform and OpenTofu against the kelvor."""

import json

import pytest

from kelvor_harness import kelvor  # noqa: F401

CHANNEL = """
resource "kelvor_channel" "ops" {
  kind   = "%(kind)s"
  config = { url = "%(url)s" }
}
"""


def channel(kind="webhook", url="https://hooks.example.com/one"):
    return CHANNEL % {"kind": kind, "url": url}


@pytest.mark.compact
def test_lifecycle_sends_exact_requests(kelvor):
    kelvor.write(channel())
    kelvor.apply()
    created = kelvor.state()["kelvor_channel.ops"]
    assert created["id"] == "1"
    assert created["name"] and created["target"]
    assert kelvor.plan_exit_code() == 0

    [post] = kelvor.requests("POST", "/api/v1/channels")
    assert post["body"] == '{"config":{"url":"https://hooks.example.com/one"},"kind":"webhook"}'
    headers = post["headers"]
    assert headers["authorization"] == "Bearer " + kelvor.sandbox.api_key
    assert headers["accept"] == "application/json"
    assert headers["user-agent"] == "terraform-provider-kelvor"
    assert headers["content-type"] == "application/json"
    for read in kelvor.requests("GET", "/api/v1/channels/1"):
        assert read["body"] == "" and "content-type" not in read["headers"]

    # A new config updates in place; the masked target is only known after apply.
    kelvor.write(channel(url="https://hooks.example.com/two"))
    plan = kelvor.plan_json()
    [change] = plan["resource_changes"]
    assert change["change"]["actions"] == ["update"]
    assert change["change"]["after_unknown"].get("target") is True
    assert change["change"]["after"]["id"] == "1"
    kelvor.apply()
    [put] = kelvor.requests("PUT", "/api/v1/channels/1")
    assert json.loads(put["body"])["config"] == {"url": "https://hooks.example.com/two"}
    assert json.loads(put["body"])["name"] == created["name"]

    # A new kind replaces the channel.
    kelvor.write(channel(kind="slack", url="https://hooks.example.com/two"))
    [change] = kelvor.plan_json()["resource_changes"]
    assert sorted(change["change"]["actions"]) == ["create", "delete"]
    kelvor.apply()
    assert kelvor.state()["kelvor_channel.ops"]["id"] == "2"
    assert kelvor.requests("DELETE", "/api/v1/channels/1")

    kelvor.destroy()
    assert kelvor.requests("DELETE", "/api/v1/channels/2")
    assert kelvor.api("GET", "/channels") == []


def test_deleted_behind_terraforms_back(kelvor):
    kelvor.write(channel())
    kelvor.apply()
    kelvor.delete_behind_terraforms_back("channels", 1)

    plan = kelvor.plan_json()
    [change] = plan["resource_changes"]
    assert change["change"]["actions"] == ["create"]
    kelvor.apply("-refresh-only")
    assert kelvor.state() == {}

    kelvor.apply()
    kelvor.delete_behind_terraforms_back("channels", 2)
    kelvor.destroy("-refresh=false")
    assert kelvor.requests("DELETE", "/api/v1/channels/2")[-1]["status"] == 404


@pytest.mark.compact
def test_import_takes_config_from_the_service(kelvor):
    existing = kelvor.api("POST", "/channels", {"kind": "webhook", "name": "ops", "config": {"url": "https://h/x"}})
    config = channel(url="https://h/x").replace('kind   = "webhook"', 'kind   = "webhook"\n  name = "ops"')

    kelvor.write(config)
    kelvor.run("import", "-no-color", "kelvor_channel.ops", str(existing["id"]))
    assert kelvor.state()["kelvor_channel.ops"]["config"] == {"url": "https://h/x"}
    assert kelvor.plan_exit_code() == 0

    kelvor.run("state", "rm", "kelvor_channel.ops")
    kelvor.write(config + 'import {\n  to = kelvor_channel.ops\n  id = "%s"\n}\n' % existing["id"])
    kelvor.apply()
    assert kelvor.state()["kelvor_channel.ops"]["config"] == {"url": "https://h/x"}
    assert kelvor.plan_exit_code() == 0


def test_retries_are_invisible_until_they_run_out(kelvor):
    kelvor.write(channel())
    kelvor.fault(method="POST", path="/api/v1/channels", status=429, body='{"detail":"slow down"}')
    kelvor.apply()
    assert [r["status"] for r in kelvor.requests("POST", "/api/v1/channels")] == [429, 201]

    kelvor.fault(method="DELETE", path="/api/v1/channels/1", status=500, body='{"detail":"database down"}', times=3)
    proc = kelvor.destroy(check=False)
    assert proc.returncode != 0
    assert "Delete channel failed" in proc.stderr
    assert "Kelvor API 500: database down" in proc.stderr
    assert len(kelvor.requests("DELETE", "/api/v1/channels/1")) == 3
    assert "kelvor_channel.ops" in kelvor.state()


LOOKUP = """
data "kelvor_channel" "found" {
  name = "%s"
}
output "id" { value = data.kelvor_channel.found.id }
output "kind" { value = data.kelvor_channel.found.kind }
"""


@pytest.mark.compact
def test_data_source_finds_by_exact_name(kelvor):
    kelvor.api("POST", "/channels", {"kind": "email", "name": "Pager", "config": {"to": "a@example.com"}})
    kelvor.api("POST", "/channels", {"kind": "webhook", "name": "pager", "config": {"url": "https://h/1"}})
    kelvor.api("POST", "/channels", {"kind": "slack", "name": "pager", "config": {"url": "https://h/2"}})

    kelvor.write(LOOKUP % "pager")
    proc = kelvor.plan(check=False)
    assert proc.returncode != 0
    errors = " ".join(proc.stderr.split())
    assert "Channel name is ambiguous" in errors
    assert "2 channels are named pager (ids 2, 3)" in errors and "by its id" in errors

    kelvor.api("DELETE", "/channels/3")
    kelvor.apply()
    assert kelvor.output("id") == "2"
    assert kelvor.output("kind") == "webhook"

    kelvor.write(LOOKUP % "PAGER")
    proc = kelvor.plan("-json", check=False)
    assert proc.returncode != 0
    errors = [json.loads(line)["diagnostic"] for line in proc.stdout.splitlines()
              if json.loads(line).get("type") == "diagnostic" and json.loads(line)["diagnostic"]["severity"] == "error"]
    assert [(d["summary"], d["detail"]) for d in errors] == [("Channel not found", "No channel named PAGER")]

    kelvor.fault(method="GET", path="/api/v1/channels", status=404, body='{"detail":"Not Found"}')
    kelvor.write(LOOKUP % "pager")
    proc = kelvor.plan(check=False)
    assert proc.returncode != 0
    assert "List channels failed" in proc.stderr and "Kelvor API 404: Not Found" in proc.stderr
