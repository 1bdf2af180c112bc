// kelvor_channel: an alert channel.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/text_rules.h"
#include "tfprovider/context.h"
#include "tfprovider/model.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

struct channelModel {
  tfprovider::types::String ID;
  tfprovider::types::String Kind;
  tfprovider::types::String Name;
  tfprovider::types::Map<tfprovider::types::String> Config;
  tfprovider::types::Map<tfprovider::types::String> ConfigWO;
  tfprovider::types::Int64 ConfigWOVersion;
  tfprovider::types::String Target;

  static auto fields() {
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using tfprovider::SendPolicy;
    namespace pm = tfprovider::planmodifiers;
    using M = channelModel;
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true,
               .description =
                   "The channel's numeric id on the service, in decimal digits; monitors and servers "
                   "list it in channel_ids.",
               .planModifiers = {pm::useStateForUnknown()}}),
        field("kind", &M::Kind,
              {.required = true,
               .description =
                   "Where alerts go: webhook, slack, discord, teams, googlechat, telegram, email, ntfy, "
                   "pagerduty, opsgenie, jira, sms, call or oncall. Changing it replaces the channel.",
               .validators = {tfprovider::validators::stringOneOf(channelKinds())},
               .planModifiers = {pm::requiresReplace()},
               .api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field("name", &M::Name,
              {.optional = true,
               .computed = true,
               .description =
                   "The channel's name. Without it the service names the channel \"<kind> channel\"; "
                   "removing it later keeps the current name.",
               .validators = {tfprovider::validators::stringLengthAtLeast(1)},
               .planModifiers = {pm::useStateForUnknown()},
               .api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field(
            "config", &M::Config,
            {.optional = true,
             .sensitive = true,
             .description = "The channel's settings (keys by kind, above); stored in the state. Set this or "
                            "config_wo.",
             .validators = {channelSettings()},
             .api = {.send = SendPolicy::Known}}),
        field("config_wo", &M::ConfigWO,
              {.optional = true,
               .sensitive = true,
               .writeOnly = true,
               .description = "The channel's settings, never stored in the plan or state (Terraform 1.11, "
                              "OpenTofu 1.11 or later). Sent on create and on every update; change "
                              "config_wo_version to send a changed value. Set this or config.",
               .validators = {tfprovider::validators::conflictsWith({"config"}),
                              tfprovider::validators::atLeastOneOf({"config"}), channelSettings()}}),
        field("config_wo_version", &M::ConfigWOVersion,
              {.optional = true, .description = "Change it to send config_wo again."}),
        field(
            "target", &M::Target,
            {.computed = true,
             .description = "Human-readable destination (masked).",
             .planModifiers = {pm::useStateForUnknownUnlessChanged({"kind", "config", "config_wo_version"})},
             .api = {.read = ReadPolicy::Replace}}));
  }

  // keepConfig leaves `config` as it is: the service's copy of it is not what the user wrote, and
  // with config_wo the state holds none.
  void fromAPI(const tfprovider::Context& ctx, const json::Object& answer, bool keepConfig);
};

}  // namespace kelvor::provider
