/*
 * Turns a proposed new state into a planned state, together with private data and the paths that
 * force a replacement. The plan goes through fixed steps: write-only values are stripped, defaults
 * filled, undecided computed attributes marked unknown, attribute plan modifiers run, and last the
 * resource's own ModifyPlan. The helpers return a new object rather than changing the one they
 * get, so the order of the calls decides what a later step sees. A destroy, where the proposed
 * state is null, skips the attribute steps and goes on to ModifyPlan.
 */
#include <algorithm>

#include "internal/framework/server/server.h"

namespace kelvor::framework::server {

namespace {

// An attribute the object lacks reads as a null of the schema's type, so callers can test isNull()
// without a pointer check.
Value attributeOf(const Value& object, const std::string& name, const Type& type) {
  const Value* v = object.attribute(name);
  return v != nullptr ? *v : Value::null(type);
}

// Entries in `changes` win over those of the object; the others carry over and the type stays the
// same.
Value withAttributes(const Value& object, const std::map<std::string, Value>& changes) {
  std::map<std::string, Value> attrs = object.entries();
  for (const auto& [name, v] : changes) attrs.insert_or_assign(name, v);
  return Value::object(object.type(), std::move(attrs));
}

// Defaults fill attributes the configuration leaves null, on every plan that is not a destroy.
Value applyDefaults(const Schema& schema, const Value& config, const Value& planned) {
  std::map<std::string, Value> changes;
  for (const auto& [name, attr] : schema.attributes) {
    // The configuration is tested, not the plan: with a default of 5, a null in the configuration
    // and 7 in the proposed state, the plan gets 5.
    if (attr.defaultValue && attributeOf(config, name, attr.type).isNull())
      changes.emplace(name, attr.defaultValue->value());
  }
  return withAttributes(planned, changes);
}

// Computed attributes without a default that the configuration leaves null will be decided by the
// apply, so a plan that changes the resource shows them as unknown.
Value markComputedUnknown(const Schema& schema, const Value& config, const Value& planned) {
  std::map<std::string, Value> changes;
  for (const auto& [name, attr] : schema.attributes) {
    if (attr.computed && !attr.defaultValue && attributeOf(config, name, attr.type).isNull())
      changes.emplace(name, Value::unknown(attr.type));
  }
  return withAttributes(planned, changes);
}

// Runs every attribute's plan modifiers against the plan as it stood before any of them ran.
Value runPlanModifiers(const Schema& schema, const Value& config, const Value& prior, const Value& planned,
                       const PrivateData& privateData, std::vector<Path>& requiresReplace,
                       Diagnostics& diags) {
  std::map<std::string, Value> changes;
  for (const auto& [name, attr] : schema.attributes) {
    if (attr.planModifiers.empty()) continue;
    const Path path = Path::root(name);
    const Value configValue = attributeOf(config, name, attr.type);
    const Value stateValue = attributeOf(prior, name, attr.type);
    Value current = attributeOf(planned, name, attr.type);
    for (const auto& modifier : attr.planModifiers) {
      // `planned` is the whole plan before any modifier, while `current` is what the earlier
      // modifiers of this attribute made of its value.
      PlanModifierRequest req{path, config, planned, prior, configValue, current, stateValue, &privateData};
      // Starting from `current` means that a modifier which sets nothing leaves the value as it
      // was.
      PlanModifierResponse resp{current, false, {}};
      modifier->modify(req, resp);
      current = std::move(resp.planValue);
      diags.append(resp.diagnostics);
      if (resp.requiresReplace) requiresReplace.push_back(path);
      // An error ends the chain of this attribute only; the others still run theirs, so their
      // errors are reported together.
      if (resp.diagnostics.hasError()) break;
    }
    changes.insert_or_assign(name, std::move(current));
  }
  return withAttributes(planned, changes);
}

}  // namespace

void Server::PlanResourceChange(const PlanResourceChangeRequest& req, PlanResourceChangeResponse& resp) {
  const Context ctx = newContext();
  auto resource = configuredResource(req.type, ctx, resp.diagnostics);
  if (!resource) return;
  const std::shared_ptr<const Schema>& schemaPtr = req.type.schema;
  const Schema& schema = *schemaPtr;
  resp.plannedPrivate = req.priorPrivate;
  // Terraform proposes the configured write-only values too; they are never planned.
  Value planned = withoutWriteOnly(schema, req.proposedNewState);
  if (!planned.isNull() && (planned.isUnknown() || req.config.isUnknown())) {
    // Nothing is known yet to default, mark or modify: the whole object waits for its values.
    planned = Value::unknown(schema.type());
  } else if (!planned.isNull()) {
    planned = applyDefaults(schema, req.config, planned);
    // Compared after the defaults and before the marking: when the plan equals the prior state,
    // computed attributes keep their proposed values instead of turning unknown. Marking first
    // would make an unchanged resource look changed.
    if (!(planned == req.priorState)) planned = markComputedUnknown(schema, req.config, planned);
    planned = runPlanModifiers(schema, req.config, req.priorState, planned, req.priorPrivate.provider,
                               resp.requiresReplace, resp.diagnostics);
  }
  auto* modifier = dynamic_cast<ResourceWithModifyPlan*>(resource.get());
  // A destroy and a wholly unknown plan get here too, so an implementation must expect both.
  // Errors from the attribute modifiers skip it.
  if (modifier != nullptr && !resp.diagnostics.hasError()) {
    ModifyPlanRequest modifyReq{ctx, Config(schemaPtr, req.config), State(schemaPtr, req.priorState),
                                Plan(schemaPtr, planned), resp.plannedPrivate.provider};
    // Filled in beforehand, so a ModifyPlan that sets nothing keeps the plan and the private data.
    ModifyPlanResponse modifyResp{Plan(schemaPtr, planned), {}, resp.plannedPrivate.provider, {}};
    modifier->ModifyPlan(modifyReq, modifyResp);
    resp.diagnostics.append(modifyResp.diagnostics);
    planned = modifyResp.plan.raw();
    resp.plannedPrivate.provider = std::move(modifyResp.privateData);
    resp.requiresReplace.insert(resp.requiresReplace.end(), modifyResp.requiresReplace.begin(),
                                modifyResp.requiresReplace.end());
  }
  resp.plannedState = std::move(planned);
  if (resp.diagnostics.hasError()) return;

  auto byText = [](const Path& a, const Path& b) { return a.text() < b.text(); };
  // std::unique drops only neighbouring equals, so the sort comes first: b, a, b becomes a, b, b
  // and then a, b.
  std::sort(resp.requiresReplace.begin(), resp.requiresReplace.end(), byText);
  resp.requiresReplace.erase(std::unique(resp.requiresReplace.begin(), resp.requiresReplace.end()),
                             resp.requiresReplace.end());
}

}  // namespace kelvor::framework::server
