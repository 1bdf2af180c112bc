#include "server/server.h"
#include "tfprovider/scope.h"
#include "tfprovider/value/json_codec.h"

namespace tfprovider::server {

namespace {

std::string sourceAndTarget(const MoveResourceStateRequest& req) {
  return "\n\nSource Provider Address: " + req.sourceProviderAddress +
         "\nSource Resource Type: " + req.sourceTypeName +
         "\nSource Resource Schema Version: " + std::to_string(req.sourceSchemaVersion) +
         "\nTarget Resource Type: " + req.targetTypeName;
}

}  // namespace

void Server::MoveResourceState(const MoveResourceStateRequest& req, MoveResourceStateResponse& resp) {
  const Context ctx = newContext();
  auto resource = configuredResource(req.target, ctx, resp.diagnostics);
  if (!resource) return;
  auto* movable = dynamic_cast<ResourceWithMoveState*>(resource.get());
  if (movable == nullptr) {
    resp.diagnostics.addError(
        "Unable to Move Resource State",
        "The target resource implementation does not include move resource state support. The resource "
        "implementation can be updated by the provider developers to include this support with the "
        "ResourceWithMoveState interface." +
            sourceAndTarget(req));
    return;
  }
  const Schema& target = *req.target.schema;
  for (const StateMover& mover : movable->MoveState()) {
    if (!mover.move) continue;
    MoveStateRequest moveReq{ctx,
                             req.sourceProviderAddress,
                             req.sourceTypeName,
                             req.sourceSchemaVersion,
                             req.sourceState.json,
                             std::nullopt,
                             req.sourcePrivate.provider};
    // A state that does not fit the mover's source schema is another source's; the mover decides.
    if (mover.sourceSchema && !req.sourceState.json.empty()) {
      Value source;
      std::string error;
      if (decodeJSON(req.sourceState.json, mover.sourceSchema->type(),
                     JSONDecodeOptions{.ignoreUndefinedAttributes = true}, source, error)) {
        if (Scope* scope = currentScope()) scope->addSensitive(*mover.sourceSchema, source);
        moveReq.sourceState = State(mover.sourceSchema, std::move(source));
      }
    }
    MoveStateResponse moveResp{State(req.target.schema, Value::null(target.type())), {}, {}};
    mover.move(moveReq, moveResp);
    resp.diagnostics.append(moveResp.diagnostics);
    if (resp.diagnostics.hasError()) return;
    if (!moveResp.targetState.isNull()) {
      resp.targetState = moveResp.targetState.raw();
      resp.targetPrivate = PrivateState{moveResp.targetPrivate, {}};
      return;
    }
  }
  resp.diagnostics.addError(
      "Unable to Move Resource State",
      "The target resource implementation does not include support for moving resource state from the "
      "given source resource. The resource implementation can be updated by the provider developers to "
      "include this support." +
          sourceAndTarget(req));
}

}  // namespace tfprovider::server
