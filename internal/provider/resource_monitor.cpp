#include "internal/provider/resource_monitor.h"

#include <algorithm>

#include "internal/provider/api_mapping.h"
#include "internal/provider/helpers.h"
#include "internal/provider/lifecycle.h"
#include "internal/provider/list.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {

namespace fw = tfprovider;

json::Object monitorModel::toBody(const fw::Context&) const {
  json::Object b = apiBody(*this);
  if (auto steps = jsonTextBody(StepsJSON, json::Value::Kind::Array, nullptr))
    b.emplace("steps", std::move(*steps));
  return b;
}

void monitorModel::fromAPI(const fw::Context&, const json::Object& a) {
  ID = idFrom(a);
  readAnswer(a, *this);
  StepsJSON = jsonCollectionText(StepsJSON, json::find(a, "steps"), json::Value::Kind::Array);
}

std::string monitorConfigPath(std::string_view id) {
  return "/monitors/" + pathSegment(id) + "/config";
}

bool monitorHasTag(const json::Object& monitor, std::string_view tag) {
  const json::Value* tags = json::find(monitor, "tags");
  if (tags == nullptr || !tags->isArray()) return false;
  return std::ranges::any_of(tags->asArray(), [&](const json::Value& t) { return str(&t) == tag; });
}

namespace {

struct monitorHooks {
  using Model = monitorModel;
  static constexpr std::string_view suffix = "_monitor";
  static constexpr std::string_view noun = "monitor";
  static constexpr std::string_view collection = "/monitors";
  static constexpr std::string_view nameKey = "name";
  static constexpr std::string_view description =
      "A Kelvor monitor: uptime, api, tcp, domain, keyword, text, price, health (application health "
      "endpoint), "
      "heartbeat (cron), flow (multi-step API), browser (scripted browser session), dependency (third-party "
      "status).";

  static std::string createPath() { return "/monitors/config"; }
  static std::string readPath(const std::string& id) { return monitorConfigPath(id); }

  static void fromAnswer(const fw::Context& ctx, Operation op, monitorModel& m, const monitorModel&,
                         const json::Object& answer) {
    noteSecrets(answer, {"health_secret"});
    // A secret the plan or state leaves null stays out of the state: it is write-only
    // (health_secret_wo), or was set outside this configuration. An import takes what there is.
    const bool keepOut = op != Operation::ImportRead && m.HealthSecret.isNull();
    m.fromAPI(ctx, answer);
    if (keepOut) m.HealthSecret = monitorModel::String::null();
  }

  // Sent with every create and update, as health_secret is while it is configured.
  static void addWriteOnly(json::Object& body, const monitorModel& config, const monitorModel*) {
    if (config.HealthSecretWO.isKnown())
      body.insert_or_assign("health_secret", config.HealthSecretWO.value());
  }

  static void listFilters(fw::Schema& schema) {
    schema.attributes["mode"] = {
        .type = fw::Type::string(),
        .optional = true,
        .description = "Only the monitors of this mode (uptime, api, heartbeat, ...).",
        .validators = {fw::validators::stringOneOf(monitorModes())}};
    schema.attributes["tag"] = {
        .type = fw::Type::string(), .optional = true, .description = "Only the monitors with this tag."};
  }

  static bool listMatches(const fw::Config& config, const json::Object& monitor, fw::Diagnostics& diags) {
    const std::string mode = filterText(config, "mode", diags);
    if (!mode.empty() && str(json::find(monitor, "mode")) != mode) return false;
    const std::string tag = filterText(config, "tag", diags);
    return tag.empty() || monitorHasTag(monitor, tag);
  }
};

}  // namespace

std::unique_ptr<fw::Resource> NewMonitorResource() {
  return std::make_unique<apiResource<monitorHooks>>();
}

std::unique_ptr<fw::ListResource> NewMonitorListResource() {
  return std::make_unique<apiListResource<monitorHooks>>();
}

}  // namespace kelvor::provider
