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
    const tfprovider::AttributeSpec computed{.computed = true, .api = {.read = ReadPolicy::Replace}};
    // A data source's computed fields start null, so what the answer leaves out stays null.
    const tfprovider::AttributeSpec computedOrNull{.computed = true, .api = {.read = ReadPolicy::KeepPrior}};
    return std::make_tuple(field("id", &M::ID, lookupByID("slug")),
                           field("slug", &M::Slug,
                                 lookupByKey("The slug of the page to find (/s/<slug>); or set "
                                             "`id` instead.")),
                           field("title", &M::Title, computed),
                           field("description", &M::Description, computedOrNull),
                           field("visibility", &M::Visibility, computed),
                           field("custom_domain", &M::CustomDomain, computedOrNull),
                           field("url", &M::URL,
                                 {.computed = true,
                                  .description = "The page's public address.",
                                  .api = {.read = ReadPolicy::Replace}}),
                           field("monitor_ids", &M::MonitorIDs, computed));
  }

  // Keeps a configured id as it was written.
  void fromAPI(const json::Object& answer);
};

}  // namespace kelvor::provider
