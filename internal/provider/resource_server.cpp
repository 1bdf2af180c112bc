#include "internal/provider/resource_server.h"

#include "internal/provider/api_mapping.h"
#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

void serverModel::fromAPI(const fw::Context&, const json::Object& a) {
  ID = idFrom(a);
  readAnswer(a, *this);
  // The token and install command are issued once, at create; later answers leave them out.
  if (std::string token = str(json::find(a, "token")); !token.empty()) {
    Token = String::known(std::move(token));
    InstallCommand = String::known(str(json::find(a, "install_command")));
  } else if (Token.isUnknown()) {
    Token = String::null();
    InstallCommand = String::null();
  }
}

namespace {

struct serverHooks {
  using Model = serverModel;
  static constexpr std::string_view suffix = "_server";
  static constexpr std::string_view noun = "server";
  static constexpr std::string_view collection = "/servers";
  static constexpr std::string_view nameKey = "name";
  static constexpr std::string_view description =
      "A server slot for the infrastructure agent. `token` and `install_command` are available at plan "
      "time for "
      "cloud-init / user_data, so a VM registers itself on first boot.";

  // An update keeps the token and install command issued at create time.
  static void fromAnswer(const fw::Context& ctx, Operation op, serverModel& m, const serverModel& prior,
                         const json::Object& answer) {
    if (op == Operation::Update) {
      m.Token = prior.Token;
      m.InstallCommand = prior.InstallCommand;
    }
    m.fromAPI(ctx, answer);
  }
};

}  // namespace

std::unique_ptr<fw::Resource> NewServerResource() {
  return std::make_unique<apiResource<serverHooks>>();
}

std::unique_ptr<fw::ListResource> NewServerListResource() {
  return std::make_unique<apiListResource<serverHooks>>();
}

}  // namespace kelvor::provider
