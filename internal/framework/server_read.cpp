/*
 * Refreshes a resource's saved state and imports existing objects into a new one. Both operations
 * prepare a configured resource, call it, and encode the state with its private data. They are
 * linked by a mark in the framework's part of that private data: import sets it and the next read
 * removes it. The file also holds the check for unknown values that guards a saved state before it
 * is used.
 */
#include "internal/framework/provider_server.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

namespace {

// Set by import so that the first read knows it follows an import; it lives until that read.
constexpr const char* kImportBeforeRead = ".import_before_read";

// The path of the first unknown value inside `v`, if there is one.
std::optional<Path> firstUnknown(const Value& v, const Path& path) {
  if (v.isUnknown()) return path;
  // Past the unknown test this leaves null, which has no contents to search.
  if (!v.isKnown()) return std::nullopt;
  switch (v.type().kind()) {
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple:
      for (std::size_t i = 0; i < v.elements().size(); ++i)
        if (auto p = firstUnknown(v.elements()[i], path.index(static_cast<std::int64_t>(i)))) return p;
      return std::nullopt;
    case Type::Kind::Map:
    case Type::Kind::Object: {
      // Objects and maps both hold named entries, but their path steps differ: an attribute for
      // the one, a key for the other.
      const bool object = v.type().kind() == Type::Kind::Object;
      for (const auto& [k, e] : v.entries())
        if (auto p = firstUnknown(e, object ? path.attribute(k) : path.key(k))) return p;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

bool checkStateKnown(const Value& state, const std::string& what, Diagnostics& diags) {
  const auto path = firstUnknown(state, Path());
  if (!path) return true;
  // An empty path means that the root itself is unknown, so there is no attribute to name.
  const std::string where = path->empty() ? "The whole state" : "The value at " + path->describe();
  diags.addError("Unknown Value in " + what,
                 where +
                     " is unknown. A saved state never holds unknown values, so the state was edited "
                     "or corrupted. Restore a good copy of the state, or remove the resource from it "
                     "and import it again.");
  return false;
}

ReadResourceResponse ProviderServer::ReadResource(const ReadResourceRequest& req) {
  ReadResourceResponse resp;
  guarded(resp.diagnostics, [&] {
    // Must come before decoding, which would take an absent state for the null object and hide the
    // bad request.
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
    // The error test comes first, because `current` may be empty after a failed decoding.
    if (resp.diagnostics.hasError() || !checkStateKnown(*current, "Current State", resp.diagnostics)) return;
    // Erased before the private data is encoded again below, so the mark does not outlast this
    // read.
    privateState.framework.erase(kImportBeforeRead);

    ReadRequest readReq{ctx, State(type->schema, *current), privateState.provider};
    // Starts from the current state, so a Read that changes nothing, or fails early, returns the
    // state it was given. A Read reports a vanished object by clearing it.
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
    // Import is optional: a resource supports it by also deriving from this interface.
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
    // After an error no imported resource is returned, even if ImportState had set part of the
    // state.
    if (resp.diagnostics.hasError()) return;
    // The check applies only to a request with an ID; with an empty one, a null state is passed
    // on.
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
    // The resource's private data is stored next to the mark, in separate parts, so the two cannot
    // overwrite each other.
    const PrivateState privateState{out.privateData, {{kImportBeforeRead, "true"}}};
    resp.importedResources.push_back(ImportedResource{
        req.typeName, encodeResponseValue(out.state.raw(), *type->schema), privateState.encode()});
  });
  return resp;
}

}  // namespace kelvor::framework
