// kelvor_monitor (one monitor by id or name) and kelvor_monitors (the monitors that match filters).
// Neither holds the health secret.
#pragma once

#include <optional>

#include "internal/json/json.h"
#include "internal/provider/lookup.h"
#include "tfprovider/model.h"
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
    const tfprovider::AttributeSpec computed{.computed = true, .api = {.read = ReadPolicy::Replace}};
    // A data source's computed fields start null, so what the answer leaves out stays null.
    const tfprovider::AttributeSpec computedOrNull{.computed = true, .api = {.read = ReadPolicy::KeepPrior}};
    return std::make_tuple(
        field("id", &M::ID, lookupByID("name")),
        field("name", &M::Name, lookupByKey("The exact name of the monitor to find; or set `id` instead.")),
        field("mode", &M::Mode, computed), field("url", &M::URL, computedOrNull),
        field("interval_minutes", &M::IntervalMinutes, computedOrNull), field("tags", &M::Tags, computed),
        field("channel_ids", &M::ChannelIDs, computed),
        field("active", &M::Active,
              {.computed = true,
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
    const tfprovider::AttributeSpec computed{.computed = true, .api = {.read = ReadPolicy::Replace}};
    return std::make_tuple(
        field("id", &M::ID, {.computed = true}), field("name", &M::Name, computed),
        field("mode", &M::Mode, computed),
        field("url", &M::URL, {.computed = true, .api = {.read = ReadPolicy::KeepPrior}}),
        field("active", &M::Active,
              {.computed = true,
               .api = {.read = ReadPolicy::Replace, .fallback = tfprovider::Value::boolean(true)}}),
        field("tags", &M::Tags, computed));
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
        field("mode", &M::Mode, {.optional = true, .description = "Only the monitors of this mode."}),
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
