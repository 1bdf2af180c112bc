#include "internal/provider/data_source_server.h"

#include "internal/provider/api_mapping.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

namespace {

const Collection servers{.noun = "server", .path = "/servers", .secrets = {"token", "install_command"}};

struct serverLookup {
  using Model = serverDataModel;
  static constexpr std::string_view suffix = "_server";
  static constexpr std::string_view description =
      "Find an existing server slot by its id or its exact name. The agent token and install command are "
      "issued once, to the kelvor_server resource that creates the slot, and never read here.";

  static bool read(const Client& c, std::stop_token stop, Model& m, fw::Diagnostics& diags) {
    const auto found = lookUp(c, stop, servers, m.ID, {.member = "name", .one = "named", .many = "are named"},
                              m.Name, diags);
    if (found) m.fromAPI(*found);
    return found.has_value();
  }
};

}  // namespace

void serverDataModel::fromAPI(const json::Object& a) {
  if (!ID.isKnown()) ID = idFrom(a);
  readAnswer(a, *this);
}

std::unique_ptr<fw::DataSource> NewServerDataSource() {
  return std::make_unique<apiDataSource<serverLookup>>();
}

}  // namespace kelvor::provider
