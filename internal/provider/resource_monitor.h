// kelvor_monitor: one periodic check of the service, in one of twelve modes.
#pragma once

#include <string>
#include <string_view>

#include "internal/json/json.h"
#include "internal/provider/json_text.h"
#include "internal/provider/secret_values.h"
#include "internal/provider/text_rules.h"
#include "tfprovider/context.h"
#include "tfprovider/defaults.h"
#include "tfprovider/model.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

struct monitorModel {
  using String = tfprovider::types::String;
  using Int64 = tfprovider::types::Int64;
  using Float64 = tfprovider::types::Float64;
  using Bool = tfprovider::types::Bool;
  using StringSet = tfprovider::types::Set<String>;
  using IntList = tfprovider::types::List<Int64>;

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
  tfprovider::types::Map<String> Headers;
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
    using tfprovider::ApiMapping;
    using tfprovider::AttributeSpec;
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using tfprovider::SendPolicy;
    namespace pm = tfprovider::planmodifiers;
    namespace v = tfprovider::validators;
    using M = monitorModel;
    const ApiMapping keepPrior{.read = ReadPolicy::KeepPrior, .send = SendPolicy::Known};
    const ApiMapping replace{.read = ReadPolicy::Replace, .send = SendPolicy::Known};
    const ApiMapping cleared{.read = ReadPolicy::KeepPrior, .send = SendPolicy::Configured};
    // Settings the service fills in when the configuration leaves them out. Left out, they keep the
    // value the service holds: the plan shows it and an update sends it back unchanged.
    auto kept = [&](std::string description = "") {
      return AttributeSpec{.optional = true,
                           .computed = true,
                           .description = std::move(description),
                           .planModifiers = {pm::useStateForUnknown()},
                           .api = keepPrior};
    };
    auto count = [&](std::string description, std::int64_t least) {
      AttributeSpec spec = kept(std::move(description));
      spec.validators = {v::int64AtLeast(least)};
      return spec;
    };
    // Settings the service leaves unset unless told: left out, they are cleared.
    auto optionalCount = [&](std::string description) {
      return AttributeSpec{.optional = true,
                           .description = std::move(description),
                           .validators = {v::int64AtLeast(1)},
                           .api = cleared};
    };
    // An answer without the flag means the service's default, which the schema's default repeats.
    auto flag = [&](std::string description, bool value) {
      return AttributeSpec{.optional = true,
                           .computed = true,
                           .description = std::move(description),
                           .defaultValue = tfprovider::defaults::staticBool(value),
                           .api = {.read = ReadPolicy::Replace,
                                   .send = SendPolicy::Known,
                                   .fallback = tfprovider::Value::boolean(value)}};
    };
    auto withRule = [](AttributeSpec spec, std::shared_ptr<const tfprovider::Validator> rule) {
      spec.validators.push_back(std::move(rule));
      return spec;
    };
    auto withModifier = [](AttributeSpec spec, std::shared_ptr<const tfprovider::PlanModifier> modifier) {
      spec.planModifiers.push_back(std::move(modifier));
      return spec;
    };
    auto withAPI = [](AttributeSpec spec, ApiMapping api) {
      spec.api = std::move(api);
      return spec;
    };
    AttributeSpec healthSecret = kept("health: secret header sent to the endpoint.");
    healthSecret.sensitive = true;
    healthSecret.planModifiers.push_back(nullWhileConfigured("health_secret_wo"));
    // Bearer tokens travel here (browser monitors are given theirs this way).
    AttributeSpec headers =
        kept("Request headers, name to value; for browser, the secrets its script uses as "
             "{{secret:NAME}}. Left out, the service's stay; {} removes them. Sensitive, as they carry "
             "credentials.");
    headers.sensitive = true;
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true,
               .description = "The monitor's numeric id on the service, in decimal digits; the import id.",
               .planModifiers = {pm::useStateForUnknown()}}),
        field("name", &M::Name,
              {.required = true,
               .description = "The monitor's name, as the web app shows it. Not empty.",
               .validators = {v::stringLengthAtLeast(1)},
               .api = replace}),
        field(
            "mode", &M::Mode,
            {.required = true,
             .description =
                 "What the monitor checks: uptime, api, tcp, domain, keyword, text, price, health, "
                 "heartbeat, flow, browser or dependency. Changing it replaces the monitor.",
             .validators = {v::stringOneOf(monitorModes()), v::requiresOneOfWhen(modesWithTarget(), {"url"})},
             .planModifiers = {pm::requiresReplace()},
             .api = replace}),
        field(
            "url", &M::URL,
            withRule(kept("URL to check; host:port for tcp; domain name for domain; provider slug or status "
                          "URL for dependency; unused for heartbeat/flow."),
                     monitorTarget())),
        field("interval_minutes", &M::IntervalMinutes,
              count("Check interval in minutes (plan minimum applies).", 1)),
        field("tags", &M::Tags,
              kept("Labels to find and group monitors by. Left out, the service's stay; [] removes them.")),
        field("channel_ids", &M::ChannelIDs,
              withAPI(kept("Alert channel ids (kelvor_channel.x.id)."), replace)),
        field("escalation_channel_ids", &M::EscalationChannelIDs,
              withAPI(kept("Alert channel ids alerted once an alert stays unacknowledged for "
                           "escalation_minutes."),
                      replace)),
        field(
            "escalation_minutes", &M::EscalationMinutes,
            withAPI(count("Escalate to escalation_channel_ids after N minutes unacknowledged (0 = off).", 0),
                    replace)),
        field("method", &M::Method, withRule(kept("HTTP method."), v::stringOneOf(httpMethods()))),
        field("headers", &M::Headers, headers),
        field("body", &M::Body, kept("Request body for api/text/keyword.")),
        field("expect_status", &M::ExpectStatus,
              withRule(kept("Expected status, e.g. 2xx, 200, 200-299."), expectStatus())),
        field("assertions", &M::Assertions,
              kept("One rule per line: contains X | json a.b == 1 | header content-type contains json.")),
        field("max_latency_ms", &M::MaxLatencyMs, optionalCount("Alert when slower than this.")),
        field("ssl_alert_days", &M::SSLAlertDays, count("Warn N days before the certificate expires.", 0)),
        field("security_alerts", &M::SecurityAlerts, flag("Alert on security-grade drops.", false)),
        field("confirm_retry", &M::ConfirmRetry,
              flag("Re-check from a second attempt before alerting.", true)),
        field("repeat_alert_minutes", &M::RepeatAlertMinutes,
              withAPI(count("Repeat the down alert every N minutes while down (0 = once).", 0), replace)),
        field("selector", &M::Selector, kept("CSS selector (text/keyword/price).")),
        field("keyword", &M::Keyword, kept("Keyword to look for.")),
        field("keyword_rule", &M::KeywordRule,
              withRule(kept("appears | disappears"), v::stringOneOf(keywordRules()))),
        field("price_rule", &M::PriceRule,
              withRule(kept("any | below | above | pct"), v::stringOneOf(priceRules()))),
        field(
            "price_threshold", &M::PriceThreshold,
            {.optional = true,
             .description = "price: the price (for below and above) or the change in percent (for pct) that "
                            "price_rule compares with. Removing it clears it.",
             .api = cleared}),
        field("period_minutes", &M::PeriodMinutes, optionalCount("heartbeat: expected ping period.")),
        field("grace_minutes", &M::GraceMinutes, count("heartbeat: allowed lateness.", 0)),
        field("schedule_cron", &M::ScheduleCron,
              withRule(kept("heartbeat: cron expression instead of a period."), cronSchedule())),
        field("schedule_tz", &M::ScheduleTz,
              withRule(kept("heartbeat: timezone for the cron expression."), timeZone())),
        field("max_duration_minutes", &M::MaxDurationMinutes,
              optionalCount("heartbeat: alert when a run takes longer.")),
        // Mapped by toBody and fromAPI: the service takes null, not an empty list, for "no steps".
        field(
            "steps_json", &M::StepsJSON,
            withAPI(withRule(withModifier(kept("flow: JSON list of steps {name, method, url, headers, body, "
                                               "expect_status, assertions, extract}."),
                                          sameJSONKeepsState()),
                             jsonTextOf(json::Value::Kind::Array)),
                    {})),
        field("script", &M::Script,
              kept("browser: one action per line (goto, click, fill, wait, expect "
                   "text/url/title/visible/status, "
                   "screenshot); secrets via headers map as {{secret:NAME}}.")),
        field("domain_alert_days", &M::DomainAlertDays, count("domain: warn N days before expiry.", 0)),
        field("dns_watch", &M::DNSWatch,
              withRule(kept("domain: record types to watch for changes (A, AAAA, MX, NS, TXT, CNAME)."),
                       v::elementsOneOf(dnsRecordTypes()))),
        field("health_secret", &M::HealthSecret, healthSecret),
        field("health_secret_wo", &M::HealthSecretWO,
              {.optional = true,
               .sensitive = true,
               .writeOnly = true,
               .description = "health: secret header sent to the endpoint, never stored in the plan or state "
                              "(Terraform 1.11, OpenTofu 1.11 or later). Sent on create and on every update; "
                              "change health_secret_wo_version to send a changed value. Use instead of "
                              "health_secret.",
               .validators = {tfprovider::validators::conflictsWith({"health_secret"})}}),
        field("health_secret_wo_version", &M::HealthSecretWOVersion,
              {.optional = true, .description = "Change it to send health_secret_wo again."}),
        field("slo_target", &M::SLOTarget,
              {.optional = true,
               .description = "SLO target, e.g. 99.9 (plan cap applies).",
               .validators = {v::float64GreaterThanAtMost(0, 100)},
               .api = cleared}),
        field("anomaly_alerts", &M::AnomalyAlerts, flag("Adaptive latency alerts.", false)),
        field("active", &M::Active, flag("Pause with false.", true)),
        field("ping_url", &M::PingURL,
              {.computed = true,
               .description = "heartbeat: URL your job pings.",
               .planModifiers = {pm::useStateForUnknown()},
               .api = {.read = ReadPolicy::NonEmpty}}));
  }

  json::Object toBody(const tfprovider::Context& ctx) const;
  void fromAPI(const tfprovider::Context& ctx, const json::Object& answer);
};

// Where a monitor's whole configuration is read: the plain object path answers a summary.
std::string monitorConfigPath(std::string_view id);

// Whether a listed monitor's tags hold `tag`.
bool monitorHasTag(const json::Object& monitor, std::string_view tag);

}  // namespace kelvor::provider
