"""What users, services and hand-edited states may hand the provider that it must survive: patterns with
catastrophic backtracking over long names, an endpoint that is more than a base URL, answers nested
hundreds of thousands of levels deep under TF_LOG=trace, and a state whose id is gone. Each ends in an
answer or a clear error, never a crash or a hang, and nothing reaches the service that should not."""

import json

import pytest

from kelvor_harness import kelvor  # noqa: F401

# Terraform's words when the plugin process dies under it.
CRASHED = ("failed to respond", "plugin exited", "panic:", "unexpected EOF")


def text_of(result):
    """What the run printed, without the boxes and line wrapping of Terraform's diagnostics."""
    return " ".join((result.stdout + result.stderr).replace("\u2502", " ").split())


def assert_no_crash(result):
    text = text_of(result)
    for sign in CRASHED:
        assert sign not in text, text
    # A plugin that ends on a signal or an error status has it logged with its exit.
    assert not [line for line in result.plugin_exits() if "error=" in line], result.plugin_exits()


MONITORS = """
data "kelvor_monitors" "m" {
  name_regex = "^(a+)+$"
}
output "names" { value = [for m in data.kelvor_monitors.m.monitors : length(m.name)] }
"""


def test_a_catastrophic_pattern_over_a_long_name_answers(kelvor):
    # The service lets names through unchecked: 30,000 letters and a "b" the pattern cannot end on.
    long_name = kelvor.api("POST", "/monitors/config", {"name": "x", "mode": "heartbeat"})
    kelvor.sandbox.control("PATCH", f"/objects/monitors/{long_name['id']}", {"name": "a" * 30000 + "b"})
    kelvor.api("POST", "/monitors/config", {"name": "a" * 20000, "mode": "heartbeat"})
    kelvor.write(MONITORS)
    result = kelvor.apply()
    assert_no_crash(result)
    assert kelvor.output("names") == [20000]


def test_a_pattern_too_large_or_too_deep_fails_validate(kelvor):
    for pattern, problem in [("(" * 20000 + ")" * 20000, "longer than 1024 bytes"),
                             ("(" * 40 + "a" + ")" * 40, "groups nested more than 32 deep")]:
        kelvor.write('data "kelvor_monitors" "m" { name_regex = "%s" }\n' % pattern)
        result = kelvor.ws.validate(check=False)
        assert result.returncode != 0
        assert_no_crash(result)
        assert f"is not a usable regular expression (RE2 syntax): {problem}" in text_of(result)
    assert kelvor.requests() == []


CHANNEL = """
resource "kelvor_channel" "c" {
  kind   = "webhook"
  name   = "hook"
  config = { url = "https://hooks.example.com/x" }
}
"""


def test_an_endpoint_with_a_query_fragment_or_password_is_refused_before_any_request(kelvor):
    base = kelvor.sandbox.url
    kelvor.write(CHANNEL)
    for endpoint, why in [(base + "/?x=1", "it has a query"),
                          (base + "/api/v1/channels/1?", "it has a query"),
                          (base + "/#x", "it has a fragment"),
                          (base.replace("http://", "http://ops:pw-very-secret@"), "it holds a user name or password")]:
        result = kelvor.ws.plan(env={**kelvor.sandbox.provider_env(), "KELVOR_ENDPOINT": endpoint}, check=False)
        text = text_of(result)
        assert result.returncode != 0 and "Invalid endpoint" in text and why in text, text
        assert "pw-very-secret" not in text and "pw-very-secret" not in result.log
    assert kelvor.requests() == []

    result = kelvor.ws.plan(env={**kelvor.sandbox.provider_env(), "KELVOR_ENDPOINT": base + "/api/v1/"},
                            check=False)
    assert "Endpoint ends in /api/v1" in text_of(result)


def nested(depth, leaf='"x"'):
    return "[" * depth + leaf + "]" * depth


MONITOR_BY_ID = """
data "kelvor_monitor" "one" {
  id = "%s"
}
output "name" { value = data.kelvor_monitor.one.name }
"""


@pytest.mark.parametrize("depth,fails", [(200000, True), (9990, False)])
def test_a_deeply_nested_answer_is_an_error_or_an_answer_never_a_crash(kelvor, depth, fails):
    monitor = kelvor.api("POST", "/monitors/config", {"name": "m", "mode": "heartbeat"})
    kelvor.write(MONITORS.replace('"^(a+)+$"', '"^m$"') + MONITOR_BY_ID % monitor["id"])
    # A list, read as it arrives, and one object, whose whole body TRACE logs.
    listed = '[{"id": %s, "name": "m", "mode": "heartbeat", "extra": %s}]' % (monitor["id"], nested(depth))
    kelvor.fault(method="GET", path="/api/v1/monitors", status=200, body=listed, times=3)
    one = '{"id": %s, "name": "m", "mode": "heartbeat", "extra": %s}' % (monitor["id"], nested(depth))
    kelvor.fault(method="GET", path=f"/api/v1/monitors/{monitor['id']}/config", status=200, body=one, times=3)
    result = kelvor.apply(check=False)  # under TF_LOG=trace, as every run here
    assert_no_crash(result)
    assert "(JSON nested deeper than 1000 levels" in result.log
    if fails:
        assert result.returncode != 0
        assert "nesting deeper than 10000 levels" in text_of(result), text_of(result)
    else:
        assert result.returncode == 0, text_of(result)
        assert kelvor.output("names") == [1]
        assert kelvor.output("name") == "m"


def edit_state(kelvor, change):
    state = json.loads(kelvor.run("state", "pull").stdout)
    for resource in state["resources"]:
        for instance in resource["instances"]:
            change(instance["attributes"])
    state["serial"] += 1
    (kelvor.ws.dir / "edited.tfstate").write_text(json.dumps(state))
    kelvor.run("state", "push", "edited.tfstate")


@pytest.mark.parametrize("emptied", ["", None])
def test_a_state_without_an_id_sends_nothing_and_destroy_fails(kelvor, emptied):
    kelvor.write(CHANNEL)
    kelvor.apply()
    edit_state(kelvor, lambda attributes: attributes.update(id=emptied))
    kelvor.sandbox.control("DELETE", "/journal")

    for run in (kelvor.destroy, lambda **kw: kelvor.destroy("-refresh=false", **kw)):
        result = run(check=False)
        text = text_of(result)
        assert result.returncode != 0, text
        assert "The state holds no id for this channel" in text, text
    assert kelvor.requests() == []
    assert len(kelvor.api("GET", "/channels")) == 1
