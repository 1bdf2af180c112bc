// kelvor_channel (one alert channel by name) and kelvor_channels (the channels, optionally of one
// kind). Neither holds a channel's config: it carries URLs with tokens, routing keys and API keys.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/lookup.h"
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
    const tfprovider::ApiMapping replace{.read = tfprovider::ReadPolicy::Replace};
    return std::make_tuple(
        field("id", &M::ID, {.computed = true}),
        field("name", &M::Name,
              {.required = true,
               .description = "The exact name of the channel to find.",
               .validators = {tfprovider::validators::stringLengthAtLeast(1)}}),
        field("kind", &M::Kind, {.computed = true, .api = replace}),
        field("target", &M::Target,
              {.computed = true, .description = "Human-readable destination (masked).", .api = replace}));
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
    const tfprovider::AttributeSpec computed{.computed = true,
                                             .api = {.read = tfprovider::ReadPolicy::Replace}};
    return std::make_tuple(field("id", &M::ID, {.computed = true}), field("name", &M::Name, computed),
                           field("kind", &M::Kind, computed), field("target", &M::Target, computed));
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
               .description = "Only the channels of this kind (webhook, slack, email, ...)."}),
        field("channels", &M::Channels,
              {.computed = true,
               .description = "The matching channels, in the order the service lists them."}));
  }
};

}  // namespace kelvor::provider
