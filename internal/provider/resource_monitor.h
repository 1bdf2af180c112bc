// kelvor_monitor: one periodic check of the service, in one of twelve modes.
#pragma once

#include "internal/framework/context.h"
#include "internal/framework/model.h"
#include "internal/json/json.h"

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
  Float64 SLOTarget;
  Bool AnomalyAlerts;
  Bool Active;
  String PingURL;

  static auto fields() {
    using framework::field;
    using M = monitorModel;
    return std::make_tuple(
        field("id", &M::ID), field("name", &M::Name), field("mode", &M::Mode), field("url", &M::URL),
        field("interval_minutes", &M::IntervalMinutes), field("tags", &M::Tags),
        field("channel_ids", &M::ChannelIDs), field("escalation_channel_ids", &M::EscalationChannelIDs),
        field("escalation_minutes", &M::EscalationMinutes), field("method", &M::Method),
        field("headers", &M::Headers), field("body", &M::Body), field("expect_status", &M::ExpectStatus),
        field("assertions", &M::Assertions), field("max_latency_ms", &M::MaxLatencyMs),
        field("ssl_alert_days", &M::SSLAlertDays), field("security_alerts", &M::SecurityAlerts),
        field("confirm_retry", &M::ConfirmRetry), field("repeat_alert_minutes", &M::RepeatAlertMinutes),
        field("selector", &M::Selector), field("keyword", &M::Keyword),
        field("keyword_rule", &M::KeywordRule), field("price_rule", &M::PriceRule),
        field("price_threshold", &M::PriceThreshold), field("period_minutes", &M::PeriodMinutes),
        field("grace_minutes", &M::GraceMinutes), field("schedule_cron", &M::ScheduleCron),
        field("schedule_tz", &M::ScheduleTz), field("max_duration_minutes", &M::MaxDurationMinutes),
        field("steps_json", &M::StepsJSON), field("script", &M::Script),
        field("domain_alert_days", &M::DomainAlertDays), field("dns_watch", &M::DNSWatch),
        field("health_secret", &M::HealthSecret), field("slo_target", &M::SLOTarget),
        field("anomaly_alerts", &M::AnomalyAlerts), field("active", &M::Active),
        field("ping_url", &M::PingURL));
  }

  json::Object toBody(const framework::Context& ctx) const;
  void fromAPI(const framework::Context& ctx, const json::Object& answer);
};

}  // namespace kelvor::provider
