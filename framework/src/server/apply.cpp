#include "server/server.h"
#include "tfprovider/quote.h"

namespace tfprovider::server {

namespace {

// How a value reads in a configuration: 1, "text", ["a", "b"], { k = "v" }, null.
std::string configText(const Value& v) {
  if (v.isNull()) return "null";
  if (v.isUnknown()) return "(known after apply)";
  switch (v.type().kind()) {
    case Type::Kind::String:
      return goQuote(v.asString());
    case Type::Kind::Number:
      return v.asNumber().toString();
    case Type::Kind::Bool:
      return v.asBool() ? "true" : "false";
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple: {
      std::string s = "[";
      for (std::size_t i = 0; i < v.elements().size(); ++i)
        s += (i ? ", " : "") + configText(v.elements()[i]);
      return s + "]";
    }
    case Type::Kind::Map:
    case Type::Kind::Object: {
      std::string s = "{";
      for (const auto& [k, e] : v.entries()) s += " " + goQuote(k) + " = " + configText(e);
      return s + (v.entries().empty() ? "}" : " }");
    }
    case Type::Kind::Dynamic:
      break;
  }
  return "";
}

// The write-only attributes the configuration sets whose version attribute (`<name>_version`) this
// update leaves as it was: a changed value of theirs went to the service without the plan knowing.
std::vector<std::string> unversionedWriteOnly(const Schema& schema, const Value& config, const Value& prior,
                                              const Value& planned) {
  std::vector<std::string> names;
  if (!prior.isKnown() || !config.isKnown()) return names;
  for (const auto& [name, attr] : schema.attributes) {
    const Value* value = config.attribute(name);
    const Value* before = prior.attribute(name + "_version");
    const Value* now = planned.attribute(name + "_version");
    if (attr.writeOnly && value != nullptr && !value->isNull() && before != nullptr && now != nullptr &&
        *before == *now)
      names.push_back(name);
  }
  return names;
}

// What the warning about one attribute says: both values, why the plans that follow would differ, and
// what ends it. Sensitive values stay hidden.
std::string anotherValueDetail(const std::string& name, const Attribute& attr, const Value& promised,
                               const Value& answered, const std::vector<std::string>& unversioned) {
  const bool hidden = attr.sensitive;
  const std::string planned = hidden ? "(sensitive value)" : configText(promised);
  const std::string stored = hidden ? "(sensitive value)" : configText(answered);
  std::string detail = "The plan showed " + name + " = " + planned + ", but the service stored " + stored +
                       ". This apply keeps the planned value in the state, so that it stays consistent with "
                       "the plan; the next refresh reads the service's value.";
  if (attr.optional || attr.required) {
    detail += " Until the configuration agrees with the service, every plan shows a change back to " +
              planned +
              " that the service does not keep (it may apply a minimum, or write the value in its "
              "own form). To end this, set " +
              name + (hidden ? " to the value the service keeps" : " = " + stored) + " in the configuration.";
    return detail;
  }
  for (const std::string& writeOnly : unversioned)
    detail += " The configuration sets " + writeOnly +
              ", a write-only value that every update sends but no plan "
              "shows, and " +
              writeOnly + "_version did not change: if " + writeOnly + " changed, that is where the new " +
              name + " comes from. Raise " + writeOnly + "_version whenever " + writeOnly +
              " changes, so that the plan shows what follows from it.";
  return detail;
}

// Terraform refuses an apply whose new state differs from a value the plan promised, and then taints
// the resource. When the service answers with another value (it applied a minimum, it normalised a
// text), the state keeps what was planned and the user is told, one warning per attribute, each with
// a summary of its own so that Terraform folds none of them away.
Value keepPlannedValues(const Schema& schema, const Value& planned, Value state, const Value& config,
                        const Value& prior, Diagnostics& diags) {
  if (!planned.isKnown() || !state.isKnown()) return state;
  const std::vector<std::string> unversioned = unversionedWriteOnly(schema, config, prior, planned);
  std::map<std::string, Value> kept;
  for (const auto& [name, attr] : schema.attributes) {
    if (attr.writeOnly) continue;
    const Value* promised = planned.attribute(name);
    const Value* answered = state.attribute(name);
    if (promised == nullptr || answered == nullptr || !promised->isWhollyKnown() || *promised == *answered)
      continue;
    kept.emplace(name, *promised);
    diags.addAttributeWarning(Path().attribute(name), "Service answered with another value for " + name,
                              anotherValueDetail(name, attr, *promised, *answered, unversioned));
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
  resp.newState = keepPlannedValues(*in.schema, in.req.plannedState, out.state.raw(), in.req.config,
                                    Value::null(in.schema->type()), resp.diagnostics);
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
    out.state.setRaw(keepPlannedValues(*in.schema, in.req.plannedState, out.state.raw(), in.req.config,
                                       in.req.priorState, resp.diagnostics));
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
