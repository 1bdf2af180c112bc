/*
 * Answers every request to move state from another resource type with an error and sets nothing
 * else in the response. The detail repeats the source address, type, schema version and target
 * type, to show which move was refused.
 */
#include "internal/framework/server/server.h"

namespace kelvor::framework::server {

void Server::MoveResourceState(const MoveResourceStateRequest& req, MoveResourceStateResponse& resp) {
  resp.diagnostics.addError(
      "Unable to Move Resource State",
      "The target resource implementation does not include move resource state support. The resource "
      "implementation can be updated by the provider developers to include this support with the "
      "ResourceWithMoveState interface.\n\nSource Provider Address: " +
          req.sourceProviderAddress + "\nSource Resource Type: " + req.sourceTypeName +
          "\nSource Resource Schema Version: " + std::to_string(req.sourceSchemaVersion) +
          "\nTarget Resource Type: " + req.targetTypeName);
}

}  // namespace kelvor::framework::server
