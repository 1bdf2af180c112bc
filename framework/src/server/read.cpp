#include "server/server.h"

namespace tfprovider::server {

void Server::ReadResource(const ReadResourceRequest& req, ReadResourceResponse& resp) {
  const Context ctx = newContext();
  auto resource = configuredResource(req.type, ctx, resp.diagnostics);
  if (!resource) return;
  PrivateState privateState = req.privateState;
  const bool afterImport = privateState.framework.erase(std::string(kImportBeforeRead)) > 0;
  ReadRequest readReq{ctx, State(req.type.schema, req.currentState), privateState.provider, afterImport};
  ReadResponse out{State(req.type.schema, req.currentState), privateState.provider, {}};
  resource->Read(readReq, out);
  resp.diagnostics.append(out.diagnostics);
  resp.newState = out.state.raw();
  resp.privateState = PrivateState{out.privateData, privateState.framework};
}

}  // namespace tfprovider::server
