// kelvor_status_page: a page that lists monitors as its components.
#pragma once

#include "internal/framework/context.h"
#include "internal/framework/model.h"
#include "internal/json/json.h"

namespace kelvor::provider {

struct statusPageModel {
  using String = framework::types::String;
  using Bool = framework::types::Bool;

  String ID;
  String Title;
  String Slug;
  String Description;
  framework::types::List<framework::types::Int64> MonitorIDs;
  String GroupsJSON;
  String CustomDomain;
  String SupportURL;
  String LogoURL;
  String Visibility;
  String Password;
  Bool HideBranding;
  Bool ShowLatency;
  String CustomCSS;
  String URL;
  String PrivateURL;

  static auto fields() {
    using framework::field;
    using M = statusPageModel;
    return std::make_tuple(field("id", &M::ID), field("title", &M::Title), field("slug", &M::Slug),
                           field("description", &M::Description), field("monitor_ids", &M::MonitorIDs),
                           field("groups_json", &M::GroupsJSON), field("custom_domain", &M::CustomDomain),
                           field("support_url", &M::SupportURL), field("logo_url", &M::LogoURL),
                           field("visibility", &M::Visibility), field("password", &M::Password),
                           field("hide_branding", &M::HideBranding), field("show_latency", &M::ShowLatency),
                           field("custom_css", &M::CustomCSS), field("url", &M::URL),
                           field("private_url", &M::PrivateURL));
  }

  json::Object body(const framework::Context& ctx) const;
  // The password is never read back: the service does not return it.
  void fromAPI(const json::Object& answer);
};

}  // namespace kelvor::provider
