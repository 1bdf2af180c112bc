// kelvor_server: one server slot by id or name. The agent token and install command are never read.
#pragma once

#include "internal/framework/model.h"
#include "internal/json/json.h"
#include "internal/provider/lookup.h"

namespace kelvor::provider {

struct serverDataModel {
  using String = framework::types::String;

  String ID;
  String Name;
  framework::types::Set<String> Tags;
  framework::types::List<framework::types::Int64> ChannelIDs;
  String Hostname;
  framework::types::Bool Online;

  static auto fields() {
    using framework::field;
    using M = serverDataModel;
    const framework::AttributeSpec computed{.computed = true};
    return std::make_tuple(
        field("id", &M::ID, lookupByID("name")),
        field("name", &M::Name, lookupByKey("The exact name of the server to find; or set `id` instead.")),
        field("tags", &M::Tags, computed), field("channel_ids", &M::ChannelIDs, computed),
        field("hostname", &M::Hostname,
              {.computed = true, .description = "The host name the agent reports; empty until it does."}),
        field("online", &M::Online, computed));
  }

  // Keeps a configured id as it was written.
  void fromAPI(const json::Object& answer);
};

}  // namespace kelvor::provider
