/*
 * Answers requests to upgrade a saved state or to move it from another resource type. An upgrade
 * succeeds only when the saved version equals the schema's; the state is then decoded with the
 * current schema and encoded again for the reply. A move ends in an error whatever the source,
 * since no resource takes one. Both work from the resource type and its schema, and neither calls
 * a resource's own operations on the state.
 */
#include "internal/framework/json_codec.h"
#include "internal/framework/provider_server.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

UpgradeResourceStateResponse ProviderServer::UpgradeResourceState(const UpgradeResourceStateRequest& req) {
  UpgradeResourceStateResponse resp;
  guarded(resp.diagnostics, [&] {
    // Looks up the type only; a resource object is made just in the version mismatch below.
    const ResourceType* type = impl_->findResource(req.typeName, resp.diagnostics);
    // An absent raw state ends the operation without an error and without an upgraded state.
    if (type == nullptr || !req.rawState) return;
    const Schema& schema = *type->schema;

    // Any difference counts: a state of version 0 fails against schema version 1, and so does one
    // of version 2.
    if (req.version != schema.version) {
      // No resource here declares state upgraders.
      if (!impl_->configuredResource(*type, impl_->newContext(), resp.diagnostics)) return;
      resp.diagnostics.addError(
          "Unable to Upgrade Resource State",
          "This resource was implemented without an UpgradeState() method, however Terraform "
          "was expecting an implementation for version " +
              std::to_string(req.version) +
              " upgrade.\n\nThis is always an issue with the Terraform Provider and should be "
              "reported to the provider developer.");
      return;
    }

    std::string error;
    Value state;
    // JSON is preferred when both forms are present. Undefined attributes are ignored, so a state
    // that still holds a removed attribute can be read.
    if (!req.rawState->json.empty()) {
      decodeJSON(req.rawState->json, schema.type(), JSONDecodeOptions{.ignoreUndefinedAttributes = true},
                 state, error);
    } else if (!req.rawState->flatmap.empty()) {
      error =
          "flatmap states cannot be unmarshaled, only states written by Terraform 0.12 and higher can be "
          "unmarshaled";
    } else {
      error = "RawState had no JSON or flatmap data set";
    }
    // The branches above only set `error`, so this one test covers a failed decoding, a flatmap
    // state and an empty request.
    if (!error.empty()) {
      resp.diagnostics.addError(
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
      return;
    }
    resp.upgradedState = encodeResponseValue(state, schema);
  });
  return resp;
}

MoveResourceStateResponse ProviderServer::MoveResourceState(const MoveResourceStateRequest& req) {
  MoveResourceStateResponse resp;
  guarded(resp.diagnostics, [&] {
    // An unknown target type, or one with schema errors, is reported as such instead of as a
    // missing move support.
    if (impl_->findResource(req.targetTypeName, resp.diagnostics) == nullptr) return;
    // No resource here accepts state moved from another resource type.
    resp.diagnostics.addError(
        "Unable to Move Resource State",
        "The target resource implementation does not include move resource state support. The resource "
        "implementation can be updated by the provider developers to include this support with the "
        "ResourceWithMoveState interface.\n\nSource Provider Address: " +
            req.sourceProviderAddress + "\nSource Resource Type: " + req.sourceTypeName +
            "\nSource Resource Schema Version: " + std::to_string(req.sourceSchemaVersion) +
            "\nTarget Resource Type: " + req.targetTypeName);
  });
  return resp;
}

}  // namespace kelvor::framework
