#include <algorithm>
#include <functional>

#include "server/server.h"

namespace tfprovider::server {

namespace {

Value attributeOf(const Value& object, const std::string& name, const Type& type) {
  const Value* v = object.attribute(name);
  return v != nullptr ? *v : Value::null(type);
}

// The attributes of one object of the plan: the whole of it, or one object of a block or nested
// attribute, with the matching objects of the configuration and the prior state (null where there
// is none).
struct PlanObject {
  const std::map<std::string, Attribute>& attributes;
  Path path;
  Value config;
  Value prior;
  Value planned;
};

using ObjectStep = std::function<Value(const PlanObject&)>;

Value elementOr(const Value& value, std::size_t i, const Type& type) {
  return value.isKnown() && i < value.elements().size() ? value.elements()[i] : Value::null(type);
}

Value entryOr(const Value& value, const std::string& key, const Type& type) {
  if (!value.isKnown()) return Value::null(type);
  auto it = value.entries().find(key);
  return it != value.entries().end() ? it->second : Value::null(type);
}

Value planObject(const std::map<std::string, NestedBlock>& blocks, const PlanObject& o,
                 const ObjectStep& step);

// The objects of one nested attribute or block, each paired with the configuration's and the prior
// state's object by index (list), key (map) or as the one object. A set's objects are paired with
// themselves and no prior one: Terraform's proposal holds every configured value, so a null in it
// is a null in the configuration, and nothing identifies the prior object.
Value planObjects(NestingMode nesting, const std::map<std::string, Attribute>& attributes,
                  const std::map<std::string, NestedBlock>& blocks, const Path& path, const Value& config,
                  const Value& prior, const Value& planned, const ObjectStep& step) {
  if (!planned.isKnown()) return planned;
  auto one = [&](const Path& at, Value c, Value p, const Value& pl) {
    return pl.isKnown() ? planObject(blocks, PlanObject{attributes, at, std::move(c), std::move(p), pl}, step)
                        : pl;
  };
  const Type& type = planned.type();
  switch (nesting) {
    case NestingMode::List: {
      std::vector<Value> objects;
      for (std::size_t i = 0; i < planned.elements().size(); ++i)
        objects.push_back(one(path.index(static_cast<std::int64_t>(i)), elementOr(config, i, type.element()),
                              elementOr(prior, i, type.element()), planned.elements()[i]));
      return Value::list(type.element(), std::move(objects));
    }
    case NestingMode::Set: {
      std::vector<Value> objects;
      for (const Value& object : planned.elements())
        objects.push_back(one(path, object, Value::null(object.type()), object));
      return Value::set(type.element(), std::move(objects));
    }
    case NestingMode::Map: {
      std::map<std::string, Value> objects;
      for (const auto& [key, object] : planned.entries())
        objects.emplace(key, one(path.key(key), entryOr(config, key, type.element()),
                                 entryOr(prior, key, type.element()), object));
      return Value::map(type.element(), std::move(objects));
    }
    default:
      return one(path, config, prior, planned);
  }
}

// Runs `step` on the object, then on every known object of its nested attributes (as `step` left
// them) and blocks.
Value planObject(const std::map<std::string, NestedBlock>& blocks, const PlanObject& o,
                 const ObjectStep& step) {
  const Value stepped = step(o);
  std::map<std::string, Value> changes;
  auto nested = [&](const std::string& name, NestingMode nesting,
                    const std::map<std::string, Attribute>& attrs,
                    const std::map<std::string, NestedBlock>& inner) {
    const Type& type = stepped.type().attributes().at(name);
    changes.emplace(
        name, planObjects(nesting, attrs, inner, o.path.attribute(name), attributeOf(o.config, name, type),
                          attributeOf(o.prior, name, type), attributeOf(stepped, name, type), step));
  };
  for (const auto& [name, attr] : o.attributes)
    if (attr.nested) nested(name, attr.nested->nesting, attr.nested->attributes, noBlocks());
  for (const auto& [name, block] : blocks) nested(name, block.nesting, block.attributes, block.blocks);
  return withAttributes(stepped, changes);
}

Value forEveryObject(const Schema& schema, const Value& config, const Value& prior, const Value& planned,
                     const ObjectStep& step) {
  return planObject(schema.blocks, PlanObject{schema.attributes, Path(), config, prior, planned}, step);
}

// Defaults fill attributes the configuration leaves null, on every plan that is not a destroy.
Value applyDefaults(const PlanObject& o) {
  std::map<std::string, Value> changes;
  for (const auto& [name, attr] : o.attributes) {
    if (attr.defaultValue && attributeOf(o.config, name, attr.type).isNull())
      changes.emplace(name, attr.defaultValue->value());
  }
  return withAttributes(o.planned, changes);
}

// Computed attributes without a default that the configuration leaves null will be decided by the
// apply, so a plan that changes the resource shows them as unknown.
Value markComputedUnknown(const PlanObject& o) {
  std::map<std::string, Value> changes;
  for (const auto& [name, attr] : o.attributes) {
    if (attr.computed && !attr.defaultValue && attributeOf(o.config, name, attr.type).isNull())
      changes.emplace(name, Value::unknown(attr.type));
  }
  return withAttributes(o.planned, changes);
}

// Runs every attribute's plan modifiers against the plan as it stood before any of them ran.
struct PlanModifierRun {
  const Value& config;
  const Value& prior;
  const Value& planned;
  const PrivateData& privateData;
  std::vector<Path>& requiresReplace;
  Diagnostics& diags;

  Value operator()(const PlanObject& o) const {
    std::map<std::string, Value> changes;
    for (const auto& [name, attr] : o.attributes) {
      if (attr.planModifiers.empty()) continue;
      const Path path = o.path.attribute(name);
      const Value configValue = attributeOf(o.config, name, attr.type);
      const Value stateValue = attributeOf(o.prior, name, attr.type);
      Value current = attributeOf(o.planned, name, attr.type);
      for (const auto& modifier : attr.planModifiers) {
        PlanModifierRequest req{path,    config,     planned, prior,     configValue,
                                current, stateValue, o.prior, o.planned, &privateData};
        PlanModifierResponse resp{current, false, {}};
        modifier->modify(req, resp);
        current = std::move(resp.planValue);
        diags.append(resp.diagnostics);
        if (resp.requiresReplace) requiresReplace.push_back(path);
        if (resp.diagnostics.hasError()) break;
      }
      changes.insert_or_assign(name, std::move(current));
    }
    return withAttributes(o.planned, changes);
  }
};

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
    planned = forEveryObject(schema, req.config, req.priorState, planned, applyDefaults);
    if (!(planned == req.priorState))
      planned = forEveryObject(schema, req.config, req.priorState, planned, markComputedUnknown);
    planned = forEveryObject(schema, req.config, req.priorState, planned,
                             PlanModifierRun{req.config, req.priorState, planned, req.priorPrivate.provider,
                                             resp.requiresReplace, resp.diagnostics});
  }
  auto* modifier = dynamic_cast<ResourceWithModifyPlan*>(resource.get());
  if (modifier != nullptr && !resp.diagnostics.hasError()) {
    ModifyPlanRequest modifyReq{ctx, Config(schemaPtr, req.config), State(schemaPtr, req.priorState),
                                Plan(schemaPtr, planned), resp.plannedPrivate.provider};
    ModifyPlanResponse modifyResp{Plan(schemaPtr, planned), {}, resp.plannedPrivate.provider, {}};
    modifier->ModifyPlan(modifyReq, modifyResp);
    resp.diagnostics.append(modifyResp.diagnostics);
    planned = modifyResp.plan.raw();
    resp.plannedPrivate.provider = std::move(modifyResp.privateData);
    resp.requiresReplace.insert(resp.requiresReplace.end(), modifyResp.requiresReplace.begin(),
                                modifyResp.requiresReplace.end());
  }
  // Terraform would take a destroy planned as an object for a change it cannot make.
  if (req.proposedNewState.isNull() && !planned.isNull()) {
    resp.diagnostics.addError(
        "Unexpected Planned Resource State on Destroy",
        "The Terraform Provider unexpectedly returned resource state data when the resource was planned for "
        "destruction. This is always an issue in the Terraform Provider and should be reported to the "
        "provider developers.\n\nEnsure all resource plan modifiers do not attempt to change resource plan "
        "data from being a null value if the request plan is a null value.");
    planned = Value::null(schema.type());
  }
  resp.plannedState = std::move(planned);
  if (resp.diagnostics.hasError()) return;

  auto byText = [](const Path& a, const Path& b) { return a.text() < b.text(); };
  std::sort(resp.requiresReplace.begin(), resp.requiresReplace.end(), byText);
  resp.requiresReplace.erase(std::unique(resp.requiresReplace.begin(), resp.requiresReplace.end()),
                             resp.requiresReplace.end());
}

}  // namespace tfprovider::server
