#include "internal/framework/provider_server.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

namespace {

// Set by import so that the first read knows it follows an import; it lives until that read.
constexpr const char* kImportBeforeRead = ".import_before_read";

}  // namespace

ReadResourceResponse ProviderServer::ReadResource(const ReadResourceRequest& req) {
  ReadResourceResponse resp;
  guarded(resp.diagnostics, [&] {
    if (!req.currentState) {
      resp.diagnostics.addError(
          "Unexpected Read Request",
          "An unexpected error was encountered when reading the resource. The current state "
          "was missing.\n\nThis is always a problem with Terraform or the provider framework. "
          "Please report this to the provider developer.");
      return;
    }
    auto [type, ctx, resource] = impl_->prepareResource(req.typeName, resp.diagnostics);
    if (!resource) return;
    auto current = decodeRequestValue(req.currentState, *type->schema, "Current State", resp.diagnostics);
    PrivateState privateState = PrivateState::decode(req.privateData, resp.diagnostics);
    if (resp.diagnostics.hasError()) return;
    privateState.framework.erase(kImportBeforeRead);

    ReadRequest readReq{ctx, State(type->schema, *current), privateState.provider};
    ReadResponse out{State(type->schema, *current), privateState.provider, {}};
    resource->Read(readReq, out);
    resp.diagnostics.append(out.diagnostics);
    resp.newState = encodeResponseValue(out.state.raw(), *type->schema);
    resp.privateData = PrivateState{out.privateData, privateState.framework}.encode();
  });
  return resp;
}

ImportResourceStateResponse ProviderServer::ImportResourceState(const ImportResourceStateRequest& req) {
  ImportResourceStateResponse resp;
  guarded(resp.diagnostics, [&] {
    auto [type, ctx, resource] = impl_->prepareResource(req.typeName, resp.diagnostics);
    if (!resource) return;
    auto* importer = dynamic_cast<ResourceWithImportState*>(resource.get());
    if (importer == nullptr) {
      resp.diagnostics.addError(
          "Resource Import Not Implemented",
          "This resource does not support import. Please contact the provider developer for "
          "additional information.");
      return;
    }
    ImportStateResponse out{State(type->schema, Value::null(type->schema->type())), {}, {}};
    importer->ImportState(ImportStateRequest{ctx, req.id}, out);
    resp.diagnostics.append(out.diagnostics);
    if (resp.diagnostics.hasError()) return;
    if (!req.id.empty() && out.state.isNull()) {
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
    const PrivateState privateState{out.privateData, {{kImportBeforeRead, "true"}}};
    resp.importedResources.push_back(ImportedResource{
        req.typeName, encodeResponseValue(out.state.raw(), *type->schema), privateState.encode()});
  });
  return resp;
}

}  // namespace kelvor::framework
