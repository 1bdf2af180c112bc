#include "internal/provider/resource_statuspage.h"

#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

json::Object statusPageModel::body(const fw::Context&) const {
  json::Object b{{"title", Title.value()},
                 {"slug", Slug.value()},
                 {"visibility", Visibility.value()},
                 {"hide_branding", HideBranding.value()},
                 {"show_latency", ShowLatency.value()}};
  if (MonitorIDs.isKnown()) b.emplace("monitor_ids", intArray(MonitorIDs));
  putConfigured(b, "description", Description);
  putConfigured(b, "custom_domain", CustomDomain);
  putConfigured(b, "support_url", SupportURL);
  putConfigured(b, "logo_url", LogoURL);
  putKnown(b, "password", Password);
  putConfigured(b, "custom_css", CustomCSS);
  if (auto groups = jsonTextBody(GroupsJSON, json::Value::Kind::Array, json::Array{}))
    b.emplace("groups", std::move(*groups));
  return b;
}

void statusPageModel::fromAPI(const json::Object& a) {
  auto get = [&](std::string_view key) { return json::find(a, key); };
  ID = idFrom(a);
  Title = String::known(str(get("title")));
  Slug = String::known(str(get("slug")));
  Description = strOrKeep(a, "description", Description);
  MonitorIDs = intList(get("monitor_ids"));
  GroupsJSON = jsonCollectionText(GroupsJSON, get("groups"), json::Value::Kind::Array);
  CustomDomain = strOrKeep(a, "custom_domain", CustomDomain);
  SupportURL = strOrKeep(a, "support_url", SupportURL);
  LogoURL = strOrKeep(a, "logo_url", LogoURL);
  Visibility = String::known(str(get("visibility")));
  HideBranding = boolOrDefault(a, "hide_branding", false);
  ShowLatency = boolOrDefault(a, "show_latency", true);
  CustomCSS = strOrKeep(a, "custom_css", CustomCSS);
  URL = String::known(str(get("url")));
  std::string privateURL = str(get("private_url"));
  PrivateURL = privateURL.empty() ? String::null() : String::known(std::move(privateURL));
}

namespace {

struct statusPageHooks {
  using Model = statusPageModel;
  static constexpr std::string_view suffix = "_status_page";
  static constexpr std::string_view noun = "status page";
  static constexpr std::string_view collection = "/status-pages";
  static constexpr std::string_view nameKey = "title";
  static constexpr std::string_view description =
      "A public/private status page listing monitors as components.";

  static void fromAnswer(const fw::Context&, Operation, statusPageModel& m, const statusPageModel&,
                         const json::Object& answer) {
    m.fromAPI(answer);
  }

  // The write-only password is sent on create and whenever its version changes, never otherwise:
  // Terraform does not keep it, so nothing else tells whether it changed.
  static void addWriteOnly(json::Object& body, const statusPageModel& config, const statusPageModel* prior) {
    if (!config.PasswordWO.isKnown()) return;
    if (prior != nullptr && prior->PasswordWOVersion == config.PasswordWOVersion) return;
    body.insert_or_assign("password", config.PasswordWO.value());
  }
};

}  // namespace

std::unique_ptr<fw::Resource> NewStatusPageResource() {
  return std::make_unique<apiResource<statusPageHooks>>();
}

std::unique_ptr<fw::ListResource> NewStatusPageListResource() {
  return std::make_unique<apiListResource<statusPageHooks>>();
}

}  // namespace kelvor::provider
