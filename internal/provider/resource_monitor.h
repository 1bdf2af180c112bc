// kelvor_monitor: one periodic check of the service, in one of twelve modes.
#pragma once

#include "internal/framework/context.h"
#include "internal/framework/defaults.h"
#include "internal/framework/model.h"
#include "internal/framework/plan_modifiers.h"
#include "internal/framework/validators.h"
#include "internal/json/json.h"
#include "internal/provider/json_text.h"
#include "internal/provider/secret_values.h"

namespace kelvor::provider {

struct monitorModel {
  using String = framework::types::String;
  using Int64 = framework::types::Int64;
  using Float64 = framework::types::Float64;
  using Bool = framework::types::Bool;
  using StringSet = framework::types::Set<String>;
  using IntList = framework::types::List<Int64>;

  String ID;
  String Name;
  String Mode;
  String URL;
  Int64 IntervalMinutes;
  StringSet Tags;
  IntList ChannelIDs;
  IntList EscalationChannelIDs;
  Int64 EscalationMinutes;
  String Method;
  framework::types::Map<String> Headers;
  String Body;
  String ExpectStatus;
  String Assertions;
  Int64 MaxLatencyMs;
  Int64 SSLAlertDays;
  Bool SecurityAlerts;
  Bool ConfirmRetry;
  Int64 RepeatAlertMinutes;
  String Selector;
  String Keyword;
  String KeywordRule;
  String PriceRule;
  Float64 PriceThreshold;
  Int64 PeriodMinutes;
  Int64 GraceMinutes;
  String ScheduleCron;
  String ScheduleTz;
  Int64 MaxDurationMinutes;
  String StepsJSON;
  String Script;
  Int64 DomainAlertDays;
  StringSet DNSWatch;
  String HealthSecret;
  String HealthSecretWO;
  Int64 HealthSecretWOVersion;
  Float64 SLOTarget;
  Bool AnomalyAlerts;
  Bool Active;
  String PingURL;

  static auto fields() {
    using framework::AttributeSpec;
    using framework::field;
    namespace pm = framework::planmodifiers;
    using M = monitorModel;
    // Most attributes are optional and computed: the service fills what the configuration leaves out.
    auto text = [](std::string description) {
      return AttributeSpec{.optional = true,
                           .computed = true,
                           .description = std::move(description),
                           .planModifiers = {pm::useStateForUnknown()}};
    };
    auto number = [](std::string description) {
      return AttributeSpec{.optional = true, .computed = true, .description = std::move(description)};
    };
    auto flag = [](std::string description, bool value) {
      return AttributeSpec{.optional = true,
                           .computed = true,
                           .description = std::move(description),
                           .defaultValue = framework::defaults::staticBool(value)};
    };
    const AttributeSpec optionalComputed{.optional = true, .computed = true};
    AttributeSpec steps = text(
        "flow: JSON list of steps {name, method, url, headers, body, expect_status, assertions, extract}.");
    steps.validators = {jsonTextOf(json::Value::Kind::Array)};
    return std::make_tuple(
        field("id", &M::ID, {.computed = true, .planModifiers = {pm::useStateForUnknown()}}),
        field("name", &M::Name, {.required = true}),
        field("mode", &M::Mode,
              {.required = true,
               .validators = {framework::validators::stringOneOf({"uptime", "api", "tcp", "domain", "keyword",
                                                                  "text", "price", "health", "heartbeat",
                                                                  "flow", "browser", "dependency"})},
               .planModifiers = {pm::requiresReplace()}}),
        field("url", &M::URL,
              text("URL to check; host:port for tcp; domain name for domain; provider slug or status URL for "
                   "dependency; "
                   "unused for heartbeat/flow.")),
        field("interval_minutes", &M::IntervalMinutes,
              number("Check interval in minutes (plan minimum applies).")),
        field("tags", &M::Tags, optionalComputed),
        field(
            "channel_ids", &M::ChannelIDs,
            {.optional = true, .computed = true, .description = "Alert channel ids (kelvor_channel.x.id)."}),
        field("escalation_channel_ids", &M::EscalationChannelIDs, optionalComputed),
        field("escalation_minutes", &M::EscalationMinutes,
              number("Escalate to escalation_channel_ids after N minutes unacknowledged (0 = off).")),
        field("method", &M::Method, text("HTTP method.")), field("headers", &M::Headers, optionalComputed),
        field("body", &M::Body, text("Request body for api/text/keyword.")),
        field("expect_status", &M::ExpectStatus, text("Expected status, e.g. 2xx, 200, 200-299.")),
        field("assertions", &M::Assertions,
              text("One rule per line: contains X | json a.b == 1 | header content-type contains json.")),
        field("max_latency_ms", &M::MaxLatencyMs, number("Alert when slower than this.")),
        field("ssl_alert_days", &M::SSLAlertDays, number("Warn N days before the certificate expires.")),
        field("security_alerts", &M::SecurityAlerts, flag("Alert on security-grade drops.", false)),
        field("confirm_retry", &M::ConfirmRetry,
              flag("Re-check from a second attempt before alerting.", true)),
        field("repeat_alert_minutes", &M::RepeatAlertMinutes,
              number("Repeat the down alert every N minutes while down (0 = once).")),
        field("selector", &M::Selector, text("CSS selector (text/keyword/price).")),
        field("keyword", &M::Keyword, text("Keyword to look for.")),
        field("keyword_rule", &M::KeywordRule, text("appears | disappears")),
        field("price_rule", &M::PriceRule, text("any | below | above | pct")),
        field("price_threshold", &M::PriceThreshold, optionalComputed),
        field("period_minutes", &M::PeriodMinutes, number("heartbeat: expected ping period.")),
        field("grace_minutes", &M::GraceMinutes, number("heartbeat: allowed lateness.")),
        field("schedule_cron", &M::ScheduleCron, text("heartbeat: cron expression instead of a period.")),
        field("schedule_tz", &M::ScheduleTz, text("heartbeat: timezone for the cron expression.")),
        field("max_duration_minutes", &M::MaxDurationMinutes,
              number("heartbeat: alert when a run takes longer.")),
        field("steps_json", &M::StepsJSON, steps),
        field("script", &M::Script,
              text("browser: one action per line (goto, click, fill, wait, expect "
                   "text/url/title/visible/status, "
                   "screenshot); secrets via headers map as {{secret:NAME}}.")),
        field("domain_alert_days", &M::DomainAlertDays, number("domain: warn N days before expiry.")),
        field("dns_watch", &M::DNSWatch,
              {.optional = true,
               .computed = true,
               .description = "domain: record types to watch for changes (A, AAAA, MX, NS, TXT, CNAME)."}),
        field("health_secret", &M::HealthSecret,
              {.optional = true,
               .computed = true,
               .sensitive = true,
               .description = "health: secret header sent to the endpoint.",
               .planModifiers = {nullWhileConfigured("health_secret_wo")}}),
        field("health_secret_wo", &M::HealthSecretWO,
              {.optional = true,
               .sensitive = true,
               .writeOnly = true,
               .description = "health: secret header sent to the endpoint, never stored in the plan or state "
                              "(Terraform 1.11, OpenTofu 1.11 or later). Sent on create and on every update; "
                              "change health_secret_wo_version to send a changed value. Use instead of "
                              "health_secret.",
               .validators = {framework::validators::conflictsWith({"health_secret"})}}),
        field("health_secret_wo_version", &M::HealthSecretWOVersion,
              {.optional = true, .description = "Change it to send health_secret_wo again."}),
        field("slo_target", &M::SLOTarget,
              {.optional = true, .description = "SLO target, e.g. 99.9 (plan cap applies)."}),
        field("anomaly_alerts", &M::AnomalyAlerts, flag("Adaptive latency alerts.", false)),
        field("active", &M::Active, flag("Pause with false.", true)),
        field("ping_url", &M::PingURL,
              {.computed = true,
               .description = "heartbeat: URL your job pings.",
               .planModifiers = {pm::useStateForUnknown()}}));
  }

  json::Object toBody(const framework::Context& ctx) const;
  void fromAPI(const framework::Context& ctx, const json::Object& answer);
};

}  // namespace kelvor::provider
