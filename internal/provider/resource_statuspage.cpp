#include "internal/provider/resource_statuspage.h"

#include "internal/provider/api_mapping.h"
#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

void statusPageModel::fromAPI(const json::Object& a) {
  ID = idFrom(a);
  readAnswer(a, *this);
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
