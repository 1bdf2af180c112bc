#include <limits>

#include "server/server.h"
#include "tfprovider/scope.h"

namespace tfprovider::server {

namespace {

// A provider keeps to the limit by stopping when told; this bounds one that does not.
constexpr std::size_t kMaxLateDiagnostics = 8;

}  // namespace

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
  std::int64_t counted = 0;
  bool stopped = false;
  // What the provider reports once the listing has stopped: sent together at the end, a bounded few.
  Diagnostics late;
  std::int64_t lateLeftOut = 0;
  const auto schema = resourceType->schema;
  if (Scope* scope = currentScope()) scope->addSensitiveNames(*schema);
  const auto newResult = [schema] { return ListResult{"", State(schema, Value::null(schema->type())), {}}; };
  const ListRequest listReq{ctx, Config(req.type.configSchema, req.config), req.includeResourceObject,
                            newResult, limit};
  listResource->List(listReq, [&](ListResult result) {
    if (stopped || counted >= limit) {
      if (late.size() < kMaxLateDiagnostics) {
        late.append(result.diagnostics);
      } else if (result.diagnostics.hasError()) {
        ++lateLeftOut;
      }
      return false;
    }
    ListResourceEvent event;
    event.diagnostics = std::move(result.diagnostics);
    if (!result.resource.isNull()) {
      const Value& found = result.resource.raw();
      event.identity = resourceType->identityOf(found);
      event.displayName = std::move(result.displayName);
      // Shown in the terminal and in generated files, never stored: nothing sensitive belongs in it.
      if (req.includeResourceObject) event.resourceObject = withoutSensitive(*schema, found);
      ++counted;
    } else if (event.diagnostics.hasError()) {
      ++counted;
    }
    maskOnThread(event.diagnostics);
    stopped = !send(std::move(event));
    return !stopped && counted < limit;
  });
  if (lateLeftOut > 0) {
    late.addError("More List Results Failed",
                  std::to_string(lateLeftOut) + " more results failed after the list's limit of " +
                      std::to_string(limit) + " was reached; they are not shown.");
  }
  if (late.empty() || stopped) return;
  maskOnThread(late);
  send(ListResourceEvent{.diagnostics = std::move(late)});
}

}  // namespace tfprovider::server
