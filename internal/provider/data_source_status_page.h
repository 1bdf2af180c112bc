// kelvor_status_page: one status page by id or slug. The signed private link is never read.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/lookup.h"
#include "tfprovider/model.h"

namespace kelvor::provider {

struct statusPageDataModel {
  using String = tfprovider::types::String;

  String ID;
  String Slug;
  String Title;
  String Description;
  String Visibility;
  String CustomDomain;
  String URL;
  tfprovider::types::List<tfprovider::types::Int64> MonitorIDs;

  static auto fields() {
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using M = statusPageDataModel;

    return std::make_tuple(
        field("id", &M::ID, lookupByID("slug")),
        field("slug", &M::Slug,
              lookupByKey("The slug of the page to find (/s/<slug>); or set "
                          "`id` instead.")),
        field("title", &M::Title, found("The page's title.")),
        field("description", &M::Description,
              found("Text shown under the title; null when there is none.", ReadPolicy::KeepPrior)),
        field("visibility", &M::Visibility, found("Who sees the page: members, password, public or hidden.")),
        field("custom_domain", &M::CustomDomain,
              found("The domain the page is served on; null when there is none.", ReadPolicy::KeepPrior)),
        field("url", &M::URL, found("The page's public address.")),
        field("monitor_ids", &M::MonitorIDs, found("The ids of the monitors the page shows.")));
  }

  // Keeps a configured id as it was written.
  void fromAPI(const json::Object& answer);
};

}  // namespace kelvor::provider
