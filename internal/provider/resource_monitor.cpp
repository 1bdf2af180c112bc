#include "internal/provider/resource_monitor.h"

#include <algorithm>

#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

json::Object monitorModel::toBody(const fw::Context&) const {
  json::Object b{{"name", Name.value()}, {"mode", Mode.value()}};
  putKnown(b, "url", URL);
  putKnown(b, "interval_minutes", IntervalMinutes);
  if (Tags.isKnown()) b.emplace("tags", stringArray(Tags));
  if (ChannelIDs.isKnown()) b.emplace("channel_ids", intArray(ChannelIDs));
  if (EscalationChannelIDs.isKnown()) b.emplace("escalation_channel_ids", intArray(EscalationChannelIDs));
  putKnown(b, "escalation_minutes", EscalationMinutes);
  putKnown(b, "method", Method);
  if (Headers.isKnown()) b.emplace("headers", stringObject(Headers));
  putKnown(b, "body", Body);
  putKnown(b, "expect_status", ExpectStatus);
  putKnown(b, "assertions", Assertions);
  putConfigured(b, "max_latency_ms", MaxLatencyMs);
  putKnown(b, "ssl_alert_days", SSLAlertDays);
  putKnown(b, "security_alerts", SecurityAlerts);
  putKnown(b, "confirm_retry", ConfirmRetry);
  putKnown(b, "repeat_alert_minutes", RepeatAlertMinutes);
  putKnown(b, "selector", Selector);
  putKnown(b, "keyword", Keyword);
  putKnown(b, "keyword_rule", KeywordRule);
  putKnown(b, "price_rule", PriceRule);
  putConfigured(b, "price_threshold", PriceThreshold);
  putConfigured(b, "period_minutes", PeriodMinutes);
  putKnown(b, "grace_minutes", GraceMinutes);
  putKnown(b, "schedule_cron", ScheduleCron);
  putKnown(b, "schedule_tz", ScheduleTz);
  putConfigured(b, "max_duration_minutes", MaxDurationMinutes);
  if (auto steps = jsonTextBody(StepsJSON, json::Value::Kind::Array, nullptr))
    b.emplace("steps", std::move(*steps));
  putKnown(b, "script", Script);
  putKnown(b, "domain_alert_days", DomainAlertDays);
  if (DNSWatch.isKnown()) b.emplace("dns_watch", stringArray(DNSWatch));
  putKnown(b, "health_secret", HealthSecret);
  putConfigured(b, "slo_target", SLOTarget);
  putKnown(b, "anomaly_alerts", AnomalyAlerts);
  putKnown(b, "active", Active);
  return b;
}

void monitorModel::fromAPI(const fw::Context&, const json::Object& a) {
  auto get = [&](std::string_view key) { return json::find(a, key); };

  ID = idFrom(a);
  Name = String::known(str(get("name")));
  Mode = String::known(str(get("mode")));
  URL = strOrKeep(a, "url", URL);
  IntervalMinutes = intOrKeep(a, "interval_minutes", IntervalMinutes);
  Tags = setOf(get("tags"), Tags);
  ChannelIDs = intList(get("channel_ids"));
  EscalationChannelIDs = intList(get("escalation_channel_ids"));
  EscalationMinutes = intOrDefault(a, "escalation_minutes", 0);
  Method = strOrKeep(a, "method", Method);
  if (const json::Value* h = get("headers"); h && h->isObject()) {
    std::map<std::string, String> headers;
    for (const auto& [k, v] : h->asObject()) headers.emplace(k, String::known(str(v)));
    Headers = tfprovider::types::Map<String>::known(std::move(headers));
  } else if (Headers.isUnknown()) {
    Headers = tfprovider::types::Map<String>::known({});
  }
  Body = strOrKeep(a, "body", Body);
  ExpectStatus = strOrKeep(a, "expect_status", ExpectStatus);
  Assertions = strOrKeep(a, "assertions", Assertions);
  MaxLatencyMs = intOrKeep(a, "max_latency_ms", MaxLatencyMs);
  SSLAlertDays = intOrKeep(a, "ssl_alert_days", SSLAlertDays);
  SecurityAlerts = boolOrDefault(a, "security_alerts", false);
  ConfirmRetry = boolOrDefault(a, "confirm_retry", true);
  RepeatAlertMinutes = intOrDefault(a, "repeat_alert_minutes", 0);
  Selector = strOrKeep(a, "selector", Selector);
  Keyword = strOrKeep(a, "keyword", Keyword);
  KeywordRule = strOrKeep(a, "keyword_rule", KeywordRule);
  PriceRule = strOrKeep(a, "price_rule", PriceRule);
  PriceThreshold = floatOrKeep(a, "price_threshold", PriceThreshold);
  PeriodMinutes = intOrKeep(a, "period_minutes", PeriodMinutes);
  GraceMinutes = intOrKeep(a, "grace_minutes", GraceMinutes);
  ScheduleCron = strOrKeep(a, "schedule_cron", ScheduleCron);
  ScheduleTz = strOrKeep(a, "schedule_tz", ScheduleTz);
  MaxDurationMinutes = intOrKeep(a, "max_duration_minutes", MaxDurationMinutes);
  StepsJSON = jsonCollectionText(StepsJSON, get("steps"), json::Value::Kind::Array);
  Script = strOrKeep(a, "script", Script);
  DomainAlertDays = intOrKeep(a, "domain_alert_days", DomainAlertDays);
  DNSWatch = setOf(get("dns_watch"), DNSWatch);
  HealthSecret = strOrKeep(a, "health_secret", HealthSecret);
  SLOTarget = floatOrKeep(a, "slo_target", SLOTarget);
  AnomalyAlerts = boolOrDefault(a, "anomaly_alerts", false);
  Active = boolOrDefault(a, "active", true);
  std::string ping = str(get("ping_url"));
  PingURL = ping.empty() ? String::null() : String::known(std::move(ping));
}

std::string monitorConfigPath(std::string_view id) {
  return "/monitors/" + pathSegment(id) + "/config";
}

bool monitorHasTag(const json::Object& monitor, std::string_view tag) {
  const json::Value* tags = json::find(monitor, "tags");
  if (tags == nullptr || !tags->isArray()) return false;
  return std::ranges::any_of(tags->asArray(), [&](const json::Value& t) { return str(&t) == tag; });
}

namespace {

struct monitorHooks {
  using Model = monitorModel;
  static constexpr std::string_view suffix = "_monitor";
  static constexpr std::string_view noun = "monitor";
  static constexpr std::string_view collection = "/monitors";
  static constexpr std::string_view nameKey = "name";
  static constexpr std::string_view description =
      "A Kelvor monitor: uptime, api, tcp, domain, keyword, text, price, health (application health "
      "endpoint), "
      "heartbeat (cron), flow (multi-step API), browser (scripted browser session), dependency (third-party "
      "status).";

  static std::string createPath() { return "/monitors/config"; }
  static std::string readPath(const std::string& id) { return monitorConfigPath(id); }

  static void fromAnswer(const fw::Context& ctx, Operation op, monitorModel& m, const monitorModel&,
                         const json::Object& answer) {
    noteSecrets(answer, {"health_secret"});
    // A secret the plan or state leaves null stays out of the state: it is write-only
    // (health_secret_wo), or was set outside this configuration. An import takes what there is.
    const bool keepOut = op != Operation::ImportRead && m.HealthSecret.isNull();
    m.fromAPI(ctx, answer);
    if (keepOut) m.HealthSecret = monitorModel::String::null();
  }

  // Sent with every create and update, as health_secret is while it is configured.
  static void addWriteOnly(json::Object& body, const monitorModel& config, const monitorModel*) {
    if (config.HealthSecretWO.isKnown())
      body.insert_or_assign("health_secret", config.HealthSecretWO.value());
  }

  static void listFilters(fw::Schema& schema) {
    schema.attributes["mode"] = {
        .type = fw::Type::string(),
        .optional = true,
        .description = "Only the monitors of this mode (uptime, api, heartbeat, ...)."};
    schema.attributes["tag"] = {
        .type = fw::Type::string(), .optional = true, .description = "Only the monitors with this tag."};
  }

  static bool listMatches(const fw::Config& config, const json::Object& monitor, fw::Diagnostics& diags) {
    const std::string mode = filterText(config, "mode", diags);
    if (!mode.empty() && str(json::find(monitor, "mode")) != mode) return false;
    const std::string tag = filterText(config, "tag", diags);
    return tag.empty() || monitorHasTag(monitor, tag);
  }
};

}  // namespace

std::unique_ptr<fw::Resource> NewMonitorResource() {
  return std::make_unique<apiResource<monitorHooks>>();
}

std::unique_ptr<fw::ListResource> NewMonitorListResource() {
  return std::make_unique<apiListResource<monitorHooks>>();
}

}  // namespace kelvor::provider
