#include "tfprovider/provider_server.h"

#include <functional>
#include <type_traits>

#include "convert/call.h"
#include "convert/request_values.h"
#include "server/server.h"
#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider {

namespace {

using convert::Call;
using convert::guarded;
using convert::kDataSourceType;
using convert::kListResourceType;
using convert::kResourceType;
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

std::vector<SchemaAttributeDescription> describeAttributes(
    const std::map<std::string, Attribute>& attributes) {
  std::vector<SchemaAttributeDescription> described;
  for (const auto& [name, attr] : attributes) {
    SchemaAttributeDescription a;
    a.name = name;
    if (attr.nested) {
      a.nestedType = std::make_shared<const SchemaObjectDescription>(
          SchemaObjectDescription{attr.nested->nesting, describeAttributes(attr.nested->attributes)});
    } else {
      a.typeJSON = attr.type.toJSON();
    }
    describeText(attr.description, attr.markdownDescription, a.description, a.descriptionKind);
    a.required = attr.required;
    a.optional = attr.optional;
    a.computed = attr.computed;
    a.sensitive = attr.sensitive;
    a.writeOnly = attr.writeOnly;
    described.push_back(std::move(a));
  }
  return described;
}

SchemaBlockDescription describeBlock(const std::map<std::string, Attribute>& attributes,
                                     const std::map<std::string, NestedBlock>& blocks,
                                     const std::string& description, const std::string& markdownDescription) {
  SchemaBlockDescription d;
  d.attributes = describeAttributes(attributes);
  describeText(description, markdownDescription, d.description, d.descriptionKind);
  for (const auto& [name, nested] : blocks) {
    SchemaNestedBlockDescription b;
    b.typeName = name;
    b.block = describeBlock(nested.attributes, nested.blocks, nested.description, nested.markdownDescription);
    b.nesting = nested.nesting;
    b.minItems = nested.minItems;
    b.maxItems = nested.maxItems;
    d.blockTypes.push_back(std::move(b));
  }
  return d;
}

SchemaDescription describeSchema(const Schema& schema) {
  return SchemaDescription{schema.version, describeBlock(schema.attributes, schema.blocks, schema.description,
                                                         schema.markdownDescription)};
}

std::optional<DynamicValue> encoded(const std::optional<Value>& v, const Schema& schema) {
  if (!v) return std::nullopt;
  return convert::encodeResponseValue(*v, schema);
}

// An identity of the type, as the protocol carries it.
std::optional<DynamicValue> encodedIdentity(const server::ResourceType& type,
                                            const std::optional<Value>& identity) {
  if (!identity) return std::nullopt;
  return DynamicValue{encodeMsgpack(*identity, type.identity->type()), ""};
}

// The identity of the object a response's state describes, for the types that have one.
std::optional<DynamicValue> encodedIdentityOf(const server::ResourceType& type,
                                              const std::optional<Value>& state) {
  return encodedIdentity(type, state ? type.identityOf(*state) : std::nullopt);
}

const server::ResourceType* typeNamed(server::Server& server, const std::string& name, Diagnostics& diags,
                                      const server::ResourceType*) {
  return server.resourceType(name, diags);
}
const server::DataSourceType* typeNamed(server::Server& server, const std::string& name, Diagnostics& diags,
                                        const server::DataSourceType*) {
  return server.dataSourceType(name, diags);
}

template <class Typed, class Out>
Out responseOf(void (server::Server::*)(const Typed&, Out&));

// One operation on a resource or data source type, done the same way for each: the type is looked
// up, `decode` builds the typed request from the protocol one, the semantic server's `op` answers,
// and `answer` encodes its response into the protocol one, given the type. Operations whose server
// side answers with diagnostics alone have no `answer`.
template <class Response, class Kind, class Decode, class Op, class Answer = std::nullptr_t>
Response typeOperation(server::Server& server, const std::string& typeName, Decode decode, Op op,
                       Answer answer = nullptr) {
  Response resp;
  guarded(resp.diagnostics, [&] {
    const Kind* type = typeNamed(server, typeName, resp.diagnostics, static_cast<const Kind*>(nullptr));
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    const auto typed = decode(*type, in);
    if (!in.ok()) return;
    if constexpr (std::is_invocable_v<Op, server::Server&, decltype(typed), Diagnostics&>) {
      std::invoke(op, server, typed, resp.diagnostics);
    } else {
      decltype(responseOf(op)) out;
      std::invoke(op, server, typed, out);
      resp.diagnostics.append(out.diagnostics);
      answer(out, *type, resp);
    }
  });
  return resp;
}

}  // namespace

ProviderServer::ProviderServer(const ProviderFactory& factory)
    : server_(std::make_unique<server::Server>(factory)) {}

ProviderServer::~ProviderServer() = default;

GetMetadataResponse ProviderServer::GetMetadata(std::stop_token cancelled) {
  Call call(*server_, "GetMetadata", cancelled);
  GetMetadataResponse resp;
  resp.serverCapabilities = capabilities();
  guarded(resp.diagnostics, [&] {
    server::GetMetadataResponse out;
    server_->GetMetadata(out);
    resp.diagnostics.append(out.diagnostics);
    resp.resources = std::move(out.resources);
    resp.dataSources = std::move(out.dataSources);
    resp.listResources = std::move(out.listResources);
  });
  return call.answer(std::move(resp));
}

GetProviderSchemaResponse ProviderServer::GetProviderSchema(std::stop_token cancelled) {
  Call call(*server_, "GetProviderSchema", cancelled);
  GetProviderSchemaResponse resp;
  resp.serverCapabilities = capabilities();
  guarded(resp.diagnostics, [&] {
    server::GetProviderSchemaResponse schemas;
    server_->GetProviderSchema(schemas);
    resp.diagnostics.append(schemas.diagnostics);
    resp.provider = describeSchema(*schemas.provider);
    for (const auto& [name, schema] : schemas.resources)
      resp.resourceSchemas.emplace(name, describeSchema(*schema));
    for (const auto& [name, schema] : schemas.dataSources)
      resp.dataSourceSchemas.emplace(name, describeSchema(*schema));
    for (const auto& [name, schema] : schemas.listResources)
      resp.listResourceSchemas.emplace(name, describeSchema(*schema));
  });
  return call.answer(std::move(resp));
}

// Errors of the provider's types are GetProviderSchema's to report: Terraform fails every command on
// an error here.
GetResourceIdentitySchemasResponse ProviderServer::GetResourceIdentitySchemas(std::stop_token cancelled) {
  Call call(*server_, "GetResourceIdentitySchemas", cancelled);
  GetResourceIdentitySchemasResponse resp;
  guarded(resp.diagnostics, [&] {
    for (const auto& [name, identity] : server_->identitySchemas()) {
      IdentitySchemaDescription& d = resp.identitySchemas[name];
      d.version = identity->version;
      for (const auto& [attrName, attr] : identity->attributes) {
        d.attributes.push_back(
            {attrName, attr.type.toJSON(), attr.requiredForImport, attr.optionalForImport, attr.description});
      }
    }
  });
  return call.answer(std::move(resp));
}

ValidateProviderConfigResponse ProviderServer::ValidateProviderConfig(
    const ValidateProviderConfigRequest& req, std::stop_token cancelled) {
  Call call(*server_, "ValidateProviderConfig", cancelled);
  ValidateProviderConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const auto schema = server_->providerSchema(resp.diagnostics);
    if (!schema) return;
    RequestDecoder in(*schema, resp.diagnostics);
    const Value config = in.value(req.config, Role::Configuration);
    if (in.ok()) server_->ValidateProviderConfig(config, resp.diagnostics);
  });
  return call.answer(std::move(resp));
}

ValidateResourceConfigResponse ProviderServer::ValidateResourceConfig(
    const ValidateResourceConfigRequest& req, std::stop_token cancelled) {
  Call call(*server_, "ValidateResourceConfig", cancelled, kResourceType, req.typeName);
  return call.answer(typeOperation<ValidateResourceConfigResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder& in) {
        return server::ValidateResourceConfigRequest{type, in.value(req.config, Role::Configuration),
                                                     req.clientCapabilities};
      },
      &server::Server::ValidateResourceConfig));
}

ValidateDataResourceConfigResponse ProviderServer::ValidateDataResourceConfig(
    const ValidateDataResourceConfigRequest& req, std::stop_token cancelled) {
  Call call(*server_, "ValidateDataResourceConfig", cancelled, kDataSourceType, req.typeName);
  return call.answer(typeOperation<ValidateDataResourceConfigResponse, server::DataSourceType>(
      *server_, req.typeName,
      [&](const server::DataSourceType& type, RequestDecoder& in) {
        return server::ValidateDataResourceConfigRequest{type, in.value(req.config, Role::Configuration)};
      },
      &server::Server::ValidateDataResourceConfig));
}

UpgradeResourceStateResponse ProviderServer::UpgradeResourceState(const UpgradeResourceStateRequest& req,
                                                                  std::stop_token cancelled) {
  Call call(*server_, "UpgradeResourceState", cancelled, kResourceType, req.typeName);
  // Without a raw state there is nothing to upgrade, and no state is answered.
  if (!req.rawState) {
    UpgradeResourceStateResponse resp;
    guarded(resp.diagnostics, [&] { server_->resourceType(req.typeName, resp.diagnostics); });
    return call.answer(std::move(resp));
  }
  return call.answer(typeOperation<UpgradeResourceStateResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder&) {
        return server::UpgradeResourceStateRequest{type, req.version, *req.rawState};
      },
      &server::Server::UpgradeResourceState,
      [](server::UpgradeResourceStateResponse& out, const server::ResourceType& type,
         UpgradeResourceStateResponse& resp) {
        resp.upgradedState = encoded(out.upgradedState, *type.schema);
      }));
}

UpgradeResourceIdentityResponse ProviderServer::UpgradeResourceIdentity(
    const UpgradeResourceIdentityRequest& req, std::stop_token cancelled) {
  Call call(*server_, "UpgradeResourceIdentity", cancelled, kResourceType, req.typeName);
  // Without a raw identity there is nothing to upgrade, and no identity is answered.
  if (!req.rawIdentity) {
    UpgradeResourceIdentityResponse resp;
    guarded(resp.diagnostics, [&] { server_->resourceType(req.typeName, resp.diagnostics); });
    return call.answer(std::move(resp));
  }
  return call.answer(typeOperation<UpgradeResourceIdentityResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder&) {
        return server::UpgradeResourceIdentityRequest{type, req.version, *req.rawIdentity};
      },
      &server::Server::UpgradeResourceIdentity,
      [](server::UpgradeResourceIdentityResponse& out, const server::ResourceType& type,
         UpgradeResourceIdentityResponse& resp) {
        resp.upgradedIdentity = encodedIdentity(type, out.upgradedIdentity);
      }));
}

ConfigureProviderResponse ProviderServer::ConfigureProvider(const ConfigureProviderRequest& req,
                                                            std::stop_token cancelled) {
  Call call(*server_, "ConfigureProvider", cancelled);
  ConfigureProviderResponse resp;
  guarded(resp.diagnostics, [&] {
    const auto schema = server_->providerSchema(resp.diagnostics);
    if (!schema) return;
    RequestDecoder in(*schema, resp.diagnostics);
    server::ConfigureProviderRequest typed{req.terraformVersion, in.value(req.config, Role::Configuration),
                                           req.clientCapabilities};
    if (in.ok()) server_->ConfigureProvider(typed, resp.diagnostics);
  });
  return call.answer(std::move(resp));
}

ReadResourceResponse ProviderServer::ReadResource(const ReadResourceRequest& req, std::stop_token cancelled) {
  Call call(*server_, "ReadResource", cancelled, kResourceType, req.typeName);
  if (!req.currentState) {
    ReadResourceResponse resp;
    resp.diagnostics.addError(
        "Unexpected Read Request",
        "An unexpected error was encountered when reading the resource. The current state "
        "was missing.\n\nThis is always a problem with Terraform or the provider framework. "
        "Please report this to the provider developer.");
    return call.answer(std::move(resp));
  }
  return call.answer(typeOperation<ReadResourceResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder& in) {
        return server::ReadResourceRequest{type, in.savedState(req.currentState, Role::CurrentState),
                                           in.privateState(req.privateData), req.clientCapabilities};
      },
      &server::Server::ReadResource,
      [](server::ReadResourceResponse& out, const server::ResourceType& type, ReadResourceResponse& resp) {
        resp.newState = encoded(out.newState, *type.schema);
        resp.privateData = out.privateState.encode();
        resp.newIdentity = encodedIdentityOf(type, out.newState);
      }));
}

PlanResourceChangeResponse ProviderServer::PlanResourceChange(const PlanResourceChangeRequest& req,
                                                              std::stop_token cancelled) {
  Call call(*server_, "PlanResourceChange", cancelled, kResourceType, req.typeName);
  return call.answer(typeOperation<PlanResourceChangeResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder& in) {
        return server::PlanResourceChangeRequest{type,
                                                 in.value(req.config, Role::Configuration),
                                                 in.savedState(req.priorState, Role::PriorState),
                                                 in.value(req.proposedNewState, Role::ProposedNewState),
                                                 in.privateState(req.priorPrivate),
                                                 req.clientCapabilities};
      },
      &server::Server::PlanResourceChange,
      [](server::PlanResourceChangeResponse& out, const server::ResourceType& type,
         PlanResourceChangeResponse& resp) {
        resp.plannedState = encoded(out.plannedState, *type.schema);
        resp.requiresReplace = std::move(out.requiresReplace);
        resp.plannedPrivate = out.plannedPrivate.encode();
        resp.plannedIdentity = encodedIdentityOf(type, out.plannedState);
      }));
}

ApplyResourceChangeResponse ProviderServer::ApplyResourceChange(const ApplyResourceChangeRequest& req,
                                                                std::stop_token cancelled) {
  Call call(*server_, "ApplyResourceChange", cancelled, kResourceType, req.typeName);
  return call.answer(typeOperation<ApplyResourceChangeResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder& in) {
        return server::ApplyResourceChangeRequest{type, in.savedState(req.priorState, Role::PriorState),
                                                  in.value(req.plannedState, Role::PlannedState),
                                                  in.value(req.config, Role::Configuration),
                                                  in.privateState(req.plannedPrivate)};
      },
      &server::Server::ApplyResourceChange,
      [](server::ApplyResourceChangeResponse& out, const server::ResourceType& type,
         ApplyResourceChangeResponse& resp) {
        resp.newState = encoded(out.newState, *type.schema);
        resp.privateData = out.privateState.encode();
        resp.newIdentity = encodedIdentityOf(type, out.newState);
      }));
}

ImportResourceStateResponse ProviderServer::ImportResourceState(const ImportResourceStateRequest& req,
                                                                std::stop_token cancelled) {
  Call call(*server_, "ImportResourceState", cancelled, kResourceType, req.typeName);
  return call.answer(typeOperation<ImportResourceStateResponse, server::ResourceType>(
      *server_, req.typeName,
      [&](const server::ResourceType& type, RequestDecoder& in) {
        return server::ImportResourceStateRequest{type, req.typeName, req.id, req.clientCapabilities,
                                                  in.identity(req.identity, type.identity.get())};
      },
      &server::Server::ImportResourceState,
      [](server::ImportResourceStateResponse& out, const server::ResourceType& type,
         ImportResourceStateResponse& resp) {
        for (const server::ImportedResource& imported : out.importedResources) {
          resp.importedResources.push_back(
              ImportedResource{imported.typeName, convert::encodeResponseValue(imported.state, *type.schema),
                               imported.privateState.encode(), encodedIdentityOf(type, imported.state)});
        }
      }));
}

MoveResourceStateResponse ProviderServer::MoveResourceState(const MoveResourceStateRequest& req,
                                                            std::stop_token cancelled) {
  Call call(*server_, "MoveResourceState", cancelled, kResourceType, req.targetTypeName);
  return call.answer(typeOperation<MoveResourceStateResponse, server::ResourceType>(
      *server_, req.targetTypeName,
      [&](const server::ResourceType& type, RequestDecoder& in) {
        return server::MoveResourceStateRequest{type,
                                                req.targetTypeName,
                                                req.sourceProviderAddress,
                                                req.sourceTypeName,
                                                req.sourceSchemaVersion,
                                                req.sourceState,
                                                in.privateState(req.sourcePrivate)};
      },
      &server::Server::MoveResourceState,
      [](server::MoveResourceStateResponse& out, const server::ResourceType& type,
         MoveResourceStateResponse& resp) {
        resp.targetState = encoded(out.targetState, *type.schema);
        resp.targetPrivate = out.targetPrivate.encode();
      }));
}

ReadDataSourceResponse ProviderServer::ReadDataSource(const ReadDataSourceRequest& req,
                                                      std::stop_token cancelled) {
  Call call(*server_, "ReadDataSource", cancelled, kDataSourceType, req.typeName);
  return call.answer(typeOperation<ReadDataSourceResponse, server::DataSourceType>(
      *server_, req.typeName,
      [&](const server::DataSourceType& type, RequestDecoder& in) {
        return server::ReadDataSourceRequest{type, in.value(req.config, Role::Configuration),
                                             req.clientCapabilities};
      },
      &server::Server::ReadDataSource,
      [](server::ReadDataSourceResponse& out, const server::DataSourceType& type,
         ReadDataSourceResponse& resp) { resp.state = encoded(out.state, *type.schema); }));
}

ValidateListResourceConfigResponse ProviderServer::ValidateListResourceConfig(
    const ValidateListResourceConfigRequest& req, std::stop_token cancelled) {
  Call call(*server_, "ValidateListResourceConfig", cancelled, kListResourceType, req.typeName);
  ValidateListResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ListResourceType* type = server_->listResourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->configSchema, resp.diagnostics);
    const Value config = in.value(req.config, Role::Configuration);
    if (in.ok()) server_->ValidateListResourceConfig(*type, config, resp.diagnostics);
  });
  return call.answer(std::move(resp));
}

void ProviderServer::ListResource(const ListResourceRequest& req,
                                  const std::function<bool(ListResourceEvent)>& send,
                                  std::stop_token cancelled) {
  Call call(*server_, "ListResource", cancelled, kListResourceType, req.typeName);
  Diagnostics diags;
  guarded(diags, [&] {
    const server::ListResourceType* type = server_->listResourceType(req.typeName, diags);
    const server::ResourceType* resourceType = type ? server_->resourceType(req.typeName, diags) : nullptr;
    if (!resourceType) return;
    RequestDecoder in(*type->configSchema, diags);
    const Value config = in.value(req.config, Role::Configuration);
    if (!in.ok()) return;
    server_->ListResource(
        {*type, config, req.includeResourceObject, req.limit},
        [&](server::ListResourceEvent event) {
          ListResourceEvent out;
          out.identity = encodedIdentity(*resourceType, event.identity);
          out.displayName = std::move(event.displayName);
          out.resourceObject = encoded(event.resourceObject, *resourceType->schema);
          out.diagnostics = std::move(event.diagnostics);
          return send(std::move(out));
        },
        diags);
  });
  if (!diags.empty()) send(ListResourceEvent{.diagnostics = std::move(diags)});
  call.end();
}

GenerateResourceConfigResponse ProviderServer::GenerateResourceConfig(
    const GenerateResourceConfigRequest& req, std::stop_token cancelled) {
  Call call(*server_, "GenerateResourceConfig", cancelled, kResourceType, req.typeName);
  GenerateResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    const server::ResourceType* type = server_->resourceType(req.typeName, resp.diagnostics);
    if (!type) return;
    RequestDecoder in(*type->schema, resp.diagnostics);
    const Value state = in.savedState(req.state, Role::CurrentState);
    if (!in.ok()) return;
    if (state.isNull()) {
      resp.diagnostics.addError("Missing State", "There is no object to generate configuration for.");
      return;
    }
    resp.config = convert::encodeResponseValue(server_->GenerateResourceConfig(*type, state), *type->schema);
  });
  return call.answer(std::move(resp));
}

void ProviderServer::GetFunctions(std::stop_token cancelled) {
  Call call(*server_, "GetFunctions", cancelled);
  call.end();
}

StopProviderResponse ProviderServer::StopProvider(std::stop_token cancelled) {
  Call call(*server_, "StopProvider", cancelled);
  server_->StopProvider();
  call.end();
  return {};
}

}  // namespace tfprovider
