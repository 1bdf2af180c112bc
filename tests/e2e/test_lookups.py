"""Data sources that find existing objects of every type: by each key, with filters, refusing an ambiguous
or missing match, one request each, and never holding a secret."""

import json

import pytest

from kelvor_harness import kelvor  # noqa: F401
from test_examples import apply_settle_destroy

# Objects made in the service's web app, with every kind of secret the service holds.
EXISTING = [
    ("/monitors/config", {"name": "API health", "mode": "health", "url": "https://api.example.com/health",
                          "tags": ["prod", "api"], "health_secret": "hs-very-secret"}),
    ("/monitors/config", {"name": "Homepage", "mode": "uptime", "url": "https://example.com", "tags": ["prod"]}),
    ("/monitors/config", {"name": "Nightly backup", "mode": "heartbeat", "period_minutes": 1440}),
    ("/channels", {"kind": "webhook", "name": "Ops hook",
                   "config": {"url": "https://hooks.example.com/T0K3N-in-path", "secret": "wh-very-secret"}}),
    ("/channels", {"kind": "pagerduty", "name": "Pager", "config": {"routing_key": "rk-very-secret"}}),
    ("/status-pages", {"title": "Acme status", "slug": "acme", "monitor_ids": [1, 2]}),
    ("/servers", {"name": "web-1", "tags": ["prod"]}),
]

# Every secret above, and the ones the service issues.
def secrets(kelvor):
    issued = [kelvor.api("GET", "/status-pages/1")["private_url"]]
    return ["hs-very-secret", "T0K3N-in-path", "wh-very-secret", "rk-very-secret", "sig="] + issued


def make_existing(kelvor):
    for path, body in EXISTING:
        kelvor.api("POST", path, body)


FIND_EACH = """
data "kelvor_monitor" "by_id" { id = "2" }
data "kelvor_monitor" "by_name" { name = "API health" }
data "kelvor_status_page" "by_id" { id = "1" }
data "kelvor_status_page" "by_slug" { slug = "acme" }
data "kelvor_server" "by_id" { id = "1" }
data "kelvor_server" "by_name" { name = "web-1" }
data "kelvor_channel" "by_name" { name = "Ops hook" }
data "kelvor_monitors" "all" {}
data "kelvor_channels" "all" {}

output "monitor_by_id" { value = data.kelvor_monitor.by_id }
output "monitor_by_name" { value = data.kelvor_monitor.by_name }
output "page_by_id" { value = data.kelvor_status_page.by_id }
output "page_by_slug" { value = data.kelvor_status_page.by_slug }
output "server_by_id" { value = data.kelvor_server.by_id }
output "server_by_name" { value = data.kelvor_server.by_name }
output "channel" { value = data.kelvor_channel.by_name }
output "monitors" { value = data.kelvor_monitors.all.monitors }
output "channels" { value = data.kelvor_channels.all.channels }
"""


@pytest.mark.compact
def test_every_type_is_found_by_each_key_in_one_request_and_holds_no_secret(kelvor):
    make_existing(kelvor)
    kelvor.sandbox.control("DELETE", "/journal")
    kelvor.write(FIND_EACH)
    kelvor.apply()

    by_id, by_name = kelvor.output("monitor_by_id"), kelvor.output("monitor_by_name")
    assert (by_id["id"], by_id["name"], by_id["mode"], by_id["url"]) == ("2", "Homepage", "uptime",
                                                                        "https://example.com")
    assert (by_name["id"], by_name["mode"], sorted(by_name["tags"])) == ("1", "health", ["api", "prod"])
    assert by_name["active"] is True and by_name["interval_minutes"] == 5 and by_name["ping_url"] is None

    for page in (kelvor.output("page_by_id"), kelvor.output("page_by_slug")):
        assert (page["id"], page["slug"], page["title"], page["visibility"]) == ("1", "acme", "Acme status",
                                                                                "members")
        assert page["monitor_ids"] == [1, 2] and page["url"].endswith("/s/acme")
    for server in (kelvor.output("server_by_id"), kelvor.output("server_by_name")):
        assert (server["id"], server["name"], server["tags"], server["online"]) == ("1", "web-1", ["prod"], False)
    channel = kelvor.output("channel")
    assert (channel["id"], channel["kind"], channel["target"]) == ("1", "webhook", "https://hooks.example.com/…")

    assert [(m["id"], m["name"], m["mode"]) for m in kelvor.output("monitors")] == [
        ("1", "API health", "health"), ("2", "Homepage", "uptime"), ("3", "Nightly backup", "heartbeat")]
    assert [(c["id"], c["name"], c["kind"], c["target"]) for c in kelvor.output("channels")] == [
        ("1", "Ops hook", "webhook", "https://hooks.example.com/…"), ("2", "Pager", "pagerduty", "…cret")]

    # One request per data source: a read by id, or one list.
    gets = sorted(r["path"] for r in kelvor.requests("GET"))
    assert gets == sorted(["/api/v1/monitors/2/config", "/api/v1/monitors", "/api/v1/status-pages/1",
                           "/api/v1/status-pages", "/api/v1/servers/1", "/api/v1/servers", "/api/v1/channels",
                           "/api/v1/monitors", "/api/v1/channels"])

    # Nowhere: the state, what `show` prints, nor the TRACE logs of the answers that carried them.
    places = [(kelvor.ws.dir / "terraform.tfstate").read_text(), kelvor.run("show", "-json").stdout]
    places += [log.read_text(errors="replace") for log in kelvor.ws.dir.glob("tf-*.log")]
    for secret in secrets(kelvor):
        assert not any(secret in text for text in places), secret
    assert kelvor.plan_exit_code() == 0


FILTERS = """
data "kelvor_monitors" "f" {
  %s
}
data "kelvor_channels" "c" {
  kind = "pagerduty"
}
output "names" { value = [for m in data.kelvor_monitors.f.monitors : m.name] }
output "channels" { value = [for c in data.kelvor_channels.c.channels : c.name] }
"""


def test_filters_narrow_the_lists(kelvor):
    make_existing(kelvor)
    cases = [
        ('mode = "uptime"', ["Homepage"]),
        ('tag = "prod"', ["API health", "Homepage"]),
        ('tag = "api"\n  mode = "uptime"', []),
        ('name_regex = "^(API|Night)"', ["API health", "Nightly backup"]),
        ('name_regex = "e$"\n  tag = "prod"', ["Homepage"]),
        ('mode = "flow"', []),
    ]
    for filters, names in cases:
        kelvor.write(FILTERS % filters)
        kelvor.apply()
        assert kelvor.output("names") == names, filters
    assert kelvor.output("channels") == ["Pager"]


AMBIGUOUS = """
data "kelvor_monitor" "m" { name = "Homepage" }
data "kelvor_server" "s" { name = "web-1" }
"""


def errors_of(result):
    return " ".join(result.stderr.split())


def test_an_ambiguous_or_missing_object_is_an_error_that_says_which(kelvor):
    make_existing(kelvor)
    kelvor.api("POST", "/monitors/config", {"name": "Homepage", "mode": "keyword"})
    kelvor.api("POST", "/servers", {"name": "web-1"})
    kelvor.write(AMBIGUOUS)
    errors = errors_of(kelvor.plan(check=False))
    assert "Monitor name is ambiguous" in errors and "2 monitors are named Homepage (ids 2, 4)" in errors
    assert "Server name is ambiguous" in errors and "2 servers are named web-1 (ids 1, 2)" in errors

    missing = [
        ('data "kelvor_monitor" "m" { id = "99" }', "Monitor not found", "No monitor has the id 99."),
        ('data "kelvor_monitor" "m" { name = "Nope" }', "Monitor not found", "No monitor named Nope"),
        ('data "kelvor_status_page" "p" { slug = "nope" }', "Status page not found",
         "No status page with the slug nope"),
        ('data "kelvor_status_page" "p" { id = "7" }', "Status page not found", "No status page has the id 7."),
        ('data "kelvor_server" "s" { id = "5" }', "Server not found", "No server has the id 5."),
    ]
    for config, summary, detail in missing:
        kelvor.write(config)
        errors = errors_of(kelvor.plan(check=False))
        assert summary in errors and detail in errors, (config, errors)


LISTED_TWICE = """
data "kelvor_monitor" "m" { name = "Homepage" }
data "kelvor_monitors" "all" {}
output "id" { value = data.kelvor_monitor.m.id }
output "ids" { value = { for m in data.kelvor_monitors.all.monitors : m.id => m.name } }
"""


def test_an_object_listed_twice_is_one_object(kelvor):
    make_existing(kelvor)
    listed = kelvor.api("GET", "/monitors")
    kelvor.fault(method="GET", path="/api/v1/monitors", status=200, body=json.dumps(listed + listed[1:2]),
                 times=2)
    kelvor.write(LISTED_TWICE)
    result = kelvor.apply()
    assert "Objects listed more than once" in errors_of(result) + " ".join(result.stdout.split())
    assert kelvor.output("id") == "2"
    assert kelvor.output("ids") == {"1": "API health", "2": "Homepage", "3": "Nightly backup"}


INVALID = [
    ('data "kelvor_monitors" "m" { name_regex = "(unclosed" }', "name_regex",
     "Attribute name_regex is not a usable regular expression"),
    ('data "kelvor_channel" "c" { name = "" }', "name", "Attribute name string length must be at least 1"),
    ('data "kelvor_monitor" "m" { name = "" }', "name", "Attribute name string length must be at least 1"),
    ('data "kelvor_monitor" "m" {\n  id = "1"\n  name = "x"\n}', "id", "cannot be specified when"),
    ('data "kelvor_status_page" "p" {}', "id", "At least one attribute out of [id,slug] must be specified"),
]


@pytest.mark.compact
def test_invalid_lookups_fail_validate_on_their_attribute_before_any_request(kelvor):
    for config, attribute, text in INVALID:
        kelvor.write(config)
        result = kelvor.ws.validate(check=False)
        assert result.returncode != 0 and text in errors_of(result), (config, result.stderr)
        assert "on main.tf line" in result.stderr and attribute in result.stderr, result.stderr
    assert kelvor.requests() == []


# What each data source example looks up, made beforehand as in the web app.
EXAMPLE_OBJECTS = {
    "kelvor_monitor": [("/monitors/config", {"name": "Homepage", "mode": "uptime", "url": "https://example.com"})],
    "kelvor_monitors": [
        ("/monitors/config", {"name": "Orders API", "mode": "api", "url": "https://a.example.com", "tags": ["prod"]}),
        ("/monitors/config", {"name": "Staging API", "mode": "api", "url": "https://s.example.com", "tags": ["dev"]}),
        ("/monitors/config", {"name": "Users API", "mode": "api", "url": "https://u.example.com", "tags": ["prod"]}),
    ],
    "kelvor_status_page": [("/status-pages", {"title": "Acme status", "slug": "acme"})],
    "kelvor_server": [("/servers", {"name": "web-1"})],
    "kelvor_channels": [("/channels", {"kind": "pagerduty", "name": "Platform", "config": {"routing_key": "R01"}}),
                        ("/channels", {"kind": "email", "name": "Mail", "config": {"to": "a@example.com"}}),
                        ("/channels", {"kind": "pagerduty", "name": "Payments", "config": {"routing_key": "R02"}})],
}


@pytest.mark.parametrize("example", sorted(EXAMPLE_OBJECTS))
def test_data_source_examples(kelvor, example):
    for path, body in EXAMPLE_OBJECTS[example]:
        kelvor.api("POST", path, body)
    state = apply_settle_destroy(kelvor, f"data-sources/{example}")
    found = {address: values for address, values in state.items() if address.startswith("data.")}
    assert len(found) == 1, state
    if example == "kelvor_monitors":
        assert state["kelvor_status_page.apis"]["monitor_ids"] == [1, 3]
    if example == "kelvor_channels":
        assert state["kelvor_monitor.checkout"]["channel_ids"] == [1, 3]
