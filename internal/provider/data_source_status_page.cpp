#include "internal/provider/data_source_status_page.h"

#include "internal/provider/api_mapping.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

namespace {

const Collection pages{.noun = "status page", .path = "/status-pages", .secrets = {"private_url"}};

struct statusPageLookup {
  using Model = statusPageDataModel;
  static constexpr std::string_view suffix = "_status_page";
  static constexpr std::string_view description =
      "Find an existing status page by its id or its slug. The signed private link is never read: use the "
      "kelvor_status_page resource's private_url for a page this configuration manages.";

  static bool read(const Client& c, std::stop_token stop, Model& m, fw::Diagnostics& diags) {
    const auto found =
        lookUp(c, stop, pages, m.ID, {.member = "slug", .one = "with the slug", .many = "have the slug"},
               m.Slug, diags);
    if (found) m.fromAPI(*found);
    return found.has_value();
  }
};

}  // namespace

void statusPageDataModel::fromAPI(const json::Object& a) {
  if (!ID.isKnown()) ID = idFrom(a);
  readAnswer(a, *this);
}

std::unique_ptr<fw::DataSource> NewStatusPageDataSource() {
  return std::make_unique<apiDataSource<statusPageLookup>>();
}

}  // namespace kelvor::provider
