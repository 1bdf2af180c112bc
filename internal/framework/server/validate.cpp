#include "internal/framework/server/server.h"

namespace kelvor::framework::server {

void validateAttributes(const Schema& schema, const Value& config, Diagnostics& diags) {
  for (const auto& [name, attr] : schema.attributes) {
    const Path path = Path::root(name);
    const Value* configured = config.attribute(name);
    const Value value = configured != nullptr ? *configured : Value::null(attr.type);
    // An unknown value counts as set: it will be known by apply time.
    if (attr.computed && !attr.optional && !value.isNull()) {
      diags.addAttributeError(
          path, "Invalid Configuration for Read-Only Attribute",
          "Cannot set value for this attribute as the provider has marked it as read-only. Remove the "
          "configuration "
          "line setting the value.\n\nRefer to the provider documentation or contact the provider developers "
          "for "
          "additional information about configurable and read-only attributes that are supported.");
    }
    if (attr.required && value.isNull()) {
      diags.addAttributeError(
          path, "Missing Configuration for Required Attribute",
          "Must set a configuration value for the " + path.text() +
              " attribute as the provider has marked it as required.\n\nRefer to the provider "
              "documentation or contact the provider developers for additional information "
              "about configurable attributes that are required.");
    }
    // Validators may rely on the value being one the field can hold.
    Diagnostics typeErrors;
    if (attr.typeValidation != nullptr) attr.typeValidation(value, path, typeErrors);
    diags.append(typeErrors);
    if (typeErrors.hasError()) continue;
    for (const auto& validator : attr.validators)
      validator->validate(ValidatorRequest{path, value, config}, diags);
  }
}

namespace {

// Older clients would store a write-only value in plan and state like any other.
void refuseWriteOnly(const Schema& schema, const Value& config, Diagnostics& diags) {
  for (const auto& [name, attr] : schema.attributes) {
    const Value* v = config.attribute(name);
    if (!attr.writeOnly || v == nullptr || v->isNull()) continue;
    diags.addAttributeError(
        Path::root(name), "Write-only Attribute Not Allowed",
        "The resource contains a non-null value for the write-only attribute " + name +
            ". Write-only attributes are only supported in Terraform 1.11 and later and OpenTofu 1.11 and "
            "later; use the attribute this one replaces with older versions.");
  }
}

}  // namespace

void Server::ValidateProviderConfig(const Value& config, Diagnostics& diags) {
  if (auto schema = providerSchema(diags)) validateAttributes(*schema, config, diags);
}

void Server::ValidateResourceConfig(const ValidateResourceConfigRequest& req, Diagnostics& diags) {
  auto resource = configuredResource(req.type, newContext(), diags);
  if (!resource) return;
  validateAttributes(*req.type.schema, req.config, diags);
  if (!req.clientCapabilities.writeOnlyAttributesAllowed) refuseWriteOnly(*req.type.schema, req.config, diags);
  if (auto* validating = dynamic_cast<ResourceWithValidateConfig*>(resource.get())) {
    ValidateConfigResponse resp;
    validating->ValidateConfig(ValidateConfigRequest{Config(req.type.schema, req.config)}, resp);
    diags.append(resp.diagnostics);
  }
}

void Server::ValidateDataResourceConfig(const ValidateDataResourceConfigRequest& req, Diagnostics& diags) {
  if (!configuredDataSource(req.type, newContext(), diags)) return;
  validateAttributes(*req.type.schema, req.config, diags);
}

}  // namespace kelvor::framework::server
