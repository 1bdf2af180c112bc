// kelvor_channel: an alert channel, as a managed resource and as a lookup by name.
#pragma once

#include "internal/framework/context.h"
#include "internal/framework/model.h"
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
    return std::make_tuple(field("id", &channelModel::ID), field("kind", &channelModel::Kind),
                           field("name", &channelModel::Name), field("config", &channelModel::Config),
                           field("target", &channelModel::Target));
  }

  json::Object body(const framework::Context& ctx) const;
  // keepConfig leaves `config` as it is: the service's copy of it is not what the user wrote.
  void fromAPI(const framework::Context& ctx, const json::Object& answer, bool keepConfig);
};

struct channelDataModel {
  framework::types::String ID;
  framework::types::String Name;
  framework::types::String Kind;

  static auto fields() {
    using framework::field;
    return std::make_tuple(field("id", &channelDataModel::ID), field("name", &channelDataModel::Name),
                           field("kind", &channelDataModel::Kind));
  }
};

}  // namespace kelvor::provider
