#include "server/server.h"

namespace tfprovider::server {

namespace {

// Terraform refuses an apply whose new state differs from a value the plan promised, and then taints
// the resource. When the service answers with another value (it applied a minimum, it normalised a
// text), the state keeps what was planned and the user is told; the next refresh brings in the
// service's value, and the plan after it shows the difference.
Value keepPlannedValues(const Schema& schema, const Value& planned, Value state, Diagnostics& diags) {
  if (!planned.isKnown() || !state.isKnown()) return state;
  std::map<std::string, Value> kept;
  for (const auto& [name, attr] : schema.attributes) {
    if (attr.writeOnly) continue;
    const Value* promised = planned.attribute(name);
    const Value* answered = state.attribute(name);
    if (promised == nullptr || answered == nullptr || !promised->isWhollyKnown() || *promised == *answered)
      continue;
    kept.emplace(name, *promised);
    diags.addAttributeWarning(
        Path().attribute(name), "Service answered with another value",
        "The service stored a different value for " + name +
            " than the plan showed. The state keeps the planned value so that this apply stays "
            "consistent; the next refresh reads the service's value and the next plan shows the difference.");
  }
  return kept.empty() ? state : withAttributes(state, kept);
}

struct ApplyInputs {
  const std::shared_ptr<const Schema>& schema;
  const Context& ctx;
  const ApplyResourceChangeRequest& req;
};

void create(Resource& resource, const ApplyInputs& in, ApplyResourceChangeResponse& resp) {
  CreateRequest req{in.ctx, Plan(in.schema, in.req.plannedState), Config(in.schema, in.req.config)};
  CreateResponse out{State(in.schema, Value::null(in.schema->type())), {}, {}};
  resource.Create(req, out);
  resp.diagnostics.append(out.diagnostics);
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
  resp.newState = keepPlannedValues(*in.schema, in.req.plannedState, out.state.raw(), resp.diagnostics);
  resp.privateState = PrivateState{out.privateData, {}};
}

// The state starts null, so an Update that forgets to set it is caught instead of silently keeping
// the prior state; after an error the prior state stays, since the object still exists.
void update(Resource& resource, const ApplyInputs& in, ApplyResourceChangeResponse& resp) {
  const PrivateState& plannedPrivate = in.req.plannedPrivate;
  UpdateRequest req{in.ctx, Plan(in.schema, in.req.plannedState), Config(in.schema, in.req.config),
                    State(in.schema, in.req.priorState), plannedPrivate.provider};
  UpdateResponse out{State(in.schema, Value::null(in.schema->type())), plannedPrivate.provider, {}};
  resource.Update(req, out);
  resp.diagnostics.append(out.diagnostics);
  if (out.state.isNull()) {
    if (!resp.diagnostics.hasError()) {
      resp.diagnostics.addError(
          "Missing Resource State After Update",
          "The Terraform Provider unexpectedly returned no resource state after having no errors "
          "in the resource update. This is always an issue in the Terraform Provider and should "
          "be reported to the provider developers.");
    }
    out.state.setRaw(in.req.priorState);
  } else if (!resp.diagnostics.hasError()) {
    out.state.setRaw(keepPlannedValues(*in.schema, in.req.plannedState, out.state.raw(), resp.diagnostics));
  }
  resp.newState = out.state.raw();
  resp.privateState = PrivateState{out.privateData, plannedPrivate.framework};
}

void remove(Resource& resource, const ApplyInputs& in, ApplyResourceChangeResponse& resp) {
  DeleteRequest req{in.ctx, State(in.schema, in.req.priorState), in.req.plannedPrivate.provider};
  DeleteResponse out{State(in.schema, in.req.priorState), {}};
  resource.Delete(req, out);
  resp.diagnostics.append(out.diagnostics);
  if (resp.diagnostics.hasError()) {
    resp.newState = out.state.raw();
    resp.privateState = in.req.plannedPrivate;
  } else {
    resp.newState = Value::null(in.schema->type());
  }
}

}  // namespace

void Server::ApplyResourceChange(const ApplyResourceChangeRequest& req, ApplyResourceChangeResponse& resp) {
  const Context ctx = newContext();
  auto resource = configuredResource(req.type, ctx, resp.diagnostics);
  if (!resource) return;
  const ApplyInputs in{req.type.schema, ctx, req};
  if (req.priorState.isNull()) {
    create(*resource, in, resp);
  } else if (req.plannedState.isNull()) {
    remove(*resource, in, resp);
  } else {
    update(*resource, in, resp);
  }
}

}  // namespace tfprovider::server
