/*
 * Validates provider, resource and data source configurations. Each operation obtains a schema,
 * decodes the configuration against it and hands both to validateAttributes, which applies the
 * schema's rules and then the attribute's own validators. The bodies run inside guarded(), so
 * exceptions become diagnostics and secrets are masked before the response is returned.
 */
#include "internal/framework/provider_server.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

// Covers every attribute of the schema, including those the configuration leaves out, which is how
// missing required ones are found. Errors add up instead of ending the loop.
void validateAttributes(const Schema& schema, const Value& config, Diagnostics& diags) {
  for (const auto& [name, attr] : schema.attributes) {
    const Path path = Path::root(name);
    const Value* configured = config.attribute(name);
    // A left-out attribute is treated as a null of its declared type, so the checks below need no
    // separate case for it.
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
    // Runs even if a check above failed, and for null values too. Each validator gets the whole
    // configuration, so it can compare attributes with one another.
    for (const auto& validator : attr.validators)
      validator->validate(ValidatorRequest{path, value, config}, diags);
  }
}

ValidateProviderConfigResponse ProviderServer::ValidateProviderConfig(
    const ValidateProviderConfigRequest& req) {
  ValidateProviderConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    // Must come first, as it fills in the provider's schema and diagnostics used below.
    impl_->load();
    resp.diagnostics.append(impl_->providerDiagnostics);
    // Returns before the schema pointer is dereferenced, since loading may have failed.
    if (resp.diagnostics.hasError()) return;
    auto config = decodeRequestValue(req.config, *impl_->providerSchema, "Configuration", resp.diagnostics);
    // Empty means that decoding failed and has been reported; an absent configuration arrives as
    // the null object and is still validated.
    if (config) validateAttributes(*impl_->providerSchema, *config, resp.diagnostics);
  });
  return resp;
}

ValidateResourceConfigResponse ProviderServer::ValidateResourceConfig(
    const ValidateResourceConfigRequest& req) {
  ValidateResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    auto [type, ctx, resource] = impl_->prepareResource(req.typeName, resp.diagnostics);
    // The object itself is not used further: an unknown type or a failed Configure ends the
    // validation here.
    if (!resource) return;
    auto config = decodeRequestValue(req.config, *type->schema, "Configuration", resp.diagnostics);
    if (config) validateAttributes(*type->schema, *config, resp.diagnostics);
  });
  return resp;
}

ValidateDataResourceConfigResponse ProviderServer::ValidateDataResourceConfig(
    const ValidateDataResourceConfigRequest& req) {
  ValidateDataResourceConfigResponse resp;
  guarded(resp.diagnostics, [&] {
    // Follows the same steps as for a resource, with the data source's type and schema.
    auto [type, ctx, dataSource] = impl_->prepareDataSource(req.typeName, resp.diagnostics);
    if (!dataSource) return;
    auto config = decodeRequestValue(req.config, *type->schema, "Configuration", resp.diagnostics);
    if (config) validateAttributes(*type->schema, *config, resp.diagnostics);
  });
  return resp;
}

}  // namespace kelvor::framework
