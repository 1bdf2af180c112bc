// kelvor_channel: an alert channel.
#pragma once

#include "internal/framework/context.h"
#include "internal/framework/model.h"
#include "internal/framework/plan_modifiers.h"
#include "internal/json/json.h"

namespace kelvor::provider {

struct channelModel {
  framework::types::String ID;
  framework::types::String Kind;
  framework::types::String Name;
  framework::types::Map<framework::types::String> Config;
  framework::types::String Target;

  static auto fields() {
    using framework::field;
    namespace pm = framework::planmodifiers;
    using M = channelModel;
    return std::make_tuple(
        field("id", &M::ID, {.computed = true, .planModifiers = {pm::useStateForUnknown()}}),
        field("kind", &M::Kind, {.required = true, .planModifiers = {pm::requiresReplace()}}),
        field("name", &M::Name,
              {.optional = true, .computed = true, .planModifiers = {pm::useStateForUnknown()}}),
        field("config", &M::Config, {.required = true, .sensitive = true}),
        field("target", &M::Target,
              {.computed = true, .description = "Human-readable destination (masked)."}));
  }

  json::Object body(const framework::Context& ctx) const;
  // keepConfig leaves `config` as it is: the service's copy of it is not what the user wrote.
  void fromAPI(const framework::Context& ctx, const json::Object& answer, bool keepConfig);
};

}  // namespace kelvor::provider
