// kelvor_status_page: a page that lists monitors as its components.
#pragma once

#include "internal/json/json.h"
#include "internal/provider/json_text.h"
#include "internal/provider/text_rules.h"
#include "tfprovider/context.h"
#include "tfprovider/defaults.h"
#include "tfprovider/model.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

struct statusPageModel {
  using String = tfprovider::types::String;
  using Bool = tfprovider::types::Bool;

  String ID;
  String Title;
  String Slug;
  String Description;
  tfprovider::types::List<tfprovider::types::Int64> MonitorIDs;
  String GroupsJSON;
  String CustomDomain;
  String SupportURL;
  String LogoURL;
  String Visibility;
  String Password;
  String PasswordWO;
  tfprovider::types::Int64 PasswordWOVersion;
  Bool HideBranding;
  Bool ShowLatency;
  String CustomCSS;
  String URL;
  String PrivateURL;

  static auto fields() {
    using tfprovider::ApiMapping;
    using tfprovider::field;
    using tfprovider::ReadPolicy;
    using tfprovider::SendPolicy;
    namespace defaults = tfprovider::defaults;
    namespace pm = tfprovider::planmodifiers;
    namespace v = tfprovider::validators;
    using M = statusPageModel;
    const ApiMapping replace{.read = ReadPolicy::Replace, .send = SendPolicy::Known};
    const ApiMapping cleared{.read = ReadPolicy::KeepPrior, .send = SendPolicy::Configured};
    const tfprovider::AttributeSpec optional{.optional = true, .api = cleared};
    const tfprovider::AttributeSpec webAddressOrEmpty{
        .optional = true, .validators = {webAddress()}, .api = cleared};
    auto described = [](tfprovider::AttributeSpec spec, std::string description) {
      spec.description = std::move(description);
      return spec;
    };
    return std::make_tuple(
        field("id", &M::ID,
              {.computed = true,
               .description = "The page's numeric id on the service, in decimal digits; the import id.",
               .planModifiers = {tfprovider::planmodifiers::useStateForUnknown()}}),
        field("title", &M::Title,
              {.required = true,
               .description = "The page's title. Not empty.",
               .validators = {v::stringLengthAtLeast(1)},
               .api = replace}),
        field("slug", &M::Slug,
              {.required = true,
               .description = "URL slug: /s/<slug>.",
               .validators = {v::stringRegexMatches("^[a-z0-9][a-z0-9-]{0,63}$",
                                                    "must be 1 to 64 lower-case letters, digits and hyphens, "
                                                    "starting with a letter or digit")},
               .api = replace}),
        field("description", &M::Description,
              described(optional, "Text shown under the title. Removing it clears it.")),
        field("monitor_ids", &M::MonitorIDs,
              {.optional = true,
               .computed = true,
               .description = "The monitors the page shows as its components, by id. Left out, the service's "
                              "list stays; [] empties it.",
               .planModifiers = {pm::useStateForUnknown()},
               .api = replace}),
        field("groups_json", &M::GroupsJSON,
              {.optional = true,
               .description = "JSON: [{\"name\": \"APIs\", \"monitor_ids\": [1,2]}]",
               .validators = {jsonTextOf(json::Value::Kind::Array)},
               .planModifiers = {sameJSONKeepsState()},
               .api = {.key = "groups", .read = ReadPolicy::JsonList, .send = SendPolicy::Configured}}),
        field("custom_domain", &M::CustomDomain,
              {.optional = true,
               .description = "Domain name the page is served on, such as status.example.com.",
               .validators = {domainName()},
               .api = cleared}),
        field(
            "support_url", &M::SupportURL,
            described(webAddressOrEmpty,
                      "Your support page, linked from the status page: an absolute http(s) address. Removing "
                      "it clears it.")),
        field(
            "logo_url", &M::LogoURL,
            described(webAddressOrEmpty,
                      "The logo image the page shows: an absolute http(s) address. Removing it clears it.")),
        field("visibility", &M::Visibility,
              {.optional = true,
               .computed = true,
               .description = "Who sees the page: members (the default: signed-in members, and anyone with "
                              "private_url), password (anyone with the password), public or hidden. A new "
                              "password page needs password or password_wo.",
               .validators = {v::stringOneOf({"members", "password", "public", "hidden"})},
               .defaultValue = defaults::staticString("members"),
               .planModifiers = {pm::requiresOneOfOnCreateWhen({"password"}, {"password", "password_wo"})},
               .api = replace}),
        field("password", &M::Password,
              {.optional = true,
               .sensitive = true,
               .description = "visibility = password: unlock password, stored in the state (sensitive); "
                              "password_wo keeps it out. Never read back: removing it keeps the service's "
                              "password.",
               .api = {.send = SendPolicy::Known}}),
        field("password_wo", &M::PasswordWO,
              {.optional = true,
               .sensitive = true,
               .writeOnly = true,
               .description = "visibility = password: unlock password, never stored in the plan or state "
                              "(Terraform 1.11 or later). Sent on create and whenever password_wo_version "
                              "changes; use instead of password.",
               .validators = {v::conflictsWith({"password"})}}),
        field("password_wo_version", &M::PasswordWOVersion,
              {.optional = true,
               .description = "Change it to send password_wo again (on create it is sent anyway)."}),
        field("hide_branding", &M::HideBranding,
              {.optional = true,
               .computed = true,
               .description = "Hide the Kelvor branding on the page. Default false.",
               .defaultValue = defaults::staticBool(false),
               .api = replace}),
        field("show_latency", &M::ShowLatency,
              {.optional = true,
               .computed = true,
               .description = "Show response times on the page. Default true.",
               .defaultValue = defaults::staticBool(true),
               .api = {.read = ReadPolicy::Replace,
                       .send = SendPolicy::Known,
                       .fallback = tfprovider::Value::boolean(true)}}),
        field("custom_css", &M::CustomCSS,
              described(optional, "CSS added to the page's own. Removing it clears it.")),
        field(
            "url", &M::URL,
            {.computed = true,
             .description = "The page's public address: <service>/s/<slug>, or https://<custom_domain> when "
                            "one is set.",
             .planModifiers = {pm::useStateForUnknownUnlessChanged({"slug", "custom_domain"})},
             .api = {.read = ReadPolicy::Replace}}),
        field(
            "private_url", &M::PrivateURL,
            {.computed = true,
             .sensitive = true,
             .description = "Signed private link (members/password pages).",
             .planModifiers = {pm::useStateForUnknownUnlessChanged({"slug", "custom_domain", "visibility"})},
             .api = {.read = ReadPolicy::NonEmpty}}));
  }

  // The password is never read back: the service does not return it.
  void fromAPI(const json::Object& answer);
};

}  // namespace kelvor::provider
