// Request bodies and answer mappings of the four resources, where the end-to-end runs cannot reach:
// odd JSON types in answers, null elements, duplicates, and the JSON text reconciliation rules.
#include "internal/provider/resources.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/provider/api_mapping.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resource_channel.h"
#include "internal/provider/resource_monitor.h"
#include "internal/provider/resource_server.h"
#include "internal/provider/resource_statuspage.h"

namespace kelvor::provider {
namespace {

namespace types = tfprovider::types;
using String = types::String;

const tfprovider::Context ctx;

json::Object obj(std::string_view text) {
  const Result<json::Object> o = json::decodeObject(text);
  EXPECT_TRUE(o) << o.error();
  return o.value_or(json::Object{});
}

std::string encoded(const json::Object& o) {
  return *json::encode(o);
}

std::vector<std::string> texts(const types::Set<String>& set) {
  std::vector<std::string> out;
  for (const auto& e : set.value()) out.push_back(e.value());
  return out;
}

// A monitor as a create plan holds it when the configuration sets only name, mode and period.
monitorModel plannedHeartbeat() {
  monitorModel m;
  auto unknownAll = [](auto&... f) { ((f = std::remove_reference_t<decltype(f)>::unknown()), ...); };
  unknownAll(m.ID, m.URL, m.IntervalMinutes, m.Tags, m.ChannelIDs, m.EscalationChannelIDs,
             m.EscalationMinutes, m.Method, m.Headers, m.Body, m.ExpectStatus, m.Assertions, m.MaxLatencyMs,
             m.SSLAlertDays, m.RepeatAlertMinutes, m.Selector, m.Keyword, m.KeywordRule, m.PriceRule,
             m.PriceThreshold, m.GraceMinutes, m.ScheduleCron, m.ScheduleTz, m.MaxDurationMinutes,
             m.StepsJSON, m.Script, m.DomainAlertDays, m.DNSWatch, m.HealthSecret, m.PingURL);
  m.Name = String::known("nightly");
  m.Mode = String::known("heartbeat");
  m.PeriodMinutes = types::Int64::known(5);
  m.SecurityAlerts = types::Bool::known(false);
  m.ConfirmRetry = types::Bool::known(true);
  m.AnomalyAlerts = types::Bool::known(false);
  m.Active = types::Bool::known(true);
  return m;
}

TEST(MonitorBody, SendsOnlyWhatThePlanKnowsAndSloAsNull) {
  EXPECT_EQ(
      encoded(plannedHeartbeat().toBody(ctx)),
      R"({"active":true,"anomaly_alerts":false,"confirm_retry":true,"mode":"heartbeat","name":"nightly",)"
      R"("period_minutes":5,"security_alerts":false,"slo_target":null})");
}

TEST(MonitorBody, StepsAndLists) {
  struct Case {
    const char* steps;
    const char* want;  // the "steps" member, or "" when absent
  } cases[] = {
      {"[ {\"url\": \"https://a\",\n  \"method\": \"GET\"} ]", R"([{"method":"GET","url":"https://a"}])"},
      {"[]", "[]"},
      {"null", "null"},
      {"", "null"},
      {"{\"url\":\"x\"}", ""},
      {"[1]", ""},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    monitorModel m = plannedHeartbeat();
    m.StepsJSON = String::known(c.steps);
    json::Object body = m.toBody(ctx);
    const json::Value* steps = json::find(body, "steps");
    EXPECT_EQ(steps ? *json::encode(*steps) : "", c.want) << c.steps;
  }

  monitorModel m = plannedHeartbeat();
  m.ChannelIDs = types::List<types::Int64>::knownOf({3, 1, 2});
  m.EscalationChannelIDs = types::List<types::Int64>::knownOf({});
  m.Tags = types::Set<String>::known({String::known("b"), String::null()});
  m.Headers = types::Map<String>::known({{"A", String::known("1")}, {"B", String::null()}});
  m.URL = String::known("");
  m.SLOTarget = types::Float64::known(99.9);
  json::Object body = m.toBody(ctx);
  EXPECT_EQ(*json::encode(body.at("channel_ids")), "[3,1,2]");
  EXPECT_EQ(*json::encode(body.at("escalation_channel_ids")), "[]");
  EXPECT_TRUE(body.at("tags").isNull()) << "a set holding a null element cannot be converted";
  EXPECT_EQ(*json::encode(body.at("headers")), "{}") << "a map holding a null value cannot be converted";
  EXPECT_EQ(body.at("url"), json::Value(""));
  EXPECT_EQ(body.at("slo_target"), json::Value(99.9));
}

TEST(MonitorFromAPI, CreateResolvesEveryUnknown) {
  monitorModel m = plannedHeartbeat();
  m.fromAPI(ctx, obj(R"({"id": 42, "name": "nightly", "mode": "heartbeat", "period_minutes": 5,
                         "ping_url": "https://k/ping/abc", "interval_minutes": 5, "tags": null})"));
  EXPECT_EQ(m.ID, String::known("42"));
  EXPECT_EQ(m.PingURL, String::known("https://k/ping/abc"));
  EXPECT_EQ(m.IntervalMinutes, types::Int64::known(5));
  EXPECT_EQ(m.URL, String::null());
  EXPECT_EQ(m.Tags, types::Set<String>::known({}));
  EXPECT_EQ(m.DNSWatch, types::Set<String>::known({}));
  EXPECT_EQ(m.ChannelIDs, types::List<types::Int64>::known({}));
  EXPECT_EQ(m.Headers, types::Map<String>::known({}));
  EXPECT_EQ(m.EscalationMinutes, types::Int64::known(0));
  EXPECT_EQ(m.PriceThreshold, types::Float64::null());
  EXPECT_EQ(m.StepsJSON, String::null());
  EXPECT_EQ(m.SLOTarget, types::Float64::null());
}

TEST(MonitorFromAPI, KeepsWhatTheAnswerLeavesOutAndTakesWhatItSays) {
  monitorModel m = plannedHeartbeat();
  m.URL = String::known("https://prior");
  m.IntervalMinutes = types::Int64::known(10);
  m.MaxLatencyMs = types::Int64::known(300);
  m.Tags = types::Set<String>::knownOf({"prod"});
  m.ChannelIDs = types::List<types::Int64>::knownOf({7});
  m.SLOTarget = types::Float64::known(99.9);
  m.StepsJSON = String::known("[ {\"url\": \"https://a\", \"port\": \"8080\"} ]");
  m.Headers = types::Map<String>::null();
  m.fromAPI(ctx, obj(R"({"id": -3, "ssl_alert_days": "7", "max_latency_ms": null, "tags": "oops",
                         "security_alerts": "true", "headers": {"X": 1, "Y": null, "Z": "z"},
                         "steps": [{"port": 8080, "url": "https://a"}], "dns_watch": ["A", "MX", "A"],
                         "ping_url": ""})"));
  EXPECT_EQ(m.ID, String::known("-3"));
  EXPECT_EQ(m.URL, String::known("https://prior"));
  EXPECT_EQ(m.IntervalMinutes, types::Int64::known(10));
  EXPECT_EQ(m.SSLAlertDays, types::Int64::known(0)) << "a text where a number belongs gives 0";
  EXPECT_EQ(m.MaxLatencyMs, types::Int64::null()) << "an explicit null clears";
  EXPECT_EQ(texts(m.Tags), std::vector<std::string>{"prod"});
  EXPECT_EQ(texts(m.DNSWatch), (std::vector<std::string>{"A", "MX"})) << "a set cannot hold duplicates";
  EXPECT_EQ(m.ChannelIDs, types::List<types::Int64>::known({}));
  EXPECT_EQ(m.SecurityAlerts, types::Bool::known(false));
  EXPECT_EQ(m.ConfirmRetry, types::Bool::known(true));
  EXPECT_EQ(m.Headers, types::Map<String>::knownOf({{"X", "1"}, {"Y", ""}, {"Z", "z"}}));
  EXPECT_EQ(m.StepsJSON, String::known("[ {\"url\": \"https://a\", \"port\": \"8080\"} ]"));
  EXPECT_EQ(m.SLOTarget, types::Float64::known(99.9)) << "an answer without the target keeps the plan's";
  EXPECT_EQ(m.PingURL, String::null());

  m.fromAPI(ctx, obj(R"({"steps": [{"url": "https://b", "n": 1.50}], "slo_target": 99.90})"));
  EXPECT_EQ(m.StepsJSON, String::known(R"([{"n":1.5,"url":"https://b"}])"));
  EXPECT_EQ(m.SLOTarget, types::Float64::known(99.9));
  m.fromAPI(ctx, obj(R"({"steps": null, "slo_target": null})"));
  EXPECT_EQ(m.StepsJSON, String::null()) << "the service dropped the steps";
  EXPECT_EQ(m.SLOTarget, types::Float64::null());

  // Texts that mean "no steps" stay as written when the service answers with none.
  for (const char* none : {"", "null", "[ ]"}) {
    m.StepsJSON = String::known(none);
    m.fromAPI(ctx, obj(R"({"steps": null})"));
    EXPECT_EQ(m.StepsJSON, String::known(none));
  }
}

// Every type takes an id by the CLI or by identity the same way: digits, stored in the service's text.
TEST(Import, StoresTheCanonicalIdOrRefusesTheText) {
  const auto identityType = tfprovider::Type::object({{"id", tfprovider::Type::string()}});
  const auto byIdentity = [&](tfprovider::Value id) {
    return tfprovider::ImportStateRequest{.identity = tfprovider::Value::object(identityType, {{"id", id}})};
  };
  const std::pair<const char*, const char*> good[] = {{"9", "9"},
                                                      {"09", "9"},
                                                      {"+13", "13"},
                                                      {"013", "13"},
                                                      {"000", "0"},
                                                      {"9223372036854775807", "9223372036854775807"},
                                                      {"+0009223372036854775807", "9223372036854775807"}};
  const char* bad[] = {"", "abc", "-5", "+-5", "++5", "+", " 5", "5 ", "0x10", "1.0", "9223372036854775808"};
  std::set<std::string> wordings;
  for (const auto factory :
       {NewMonitorResource, NewChannelResource, NewStatusPageResource, NewServerResource}) {
    auto resource = factory();
    auto* importer = dynamic_cast<tfprovider::ResourceWithImportState*>(resource.get());
    ASSERT_NE(importer, nullptr);
    tfprovider::SchemaResponse s;
    resource->Schema({}, s);
    const auto schema = std::make_shared<const tfprovider::Schema>(s.schema);
    const auto imported = [&](const tfprovider::ImportStateRequest& req) -> std::string {
      tfprovider::ImportStateResponse resp{
          tfprovider::State(schema, tfprovider::Value::null(schema->type())), {}, {}};
      importer->ImportState(req, resp);
      if (!resp.diagnostics.empty()) {
        EXPECT_EQ(resp.diagnostics.size(), 1u);
        EXPECT_EQ(resp.diagnostics[0].summary, "Bad import id");
        wordings.insert(resp.diagnostics[0].detail.substr(0, resp.diagnostics[0].detail.find(';')));
        return "refused";
      }
      String id;
      EXPECT_TRUE(resp.state.getAttribute("id", id).empty());
      return id.value();
    };
    for (const auto& [given, stored] : good) {
      EXPECT_EQ(imported({.id = given}), stored) << given;
      EXPECT_EQ(imported(byIdentity(tfprovider::Value::string(given))), stored) << given;
    }
    for (const char* given : bad) {
      EXPECT_EQ(imported({.id = given}), "refused") << given;
      EXPECT_EQ(imported(byIdentity(tfprovider::Value::string(given))), "refused") << given;
    }
    EXPECT_EQ(imported(byIdentity(tfprovider::Value::null(tfprovider::Type::string()))), "refused");
  }
  EXPECT_EQ(wordings.size(), 1u);
  EXPECT_EQ(
      badImportID(""),
      "An import id, or the id of an import's identity, is the object's numeric id on the Kelvor service in "
      "decimal digits, such as 42; none was given.");
  // A long id is cut, not repeated whole, and no character of it is split.
  EXPECT_EQ(
      badImportID(std::string(63, 'x') + "\u00e9" + std::string(1 << 20, 'x')),
      "An import id, or the id of an import's identity, is the object's numeric id on the Kelvor service in "
      "decimal digits, such as 42; \"" +
          std::string(63, 'x') + "\"... (1048641 bytes) is not one.");
}

// A write-only value the answer carries is never stored: where it was sent it goes quietly, elsewhere
// (a service that builds a URL or a target from it) with a warning; each member keeps the planned value.
TEST(WriteOnly, AnAnswerEchoingAValueKeepsItOutOfTheState) {
  const json::Object planned{{"name", "hook"}, {"target", "https://h.example/x"}};
  json::Object sent = planned;
  sent.insert_or_assign("config", json::Object{{"token", "wo-s3cret"}});
  const WriteOnlySent written = writeOnlySent(planned, sent);
  EXPECT_EQ(written.members, std::set<std::string>{"config"});

  json::Object answer{{"id", 4},
                      {"name", "hook"},
                      {"config", json::Object{{"token", "wo-s3cret"}}},
                      {"target", "https://h.example/x?t=wo-s3cret"},
                      {"ping_url", "https://ping.example/wo-s3cret"}};
  tfprovider::Diagnostics diags;
  EXPECT_EQ(withoutWriteOnly(answer, written, diags),
            (std::set<std::string, std::less<>>{"config", "ping_url"}));
  EXPECT_EQ(answer, (json::Object{{"id", 4}, {"name", "hook"}, {"target", "https://h.example/x"}}));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_FALSE(diags.hasError());
  EXPECT_NE(diags.begin()->detail.find("under ping_url, target."), std::string::npos)
      << diags.begin()->detail;

  json::Object quiet{{"id", 4}, {"config", json::Object{{"token", "wo-s3cret"}}}};
  tfprovider::Diagnostics none;
  EXPECT_EQ(withoutWriteOnly(quiet, written, none), (std::set<std::string, std::less<>>{"config"}));
  EXPECT_EQ(quiet, (json::Object{{"id", 4}}));
  EXPECT_TRUE(none.empty());
}

// A member taken out of the answer leaves its attribute as planned: a target the plan knew stays (read
// from an answer without it, it would be empty, and the apply would warn of another value), one not
// known yet takes what the answer's mapping gives.
TEST(WriteOnly, AnAttributeWhoseMemberWasTakenOutKeepsItsPlannedValue) {
  const std::set<std::string, std::less<>> withheld{"target"};
  for (const String& target : {String::known("https://h.example/x"), String::unknown()}) {
    channelModel planned;
    planned.Kind = String::known("webhook");
    planned.Target = target;
    channelModel m = planned;
    m.fromAPI(ctx, obj(R"({"id": 12, "kind": "webhook"})"), true);
    keepPlanned(m, planned, withheld);
    EXPECT_EQ(m.Target, target.isKnown() ? target : String::known("")) << target.isKnown();
    EXPECT_EQ(m.ID, String::known("12"));
  }
}

TEST(RequestError, PutsAServiceComplaintOnTheAttributeItNames) {
  const tfprovider::Schema monitor = tfprovider::schemaOf<monitorModel>("");
  const Error err(APIError{422,
                           "[...]",
                           {{"slo_target", "slo_target: Input should be less than or equal to 100"},
                            {"steps", "steps.0.url: Field required"},
                            {"nonsense", "nonsense: Extra inputs are not permitted"},
                            {"", "query.limit: too many"}}});
  tfprovider::Diagnostics diags;
  addRequestError(err, "Create monitor failed", monitor, "", diags);
  std::vector<std::string> got;
  for (const auto& d : diags) got.push_back((d.attribute ? d.attribute->text() + " " : "") + d.detail);
  EXPECT_EQ(got, (std::vector<std::string>{"slo_target slo_target: Input should be less than or equal to 100",
                                           "steps_json steps.0.url: Field required",
                                           "Kelvor API 422: nonsense: Extra inputs are not permitted",
                                           "Kelvor API 422: query.limit: too many"}));

  // Anything else stays whole on the resource, with the hint.
  tfprovider::Diagnostics whole;
  addRequestError(Error(APIError{503, "busy"}), "Create monitor failed", monitor, "It may exist.", whole);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].attribute);
  EXPECT_EQ(whole[0].detail, "Kelvor API 503: busy\n\nIt may exist.");
}

TEST(ListFilter, NameContainsIgnoresTheCaseOfLetters) {
  struct Case {
    const char* text;
    const char* part;
    bool want;
  } cases[] = {{"Homepage", "HOME", true}, {"Homepage", "", true},     {"", "", true},
               {"", "a", false},           {"API health", "th", true}, {"API", "apis", false},
               {"Ops hook", "o h", false}};
  for (const auto& c : cases)
    EXPECT_EQ(containsIgnoringCase(c.text, c.part), c.want) << c.text << "/" << c.part;
}

TEST(MonitorFromAPI, ImportFillsFromTheAnswer) {
  monitorModel m;
  m.ID = String::known("42");
  m.fromAPI(ctx, obj(R"({"id": 42, "name": "api", "mode": "flow", "steps": [{"b": "<&>", "a": 1e21}]})"));
  EXPECT_EQ(m.StepsJSON, String::known(R"([{"a":1e+21,"b":"\u003c\u0026\u003e"}])"));
  EXPECT_EQ(m.URL, String::null());
  EXPECT_EQ(m.Headers, types::Map<String>::null());
  EXPECT_EQ(m.Active, types::Bool::known(true));
}

TEST(ChannelModel, BodyAndAnswer) {
  channelModel m;
  m.Kind = String::known("webhook");
  m.Name = String::unknown();
  m.Config = types::Map<String>::knownOf({{"url", "https://h"}});
  EXPECT_EQ(encoded(apiBody(m)), R"({"config":{"url":"https://h"},"kind":"webhook"})");
  channelModel withNull = m;
  withNull.Config =
      types::Map<String>::known({{"url", String::known("https://h")}, {"secret", String::null()}});
  EXPECT_EQ(encoded(apiBody(withNull)), R"({"config":{},"kind":"webhook"})")
      << "a map holding a null value cannot be converted";
  channelModel writeOnly = m;
  writeOnly.Config = types::Map<String>::null();
  EXPECT_EQ(encoded(apiBody(writeOnly)), R"({"kind":"webhook"})")
      << "with config_wo the stored form is left out, not sent empty";

  m.fromAPI(ctx, obj(R"({"id": 12, "kind": "webhook", "config": {"url": "other"}})"), true);
  EXPECT_EQ(m.ID, String::known("12"));
  EXPECT_EQ(m.Name, String::known(""));
  EXPECT_EQ(m.Target, String::known(""));
  EXPECT_EQ(m.Config, types::Map<String>::knownOf({{"url", "https://h"}}));

  for (const char* config : {"[1]", "\"x\"", "null"}) {
    channelModel imported;
    imported.fromAPI(ctx, obj(std::string(R"({"config": )") + config + "}"), false);
    EXPECT_EQ(imported.Config, types::Map<String>::known({})) << config;
    EXPECT_EQ(imported.ID, String::null());
  }
  channelModel imported;
  imported.fromAPI(ctx, obj(R"({"config": {"n": 5, "b": true, "z": null}})"), false);
  EXPECT_EQ(imported.Config, types::Map<String>::knownOf({{"n", "5"}, {"b", "true"}, {"z", ""}}));
}

TEST(StatusPageModel, MinimalBodyAndGroups) {
  statusPageModel m;
  m.Title = String::known("Acme");
  m.Slug = String::known("acme");
  m.Visibility = String::known("members");
  m.HideBranding = types::Bool::known(false);
  m.ShowLatency = types::Bool::known(true);
  m.MonitorIDs = types::List<types::Int64>::unknown();
  EXPECT_EQ(encoded(apiBody(m)),
            R"({"custom_css":null,"custom_domain":null,"description":null,"groups":[],"hide_branding":false,)"
            R"("logo_url":null,"show_latency":true,"slug":"acme","support_url":null,)"
            R"("title":"Acme","visibility":"members"})")
      << "what the configuration leaves out is cleared, so a removed attribute does not linger";

  struct Case {
    const char* groups;
    const char* want;
  } cases[] = {{"", "[]"},
               {"null", "null"},
               {"[]", "[]"},
               {"{}", ""},
               {"[1]", ""},
               {"[{", ""},
               {"[{\"name\": \"APIs\"}, null]", R"([{"name":"APIs"},null])"}};
  for (const auto& c : cases) {
    m.GroupsJSON = String::known(c.groups);
    json::Object body = apiBody(m);
    const json::Value* groups = json::find(body, "groups");
    EXPECT_EQ(groups ? *json::encode(*groups) : "", c.want) << c.groups;
  }
  m.GroupsJSON = String::unknown();
  EXPECT_FALSE(json::find(apiBody(m), "groups"));
}

TEST(StatusPageModel, AnswerMapping) {
  struct Case {
    const char* state;
    const char* answerGroups;  // member text, or nullptr when absent
    std::optional<std::string> want;
  } cases[] = {
      {"[]", "[]", "[]"},
      {"[ ]", "[]", "[ ]"},
      {"null", "null", "null"},
      {"", "[]", ""},
      {"[{\"name\":\"a\"}]", "[]", std::nullopt},
      {"[{\"name\":\"a\"}]", "null", std::nullopt},
      {"[{\"name\":\"a\"}]", nullptr, "[{\"name\":\"a\"}]"},
      {"", nullptr, ""},
      {"[ {\"monitor_ids\": [\"2\"], \"name\": \"a\"} ]", R"([{"name":"a","monitor_ids":[2.0]}])",
       "[ {\"monitor_ids\": [\"2\"], \"name\": \"a\"} ]"},
      {"[{\"name\":\"a\"}]", R"([{"name":"b"}])", R"([{"name":"b"}])"},
      {"not json", R"([{"name":"b"}])", R"([{"name":"b"}])"},
  };
  for (const auto& c : cases) {
    statusPageModel m;
    m.GroupsJSON = String::known(c.state);
    m.Password = String::known("s3cret");
    std::string answer =
        R"({"id": 42, "password": "leak", "hide_branding": "yes", "monitor_ids": [1, 2.9, "3"])";
    if (c.answerGroups) answer += std::string(R"(, "groups": )") + c.answerGroups;
    m.fromAPI(obj(answer + "}"));
    EXPECT_EQ(m.GroupsJSON, c.want ? String::known(*c.want) : String::null()) << c.state;
    EXPECT_EQ(m.Password, String::known("s3cret"));
    EXPECT_EQ(m.HideBranding, types::Bool::known(false));
    EXPECT_EQ(m.ShowLatency, types::Bool::known(true));
    EXPECT_EQ(m.MonitorIDs, types::List<types::Int64>::knownOf({1, 2, 0}));
    EXPECT_EQ(m.URL, String::known(""));
    EXPECT_EQ(m.PrivateURL, String::null());
  }
}

TEST(ServerModel, BodyRules) {
  struct Case {
    const char* rules;
    const char* want;
  } cases[] = {{"", "{}"},
               {"null", "null"},
               {"{}", "{}"},
               {"[]", ""},
               {"5", ""},
               {"{", ""},
               {" {\"cpu_pct\": 95} ", R"({"cpu_pct":95})"}};
  for (const auto& c : cases) {
    serverModel m;
    m.Name = String::known("web-1");
    m.Tags = types::Set<String>::unknown();
    m.RulesJSON = String::known(c.rules);
    json::Object body = apiBody(m);
    // Collections the plan does not know yet are left to the service.
    EXPECT_EQ(json::find(body, "tags"), nullptr);
    EXPECT_EQ(json::find(body, "channel_ids"), nullptr);
    const json::Value* rules = json::find(body, "rules");
    EXPECT_EQ(rules ? *json::encode(*rules) : "", c.want) << c.rules;
  }
  serverModel removed;
  removed.Name = String::known("web-1");
  EXPECT_EQ(encoded(apiBody(removed)), R"({"name":"web-1","rules":{}})");
}

TEST(ServerModel, TokenIsIssuedOnceAndKept) {
  serverModel created;
  created.Token = String::unknown();
  created.InstallCommand = String::unknown();
  created.Tags = types::Set<String>::unknown();
  created.fromAPI(ctx, obj(R"({"id": 7, "name": "web-1", "token": "t1"})"));
  EXPECT_EQ(created.Token, String::known("t1"));
  EXPECT_EQ(created.InstallCommand, String::known(""));
  EXPECT_EQ(created.Tags, types::Set<String>::known({}));
  EXPECT_EQ(created.Online, types::Bool::known(false));

  serverModel refreshed = created;
  refreshed.fromAPI(ctx, obj(R"({"id": 7, "name": "web-1", "online": "true", "rules": {}})"));
  EXPECT_EQ(refreshed.Token, String::known("t1"));
  EXPECT_EQ(refreshed.Online, types::Bool::known(false));

  serverModel noToken;
  noToken.Token = String::unknown();
  noToken.InstallCommand = String::unknown();
  noToken.fromAPI(ctx, obj(R"({"id": "7"})"));
  EXPECT_EQ(noToken.ID, String::null());
  EXPECT_EQ(noToken.Token, String::null());
  EXPECT_EQ(noToken.InstallCommand, String::null());

  struct Case {
    const char* state;
    const char* answerRules;
    std::optional<std::string> want;
  } cases[] = {
      {"{}", "{}", "{}"},
      {"{ }", "{}", "{ }"},
      {"null", "null", "null"},
      {"{\"cpu_pct\": 95}", "{}", std::nullopt},
      {"{\"cpu_pct\": 95}", nullptr, "{\"cpu_pct\": 95}"},
      {"{\"cpu_pct\": \"95\", \"disk_pct\": 90}", R"({"disk_pct": 90.0, "cpu_pct": 95})",
       "{\"cpu_pct\": \"95\", \"disk_pct\": 90}"},
      {"{\"cpu_pct\": 95}", R"({"cpu_pct": 80})", R"({"cpu_pct":80})"},
  };
  for (const auto& c : cases) {
    serverModel m;
    m.RulesJSON = String::known(c.state);
    std::string answer = "{";
    if (c.answerRules) answer += std::string(R"("rules": )") + c.answerRules;
    m.fromAPI(ctx, obj(answer + "}"));
    EXPECT_EQ(m.RulesJSON, c.want ? String::known(*c.want) : String::null()) << c.state;
  }
}

}  // namespace
}  // namespace kelvor::provider
