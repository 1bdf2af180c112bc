#include "server/server.h"

namespace tfprovider::server {

void Server::ImportResourceState(const ImportResourceStateRequest& req, ImportResourceStateResponse& resp) {
  const Context ctx = newContext();
  auto resource = configuredResource(req.type, ctx, resp.diagnostics);
  if (!resource) return;
  if (!req.identity.isNull() && !req.type.identity) {
    resp.diagnostics.addError("Resource Identity Not Implemented",
                              "This resource type has no identity to import it by; import it by id.");
    return;
  }
  auto* importer = dynamic_cast<ResourceWithImportState*>(resource.get());
  if (importer == nullptr) {
    resp.diagnostics.addError(
        "Resource Import Not Implemented",
        "This resource does not support import. Please contact the provider developer for "
        "additional information.");
    return;
  }
  ImportStateResponse out{State(req.type.schema, Value::null(req.type.schema->type())), {}, {}};
  importer->ImportState(ImportStateRequest{ctx, req.id, req.identity}, out);
  resp.diagnostics.append(out.diagnostics);
  if (resp.diagnostics.hasError()) return;
  if ((!req.id.empty() || !req.identity.isNull()) && out.state.isNull()) {
    resp.diagnostics.addError(
        "Missing Resource Import State",
        "An unexpected error was encountered when importing the resource. This is always a problem with "
        "the "
        "provider. Please give the following information to the provider developer:\n\nResource "
        "ImportState method "
        "returned no State in response. If import is intentionally not supported, remove the Resource type "
        "ImportState method or return an error.");
    return;
  }
  resp.importedResources.push_back(ImportedResource{
      req.typeName, out.state.raw(), PrivateState{out.privateData, {{kImportBeforeRead, "true"}}}});
}

}  // namespace tfprovider::server
