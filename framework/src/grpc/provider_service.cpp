#include "grpc/provider_service.h"

#include <type_traits>

#include "grpc/call_cancellation.h"
#include "tfprovider/quote.h"

namespace tfprovider {
namespace {

namespace pb = tfplugin6;

// Requests: an absent DynamicValue is a null value, which the server tells from a present one.
DynamicValue fromProto(const pb::DynamicValue& v) {
  return DynamicValue{v.msgpack(), v.json()};
}

template <typename Message>
std::optional<DynamicValue> optionalValue(bool present, const Message& v) {
  if (!present) return std::nullopt;
  return fromProto(v);
}

RawState fromProto(const pb::RawState& s) {
  return RawState{s.json(), std::map<std::string, std::string>(s.flatmap().begin(), s.flatmap().end())};
}

ClientCapabilities fromProto(const pb::ClientCapabilities& c) {
  return ClientCapabilities{c.deferral_allowed(), c.write_only_attributes_allowed()};
}

void toProto(const DynamicValue& v, pb::DynamicValue* out) {
  out->set_msgpack(v.msgpack);
  if (!v.json.empty()) out->set_json(v.json);
}

void toProto(const Path& path, pb::AttributePath* out) {
  for (const PathStep& step : path.steps()) {
    pb::AttributePath::Step* s = out->add_steps();
    std::visit(
        [s](const auto& st) {
          using T = std::decay_t<decltype(st)>;
          if constexpr (std::is_same_v<T, AttributeNameStep>) {
            s->set_attribute_name(validUTF8(st.name));
          } else if constexpr (std::is_same_v<T, ElementKeyStringStep>) {
            s->set_element_key_string(validUTF8(st.key));
          } else {
            s->set_element_key_int(st.index);
          }
        },
        step);
  }
}

template <typename RepeatedDiagnostics>
void toProto(const Diagnostics& diags, RepeatedDiagnostics* out) {
  for (const Diagnostic& d : diags) {
    pb::Diagnostic* p = out->Add();
    // Never left at INVALID: Terraform counts such a diagnostic as neither error nor warning.
    p->set_severity(d.severity == Severity::Error ? pb::Diagnostic::ERROR : pb::Diagnostic::WARNING);
    // Texts may quote bytes from a corrupt state or the service; a string field holding invalid
    // UTF-8 would make the whole response unreadable to Terraform, and Terraform prints them as they are.
    p->set_summary(displayable(d.summary));
    p->set_detail(displayable(d.detail));
    if (d.attribute) toProto(*d.attribute, p->mutable_attribute());
  }
}

void toProto(const ServerCapabilities& c, pb::ServerCapabilities* out) {
  out->set_plan_destroy(c.planDestroy);
  out->set_get_provider_schema_optional(c.getProviderSchemaOptional);
  out->set_move_resource_state(c.moveResourceState);
  out->set_generate_resource_config(c.generateResourceConfig);
}

pb::StringKind toProto(StringKind kind) {
  return kind == StringKind::Markdown ? pb::MARKDOWN : pb::PLAIN;
}

pb::Schema::NestedBlock::NestingMode toProto(NestingMode mode) {
  switch (mode) {
    case NestingMode::Single:
      return pb::Schema::NestedBlock::SINGLE;
    case NestingMode::List:
      return pb::Schema::NestedBlock::LIST;
    case NestingMode::Set:
      return pb::Schema::NestedBlock::SET;
    case NestingMode::Map:
      return pb::Schema::NestedBlock::MAP;
    case NestingMode::Group:
      return pb::Schema::NestedBlock::GROUP;
  }
  return pb::Schema::NestedBlock::INVALID;
}

pb::Schema::Object::NestingMode toObjectProto(NestingMode mode) {
  switch (mode) {
    case NestingMode::Single:
      return pb::Schema::Object::SINGLE;
    case NestingMode::List:
      return pb::Schema::Object::LIST;
    case NestingMode::Set:
      return pb::Schema::Object::SET;
    case NestingMode::Map:
      return pb::Schema::Object::MAP;
    default:
      return pb::Schema::Object::INVALID;
  }
}

// Terraform takes an attribute with a nested type for one whose `type` is empty.
void toProto(const std::vector<SchemaAttributeDescription>& attributes,
             google::protobuf::RepeatedPtrField<pb::Schema::Attribute>* out) {
  for (const SchemaAttributeDescription& a : attributes) {
    pb::Schema::Attribute* p = out->Add();
    p->set_name(a.name);
    if (a.nestedType) {
      pb::Schema::Object* object = p->mutable_nested_type();
      object->set_nesting(toObjectProto(a.nestedType->nesting));
      toProto(a.nestedType->attributes, object->mutable_attributes());
    } else {
      p->set_type(a.typeJSON);
    }
    p->set_description(a.description);
    p->set_description_kind(toProto(a.descriptionKind));
    p->set_required(a.required);
    p->set_optional(a.optional);
    p->set_computed(a.computed);
    p->set_sensitive(a.sensitive);
    p->set_write_only(a.writeOnly);
  }
}

// Terraform dereferences every block without checking, so each one is written even when empty.
void toProto(const SchemaBlockDescription& block, pb::Schema::Block* out) {
  toProto(block.attributes, out->mutable_attributes());
  for (const SchemaNestedBlockDescription& b : block.blockTypes) {
    pb::Schema::NestedBlock* p = out->add_block_types();
    p->set_type_name(b.typeName);
    toProto(b.block, p->mutable_block());
    p->set_nesting(toProto(b.nesting));
    p->set_min_items(b.minItems);
    p->set_max_items(b.maxItems);
  }
  out->set_description(block.description);
  out->set_description_kind(toProto(block.descriptionKind));
}

void toProto(const SchemaDescription& schema, pb::Schema* out) {
  out->set_version(schema.version);
  toProto(schema.block, out->mutable_block());
}

template <typename ProtoMap>
void toProto(const std::map<std::string, SchemaDescription>& schemas, ProtoMap* out) {
  for (const auto& [name, schema] : schemas) toProto(schema, &(*out)[name]);
}

}  // namespace

grpc::Status ProviderService::GetMetadata(grpc::ServerContext* ctx, const pb::Metadata::Request*,
                                          pb::Metadata::Response* resp) {
  CallCancellation call(ctx, &gate_);
  GetMetadataResponse r = server_->GetMetadata(call.cancelled());
  toProto(r.serverCapabilities, resp->mutable_server_capabilities());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  for (const std::string& name : r.resources) resp->add_resources()->set_type_name(name);
  for (const std::string& name : r.dataSources) resp->add_data_sources()->set_type_name(name);
  for (const std::string& name : r.listResources) resp->add_list_resources()->set_type_name(name);
  return grpc::Status::OK;
}

grpc::Status ProviderService::GetProviderSchema(grpc::ServerContext* ctx,
                                                const pb::GetProviderSchema::Request*,
                                                pb::GetProviderSchema::Response* resp) {
  CallCancellation call(ctx, &gate_);
  GetProviderSchemaResponse r = server_->GetProviderSchema(call.cancelled());
  toProto(r.provider, resp->mutable_provider());
  toProto(r.resourceSchemas, resp->mutable_resource_schemas());
  toProto(r.dataSourceSchemas, resp->mutable_data_source_schemas());
  toProto(r.listResourceSchemas, resp->mutable_list_resource_schemas());
  toProto(r.serverCapabilities, resp->mutable_server_capabilities());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::GetResourceIdentitySchemas(grpc::ServerContext* ctx,
                                                         const pb::GetResourceIdentitySchemas::Request*,
                                                         pb::GetResourceIdentitySchemas::Response* resp) {
  CallCancellation call(ctx, &gate_);
  GetResourceIdentitySchemasResponse r = server_->GetResourceIdentitySchemas(call.cancelled());
  for (const auto& [name, schema] : r.identitySchemas) {
    pb::ResourceIdentitySchema& p = (*resp->mutable_identity_schemas())[name];
    p.set_version(schema.version);
    for (const IdentityAttributeDescription& a : schema.attributes) {
      pb::ResourceIdentitySchema::IdentityAttribute* attr = p.add_identity_attributes();
      attr->set_name(a.name);
      attr->set_type(a.typeJSON);
      attr->set_required_for_import(a.requiredForImport);
      attr->set_optional_for_import(a.optionalForImport);
      attr->set_description(a.description);
    }
  }
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateProviderConfig(grpc::ServerContext* ctx,
                                                     const pb::ValidateProviderConfig::Request* req,
                                                     pb::ValidateProviderConfig::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ValidateProviderConfigResponse r =
      server_->ValidateProviderConfig({fromProto(req->config())}, call.cancelled());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateResourceConfig(grpc::ServerContext* ctx,
                                                     const pb::ValidateResourceConfig::Request* req,
                                                     pb::ValidateResourceConfig::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ValidateResourceConfigResponse r = server_->ValidateResourceConfig(
      {req->type_name(), fromProto(req->config()), fromProto(req->client_capabilities())}, call.cancelled());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateDataResourceConfig(grpc::ServerContext* ctx,
                                                         const pb::ValidateDataResourceConfig::Request* req,
                                                         pb::ValidateDataResourceConfig::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ValidateDataResourceConfigResponse r =
      server_->ValidateDataResourceConfig({req->type_name(), fromProto(req->config())}, call.cancelled());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::UpgradeResourceState(grpc::ServerContext* ctx,
                                                   const pb::UpgradeResourceState::Request* req,
                                                   pb::UpgradeResourceState::Response* resp) {
  CallCancellation call(ctx, &gate_);
  UpgradeResourceStateRequest in{req->type_name(), req->version(), std::nullopt};
  if (req->has_raw_state()) in.rawState = fromProto(req->raw_state());
  UpgradeResourceStateResponse r = server_->UpgradeResourceState(in, call.cancelled());
  if (r.upgradedState) toProto(*r.upgradedState, resp->mutable_upgraded_state());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::UpgradeResourceIdentity(grpc::ServerContext* ctx,
                                                      const pb::UpgradeResourceIdentity::Request* req,
                                                      pb::UpgradeResourceIdentity::Response* resp) {
  CallCancellation call(ctx, &gate_);
  UpgradeResourceIdentityRequest in{req->type_name(), req->version(), std::nullopt};
  if (req->has_raw_identity()) in.rawIdentity = fromProto(req->raw_identity());
  UpgradeResourceIdentityResponse r = server_->UpgradeResourceIdentity(in, call.cancelled());
  if (r.upgradedIdentity)
    toProto(*r.upgradedIdentity, resp->mutable_upgraded_identity()->mutable_identity_data());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ConfigureProvider(grpc::ServerContext* ctx,
                                                const pb::ConfigureProvider::Request* req,
                                                pb::ConfigureProvider::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ConfigureProviderResponse r = server_->ConfigureProvider(
      {req->terraform_version(), fromProto(req->config()), fromProto(req->client_capabilities())},
      call.cancelled());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ReadResource(grpc::ServerContext* ctx, const pb::ReadResource::Request* req,
                                           pb::ReadResource::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ReadResourceResponse r =
      server_->ReadResource({req->type_name(), optionalValue(req->has_current_state(), req->current_state()),
                             req->private_(), fromProto(req->client_capabilities())},
                            call.cancelled());
  if (r.newState) toProto(*r.newState, resp->mutable_new_state());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  resp->set_private_(r.privateData);
  if (r.newIdentity) toProto(*r.newIdentity, resp->mutable_new_identity()->mutable_identity_data());
  return grpc::Status::OK;
}

grpc::Status ProviderService::PlanResourceChange(grpc::ServerContext* ctx,
                                                 const pb::PlanResourceChange::Request* req,
                                                 pb::PlanResourceChange::Response* resp) {
  CallCancellation call(ctx, &gate_);
  PlanResourceChangeResponse r = server_->PlanResourceChange(
      {
          req->type_name(),
          optionalValue(req->has_prior_state(), req->prior_state()),
          optionalValue(req->has_proposed_new_state(), req->proposed_new_state()),
          optionalValue(req->has_config(), req->config()),
          req->prior_private(),
          fromProto(req->client_capabilities()),
      },
      call.cancelled());
  if (r.plannedState) toProto(*r.plannedState, resp->mutable_planned_state());
  for (const Path& path : r.requiresReplace) toProto(path, resp->add_requires_replace());
  resp->set_planned_private(r.plannedPrivate);
  toProto(r.diagnostics, resp->mutable_diagnostics());
  if (r.plannedIdentity)
    toProto(*r.plannedIdentity, resp->mutable_planned_identity()->mutable_identity_data());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ApplyResourceChange(grpc::ServerContext* ctx,
                                                  const pb::ApplyResourceChange::Request* req,
                                                  pb::ApplyResourceChange::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ApplyResourceChangeResponse r = server_->ApplyResourceChange(
      {
          req->type_name(),
          optionalValue(req->has_prior_state(), req->prior_state()),
          optionalValue(req->has_planned_state(), req->planned_state()),
          optionalValue(req->has_config(), req->config()),
          req->planned_private(),
      },
      call.cancelled());
  if (r.newState) toProto(*r.newState, resp->mutable_new_state());
  resp->set_private_(r.privateData);
  toProto(r.diagnostics, resp->mutable_diagnostics());
  if (r.newIdentity) toProto(*r.newIdentity, resp->mutable_new_identity()->mutable_identity_data());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ImportResourceState(grpc::ServerContext* ctx,
                                                  const pb::ImportResourceState::Request* req,
                                                  pb::ImportResourceState::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ImportResourceStateResponse r = server_->ImportResourceState(
      {req->type_name(), req->id(), fromProto(req->client_capabilities()),
       req->has_identity() ? std::optional(fromProto(req->identity().identity_data())) : std::nullopt},
      call.cancelled());
  for (const ImportedResource& imported : r.importedResources) {
    pb::ImportResourceState::ImportedResource* p = resp->add_imported_resources();
    p->set_type_name(imported.typeName);
    toProto(imported.state, p->mutable_state());
    p->set_private_(imported.privateData);
    if (imported.identity) toProto(*imported.identity, p->mutable_identity()->mutable_identity_data());
  }
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::MoveResourceState(grpc::ServerContext* ctx,
                                                const pb::MoveResourceState::Request* req,
                                                pb::MoveResourceState::Response* resp) {
  CallCancellation call(ctx, &gate_);
  MoveResourceStateResponse r = server_->MoveResourceState(
      {
          req->source_provider_address(),
          req->source_type_name(),
          req->source_schema_version(),
          fromProto(req->source_state()),
          req->target_type_name(),
          req->source_private(),
      },
      call.cancelled());
  if (r.targetState) toProto(*r.targetState, resp->mutable_target_state());
  resp->set_target_private(r.targetPrivate);
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ReadDataSource(grpc::ServerContext* ctx, const pb::ReadDataSource::Request* req,
                                             pb::ReadDataSource::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ReadDataSourceResponse r = server_->ReadDataSource(
      {req->type_name(), fromProto(req->config()), fromProto(req->client_capabilities())}, call.cancelled());
  if (r.state) toProto(*r.state, resp->mutable_state());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ValidateListResourceConfig(grpc::ServerContext* ctx,
                                                         const pb::ValidateListResourceConfig::Request* req,
                                                         pb::ValidateListResourceConfig::Response* resp) {
  CallCancellation call(ctx, &gate_);
  ValidateListResourceConfigResponse r =
      server_->ValidateListResourceConfig({req->type_name(), fromProto(req->config())}, call.cancelled());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

grpc::Status ProviderService::ListResource(grpc::ServerContext* ctx, const pb::ListResource::Request* req,
                                           grpc::ServerWriter<pb::ListResource::Event>* writer) {
  CallCancellation call(ctx, &gate_);
  server_->ListResource(
      {req->type_name(), fromProto(req->config()), req->include_resource_object(), req->limit()},
      [&](ListResourceEvent event) {
        pb::ListResource::Event out;
        if (event.identity) toProto(*event.identity, out.mutable_identity()->mutable_identity_data());
        out.set_display_name(displayable(event.displayName));
        if (event.resourceObject) toProto(*event.resourceObject, out.mutable_resource_object());
        toProto(event.diagnostics, out.mutable_diagnostic());
        return !ctx->IsCancelled() && writer->Write(out);
      },
      call.cancelled());
  return grpc::Status::OK;
}

grpc::Status ProviderService::GenerateResourceConfig(grpc::ServerContext* ctx,
                                                     const pb::GenerateResourceConfig::Request* req,
                                                     pb::GenerateResourceConfig::Response* resp) {
  CallCancellation call(ctx, &gate_);
  GenerateResourceConfigResponse r =
      server_->GenerateResourceConfig({req->type_name(), fromProto(req->state())}, call.cancelled());
  if (r.config) toProto(*r.config, resp->mutable_config());
  toProto(r.diagnostics, resp->mutable_diagnostics());
  return grpc::Status::OK;
}

// No provider functions: an empty map, which OpenTofu reads as "no such function" instead of a
// failed call.
grpc::Status ProviderService::GetFunctions(grpc::ServerContext* ctx, const pb::GetFunctions::Request*,
                                           pb::GetFunctions::Response*) {
  CallCancellation call(ctx, &gate_);
  server_->GetFunctions(call.cancelled());
  return grpc::Status::OK;
}

grpc::Status ProviderService::StopProvider(grpc::ServerContext* ctx, const pb::StopProvider::Request*,
                                           pb::StopProvider::Response* resp) {
  CallCancellation call(ctx);
  gate_.stopWaiting();
  resp->set_error(server_->StopProvider(call.cancelled()).error);
  return grpc::Status::OK;
}

}  // namespace tfprovider
