#include "internal/provider/resource_statuspage.h"

#include "internal/framework/defaults.h"
#include "internal/framework/plan_modifiers.h"
#include "internal/framework/validators.h"
#include "internal/provider/helpers.h"
#include "internal/provider/json_text.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = framework;

json::Object statusPageModel::body(const fw::Context&) const {
  json::Object b{{"title", Title.value()},
                 {"slug", Slug.value()},
                 {"visibility", Visibility.value()},
                 {"hide_branding", HideBranding.value()},
                 {"show_latency", ShowLatency.value()},
                 {"monitor_ids", MonitorIDs.isKnown() ? intArray(MonitorIDs) : json::Array{}}};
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

class statusPageResource : public apiResource<statusPageResource, statusPageModel> {
 public:
  static constexpr std::string_view suffix = "_status_page";
  static constexpr std::string_view noun = "status page";
  static constexpr std::string_view collection = "/status-pages";

  static void fromAnswer(const fw::Context&, Operation, statusPageModel& m, const statusPageModel&,
                         const json::Object& answer) {
    m.fromAPI(answer);
  }

  void Schema(const fw::SchemaRequest&, fw::SchemaResponse& resp) override {
    auto& s = resp.schema;
    s.description = "A public/private status page listing monitors as components.";
    auto& a = s.attributes;
    const auto text = fw::Type::string();
    a["id"] = {.type = text, .computed = true, .planModifiers = {fw::planmodifiers::useStateForUnknown()}};
    a["title"] = {.type = text, .required = true};
    a["slug"] = {.type = text, .required = true, .description = "URL slug: /s/<slug>."};
    a["description"] = {.type = text, .optional = true};
    a["monitor_ids"] = {.type = fw::Type::list(fw::Type::number()), .optional = true, .computed = true};
    a["groups_json"] = {.type = text,
                        .optional = true,
                        .description = "JSON: [{\"name\": \"APIs\", \"monitor_ids\": [1,2]}]",
                        .validators = {jsonTextOf(json::Value::Kind::Array)}};
    a["custom_domain"] = {.type = text, .optional = true};
    a["support_url"] = {.type = text, .optional = true};
    a["logo_url"] = {.type = text, .optional = true};
    a["visibility"] = {
        .type = text,
        .optional = true,
        .computed = true,
        .validators = {fw::validators::stringOneOf({"members", "password", "public", "hidden"})},
        .defaultValue = fw::defaults::staticString("members")};
    a["password"] = {.type = text,
                     .optional = true,
                     .sensitive = true,
                     .description = "visibility = password: unlock password (write-only)."};
    a["hide_branding"] = {.type = fw::Type::boolean(),
                          .optional = true,
                          .computed = true,
                          .defaultValue = fw::defaults::staticBool(false)};
    a["show_latency"] = {.type = fw::Type::boolean(),
                         .optional = true,
                         .computed = true,
                         .defaultValue = fw::defaults::staticBool(true)};
    a["custom_css"] = {.type = text, .optional = true};
    a["url"] = {.type = text, .computed = true};
    a["private_url"] = {.type = text,
                        .computed = true,
                        .sensitive = true,
                        .description = "Signed private link (members/password pages)."};
  }
};

}  // namespace

std::unique_ptr<fw::Resource> NewStatusPageResource() {
  return std::make_unique<statusPageResource>();
}

}  // namespace kelvor::provider
