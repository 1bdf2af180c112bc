// kelvor_server: a slot for the server agent, with the token and install command issued at create.
#pragma once

#include "internal/framework/context.h"
#include "internal/framework/model.h"
#include "internal/json/json.h"

namespace kelvor::provider {

struct serverModel {
  using String = framework::types::String;

  String ID;
  String Name;
  framework::types::Set<String> Tags;
  String RulesJSON;
  framework::types::List<framework::types::Int64> ChannelIDs;
  String Token;
  String InstallCommand;
  String Hostname;
  framework::types::Bool Online;

  static auto fields() {
    using framework::field;
    using M = serverModel;
    return std::make_tuple(field("id", &M::ID), field("name", &M::Name), field("tags", &M::Tags),
                           field("rules_json", &M::RulesJSON), field("channel_ids", &M::ChannelIDs),
                           field("token", &M::Token), field("install_command", &M::InstallCommand),
                           field("hostname", &M::Hostname), field("online", &M::Online));
  }

  json::Object body(const framework::Context& ctx) const;
  void fromAPI(const framework::Context& ctx, const json::Object& answer);
};

}  // namespace kelvor::provider
