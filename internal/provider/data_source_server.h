// kelvor_server: one server slot by id or name. The agent token and install command are never read.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/lookup.h"
#include "tfprovider/model.h"

namespace kelvor::provider {

struct serverDataModel {
  using String = tfprovider::types::String;

  String ID;
  String Name;
  tfprovider::types::Set<String> Tags;
  tfprovider::types::List<tfprovider::types::Int64> ChannelIDs;
  String Hostname;
  tfprovider::types::Bool Online;

  static auto fields() {
    using tfprovider::field;
    using M = serverDataModel;

    return std::make_tuple(
        field("id", &M::ID, lookupByID("name")),
        field("name", &M::Name, lookupByKey("The exact name of the server to find; or set `id` instead.")),
        field("tags", &M::Tags, found("The slot's labels.")),
        field("channel_ids", &M::ChannelIDs, found("The ids of the channels the agent's alerts go to.")),
        field("hostname", &M::Hostname, found("The host name the agent reports; empty until it does.")),
        field("online", &M::Online, found("Whether the agent is reporting.")));
  }

  // Keeps a configured id as it was written.
  void fromAPI(const json::Object& answer);
};

}  // namespace kelvor::provider
