/*
 * Checks provider, resource and data source configurations against their schemas and reports what
 * it finds as diagnostics. The three operations share validateAttributes, which checks the
 * top-level attributes and then the objects inside each block through the same per-object routine.
 * Resources get two further steps: a refusal of write-only values for clients that do not support
 * them, and the resource's own ValidateConfig. Problems are collected rather than stopping at the
 * first, so a user sees several at once.
 */
#include "internal/framework/server/server.h"

namespace kelvor::framework::server {

namespace {

// The attributes of one object of the configuration: the whole of it, or one object of a block.
void validateObject(const std::map<std::string, Attribute>& attributes, const Value& object,
                    const Path& parent, const Value& config, Diagnostics& diags) {
  // `parent` gives the path prefix for diagnostics, while `config` stays the whole configuration,
  // so a validator inside a block can still look at other attributes.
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
    // Only null counts as missing, so a required attribute with an unknown value passes here.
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
    // The check uses a separate list, so only a type error of this attribute skips its validators;
    // errors found earlier, here or on other attributes, do not.
    if (typeErrors.hasError()) continue;
    // Validators also run on null values and after a failure of an earlier validator, so each must
    // cope with null itself.
    for (const auto& validator : attr.validators)
      validator->validate(ValidatorRequest{path, value, config}, diags);
  }
}

// Older clients would store a write-only value in plan and state like any other.
void refuseWriteOnly(const Schema& schema, const Value& config, Diagnostics& diags) {
  for (const auto& [name, attr] : schema.attributes) {
    const Value* v = config.attribute(name);
    // An unknown value is refused as well, since only a missing or null one counts as unset.
    if (!attr.writeOnly || v == nullptr || v->isNull()) continue;
    diags.addAttributeError(
        Path::root(name), "Write-only Attribute Not Allowed",
        "The resource contains a non-null value for the write-only attribute " + name +
            ". Write-only attributes are only supported in Terraform 1.11 and later and OpenTofu 1.11 and "
            "later; use the attribute this one replaces with older versions.");
  }
}

// Every object a block holds, at the path its diagnostics name; absent and unknown ones wait.
void validateBlock(const NestedBlock& block, const Value& value, const Path& path, const Value& config,
                   Diagnostics& diags) {
  if (!value.isKnown()) return;
  auto one = [&](const Value& object, const Path& at) {
    // A known collection can still hold an unknown object, so each object is tested again.
    if (object.isKnown()) validateObject(block.attributes, object, at, config, diags);
  };
  switch (block.nesting) {
    // List objects are named by their zero-based position, so the second one gets index 1. Set
    // elements have no stable position, so all of them report at the path of the block.
    case NestingMode::List:
    case NestingMode::Set:
      for (std::size_t i = 0; i < value.elements().size(); ++i)
        one(value.elements()[i],
            block.nesting == NestingMode::List ? path.index(static_cast<std::int64_t>(i)) : path);
      break;
    case NestingMode::Map:
      for (const auto& [key, object] : value.entries()) one(object, path.key(key));
      break;
    // The remaining nesting holds a single object, which is the block's value itself.
    default:
      one(value, path);
  }
}

}  // namespace

// The empty path makes top-level attributes report under their bare names; here the object being
// checked and the whole configuration are the same value.
void validateAttributes(const Schema& schema, const Value& config, Diagnostics& diags) {
  validateObject(schema.attributes, config, Path(), config, diags);
  for (const auto& [name, block] : schema.blocks) {
    if (const Value* value = config.attribute(name))
      validateBlock(block, *value, Path::root(name), config, diags);
  }
}

void Server::ValidateProviderConfig(const Value& config, Diagnostics& diags) {
  if (auto schema = providerSchema(diags)) validateAttributes(*schema, config, diags);
}

void Server::ValidateResourceConfig(const ValidateResourceConfigRequest& req, Diagnostics& diags) {
  auto resource = configuredResource(req.type, newContext(), diags);
  if (!resource) return;
  // Errors from this step do not stop the next two, so ValidateConfig can meet a configuration
  // that already failed the schema checks.
  validateAttributes(*req.type.schema, req.config, diags);
  if (!req.clientCapabilities.writeOnlyAttributesAllowed) refuseWriteOnly(*req.type.schema, req.config, diags);
  // The hook is optional: a resource takes part by also deriving from this interface.
  if (auto* validating = dynamic_cast<ResourceWithValidateConfig*>(resource.get())) {
    ValidateConfigResponse resp;
    validating->ValidateConfig(ValidateConfigRequest{Config(req.type.schema, req.config)}, resp);
    diags.append(resp.diagnostics);
  }
}

void Server::ValidateDataResourceConfig(const ValidateDataResourceConfigRequest& req, Diagnostics& diags) {
  // The object made here is dropped at once; only whether it could be made and configured matters.
  if (!configuredDataSource(req.type, newContext(), diags)) return;
  validateAttributes(*req.type.schema, req.config, diags);
}

}  // namespace kelvor::framework::server
