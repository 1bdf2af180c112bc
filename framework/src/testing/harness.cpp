/*
 * Plays the Terraform client's side of the provider protocol against a server it calls directly.
 * The constructor fetches the schemas once, and types built from them drive both encoding requests
 * to msgpack and decoding the answers, with decode errors added to the answer's own diagnostics.
 * Planning does more than relay: it first merges the prior state into the configuration to get the
 * proposed state, then walks schema, configuration and plan together to find values the provider
 * was not free to choose. These methods store no resource state, so the caller carries states and
 * private data from one call to the next, such as from plan to apply.
 */
#include "tfprovider/testing/harness.h"

#include <stdexcept>
#include <utility>

#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider::testing {
namespace {

Type typeOf(const SchemaBlockDescription& block);

// Wraps an object type in the collection its nesting calls for. Single and Group hold one object
// directly, so they fall out of the switch and return the object type unchanged.
Type nested(NestingMode nesting, const Type& object) {
  switch (nesting) {
    case NestingMode::List:
      return Type::list(object);
    case NestingMode::Set:
      return Type::set(object);
    case NestingMode::Map:
      return Type::map(object);
    case NestingMode::Single:
    case NestingMode::Group:
      break;
  }
  return object;
}

// A nested attribute has its type assembled by recursion over its own attributes and then wrapped
// by nesting; a plain one has its type parsed from the schema's JSON text.
Type typeOf(const SchemaAttributeDescription& attr) {
  if (attr.nestedType) {
    std::map<std::string, Type> attrs;
    for (const auto& a : attr.nestedType->attributes) attrs.emplace(a.name, typeOf(a));
    return nested(attr.nestedType->nesting, Type::object(std::move(attrs)));
  }
  // The server wrote this text from a Type, so it always parses.
  return *Type::fromJSON(attr.typeJSON);
}

// Attributes and nested blocks end up side by side as attributes of one object type. emplace keeps
// the first entry for a name, so an attribute would win over a block type with the same name.
Type typeOf(const SchemaBlockDescription& block) {
  std::map<std::string, Type> attrs;
  for (const auto& a : block.attributes) attrs.emplace(a.name, typeOf(a));
  for (const auto& b : block.blockTypes) attrs.emplace(b.typeName, nested(b.nesting, typeOf(b.block)));
  return Type::object(std::move(attrs));
}

// A type name the schemas lack gives an object type without attributes, not an error. The request
// can then still be sent, and the server gets to answer for the unknown name.
Type typeIn(const std::map<std::string, SchemaDescription>& schemas, const std::string& typeName) {
  auto it = schemas.find(typeName);
  return it == schemas.end() ? Type::object({}) : typeOf(it->second.block);
}

// Rejects misspelt names early, by throwing before the value is built. For a type name missing
// from the schemas the type has no attributes, so the first attribute given throws, while an empty
// map passes.
Value objectOf(const Type& type, std::map<std::string, Value> attributes) {
  for (const auto& [name, value] : attributes)
    if (!type.attributes().contains(name))
      throw std::invalid_argument("the type " + type.describe() + " has no attribute \"" + name + "\"");
  return Value::object(type, std::move(attributes));
}

// The block a nested attribute's objects follow.
SchemaBlockDescription blockOf(const SchemaObjectDescription& object) {
  // Sets the attributes and leaves blockTypes empty, so proposedObject and checkObject can treat
  // nested attributes and blocks alike; their loops over blocks then do nothing.
  return {.attributes = object.attributes};
}

// Gives a null pointer when there is no object or it is not known, which callers read as "no prior
// value". The result points into the object, so it must not outlive it.
const Value* knownAttribute(const Value* object, const std::string& name) {
  return object && object->isKnown() ? object->attribute(name) : nullptr;
}

// Declared ahead because proposedObject and proposedNested call each other, one level of the
// schema at a time.
Value proposedObject(const SchemaBlockDescription& schema, const Value* prior, const Value& config);

// The objects of one nested attribute or block, paired with their prior objects.
Value proposedNested(NestingMode nesting, const SchemaBlockDescription& schema, const Value* prior,
                     const Value& config) {
  // A collection that is not known has no elements to pair up, so it is proposed exactly as
  // configured and the prior is ignored.
  if (!config.isKnown()) return config;
  if (prior && !prior->isKnown()) prior = nullptr;
  const Type& type = config.type();
  switch (nesting) {
    case NestingMode::Single:
    case NestingMode::Group:
      return proposedObject(schema, prior, config);
    case NestingMode::List: {
      std::vector<Value> out;
      for (std::size_t i = 0; i < config.elements().size(); ++i) {
        // List elements pair by position. With three configured elements and two prior ones, index
        // 2 gets no prior, so its unset computed attributes stay null. Inserting at the front
        // therefore shifts each later element onto its neighbour's prior.
        const Value* before = prior && i < prior->elements().size() ? &prior->elements()[i] : nullptr;
        out.push_back(proposedObject(schema, before, config.elements()[i]));
      }
      return Value::list(type.element(), std::move(out));
    }
    case NestingMode::Set: {
      std::vector<Value> out;
      // Set elements have neither index nor key to pair them by, so each is merged without a
      // prior, and computed attributes left null in the configuration stay null in the proposal.
      for (const auto& e : config.elements()) out.push_back(proposedObject(schema, nullptr, e));
      return Value::set(type.element(), std::move(out));
    }
    case NestingMode::Map: {
      std::map<std::string, Value> out;
      for (const auto& [key, e] : config.entries()) {
        // Map elements pair by key, so adding or removing one key leaves the pairing of the others
        // alone. A new key has no prior.
        const Value* before = nullptr;
        if (prior) {
          auto it = prior->entries().find(key);
          if (it != prior->entries().end()) before = &it->second;
        }
        out.emplace(key, proposedObject(schema, before, e));
      }
      return Value::map(type.element(), std::move(out));
    }
  }
  // Each case above returns, so this is reached just for a nesting value the switch does not list.
  return config;
}

// Merges one object: configured values win, and prior values fill in computed attributes that the
// configuration leaves null. The configuration must be an object of this schema's type, because
// its attributes are looked up by schema name and dereferenced without a check.
Value proposedObject(const SchemaBlockDescription& schema, const Value* prior, const Value& config) {
  if (!config.isKnown()) return config;
  if (prior && !prior->isKnown()) prior = nullptr;
  // Starting from the configured entries means that attributes matched by neither branch below
  // keep their configured value.
  std::map<std::string, Value> attrs = config.entries();
  for (const auto& attr : schema.attributes) {
    const Value& c = *config.attribute(attr.name);
    const Value* before = knownAttribute(prior, attr.name);
    // Tested before nestedType, so a computed nested attribute left null takes the prior value
    // whole instead of being merged object by object. For example, a computed id that is null in
    // the configuration and "x1" in the prior is proposed as "x1"; without a prior it stays null.
    if (attr.computed && c.isNull()) {
      attrs.insert_or_assign(attr.name, before ? *before : c);
    } else if (attr.nestedType) {
      attrs.insert_or_assign(attr.name,
                             proposedNested(attr.nestedType->nesting, blockOf(*attr.nestedType), before, c));
    }
  }
  // Blocks have no computed flag of their own, so they are not copied whole from the prior; the
  // merge goes on inside their objects.
  for (const auto& block : schema.blockTypes)
    attrs.insert_or_assign(block.typeName,
                           proposedNested(block.nesting, block.block, knownAttribute(prior, block.typeName),
                                          *config.attribute(block.typeName)));
  return Value::object(config.type(), std::move(attrs));
}

// Declared ahead because checkNested and checkObject call each other.
void checkObject(const SchemaBlockDescription& schema, const Value* prior, const Value& config,
                 const Value& planned, const std::string& path, std::vector<std::string>& out);

// The objects of a nested attribute or block, each against the configuration's object it came from.
void checkNested(NestingMode nesting, const SchemaBlockDescription& schema, const Value* prior,
                 const Value& config, const Value& planned, const std::string& path,
                 std::vector<std::string>& out) {
  // Without elements on both sides the two values can only be compared whole. An unknown
  // configured list, for instance, must be planned as the same unknown value, and a known list
  // planned in its place is reported.
  if (!config.isKnown() || !planned.isKnown()) {
    if (!(planned == config)) out.push_back(path);
    return;
  }
  if (prior && !prior->isKnown()) prior = nullptr;
  switch (nesting) {
    case NestingMode::Single:
    case NestingMode::Group:
      checkObject(schema, prior, config, planned, path, out);
      return;
    case NestingMode::List: {
      const auto& c = config.elements();
      const auto& p = planned.elements();
      // With different lengths the positions no longer correspond, so the list is reported once
      // under its own path and its elements are not compared.
      if (c.size() != p.size()) {
        out.push_back(path);
        return;
      }
      for (std::size_t i = 0; i < c.size(); ++i) {
        const Value* before = prior && i < prior->elements().size() ? &prior->elements()[i] : nullptr;
        checkObject(schema, before, c[i], p[i], path + "[" + std::to_string(i) + "]", out);
      }
      return;
    }
    case NestingMode::Map: {
      const auto& c = config.entries();
      const auto& p = planned.entries();
      if (c.size() != p.size()) {
        out.push_back(path);
        return;
      }
      // The sizes are equal here, so finding each configured key also proves that the plan has no
      // extra one. With keys a and b configured and a and c planned, the missing b reports the
      // map's path and c needs no report of its own.
      for (const auto& [key, value] : c) {
        auto it = p.find(key);
        if (it == p.end()) {
          out.push_back(path);
          continue;
        }
        const Value* before = nullptr;
        if (prior) {
          auto was = prior->entries().find(key);
          if (was != prior->entries().end()) before = &was->second;
        }
        checkObject(schema, before, value, it->second, path + "[\"" + key + "\"]", out);
      }
      return;
    }
    case NestingMode::Set:
      // Planned set elements pair with nothing in the configuration; only their number is judged.
      if (config.elements().size() != planned.elements().size()) out.push_back(path);
      return;
  }
}

// Appends the path of each value the provider was not free to plan. The order of the tests
// matters: write-only first, then values the provider may choose, then values kept from the prior,
// and last the comparison with the configuration. Both objects must have the schema's attributes,
// since the lookups are dereferenced unchecked.
void checkObject(const SchemaBlockDescription& schema, const Value* prior, const Value& config,
                 const Value& planned, const std::string& path, std::vector<std::string>& out) {
  if (!config.isKnown() || !planned.isKnown()) {
    // The outermost object has an empty path, so it gets a readable name in the report.
    if (!(planned == config)) out.push_back(path.empty() ? "(root)" : path);
    return;
  }
  if (prior && !prior->isKnown()) prior = nullptr;
  // Joins paths without a leading dot: at the root the attribute name gives "name", and under
  // "rule[0]" it gives "rule[0].name".
  const std::string prefix = path.empty() ? "" : path + ".";
  for (const auto& attr : schema.attributes) {
    const Value& p = *planned.attribute(attr.name);
    const Value& c = *config.attribute(attr.name);
    const Value* before = knownAttribute(prior, attr.name);
    // A write-only value must be null in the plan, whatever the configuration holds. Testing this
    // before the computed rule keeps a computed write-only attribute from being skipped.
    if (attr.writeOnly) {
      if (!p.isNull()) out.push_back(prefix + attr.name);
      continue;
    }
    // The provider chooses freely for an attribute that is computed and not optional, and for an
    // optional computed one that the configuration leaves null. An optional computed attribute
    // with a configured value goes on to the tests below.
    if ((attr.computed && !attr.optional) || (attr.computed && c.isNull())) continue;
    // A plan may keep the prior value where the configuration spells it differently. With prior
    // "A" and configuration "a", planning "A" is accepted, while planning "b" is reported. If the
    // configuration is null this does not apply, so keeping the old value of a removed attribute
    // is reported.
    if (before && !before->isNull() && !c.isNull() && p == *before) continue;
    if (attr.nestedType) {
      checkNested(attr.nestedType->nesting, blockOf(*attr.nestedType), before, c, p, prefix + attr.name, out);
    } else if (!(p == c)) {
      out.push_back(prefix + attr.name);
    }
  }
  // Blocks get none of the exemptions above; their attributes are judged one by one inside
  // checkNested.
  for (const auto& block : schema.blockTypes)
    checkNested(block.nesting, block.block, knownAttribute(prior, block.typeName),
                *config.attribute(block.typeName), *planned.attribute(block.typeName),
                prefix + block.typeName, out);
}

// Keeps a missing identity as an empty optional, where decode alone would turn it into a null
// object.
std::optional<Value> decodeIdentity(const std::optional<DynamicValue>& value, const Type& type,
                                    Diagnostics& diagnostics) {
  if (!value) return std::nullopt;
  return Harness::decode(value, type, diagnostics);
}

}  // namespace

// A prior that is not known is dropped at the first level, so the merge then runs as if nothing
// existed before.
Value proposedNewState(const SchemaBlockDescription& schema, const Value& prior, const Value& config) {
  return proposedObject(schema, &prior, config);
}

// An empty result means the plan agrees with the configuration. The paths are relative to the
// resource, such as rule[0].name or tags["k"].
std::vector<std::string> planViolations(const SchemaBlockDescription& schema, const Value& prior,
                                        const Value& config, const Value& planned) {
  std::vector<std::string> out;
  checkObject(schema, &prior, config, planned, "", out);
  return out;
}

// schemas_ is initialised from server_, so server_ must stay declared before it in the class.
// Schema errors do not throw; those of both calls gather in schemaDiagnostics_. Identity types are
// built once here, while the other types are rebuilt from schemas_ on each request.
Harness::Harness(const ProviderFactory& factory) : server_(factory), schemas_(server_.GetProviderSchema()) {
  schemaDiagnostics_.append(schemas_.diagnostics);
  auto identities = server_.GetResourceIdentitySchemas();
  schemaDiagnostics_.append(identities.diagnostics);
  for (const auto& [typeName, schema] : identities.identitySchemas) {
    std::map<std::string, Type> attrs;
    for (const auto& a : schema.attributes) attrs.emplace(a.name, *Type::fromJSON(a.typeJSON));
    identityTypes_.emplace(typeName, Type::object(std::move(attrs)));
  }
}

Type Harness::providerType() const {
  return typeOf(schemas_.provider.block);
}
Type Harness::resourceType(const std::string& typeName) const {
  return typeIn(schemas_.resourceSchemas, typeName);
}
Type Harness::dataSourceType(const std::string& typeName) const {
  return typeIn(schemas_.dataSourceSchemas, typeName);
}
Type Harness::listConfigType(const std::string& typeName) const {
  return typeIn(schemas_.listResourceSchemas, typeName);
}
// A resource type without an identity schema gets an object type with no attributes, so identity()
// throws for any attribute given to it.
Type Harness::identityType(const std::string& typeName) const {
  auto it = identityTypes_.find(typeName);
  return it == identityTypes_.end() ? Type::object({}) : it->second;
}

// Throws std::invalid_argument for an attribute the schema does not have, as do the four builders
// that follow.
Value Harness::providerConfig(std::map<std::string, Value> attributes) const {
  return objectOf(providerType(), std::move(attributes));
}
Value Harness::resource(const std::string& typeName, std::map<std::string, Value> attributes) const {
  return objectOf(resourceType(typeName), std::move(attributes));
}
Value Harness::dataSource(const std::string& typeName, std::map<std::string, Value> attributes) const {
  return objectOf(dataSourceType(typeName), std::move(attributes));
}
Value Harness::listConfig(const std::string& typeName, std::map<std::string, Value> attributes) const {
  return objectOf(listConfigType(typeName), std::move(attributes));
}
Value Harness::identity(const std::string& typeName, std::map<std::string, Value> attributes) const {
  return objectOf(identityType(typeName), std::move(attributes));
}

Diagnostics Harness::validateProvider(const Value& config) {
  return server_.ValidateProviderConfig({encode(config, providerType())}).diagnostics;
}

// No other method here sends ConfigureProvider, so a test whose provider needs its configuration
// has to call this first.
Diagnostics Harness::configure(const Value& config, const ClientCapabilities& capabilities) {
  return server_
      .ConfigureProvider({.config = encode(config, providerType()), .clientCapabilities = capabilities})
      .diagnostics;
}

Diagnostics Harness::validate(const std::string& typeName, const Value& config,
                              const ClientCapabilities& capabilities) {
  return server_
      .ValidateResourceConfig({.typeName = typeName,
                               .config = encode(config, resourceType(typeName)),
                               .clientCapabilities = capabilities})
      .diagnostics;
}

Diagnostics Harness::validateDataSource(const std::string& typeName, const Value& config) {
  return server_.ValidateDataResourceConfig({typeName, encode(config, dataSourceType(typeName))}).diagnostics;
}

// Builds the proposed state, asks the server for a plan, decodes the answer and then checks it
// against the configuration. Violations come back as error diagnostics next to the planned state,
// so callers must look at the diagnostics before using the result.
PlanResult Harness::plan(const std::string& typeName, const Value& prior, const Value& config,
                         const std::string& priorPrivate, const ClientCapabilities& capabilities) {
  const Type type = resourceType(typeName);
  auto it = schemas_.resourceSchemas.find(typeName);
  // For an unknown type name the schema is empty, matching the empty object type from
  // resourceType, and the server is still asked.
  const SchemaBlockDescription schema =
      it == schemas_.resourceSchemas.end() ? SchemaBlockDescription{} : it->second.block;
  auto resp =
      server_.PlanResourceChange({.typeName = typeName,
                                  .priorState = encode(prior, type),
                                  .proposedNewState = encode(proposedNewState(schema, prior, config), type),
                                  .config = encode(config, type),
                                  .priorPrivate = priorPrivate,
                                  .clientCapabilities = capabilities});
  // The server's diagnostics move into the result first, so that decoding errors are appended
  // after them.
  PlanResult out{.requiresReplace = std::move(resp.requiresReplace),
                 .plannedPrivate = std::move(resp.plannedPrivate),
                 .diagnostics = std::move(resp.diagnostics)};
  out.plannedState = decode(resp.plannedState, type, out.diagnostics);
  out.plannedIdentity = decodeIdentity(resp.plannedIdentity, identityType(typeName), out.diagnostics);
  // A failed decode leaves an unknown value in plannedState, which the check below could report as
  // a second error at "(root)". Stopping here keeps the first cause alone.
  if (out.diagnostics.hasError()) return out;
  for (const auto& path : planViolations(schema, prior, config, out.plannedState))
    out.diagnostics.addError("Provider produced invalid plan",
                             "Provider planned an invalid value for " + typeName + "." + path +
                                 ": planned value does not match config value.");
  return out;
}

// Takes the planned state and planned private data from an earlier plan. The new state is decoded
// but not compared with the planned one, so a test has to make that comparison itself.
StateResult Harness::apply(const std::string& typeName, const Value& prior, const Value& planned,
                           const Value& config, const std::string& plannedPrivate) {
  const Type type = resourceType(typeName);
  auto resp = server_.ApplyResourceChange({.typeName = typeName,
                                           .priorState = encode(prior, type),
                                           .plannedState = encode(planned, type),
                                           .config = encode(config, type),
                                           .plannedPrivate = plannedPrivate});
  StateResult out{.privateData = std::move(resp.privateData), .diagnostics = std::move(resp.diagnostics)};
  out.state = decode(resp.newState, type, out.diagnostics);
  out.identity = decodeIdentity(resp.newIdentity, identityType(typeName), out.diagnostics);
  return out;
}

// The private data returned may differ from what was passed in, so a later call should be given
// the returned one along with the new state.
StateResult Harness::read(const std::string& typeName, const Value& state, const std::string& privateData) {
  const Type type = resourceType(typeName);
  auto resp = server_.ReadResource(
      {.typeName = typeName, .currentState = encode(state, type), .privateData = privateData});
  StateResult out{.privateData = std::move(resp.privateData), .diagnostics = std::move(resp.diagnostics)};
  out.state = decode(resp.newState, type, out.diagnostics);
  out.identity = decodeIdentity(resp.newIdentity, identityType(typeName), out.diagnostics);
  return out;
}

namespace {

// Decodes each resource by the type name in the answer, not the one requested, so an import may
// return objects of several types. Decoding errors for all of them gather in one shared
// diagnostics list.
ImportResult imported(const Harness& h, ImportResourceStateResponse resp) {
  ImportResult out{.diagnostics = std::move(resp.diagnostics)};
  for (auto& r : resp.importedResources) {
    // typeName is copied, not moved, because the two type lookups below still need it.
    ImportedObject object{.typeName = r.typeName, .privateData = std::move(r.privateData)};
    object.state = Harness::decode(r.state, h.resourceType(r.typeName), out.diagnostics);
    object.identity = decodeIdentity(r.identity, h.identityType(r.typeName), out.diagnostics);
    out.resources.push_back(std::move(object));
  }
  return out;
}

}  // namespace

ImportResult Harness::importState(const std::string& typeName, const std::string& id) {
  return imported(*this, server_.ImportResourceState({.typeName = typeName, .id = id}));
}

// Sends the identity in place of an id; it is encoded with the identity type, not the resource's
// type.
ImportResult Harness::importByIdentity(const std::string& typeName, const Value& identity) {
  return imported(*this, server_.ImportResourceState(
                             {.typeName = typeName, .identity = encode(identity, identityType(typeName))}));
}

// Fills in just the state and diagnostics; the result's private data and identity keep their
// defaults.
StateResult Harness::readDataSource(const std::string& typeName, const Value& config) {
  const Type type = dataSourceType(typeName);
  auto resp = server_.ReadDataSource({.typeName = typeName, .config = encode(config, type)});
  StateResult out{.diagnostics = std::move(resp.diagnostics)};
  out.state = decode(resp.state, type, out.diagnostics);
  return out;
}

// Collects the events in the order the server sends them. The callback does not count, so applying
// the limit is left to the server.
std::vector<ListedObject> Harness::list(const std::string& typeName, const Value& config, std::int64_t limit,
                                        bool includeResourceObject) {
  std::vector<ListedObject> out;
  server_.ListResource(
      {.typeName = typeName,
       .config = encode(config, listConfigType(typeName)),
       .includeResourceObject = includeResourceObject,
       .limit = limit},
      [&](ListResourceEvent e) {
        // Each object carries its own diagnostics, so one that fails to decode does not mark the
        // others.
        ListedObject object{.displayName = std::move(e.displayName), .diagnostics = std::move(e.diagnostics)};
        object.identity = decodeIdentity(e.identity, identityType(typeName), object.diagnostics);
        // Without this test a missing resource object would be decoded into a null value and could
        // not be told from one that was sent.
        if (e.resourceObject)
          object.resourceObject = decode(e.resourceObject, resourceType(typeName), object.diagnostics);
        out.push_back(std::move(object));
        return true;
      });
  return out;
}

// Fills in the msgpack form, which is also the one decode reads. The type comes from the schema,
// so both directions have to use the same one.
DynamicValue Harness::encode(const Value& value, const Type& type) {
  return {encodeMsgpack(value, type), ""};
}

// An absent value becomes a null of the expected type. Bytes that do not fit the type add an error
// and give an unknown value of dynamic type, so the result has the requested type only when no
// error was added.
Value Harness::decode(const std::optional<DynamicValue>& value, const Type& type, Diagnostics& diagnostics) {
  if (!value) return Value::null(type);
  Value out;
  std::string error;
  if (decodeMsgpack(value->msgpack, type, out, error)) return out;
  diagnostics.addError("Invalid Provider Answer", "The provider answered a value that is not one of type " +
                                                      type.describe() + ": " + error);
  return Value::unknown(Type::dynamic());
}

}  // namespace tfprovider::testing
