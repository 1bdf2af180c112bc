// kelvor_monitor (one monitor by id or name) and kelvor_monitors (the monitors that match filters).
// Neither holds the health secret.
#pragma once

#include <optional>

#include "internal/json/json.h"
#include "internal/provider/lookup.h"
#include "internal/provider/text_rules.h"
#include "tfprovider/model.h"
#include "tfprovider/validators.h"
#include "tfprovider/pattern.h"

namespace kelvor::provider {

struct monitorDataModel {
  using String = tfprovider::types::String;

  String ID;
  String Name;
  String Mode;
  String URL;
  tfprovider::types::Int64 IntervalMinutes;
  tfprovider::types::Set<String> Tags;
  tfprovider::types::List<tfprovider::types::Int64> ChannelIDs;
  tfprovider::types::Bool Active;
  String PingURL;

  static auto fields() {
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using M = monitorDataModel;
    return std::make_tuple(
        field("id", &M::ID, lookupByID("name")),
        field("name", &M::Name, lookupByKey("The exact name of the monitor to find; or set `id` instead.")),
        field("mode", &M::Mode, found("What the monitor checks: uptime, api, heartbeat, ...")),
        field("url", &M::URL,
              found("What the monitor checks, by its mode; null when it has none.", ReadPolicy::KeepPrior)),
        field("interval_minutes", &M::IntervalMinutes,
              found("Check interval in minutes; null when the service gives none.", ReadPolicy::KeepPrior)),
        field("tags", &M::Tags, found("The monitor's labels.")),
        field("channel_ids", &M::ChannelIDs, found("The alert channels' ids.")),
        field("active", &M::Active,
              {.computed = true,
               .description = "false while the monitor is paused.",
               .api = {.read = ReadPolicy::Replace, .fallback = tfprovider::Value::boolean(true)}}),
        field("ping_url", &M::PingURL,
              {.computed = true,
               .description = "heartbeat: URL your job pings.",
               .api = {.read = ReadPolicy::NonEmpty}}));
  }

  // Keeps a configured id as it was written ("042" stays "042").
  void fromAPI(const json::Object& answer);
};

// One monitor in kelvor_monitors' list.
struct monitorSummaryModel {
  using String = tfprovider::types::String;

  String ID;
  String Name;
  String Mode;
  String URL;
  tfprovider::types::Bool Active;
  tfprovider::types::Set<String> Tags;

  static auto fields() {
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using M = monitorSummaryModel;
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true, .description = "The monitor's numeric id, in decimal digits."}),
        field("name", &M::Name, found("The monitor's name.")),
        field("mode", &M::Mode, found("What the monitor checks: uptime, api, heartbeat, ...")),
        field("url", &M::URL,
              found("What the monitor checks, by its mode; null when it has none.", ReadPolicy::KeepPrior)),
        field("active", &M::Active,
              {.computed = true,
               .description = "false while the monitor is paused.",
               .api = {.read = ReadPolicy::Replace, .fallback = tfprovider::Value::boolean(true)}}),
        field("tags", &M::Tags, found("The monitor's labels.")));
  }

  static monitorSummaryModel fromAPI(const json::Object& answer);
};

struct monitorsDataModel {
  using String = tfprovider::types::String;

  String Mode;
  String Tag;
  String NameRegex;
  tfprovider::types::List<tfprovider::types::Object<monitorSummaryModel>> Monitors;

  static auto fields() {
    using tfprovider::field;
    using M = monitorsDataModel;
    return std::make_tuple(
        field("mode", &M::Mode,
              {.optional = true,
               .description = "Only the monitors of this mode.",
               .validators = {tfprovider::validators::stringOneOf(monitorModes())}}),
        field("tag", &M::Tag, {.optional = true, .description = "Only the monitors with this tag."}),
        field("name_regex", &M::NameRegex,
              {.optional = true,
               .description =
                   "Only the monitors whose name this regular expression (RE2 syntax, as "
                   "Terraform's `regex` function takes it) matches somewhere; anchor it with ^ and "
                   "$ to match whole names. At most " +
                   std::to_string(tfprovider::Pattern::kMaxBytes) + " bytes, groups nested at most " +
                   std::to_string(tfprovider::Pattern::kMaxNesting) + " deep.",
               .validators = {regularExpression()}}),
        field("monitors", &M::Monitors,
              {.computed = true,
               .description = "The matching monitors, in the order the service lists them."}));
  }

  // Whether a listed monitor passes the configured filters; `names` is the compiled name_regex.
  bool matches(const json::Object& monitor, const std::optional<tfprovider::Pattern>& names) const;

  // A text that is a valid regular expression.
  static std::shared_ptr<const tfprovider::Validator> regularExpression();
};

}  // namespace kelvor::provider
