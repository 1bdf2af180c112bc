#include "server/server.h"

namespace tfprovider::server {

namespace {

// The attributes of one object of the configuration: the whole of it, or one object of a block or
// of a nested attribute, and then the objects of its nested attributes and blocks.
void validateObject(const std::map<std::string, Attribute>& attributes,
                    const std::map<std::string, NestedBlock>& blocks, const Value& object, const Path& parent,
                    const Value& config, Diagnostics& diags) {
  for (const auto& [name, attr] : attributes) {
    const Path path = parent.attribute(name);
    const Value* configured = object.attribute(name);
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
      validator->validate(ValidatorRequest{path, value, config, object}, diags);
    if (const NestedAttributes* n = attr.nested.get()) {
      forEachObject(n->nesting, value, path, [&](const Value& nested, const Path& at) {
        validateObject(n->attributes, noBlocks(), nested, at, config, diags);
      });
    }
  }
  for (const auto& [name, block] : blocks) {
    const Value* value = object.attribute(name);
    if (value == nullptr) continue;
    // Named, not captured through the structured binding: clang before 16 cannot capture one.
    const NestedBlock& b = block;
    forEachObject(b.nesting, *value, parent.attribute(name), [&](const Value& nested, const Path& at) {
      validateObject(b.attributes, b.blocks, nested, at, config, diags);
    });
  }
}

// Older clients would store a write-only value in plan and state like any other.
void refuseWriteOnly(const Schema& schema, const Value& config, Diagnostics& diags) {
  for (const auto& [name, attr] : schema.attributes) {
    const Value* v = config.attribute(name);
    if (!attr.writeOnly || v == nullptr || v->isNull()) continue;
    // By convention a write-only attribute is named after the stored one it stands in for.
    const std::string stored = name.ends_with("_wo") ? name.substr(0, name.size() - 3) : "";
    const std::string instead = schema.attributes.contains(stored)
                                    ? "set " + stored + " instead with older versions."
                                    : "use the attribute this one replaces with older versions.";
    diags.addAttributeError(
        Path::root(name), "Write-only Attribute Not Allowed",
        "The resource contains a non-null value for the write-only attribute " + name +
            ". Write-only attributes are only supported in Terraform 1.11 and later and OpenTofu 1.11 and "
            "later; " +
            instead);
  }
}

}  // namespace

void validateAttributes(const Schema& schema, const Value& config, Diagnostics& diags) {
  validateObject(schema.attributes, schema.blocks, config, Path(), config, diags);
}

void Server::ValidateProviderConfig(const Value& config, Diagnostics& diags) {
  if (auto schema = providerSchema(diags)) validateAttributes(*schema, config, diags);
}

void Server::ValidateResourceConfig(const ValidateResourceConfigRequest& req, Diagnostics& diags) {
  auto resource = configuredResource(req.type, newContext(), diags);
  if (!resource) return;
  validateAttributes(*req.type.schema, req.config, diags);
  if (!req.clientCapabilities.writeOnlyAttributesAllowed)
    refuseWriteOnly(*req.type.schema, req.config, diags);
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

}  // namespace tfprovider::server
