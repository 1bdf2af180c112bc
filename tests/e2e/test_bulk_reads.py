"""A refresh of many monitors: one listing instead of a read each, answered exactly as the reads by id
would be, and within the service's rate limit."""

import json

from conftest import running_sandbox
from kelvor_harness import Kelvor

COUNT = 300
MONITORS = """
resource "kelvor_monitor" "m" {
  count = %d
  name  = "m${count.index}"
  mode  = "uptime"
  url   = "https://example.com/${count.index}"
}
"""


def planned_changes(kelvor, bulk_reads):
    """Address -> planned change (actions, before, after, ...) of every resource that changes."""
    env = {**kelvor.sandbox.provider_env(), "KELVOR_BULK_READS": bulk_reads}
    kelvor.ws.plan("-out=tfplan", env=env)
    plan = json.loads(kelvor.ws.run("show", "-json", "tfplan", env=env).stdout)
    return {c["address"]: c["change"] for c in plan.get("resource_changes", [])
            if c["change"]["actions"] != ["no-op"]}


def test_many_monitors_are_refreshed_from_one_listing_within_a_rate_limit(workspace, tmp_path):
    data = tmp_path / "sandbox.json"
    with running_sandbox("--data", str(data)) as sandbox:
        kelvor = Kelvor(workspace, sandbox)
        kelvor.write(MONITORS % COUNT)
        kelvor.apply()
        ids = {address: values["id"] for address, values in kelvor.state().items()}
        gone, changed = ids["kelvor_monitor.m[5]"], ids["kelvor_monitor.m[7]"]
        kelvor.delete_behind_terraforms_back("monitors", gone)
        sandbox.control("PATCH", f"/objects/monitors/{changed}", {"name": "renamed", "interval_minutes": 9})
        sandbox.control("DELETE", "/journal")

        bulk = planned_changes(kelvor, "true")
        reads = kelvor.requests("GET")
        assert len(reads) < 30, [r["path"] for r in reads]
        # The listing, and the start of the collection read once more to confirm the deleted monitor's 404.
        assert [r["path"] for r in reads].count("/api/v1/monitors") == 2
        # Absent from the listing is not gone: the read by id says so.
        assert [r["status"] for r in reads if r["path"] == f"/api/v1/monitors/{gone}/config"] == [404]
        assert bulk.keys() == {"kelvor_monitor.m[5]", "kelvor_monitor.m[7]"}
        assert bulk["kelvor_monitor.m[5]"]["actions"] == ["create"]
        assert bulk["kelvor_monitor.m[7]"]["actions"] == ["update"]
        assert bulk["kelvor_monitor.m[7]"]["before"]["name"] == "renamed"
        # What the listing showed maps to the state a read by id gives, to the last attribute.
        sandbox.control("DELETE", "/journal")
        assert planned_changes(kelvor, "false") == bulk
        # No listing: only the start of the collection, read to confirm the 404.
        assert [r["path"] for r in kelvor.requests("GET")].count("/api/v1/monitors") == 1
        kelvor.apply()

    # The same account behind 10 requests a second, refreshed with Terraform's default parallelism.
    with running_sandbox("--data", str(data), "--rate-limit", "10/s") as sandbox:
        kelvor = Kelvor(workspace, sandbox)
        plan = kelvor.ws.plan("-detailed-exitcode", check=False,
                              env={**sandbox.provider_env(), "KELVOR_BULK_READS": "true"})
        assert plan.returncode == 0, plan.stdout + plan.stderr
        answers = [r["status"] for r in kelvor.requests()]
        assert len(answers) < 30, answers
        assert answers.count(429) <= 5, answers
        assert set(answers) <= {200, 429}, answers
