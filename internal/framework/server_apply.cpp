/*
 * Carries out a planned change by calling a resource's Create, Update or Delete and encoding the
 * resulting state and private data. ApplyResourceChange decodes the request and picks the
 * operation by which of the prior and planned states is null. The three helpers take the same
 * bundle of inputs and fill the same response, and differ in the state they start from and in what
 * they keep after a failure.
 */
#include "internal/framework/provider_server.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

namespace {

// Decoded inputs of one apply, passed by const reference so that the helpers cannot alter them.
struct ApplyInputs {
  std::shared_ptr<const Schema> schema;
  Context ctx;
  Value prior;
  Value planned;
  Value config;
  PrivateState plannedPrivate;
};

void create(Resource& resource, const ApplyInputs& in, ApplyResourceChangeResponse& resp) {
  CreateRequest req{in.ctx, Plan(in.schema, in.planned), Config(in.schema, in.config)};
  // The state starts as null, which is how a Create that never set one is noticed below.
  CreateResponse out{State(in.schema, Value::null(in.schema->type())), {}, {}};
  resource.Create(req, out);
  resp.diagnostics.append(out.diagnostics);
  // A null state is acceptable next to an error: nothing may have been created.
  if (!resp.diagnostics.hasError() && out.state.isNull()) {
    std::string detail =
        "The Terraform Provider unexpectedly returned no resource state after having no errors in the "
        "resource "
        "creation. This is always an issue in the Terraform Provider and should be reported to the provider "
        "developers.\n\nThe resource may have been successfully created, but Terraform is not tracking it. "
        "Applying "
        "the configuration again with no other action may result in duplicate resource errors.";
    if (dynamic_cast<ResourceWithImportState*>(&resource) != nullptr)
      detail +=
          " Import the resource if the resource was actually created and Terraform should be tracking it.";
    resp.diagnostics.addError("Missing Resource State After Create", detail);
  }
  // Encoded even after an error, so an object that was created before the failure stays tracked if
  // Create recorded it.
  resp.newState = encodeResponseValue(out.state.raw(), *in.schema);
  resp.privateData = PrivateState{out.privateData, {}}.encode();
}

void update(Resource& resource, const ApplyInputs& in, ApplyResourceChangeResponse& resp) {
  UpdateRequest req{in.ctx, Plan(in.schema, in.planned), Config(in.schema, in.config),
                    State(in.schema, in.prior), in.plannedPrivate.provider};
  // Starts from the prior state, so an Update that fails before setting anything leaves the saved
  // state as it was. A null here therefore means that Update cleared it.
  UpdateResponse out{State(in.schema, in.prior), in.plannedPrivate.provider, {}};
  resource.Update(req, out);
  resp.diagnostics.append(out.diagnostics);
  if (!resp.diagnostics.hasError() && out.state.isNull()) {
    resp.diagnostics.addError(
        "Missing Resource State After Update",
        "The Terraform Provider unexpectedly returned no resource state after having no errors "
        "in the resource update. This is always an issue in the Terraform Provider and should "
        "be reported to the provider developers.");
  }
  resp.newState = encodeResponseValue(out.state.raw(), *in.schema);
  // The resource can replace only its own part of the private data; the framework's part is
  // carried over.
  resp.privateData = PrivateState{out.privateData, in.plannedPrivate.framework}.encode();
}

void remove(Resource& resource, const ApplyInputs& in, ApplyResourceChangeResponse& resp) {
  DeleteRequest req{in.ctx, State(in.schema, in.prior), in.plannedPrivate.provider};
  DeleteResponse out{State(in.schema, in.prior), {}};
  resource.Delete(req, out);
  resp.diagnostics.append(out.diagnostics);
  // A failed delete keeps the state, since the object may still exist. After success the state
  // becomes null whatever Delete left in its response.
  if (resp.diagnostics.hasError()) {
    resp.newState = encodeResponseValue(out.state.raw(), *in.schema);
    resp.privateData = in.plannedPrivate.encode();
  } else {
    resp.newState = encodeResponseValue(Value::null(in.schema->type()), *in.schema);
  }
}

}  // namespace

ApplyResourceChangeResponse ProviderServer::ApplyResourceChange(const ApplyResourceChangeRequest& req) {
  ApplyResourceChangeResponse resp;
  guarded(resp.diagnostics, [&] {
    auto [type, ctx, resource] = impl_->prepareResource(req.typeName, resp.diagnostics);
    if (!resource) return;
    const Schema& schema = *type->schema;
    // All four inputs are decoded before the error check, so one reply can report several bad
    // ones.
    auto prior = decodeRequestValue(req.priorState, schema, "Prior State", resp.diagnostics);
    auto planned = decodeRequestValue(req.plannedState, schema, "Planned State", resp.diagnostics);
    auto config = decodeRequestValue(req.config, schema, "Configuration", resp.diagnostics);
    PrivateState plannedPrivate = PrivateState::decode(req.plannedPrivate, resp.diagnostics);
    // The error test must stay first: it keeps the optionals from being dereferenced when decoding
    // failed.
    if (resp.diagnostics.hasError() || !checkStateKnown(*prior, "Prior State", resp.diagnostics)) return;

    const ApplyInputs in{type->schema, ctx, *prior, *planned, *config, std::move(plannedPrivate)};
    // No prior state means create, no planned state means delete, and both present means update.
    if (prior->isNull()) {
      create(*resource, in, resp);
    } else if (planned->isNull()) {
      remove(*resource, in, resp);
    } else {
      update(*resource, in, resp);
    }
  });
  return resp;
}

}  // namespace kelvor::framework
