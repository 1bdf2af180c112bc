/*
 * Validates list configurations and streams the objects a list resource finds. Each result becomes
 * an event passed to send at once, and the callback's return value tells the list resource whether
 * to go on. Lookup, configuration and validation come first, and a failure there ends the call
 * before anything is listed.
 */
#include <limits>

#include "internal/framework/secrets.h"
#include "internal/framework/server/server.h"

namespace kelvor::framework::server {

void Server::ValidateListResourceConfig(const ListResourceType& type, const Value& config,
                                        Diagnostics& diags) {
  validateAttributes(*type.configSchema, config, diags);
}

void Server::ListResource(const ListResourceRequest& req, const std::function<bool(ListResourceEvent)>& send,
                          Diagnostics& diags) {
  const ResourceType* resourceType = this->resourceType(req.type.resourceTypeName, diags);
  if (resourceType == nullptr) return;
  const Context ctx = newContext();
  auto listResource = configuredListResource(req.type, ctx, diags);
  if (!listResource) return;
  validateAttributes(*req.type.configSchema, req.config, diags);
  if (diags.hasError()) return;

  // Clients always send a limit; one that sends none wants every object.
  const std::int64_t limit = req.limit > 0 ? req.limit : std::numeric_limits<std::int64_t>::max();
  std::int64_t found = 0;
  const auto schema = resourceType->schema;
  const auto newResult = [schema] { return ListResult{"", State(schema, Value::null(schema->type())), {}}; };
  const ListRequest listReq{ctx, Config(req.type.configSchema, req.config), req.includeResourceObject,
                            newResult};
  listResource->List(listReq, [&](ListResult result) {
    // With a limit of 2, the second object is still sent but the callback returns false; a further
    // call sends nothing.
    if (found >= limit) return false;
    ListResourceEvent event;
    event.diagnostics = std::move(result.diagnostics);
    // A result with a null resource carries only diagnostics, so it does not count towards the
    // limit.
    if (!result.resource.isNull()) {
      ++found;
      Value object = withoutWriteOnly(*schema, result.resource.raw());
      // The identity is read before the object is moved into the event below.
      event.identity = resourceType->identityOf(object);
      event.displayName = std::move(result.displayName);
      if (req.includeResourceObject) event.resourceObject = std::move(object);
    }
    // The event leaves through send right here, so its diagnostics must be masked first.
    if (Secrets* secrets = operationSecrets()) secrets->mask(event.diagnostics);
    return send(std::move(event)) && found < limit;
  });
}

}  // namespace kelvor::framework::server
