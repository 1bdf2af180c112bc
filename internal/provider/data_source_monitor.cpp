#include "internal/provider/data_source_monitor.h"

#include <algorithm>

#include "internal/provider/api_mapping.h"
#include "internal/provider/resource_monitor.h"
#include "internal/provider/resources.h"
#include "tfprovider/pattern.h"

namespace kelvor::provider {

namespace fw = tfprovider;

namespace {

const Collection monitors{
    .noun = "monitor", .path = "/monitors", .objectPath = monitorConfigPath, .secrets = {"health_secret"}};

class RegularExpression : public fw::Validator {
 public:
  std::string description() const override { return "value must be a regular expression"; }
  std::string markdownDescription() const override { return description(); }
  bool accepts(const fw::Type& type) const override { return type.kind() == fw::Type::Kind::String; }
  void validate(const fw::ValidatorRequest& req, fw::Diagnostics& diags) const override {
    if (!req.configValue.isKnown()) return;
    const fw::Pattern pattern(req.configValue.asString());
    if (pattern.ok()) return;
    diags.addAttributeError(req.path, "Invalid regular expression",
                            "Attribute " + req.path.text() +
                                " is not a usable regular expression (RE2 syntax): " + pattern.problem() +
                                ".");
  }
};

struct monitorLookup {
  using Model = monitorDataModel;
  static constexpr std::string_view suffix = "_monitor";
  static constexpr std::string_view description =
      "Find an existing monitor (made in the web app, or by another configuration) by its id or its exact "
      "name. The health secret is never read.";

  static bool read(const Client& c, std::stop_token stop, Model& m, fw::Diagnostics& diags) {
    const auto found = lookUp(c, stop, monitors, m.ID,
                              {.member = "name", .one = "named", .many = "are named"}, m.Name, diags);
    if (found) m.fromAPI(*found);
    return found.has_value();
  }
};

struct monitorsLookup {
  using Model = monitorsDataModel;
  static constexpr std::string_view suffix = "_monitors";
  static constexpr std::string_view description =
      "The account's monitors, optionally only those of one mode, with one tag or whose name matches a "
      "regular expression; all filters set must match.";

  static bool read(const Client& c, std::stop_token stop, Model& m, fw::Diagnostics& diags) {
    std::optional<fw::Pattern> names;
    if (m.NameRegex.isKnown()) {
      names.emplace(m.NameRegex.value());
      if (!names->ok()) {
        diags.addAttributeError(fw::Path::root("name_regex"), "Invalid regular expression", names->problem());
        return false;
      }
    }
    const auto kept = listWhere(
        c, stop, monitors, [&](const json::Object& monitor) { return m.matches(monitor, names); }, diags);
    if (!kept) return false;
    auto found = summaries<monitorSummaryModel>(*kept, monitors, stop, diags);
    if (!found) return false;
    m.Monitors = std::move(*found);
    return true;
  }
};

}  // namespace

void monitorDataModel::fromAPI(const json::Object& a) {
  if (!ID.isKnown()) ID = idFrom(a);
  readAnswer(a, *this);
}

monitorSummaryModel monitorSummaryModel::fromAPI(const json::Object& a) {
  monitorSummaryModel m;
  m.ID = idFrom(a);
  readAnswer(a, m);
  return m;
}

bool monitorsDataModel::matches(const json::Object& monitor, const std::optional<fw::Pattern>& names) const {
  if (Mode.isKnown() && str(json::find(monitor, "mode")) != Mode.value()) return false;
  if (Tag.isKnown() && !monitorHasTag(monitor, Tag.value())) return false;
  return !names || names->search(str(json::find(monitor, "name")));
}

std::shared_ptr<const fw::Validator> monitorsDataModel::regularExpression() {
  return std::make_shared<RegularExpression>();
}

std::unique_ptr<fw::DataSource> NewMonitorDataSource() {
  return std::make_unique<apiDataSource<monitorLookup>>();
}

std::unique_ptr<fw::DataSource> NewMonitorsDataSource() {
  return std::make_unique<apiDataSource<monitorsLookup>>();
}

}  // namespace kelvor::provider
