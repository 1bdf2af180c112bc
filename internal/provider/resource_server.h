// kelvor_server: a slot for the server agent, with the token and install command issued at create.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/json_text.h"
#include "tfprovider/context.h"
#include "tfprovider/model.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

struct serverModel {
  using String = tfprovider::types::String;

  String ID;
  String Name;
  tfprovider::types::Set<String> Tags;
  String RulesJSON;
  tfprovider::types::List<tfprovider::types::Int64> ChannelIDs;
  String Token;
  String InstallCommand;
  String Hostname;
  tfprovider::types::Bool Online;

  static auto fields() {
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using tfprovider::SendPolicy;
    using M = serverModel;
    const auto keep = tfprovider::planmodifiers::useStateForUnknown();
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true,
               .description = "The slot's numeric id on the service, in decimal digits; the import id.",
               .planModifiers = {keep}}),
        field("name", &M::Name,
              {.required = true,
               .description = "The slot's name, as the web app lists it. Not empty.",
               .validators = {tfprovider::validators::stringLengthAtLeast(1)},
               .api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field("tags", &M::Tags,
              {.optional = true,
               .computed = true,
               .description =
                   "Labels to find and group servers by. Left out, the service's stay; [] removes them.",
               .planModifiers = {keep},
               .api = {.read = ReadPolicy::KeepPrior, .send = SendPolicy::Known}}),
        field("rules_json", &M::RulesJSON,
              {.optional = true,
               .description = "JSON of alert-rule overrides, e.g. {\"cpu_pct\": 95, \"disk_pct\": 90, "
                              "\"watch_services\": [\"nginx\"], \"sustain_minutes\": 5}",
               .validators = {jsonTextOf(json::Value::Kind::Object)},
               .planModifiers = {sameJSONKeepsState()},
               .api = {.key = "rules", .read = ReadPolicy::JsonObject, .send = SendPolicy::Configured}}),
        field("channel_ids", &M::ChannelIDs,
              {.optional = true,
               .computed = true,
               .description = "Alert channel ids (kelvor_channel.x.id) for the agent's alerts. Left out, the "
                              "service's stay; [] empties the list.",
               .planModifiers = {keep},
               .api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field("token", &M::Token,
              {.computed = true,
               .sensitive = true,
               .description =
                   "The agent's registration token, issued once when the slot is created; null after "
                   "an import.",
               .planModifiers = {keep}}),
        field("install_command", &M::InstallCommand,
              {.computed = true,
               .sensitive = true,
               .description = "The shell command that installs the agent with its token, for cloud-init or "
                              "user_data; issued once, when the slot is created.",
               .planModifiers = {keep}}),
        field("hostname", &M::Hostname,
              {.computed = true,
               .description = "The host name the agent reports; empty until it does.",
               .planModifiers = {keep},
               .api = {.read = ReadPolicy::Replace}}),
        field("online", &M::Online,
              {.computed = true,
               .description = "Whether the agent is reporting.",
               .planModifiers = {keep},
               .api = {.read = ReadPolicy::Replace}}));
  }

  void fromAPI(const tfprovider::Context& ctx, const json::Object& answer);
};

}  // namespace kelvor::provider
