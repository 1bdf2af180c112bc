/*
 * Translates protocol messages into typed requests for the server held in server_, and its typed
 * answers back into protocol messages. A typical operation looks up the named type, decodes the
 * request's values against that type's schema, calls server_ once decoding succeeded, then appends
 * the diagnostics and encodes the resulting values. Lookup, decoder and server report into one
 * diagnostics list, so a step that fails just returns and leaves its errors in the response.
 * Responses are created outside the guarded body, so whatever was filled in before an early return
 * is still sent. ListResource differs: it streams events through a callback and sends its own
 * diagnostics as a last event.
 */
#include "internal/framework/convert/provider_server.h"

#include "internal/framework/convert/request_values.h"
#include "internal/framework/value/json_codec.h"
#include "internal/framework/value/msgpack_codec.h"

namespace kelvor::framework {

namespace {

using convert::guarded;
using convert::RequestDecoder;
using convert::Role;

// Both capabilities say what this server does: it plans destroys, answers every operation without
// a prior GetProviderSchema, answers MoveResourceState and generates configuration for imports.
ServerCapabilities capabilities() {
  return ServerCapabilities{.planDestroy = true,
                            .getProviderSchemaOptional = true,
                            .moveResourceState = true,
                            .generateResourceConfig = true};
}

// Markdown wins when both texts are given. When both are empty, the text is empty and the kind is
// Plain.
void describeText(const std::string& description, const std::string& markdown, std::string& text,
                  StringKind& kind) {
  if (!markdown.empty()) {
    text = markdown;
    kind = StringKind::Markdown;
  } else {
    text = description;
    kind = StringKind::Plain;
  }
}

// The map is sorted by name, so attributes come out in the same order each time. Validators,
// defaults and plan modifiers are not copied: they are applied on the provider's side and have no
// place in the description.
SchemaBlockDescription describeAttributes(const std::map<std::string, Attribute>& attributes) {
  SchemaBlockDescription block;
  for (const auto& [name, attr] : attributes) {
    SchemaAttributeDescription a;
    a.name = name;
    a.typeJSON = attr.type.toJSON();
    describeText(attr.description, attr.markdownDescription, a.description, a.descriptionKind);
    a.required = attr.required;
    a.optional = attr.optional;
    a.computed = attr.computed;
    a.sensitive = attr.sensitive;
    a.writeOnly = attr.writeOnly;
    block.attributes.push_back(std::move(a));
  }
  return block;
}

// Blocks are described one level deep: a nested block contributes its attributes, texts, nesting
// mode and item limits.
SchemaDescription describeSchema(const Schema& schema) {
  SchemaDescription d;
  d.version = schema.version;
  d.block = describeAttributes(schema.attributes);
  // This has to follow the assignment of d.block, which replaces the whole block and would wipe
  // texts written earlier. The nested blocks below keep the same order.
  describeText(schema.description, schema.markdownDescription, d.block.description, d.block.descriptionKind);
  for (const auto& [name, nested] : schema.blocks) {
    SchemaNestedBlockDescription b;
    b.typeName = name;
    b.block = describeAttributes(nested.attributes);
    describeText(nested.description, nested.markdownDescription, b.block.description,
                 b.block.descriptionKind);
    b.nesting = nested.nesting;
    b.minItems = nested.minItems;
    b.maxItems = nested.maxItems;
    d.block.blockTypes.push_back(std::move(b));
  }
  return d;
}

// An absent value stays absent in the response. That differs from a Value that is null, which is
// present and gets encoded as a null of the schema's type.
std::optional<DynamicValue> encoded(const std::optional<Value>& v, const Schema& schema) {
  if (!v) return std::nullopt;
  return convert::encodeResponseValue(*v, schema);
}

// The identity of the object a response's state describes, for the types that have one.
std::optional<DynamicValue> encodedIdentity(const server::ResourceType& type,
                                            const std::optional<Value>& state) {
  // Without a state there is nothing to derive an identity from. Past the next check type.identity
  // is dereferenced, so this relies on identityOf giving a value only for types that have an
  // identity schema.
  const std::optional<Value> identity = state ? type.identityOf(*state) : std::nullopt;
  if (!identity) return std::nullopt;
  return DynamicValue{encodeMsgpack(*identity, type.identity->type()), ""};
}

// The identity Terraform names an object by; it must be wholly known.
Value decodedIdentity(const DynamicValue& dv, const server::ResourceType& type, Diagnostics& diags) {
  // Failures are told through diags alone: a Value comes back in each case, so a caller has to
  // check for errors before using it.
  if (!type.identity) {
    diags.addError("Resource Identity Not Implemented",
                   "This resource type has no identity to import it by; import it by id.");
    return Value();
  }
  const Type identityType = type.identity->type();
  Value v;
  std::string error;
  // MessagePack is preferred when both encodings are filled. The JSON decoder gets the rest,
  // including a request in which both are empty.
  const bool ok = !dv.msgpack.empty() ? decodeMsgpack(dv.msgpack, identityType, v, error)
                                      : decodeJSON(dv.json, identityType, JSONDecodeOptions{}, v, error);
  if (!ok) {
    diags.addError("Unable to Convert Identity",
                   "An unexpected error was encountered when converting the resource identity from the "
                   "protocol type. This is always an issue in the provider framework or in Terraform and "
                   "should be reported to the provider developers.\n\n" +
                       error);
  } else if (!v.isWhollyKnown()) {
    // An import has to find an existing object, and an unknown value could not be matched with
    // anything. Decoding itself accepts unknowns, hence the separate check.
    diags.addError("Unknown Value in Identity",
                   "The identity to import by holds unknown values; every value of it must be known.");
  }
  return v;
}

}  // namespace

GetMetadataResponse ProviderServer::GetMetadata() {
  GetMetadataResponse resp;
  // Set outside the guarded body, so the answer carries the capabilities whatever the body
  // reports.
  resp.serverCapabilities = capabilities();
  guarded(resp.diagnostics, [&] {
    server::GetMetadataResponse out;
    server_.GetMetadata(out);
    resp.diagnostics.append(out.diagnostics);
    // The lists can be moved because out is local to this body. Diagnostics are appended instead,
    // to keep those already in the response.
    resp.resources = std::move(out.resources);
    resp.dataSources = std::move(out.dataSources);
    resp.listResources = std::move(out.listResources);
  });
  return resp;
}

GetProviderSchemaResponse ProviderServer::GetProviderSchema() {
  GetProviderSchemaResponse resp;
  resp.serverCapabilities = capabilities();
  guarded(resp.diagnostics, [&] {
    server::GetProviderSchemaResponse schemas;
    server_.GetProviderSchema(schemas);
    resp.diagnostics.append(schemas.diagnostics);
    // Errors do not end this body early: the schemas are described alongside them. This therefore
    // relies on server_ filling in provider even when it reports errors, as the pointer is
    // dereferenced here.
    resp.provider = describeSchema(*schemas.provider);
    for (const auto& [name, schema] : schemas.resources)
      resp.resourceSchemas.emplace(name, describeSchema(*schema));
    for (const auto& [name, schema] : schemas.dataSources)
      resp.dataSourceSchemas.emplace(name, describeSchema(*schema));
    for (const auto& [name, schema] : schemas.listResources)
      resp.listResourceSchemas.emplace(name, describeSchema(*schema));
  });
  return resp;
}

// Errors of the provider's types are GetProviderSchema's to report: Terraform fails every command on
// an error here.
GetResourceIdentitySchemasResponse ProviderServer::GetResourceIdentitySchemas() {
  GetResourceIdentitySchemasResponse resp;
  guarded(resp.diagnostics, [&] {
    for (const auto& [name, identity] : server_.identitySchemas()) {
      // Indexing creates the entry and the loop fills it in place, so an identity without
      // attributes still appears in the response.
      IdentitySchemaDescription& d = resp.identitySchemas[name];
      d.version = identity->version;
      for (const auto& [attrName, attr] : identity->attributes) {
        d.attributes.push_back(
            {attrName, attr.type.toJSON(), attr.requiredForImport, attr.optionalForImport, attr.description});
      }
    }
  });
  return resp;
}

ValidateProviderConfigResponse ProviderServer::ValidateProviderConfig(
    const ValidateProviderConfigRequest& req) {
  ValidateProviderConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    // The lookup gets the response's diagnostics to report into, so an empty result ends the body
    // without another error being added.
    const auto schema = server_.providerSchema(resp.diagnostics);
    if (!schema) return;
    RequestDecoder in(*schema, resp.diagnostics);
    const Value config = in.value(req.config, Role::Configuration);
    // The decoder reports problems through the diagnostics it was given, so ok() has to be asked
    // after the values are read, not before.
    if (in.ok()) server_.ValidateProviderConfig(config, resp.diagnostics);
  });
  return resp;
}

ValidateResourceConfigResponse ProviderServer::ValidateResourceConfig(
    const ValidateResourceConfigRequest& req) {
  ValidateResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    // The typed request is built even when decoding fails. The ok() check below is what keeps such
    // a half-decoded request from reaching the provider's validators.
    server::ValidateResourceConfigRequest typed{*type, in.value(req.config, Role::Configuration),
                                                req.clientCapabilities};
    if (in.ok()) server_.ValidateResourceConfig(typed, resp.diagnostics);
  });
  return resp;
}

ValidateDataResourceConfigResponse ProviderServer::ValidateDataResourceConfig(
    const ValidateDataResourceConfigRequest& req) {
  ValidateDataResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::DataSourceType* type = server_.dataSourceType(req.typeName, resp.diagnostics);
    // The type has to be checked before the decoder is made, because the decoder is bound to the
    // type's schema.
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    server::ValidateDataResourceConfigRequest typed{*type, in.value(req.config, Role::Configuration)};
    if (in.ok()) server_.ValidateDataResourceConfig(typed, resp.diagnostics);
  });
  return resp;
}

UpgradeResourceStateResponse ProviderServer::UpgradeResourceState(const UpgradeResourceStateRequest& req) {
  UpgradeResourceStateResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    // A request without a raw state is answered with an empty response: no upgraded state, and no
    // error from here.
    if (!type || !req.rawState) return;
    server::UpgradeResourceStateResponse out;
    // The raw state is passed on undecoded together with its version, because it may have been
    // written under an older schema than the current one. Only the result is encoded with the
    // current schema.
    server_.UpgradeResourceState({*type, req.version, *req.rawState}, out);
    resp.diagnostics.append(out.diagnostics);
    resp.upgradedState = encoded(out.upgradedState, *type->schema);
  });
  return resp;
}

ConfigureProviderResponse ProviderServer::ConfigureProvider(const ConfigureProviderRequest& req) {
  ConfigureProviderResponse resp;
  guarded(resp.diagnostics, [&] {
    const auto schema = server_.providerSchema(resp.diagnostics);
    if (!schema) return;
    RequestDecoder in(*schema, resp.diagnostics);
    // The configuration is decoded against the provider's own schema. If that fails, the provider
    // is not configured and the response holds just the errors.
    server::ConfigureProviderRequest typed{req.terraformVersion, in.value(req.config, Role::Configuration),
                                           req.clientCapabilities};
    if (in.ok()) server_.ConfigureProvider(typed, resp.diagnostics);
  });
  return resp;
}

ReadResourceResponse ProviderServer::ReadResource(const ReadResourceRequest& req) {
  ReadResourceResponse resp;
  guarded(resp.diagnostics, [&] {
    // Reading refreshes an object that exists, so a missing state is reported as an error, before
    // the type is even looked up. UpgradeResourceState treats its missing state as nothing to do.
    if (!req.currentState) {
      resp.diagnostics.addError(
          "Unexpected Read Request",
          "An unexpected error was encountered when reading the resource. The current state "
          "was missing.\n\nThis is always a problem with Terraform or the provider framework. "
          "Please report this to the provider developer.");
      return;
    }
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    // The saved state and the private data go through the same decoder, so the single ok() check
    // below covers both.
    server::ReadResourceRequest typed{*type, in.savedState(req.currentState, Role::CurrentState),
                                      in.privateState(req.privateData), req.clientCapabilities};
    if (!in.ok()) return;
    server::ReadResourceResponse out;
    server_.ReadResource(typed, out);
    resp.diagnostics.append(out.diagnostics);
    // If the read returned no state, newState stays absent, and encodedIdentity then leaves
    // newIdentity absent too.
    resp.newState = encoded(out.newState, *type->schema);
    resp.privateData = out.privateState.encode();
    resp.newIdentity = encodedIdentity(*type, out.newState);
  });
  return resp;
}

PlanResourceChangeResponse ProviderServer::PlanResourceChange(const PlanResourceChangeRequest& req) {
  PlanResourceChangeResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    // Braced initializers are evaluated left to right, so decoding errors appear in the order
    // written here: configuration, prior state, proposed state, private data. All four are decoded
    // before ok() is checked, so one response can report problems in several of them.
    server::PlanResourceChangeRequest typed{*type,
                                            in.value(req.config, Role::Configuration),
                                            in.savedState(req.priorState, Role::PriorState),
                                            in.value(req.proposedNewState, Role::ProposedNewState),
                                            in.privateState(req.priorPrivate),
                                            req.clientCapabilities};
    if (!in.ok()) return;
    server::PlanResourceChangeResponse out;
    server_.PlanResourceChange(typed, out);
    resp.diagnostics.append(out.diagnostics);
    resp.plannedState = encoded(out.plannedState, *type->schema);
    resp.requiresReplace = std::move(out.requiresReplace);
    resp.plannedPrivate = out.plannedPrivate.encode();
    // The identity comes from the planned state. When a create is planned, attributes the remote
    // system assigns are still unknown there, and so are the identity attributes that mirror them.
    resp.plannedIdentity = encodedIdentity(*type, out.plannedState);
  });
  return resp;
}

ApplyResourceChangeResponse ProviderServer::ApplyResourceChange(const ApplyResourceChangeRequest& req) {
  ApplyResourceChangeResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    // The private data used here is what planning returned as plannedPrivate, not the data stored
    // with the prior state.
    server::ApplyResourceChangeRequest typed{*type, in.savedState(req.priorState, Role::PriorState),
                                             in.value(req.plannedState, Role::PlannedState),
                                             in.value(req.config, Role::Configuration),
                                             in.privateState(req.plannedPrivate)};
    if (!in.ok()) return;
    server::ApplyResourceChangeResponse out;
    server_.ApplyResourceChange(typed, out);
    resp.diagnostics.append(out.diagnostics);
    // No error check stands between the call and this line. An apply can fail after it has created
    // or changed something, and Terraform has to record the returned state or it would lose track
    // of the object.
    resp.newState = encoded(out.newState, *type->schema);
    resp.privateData = out.privateState.encode();
    resp.newIdentity = encodedIdentity(*type, out.newState);
  });
  return resp;
}

ImportResourceStateResponse ProviderServer::ImportResourceState(const ImportResourceStateRequest& req) {
  ImportResourceStateResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    // Without an identity a default Value is passed, and the import goes by req.id. An identity
    // sent for a type that has none is an error from decodedIdentity.
    const Value identity = req.identity ? decodedIdentity(*req.identity, *type, resp.diagnostics) : Value();
    // Diagnostics are checked rather than identity, since decodedIdentity returns a Value on
    // failure as well.
    if (resp.diagnostics.hasError()) return;
    server::ImportResourceStateResponse out;
    server_.ImportResourceState({*type, req.typeName, req.id, req.clientCapabilities, identity}, out);
    resp.diagnostics.append(out.diagnostics);
    // One import may yield several objects. Each gets its own private data and an identity derived
    // from its own state, and is encoded with the schema of the requested type.
    for (const server::ImportedResource& imported : out.importedResources) {
      resp.importedResources.push_back(
          ImportedResource{imported.typeName, convert::encodeResponseValue(imported.state, *type->schema),
                           imported.privateState.encode(), encodedIdentity(*type, imported.state)});
    }
  });
  return resp;
}

MoveResourceStateResponse ProviderServer::MoveResourceState(const MoveResourceStateRequest& req) {
  MoveResourceStateResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.targetTypeName, resp.diagnostics);
    if (!type) return;
    // The source state is handed over undecoded, with its provider address, type name and schema
    // version: it was written under the source type's schema, while the type looked up here is the
    // target. Only private data is decoded, and there is no RequestDecoder, so errors are checked
    // on the diagnostics directly.
    server::MoveResourceStateRequest typed{*type,
                                           req.targetTypeName,
                                           req.sourceProviderAddress,
                                           req.sourceTypeName,
                                           req.sourceSchemaVersion,
                                           req.sourceState,
                                           PrivateState::decode(req.sourcePrivate, resp.diagnostics)};
    if (resp.diagnostics.hasError()) return;
    server::MoveResourceStateResponse out;
    server_.MoveResourceState(typed, out);
    resp.diagnostics.append(out.diagnostics);
    // From here on the object belongs to the target type, so its state is encoded with the
    // target's schema.
    resp.targetState = encoded(out.targetState, *type->schema);
    resp.targetPrivate = out.targetPrivate.encode();
  });
  return resp;
}

ReadDataSourceResponse ProviderServer::ReadDataSource(const ReadDataSourceRequest& req) {
  ReadDataSourceResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::DataSourceType* type = server_.dataSourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    // Data sources are read from configuration alone: no prior state or private data goes in, and
    // only a state comes out.
    server::ReadDataSourceRequest typed{*type, in.value(req.config, Role::Configuration),
                                        req.clientCapabilities};
    if (!in.ok()) return;
    server::ReadDataSourceResponse out;
    server_.ReadDataSource(typed, out);
    resp.diagnostics.append(out.diagnostics);
    resp.state = encoded(out.state, *type->schema);
  });
  return resp;
}

ValidateListResourceConfigResponse ProviderServer::ValidateListResourceConfig(
    const ValidateListResourceConfigRequest& req) {
  ValidateListResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ListResourceType* type = server_.listResourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    // A list block has its own configuration schema, separate from the schema of the resource type
    // it lists.
    RequestDecoder in(*type->configSchema, resp.diagnostics);
    const Value config = in.value(req.config, Role::Configuration);
    if (in.ok()) server_.ValidateListResourceConfig(*type, config, resp.diagnostics);
  });
  return resp;
}

void ProviderServer::ListResource(const ListResourceRequest& req,
                                  const std::function<bool(ListResourceEvent)>& send) {
  // There is no response object to report into, so diagnostics gather here and leave as an event
  // of their own at the end.
  Diagnostics diags;
  guarded(diags, [&] {
    const server::ListResourceType* type = server_.listResourceType(req.typeName, diags);
    // A resource type of the same name is needed as well, because its identity and schema are what
    // the events are encoded with. If the list type was not found, the second lookup is skipped
    // and its error is not added on top.
    const server::ResourceType* resourceType = type ? server_.resourceType(req.typeName, diags) : nullptr;
    if (!resourceType) return;
    RequestDecoder in(*type->configSchema, diags);
    const Value config = in.value(req.config, Role::Configuration);
    if (!in.ok()) return;
    server_.ListResource(
        {*type, config, req.includeResourceObject, req.limit},
        [&](server::ListResourceEvent event) {
          ListResourceEvent out;
          // An event with an identity needs a resource type with an identity schema, which is
          // dereferenced here to get the type to encode with.
          if (event.identity)
            out.identity = DynamicValue{encodeMsgpack(*event.identity, resourceType->identity->type()), ""};
          out.displayName = std::move(event.displayName);
          out.resourceObject = encoded(event.resourceObject, *resourceType->schema);
          out.diagnostics = std::move(event.diagnostics);
          // The result of send is handed back to the listing, so the code that produces events
          // sees the receiver's answer after each one.
          return send(std::move(out));
        },
        diags);
  });
  // This runs after the guarded body, so it follows the events sent from there. Warnings alone
  // also cause it, since the test is for any diagnostics and not just errors. Its result is
  // ignored because nothing follows.
  if (!diags.empty()) send(ListResourceEvent{.diagnostics = std::move(diags)});
}

GenerateResourceConfigResponse ProviderServer::GenerateResourceConfig(
    const GenerateResourceConfigRequest& req) {
  GenerateResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_.resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    const Value state = in.savedState(req.state, Role::CurrentState);
    if (!in.ok()) return;
    // A state can decode without error and still be null, so ok() alone does not prove there is an
    // object to work from.
    if (state.isNull()) {
      resp.diagnostics.addError("Missing State", "There is no object to generate configuration for.");
      return;
    }
    // The generated configuration has the shape of the resource type, so it is encoded with the
    // same schema as the state.
    resp.config = convert::encodeResponseValue(server_.GenerateResourceConfig(*type, state), *type->schema);
  });
  return resp;
}

StopProviderResponse ProviderServer::StopProvider() {
  // There is nothing to decode or report here, so the call goes straight through without guarded.
  server_.StopProvider();
  return {};
}

}  // namespace kelvor::framework
