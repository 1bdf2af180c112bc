// kelvor_channel (one alert channel by name) and kelvor_channels (the channels, optionally of one
// kind). Neither holds a channel's config: it carries URLs with tokens, routing keys and API keys.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/lookup.h"
#include "internal/provider/text_rules.h"
#include "tfprovider/model.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

struct channelDataModel {
  tfprovider::types::String ID;
  tfprovider::types::String Name;
  tfprovider::types::String Kind;
  tfprovider::types::String Target;

  static auto fields() {
    using tfprovider::field;
    using M = channelDataModel;
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true, .description = "The channel's numeric id, in decimal digits."}),
        field("name", &M::Name,
              {.required = true,
               .description = "The exact name of the channel to find.",
               .validators = {tfprovider::validators::stringLengthAtLeast(1)}}),
        field("kind", &M::Kind, found("The channel's kind: webhook, slack, email, pagerduty, ...")),
        field("target", &M::Target, found("Human-readable destination (masked).")));
  }

  void fromAPI(const json::Object& answer);
};

// One channel in kelvor_channels' list.
struct channelSummaryModel {
  tfprovider::types::String ID;
  tfprovider::types::String Name;
  tfprovider::types::String Kind;
  tfprovider::types::String Target;

  static auto fields() {
    using tfprovider::field;
    using M = channelSummaryModel;
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true, .description = "The channel's numeric id, in decimal digits."}),
        field("name", &M::Name, found("The channel's name.")),
        field("kind", &M::Kind, found("The channel's kind: webhook, slack, email, pagerduty, ...")),
        field("target", &M::Target, found("Human-readable destination (masked).")));
  }

  static channelSummaryModel fromAPI(const json::Object& answer);
};

struct channelsDataModel {
  tfprovider::types::String Kind;
  tfprovider::types::List<tfprovider::types::Object<channelSummaryModel>> Channels;

  static auto fields() {
    using tfprovider::field;
    using M = channelsDataModel;
    return std::make_tuple(
        field("kind", &M::Kind,
              {.optional = true,
               .description = "Only the channels of this kind (webhook, slack, email, ...).",
               .validators = {tfprovider::validators::stringOneOf(channelKinds())}}),
        field("channels", &M::Channels,
              {.computed = true,
               .description = "The matching channels, in the order the service lists them."}));
  }
};

}  // namespace kelvor::provider
