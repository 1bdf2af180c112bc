#include "server/server.h"
#include "tfprovider/scope.h"
#include "tfprovider/value/json_codec.h"

namespace tfprovider::server {

namespace {

// The saved state read with `schema`; nullopt with the error when it does not fit.
std::optional<Value> readRawState(const RawState& raw, const Schema& schema, Diagnostics& diags) {
  std::string error;
  Value state;
  if (!raw.json.empty()) {
    if (!decodeJSON(raw.json, schema.type(), JSONDecodeOptions{.ignoreUndefinedAttributes = true}, state,
                    error) &&
        error.empty())
      error = "the saved state does not fit the resource's schema";
  } else if (!raw.flatmap.empty()) {
    error =
        "flatmap states cannot be unmarshaled, only states written by Terraform 0.12 and higher can be "
        "unmarshaled";
  } else {
    error = "RawState had no JSON or flatmap data set";
  }
  if (error.empty()) {
    if (Scope* scope = currentScope()) scope->addSensitive(schema, state);
    return state;
  }
  diags.addError(
      "Unable to Read Previously Saved State for UpgradeResourceState",
      "There was an error reading the saved resource state using the current resource schema.\n\nIf this "
      "resource state was last refreshed with Terraform CLI 0.11 and earlier, it must be refreshed or "
      "applied "
      "with an older provider version first. If you manually modified the resource state, you will need "
      "to "
      "manually modify it to match the current resource schema. Otherwise, please report this to the "
      "provider "
      "developer:\n\n" +
          error);
  return std::nullopt;
}

}  // namespace

void Server::UpgradeResourceState(const UpgradeResourceStateRequest& req,
                                  UpgradeResourceStateResponse& resp) {
  const Schema& schema = *req.type.schema;
  if (req.version == schema.version) {
    resp.upgradedState = readRawState(req.rawState, schema, resp.diagnostics);
    return;
  }

  const Context ctx = newContext();
  auto resource = configuredResource(req.type, ctx, resp.diagnostics);
  if (!resource) return;
  auto* upgradable = dynamic_cast<ResourceWithUpgradeState*>(resource.get());
  if (upgradable == nullptr) {
    resp.diagnostics.addError(
        "Unable to Upgrade Resource State",
        "This resource was implemented without an UpgradeState() method, however Terraform "
        "was expecting an implementation for version " +
            std::to_string(req.version) +
            " upgrade.\n\nThis is always an issue with the Terraform Provider and should be "
            "reported to the provider developer.");
    return;
  }
  const std::map<std::int64_t, StateUpgrader> upgraders = upgradable->UpgradeState();
  const auto upgrader = upgraders.find(req.version);
  if (upgrader == upgraders.end() || !upgrader->second.upgrade) {
    resp.diagnostics.addError(
        "Unable to Upgrade Resource State",
        "This resource was implemented with an UpgradeState() method, however Terraform was expecting an "
        "implementation for version " +
            std::to_string(req.version) +
            " upgrade.\n\nThis is always an issue with the Terraform Provider and should be reported to the "
            "provider developer.");
    return;
  }

  UpgradeStateRequest upgradeReq{ctx, std::nullopt, req.rawState.json};
  if (const auto& priorSchema = upgrader->second.priorSchema) {
    const auto prior = readRawState(req.rawState, *priorSchema, resp.diagnostics);
    if (!prior) return;
    upgradeReq.state = State(priorSchema, *prior);
  }
  UpgradeStateResponse upgradeResp{State(req.type.schema, Value::null(schema.type())), {}};
  upgrader->second.upgrade(upgradeReq, upgradeResp);
  resp.diagnostics.append(upgradeResp.diagnostics);
  if (resp.diagnostics.hasError()) return;
  if (upgradeResp.upgradedState.isNull()) {
    resp.diagnostics.addError(
        "Missing Upgraded Resource State",
        "After attempting a resource state upgrade to version " + std::to_string(schema.version) +
            ", the provider did not return any state data. Preventing the unexpected loss of resource state "
            "data. This is always an issue with the Terraform Provider and should be reported to the "
            "provider "
            "developer.");
    return;
  }
  resp.upgradedState = upgradeResp.upgradedState.raw();
}

}  // namespace tfprovider::server
