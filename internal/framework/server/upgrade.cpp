/*
 * Reads a saved resource state back into a value of the current schema. Only a state of the
 * schema's own version is decoded; another version, older or newer, ends in an error, because
 * there is no upgrade step to run.
 */
#include "internal/framework/server/server.h"
#include "internal/framework/value/json_codec.h"

namespace kelvor::framework::server {

void Server::UpgradeResourceState(const UpgradeResourceStateRequest& req,
                                  UpgradeResourceStateResponse& resp) {
  const Schema& schema = *req.type.schema;
  if (req.version != schema.version) {
    // A resource that cannot be configured reports that problem alone, without the upgrade error
    // below.
    if (!configuredResource(req.type, newContext(), resp.diagnostics)) return;
    resp.diagnostics.addError(
        "Unable to Upgrade Resource State",
        "This resource was implemented without an UpgradeState() method, however Terraform "
        "was expecting an implementation for version " +
            std::to_string(req.version) +
            " upgrade.\n\nThis is always an issue with the Terraform Provider and should be "
            "reported to the provider developer.");
    return;
  }

  // Collects the failure of whichever branch runs, so all three share one diagnostic; empty means
  // success.
  std::string error;
  Value state;
  // JSON wins when both forms are present. Attributes that the schema no longer has are dropped
  // instead of failing the decoding.
  if (!req.rawState.json.empty()) {
    decodeJSON(req.rawState.json, schema.type(), JSONDecodeOptions{.ignoreUndefinedAttributes = true}, state,
               error);
  } else if (!req.rawState.flatmap.empty()) {
    error =
        "flatmap states cannot be unmarshaled, only states written by Terraform 0.12 and higher can be "
        "unmarshaled";
  } else {
    error = "RawState had no JSON or flatmap data set";
  }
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
  // Reached only without an error, so a partly decoded state is not returned.
  resp.upgradedState = std::move(state);
}

}  // namespace kelvor::framework::server
