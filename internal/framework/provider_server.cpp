/*
 * Hosts one provider instance and answers metadata, schema, configure and stop requests from it.
 * The first request that needs the provider's types runs load(), which asks each type for its name
 * and schema once and caches them with its factory; later requests look types up in that cache.
 * Operations get a new resource or data source object each, configured with the data
 * ConfigureProvider stored, so configuring has to come first for that data to be there. Two
 * mutexes guard what changes after loading: dataMutex the provider's data and secrets, stopMutex
 * the stop source. Sensitive values met while decoding, encoding and configuring are added to the
 * current operation's Secrets.
 */
#include "internal/framework/provider_server.h"

#include <cctype>
#include <stdexcept>

#include "internal/framework/cancellation.h"
#include "internal/framework/json_codec.h"
#include "internal/framework/msgpack_codec.h"
#include "internal/framework/quote.h"
#include "internal/framework/server_impl.h"

namespace kelvor::framework {

namespace {

// Both capabilities say what this server does: it plans destroys, answers every operation without
// a prior GetProviderSchema, and answers MoveResourceState.
ServerCapabilities capabilities() {
  return ServerCapabilities{
      .planDestroy = true, .getProviderSchemaOptional = true, .moveResourceState = true};
}

// These are compared with root names only. An attribute called count at the root of a resource is
// an error, while the same name inside a nested block is accepted.
const char* const kReservedResourceNames[] = {"connection", "count",    "depends_on", "for_each",
                                              "lifecycle",  "provider", "provisioner"};
const char* const kReservedProviderNames[] = {"alias", "version"};

// The plain description is used only if there is no Markdown, so kind always matches the text that
// was chosen.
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

// Used for the root and for nested blocks alike. The block's own texts are left unset, and callers
// add them afterwards.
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
    block.attributes.push_back(std::move(a));
  }
  return block;
}

SchemaDescription describeSchema(const Schema& schema) {
  SchemaDescription d;
  d.version = schema.version;
  d.block = describeAttributes(schema.attributes);
  // The texts come after the block assignment, which would overwrite them.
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

// This is a plain character pointer, so whatever is added to it first must be a std::string; two
// pointers cannot be added.
const char* const kImplementationIssue =
    "When validating the schema, an implementation issue was found. This is always an issue with the "
    "provider and "
    "should be reported to the provider developers.\n\n";

// Checks every attribute rather than stopping at the first fault. The two tests are independent:
// an attribute with a default and none of the three flags set gets both errors.
void checkAttributes(const std::map<std::string, Attribute>& attributes, const Path& parent,
                     Diagnostics& diags) {
  for (const auto& [name, attr] : attributes) {
    // Extending the parent's path makes an error name the attribute inside its block. For root
    // attributes the parent is the empty path.
    const Path path = parent.attribute(name);
    if (attr.defaultValue && !attr.computed) {
      diags.addAttributeError(
          path, "Schema Using Attribute Default For Non-Computed Attribute",
          "Attribute " + goQuote(path.text()) +
              " must be computed when using default. This is an issue with the provider and "
              "should be reported to the provider developers.");
    }
    if (!attr.required && !attr.optional && !attr.computed) {
      // The inner parentheses build a std::string first, which makes the outer addition valid.
      diags.addAttributeError(path, "Invalid Attribute Definition",
                              kImplementationIssue + ("Attribute " + goQuote(path.text())) +
                                  " must be required, optional or computed.");
    }
  }
}

// Taking the array by reference keeps its length, so the same loop runs over seven resource names
// or two provider names without a separate count.
template <std::size_t N>
void checkSchema(const Schema& schema, const char* const (&reserved)[N], Diagnostics& diags) {
  for (const char* name : reserved) {
    if (schema.attributes.contains(name) || schema.blocks.contains(name)) {
      diags.addAttributeError(
          Path::root(name), "Reserved Root Attribute/Block Name",
          kImplementationIssue + goQuote(name) +
              " is a reserved root attribute/block name, which Terraform uses for its own "
              "configuration syntax.");
    }
  }
  checkAttributes(schema.attributes, Path(), diags);
  // Attributes of nested blocks get the flag and default checks but not the reserved name check
  // above.
  for (const auto& [name, block] : schema.blocks) checkAttributes(block.attributes, Path::root(name), diags);
}

}  // namespace

// Only creates the provider; its types are not asked for anything until load(). Refusing a null
// provider here lets the rest of the code use the pointer without checks.
ProviderServer::ProviderServer(const ProviderFactory& factory) : impl_(std::make_unique<Impl>()) {
  impl_->provider = factory();
  if (!impl_->provider) throw std::invalid_argument("the provider factory returned no provider");
}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
ProviderServer::~ProviderServer() = default;

void ProviderServer::Impl::load() {
  // Concurrent first callers wait until one of them has finished loading; later calls return at
  // once. The maps are then read without a lock, so nothing may change them after this point.
  std::call_once(loaded, [this] {
    ProviderMetadataResponse meta;
    provider->Metadata({}, meta);
    SchemaResponse ps;
    provider->Schema({}, ps);
    // Schemas are shared and const, so a Config can hold one without copying it.
    providerSchema = std::make_shared<const framework::Schema>(std::move(ps.schema));
    providerDiagnostics.append(ps.diagnostics);

    for (const auto& factory : provider->Resources()) {
      // This object serves only to learn the name and schema. What is kept is the factory, from
      // which operations make their own objects.
      auto resource = factory();
      MetadataResponse m;
      resource->Metadata({meta.typeName}, m);
      // A faulty type is reported and skipped, so the others still load. The error goes to the
      // provider's diagnostics, which stop ConfigureProvider.
      if (m.typeName.empty()) {
        providerDiagnostics.addError(
            "Resource Type Name Missing",
            "A resource returned an empty type name from its Metadata method. This is "
            "always an issue with the provider and should be reported to the provider "
            "developers.");
        continue;
      }
      // The first type of a name wins. If two factories both return the same name, the second adds
      // this error and its schema is not requested.
      if (resources.contains(m.typeName)) {
        providerDiagnostics.addError(
            "Duplicate Resource Type Defined",
            "The " + m.typeName +
                " resource type name was returned for multiple resources. Resource type "
                "names must be unique. This is always an issue with the provider and should "
                "be reported to the provider developers.");
        continue;
      }
      SchemaResponse s;
      resource->Schema({}, s);
      // Errors from a type's Schema stay with that type, so they fail lookups of this type but not
      // operations on others.
      resources.emplace(m.typeName,
                        ResourceType{factory, std::make_shared<const framework::Schema>(std::move(s.schema)),
                                     std::move(s.diagnostics)});
    }

    // Data sources have their own map, so one may share its name with a resource.
    for (const auto& factory : provider->DataSources()) {
      auto dataSource = factory();
      MetadataResponse m;
      dataSource->Metadata({meta.typeName}, m);
      if (m.typeName.empty()) {
        providerDiagnostics.addError(
            "Data Source Type Name Missing",
            "A data source returned an empty type name from its Metadata method. This is "
            "always an issue with the provider and should be reported to the provider "
            "developers.");
        continue;
      }
      if (dataSources.contains(m.typeName)) {
        providerDiagnostics.addError(
            "Duplicate Data Source Type Defined",
            "The " + m.typeName +
                " data source type name was returned for multiple data sources. Data source "
                "type names must be unique. This is always an issue with the provider and "
                "should be reported to the provider developers.");
        continue;
      }
      SchemaResponse s;
      dataSource->Schema({}, s);
      dataSources.emplace(
          m.typeName, DataSourceType{factory, std::make_shared<const framework::Schema>(std::move(s.schema)),
                                     std::move(s.diagnostics)});
    }
  });
}

Context ProviderServer::Impl::newContext() {
  // StopProvider replaces stopSource, so the token has to be taken under the same mutex. It stays
  // tied to the source current at this moment.
  std::lock_guard lock(stopMutex);
  return Context{operationStopToken(stopSource.get_token())};
}

// Returns a copy made under the lock, so a later ConfigureProvider can replace the stored data
// while a caller still uses the old.
std::any ProviderServer::Impl::currentResourceData() {
  std::lock_guard lock(dataMutex);
  return resourceData;
}

std::any ProviderServer::Impl::currentDataSourceData() {
  std::lock_guard lock(dataMutex);
  return dataSourceData;
}

// The returned pointer refers into the cache, which stays unchanged after load(), so it lives as
// long as the server.
const ResourceType* ProviderServer::Impl::findResource(const std::string& typeName, Diagnostics& diags) {
  load();
  auto it = resources.find(typeName);
  if (it == resources.end()) {
    diags.addError("Resource Type Not Found",
                   "No resource type named " + goQuote(typeName) + " was found in the provider.");
    return nullptr;
  }
  diags.append(it->second.schemaDiagnostics);
  // This looks at everything in diags, not just what was added here: an error the caller had
  // already collected also gives null, even for a type that was found.
  return diags.hasError() ? nullptr : &it->second;
}

const DataSourceType* ProviderServer::Impl::findDataSource(const std::string& typeName, Diagnostics& diags) {
  load();
  auto it = dataSources.find(typeName);
  if (it == dataSources.end()) {
    diags.addError("Data Source Type Not Found",
                   "No data source type named " + goQuote(typeName) + " was found in the provider.");
    return nullptr;
  }
  diags.append(it->second.schemaDiagnostics);
  return diags.hasError() ? nullptr : &it->second;
}

void ProviderServer::Impl::noteProviderSecrets() {
  // With no Secrets for the current operation there is nothing to add to. The lock keeps
  // ConfigureProvider from replacing providerSecrets during the copy.
  if (Secrets* secrets = operationSecrets()) {
    std::lock_guard lock(dataMutex);
    secrets->add(providerSecrets);
  }
}

ProviderServer::Impl::Prepared<ResourceType, Resource> ProviderServer::Impl::prepareResource(
    const std::string& typeName, Diagnostics& diags) {
  // The provider's secrets are noted first, before the lookup or Configure can produce any text.
  noteProviderSecrets();
  Prepared<ResourceType, Resource> p{findResource(typeName, diags), newContext(), nullptr};
  // The object stays null if the lookup or the configuring failed, so callers have to check object
  // and not only type.
  if (p.type != nullptr) p.object = configuredResource(*p.type, p.ctx, diags);
  return p;
}

ProviderServer::Impl::Prepared<DataSourceType, DataSource> ProviderServer::Impl::prepareDataSource(
    const std::string& typeName, Diagnostics& diags) {
  noteProviderSecrets();
  Prepared<DataSourceType, DataSource> p{findDataSource(typeName, diags), newContext(), nullptr};
  // The same order as for resources, with the data the provider stored for data sources.
  if (p.type != nullptr) p.object = configuredDataSource(*p.type, p.ctx, diags);
  return p;
}

std::unique_ptr<Resource> ProviderServer::Impl::configuredResource(const ResourceType& type,
                                                                   const Context& ctx, Diagnostics& diags) {
  // A new object per call keeps operations from sharing state through it. It is dropped again if
  // diags holds any error after Configure.
  auto resource = type.factory();
  ConfigureResponse resp;
  resource->Configure(ConfigureRequest{ctx, currentResourceData()}, resp);
  diags.append(resp.diagnostics);
  if (diags.hasError()) return nullptr;
  return resource;
}

std::unique_ptr<DataSource> ProviderServer::Impl::configuredDataSource(const DataSourceType& type,
                                                                       const Context& ctx,
                                                                       Diagnostics& diags) {
  auto dataSource = type.factory();
  ConfigureResponse resp;
  dataSource->Configure(ConfigureRequest{ctx, currentDataSourceData()}, resp);
  diags.append(resp.diagnostics);
  if (diags.hasError()) return nullptr;
  return dataSource;
}

// There are three outcomes: a missing or empty value gives a null of the schema's type, a decoded
// one gives that value, and a failure gives nullopt plus an error. A null value and nullopt must
// not be confused, as only the latter means failure.
std::optional<Value> decodeRequestValue(const std::optional<DynamicValue>& dv, const Schema& schema,
                                        const std::string& what, Diagnostics& diags) {
  const Type type = schema.type();
  if (!dv || (dv->msgpack.empty() && dv->json.empty())) return Value::null(type);
  Value v;
  std::string error;
  const bool ok = !dv->msgpack.empty() ? decodeMsgpack(dv->msgpack, type, v, error)
                                       : decodeJSON(dv->json, type, JSONDecodeOptions{}, v, error);
  if (ok) {
    // Sensitive values are recorded as soon as they are decoded, before the caller can work with
    // them.
    if (Secrets* secrets = operationSecrets()) secrets->addSensitive(schema, v);
    return v;
  }
  std::string lower = what;
  // The cast to unsigned char is needed because tolower is undefined for negative values. For
  // "Configuration" the title keeps the capital and the sentence reads "converting the
  // configuration".
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  diags.addError(
      "Unable to Convert " + what,
      "An unexpected error was encountered when converting the " + lower +
          " from the protocol type. This is always an issue in the provider framework or in Terraform "
          "and should be reported to the provider developers.\n\n" +
          error);
  return std::nullopt;
}

DynamicValue encodeResponseValue(const Value& v, const Schema& schema) {
  // Results can hold sensitive values that were in no request, such as a generated password, so
  // they are recorded on the way out too.
  if (Secrets* secrets = operationSecrets()) secrets->addSensitive(schema, v);
  return DynamicValue{encodeMsgpack(v, schema.type()), ""};
}

GetMetadataResponse ProviderServer::GetMetadata() {
  GetMetadataResponse resp;
  resp.serverCapabilities = capabilities();
  guarded(resp.diagnostics, [&] {
    impl_->load();
    resp.diagnostics.append(impl_->providerDiagnostics);
    // Only names are listed, and schema errors of single types are not reported here.
    for (const auto& [name, type] : impl_->resources) resp.resources.push_back(name);
    for (const auto& [name, type] : impl_->dataSources) resp.dataSources.push_back(name);
  });
  return resp;
}

GetProviderSchemaResponse ProviderServer::GetProviderSchema() {
  GetProviderSchemaResponse resp;
  resp.serverCapabilities = capabilities();
  guarded(resp.diagnostics, [&] {
    impl_->load();
    resp.diagnostics.append(impl_->providerDiagnostics);
    resp.provider = describeSchema(*impl_->providerSchema);
    checkSchema(*impl_->providerSchema, kReservedProviderNames, resp.diagnostics);
    for (const auto& [name, type] : impl_->resources) {
      // A type with schema errors is still checked and described, so one call reports the problems
      // of all types together.
      resp.diagnostics.append(type.schemaDiagnostics);
      checkSchema(*type.schema, kReservedResourceNames, resp.diagnostics);
      resp.resourceSchemas.emplace(name, describeSchema(*type.schema));
    }
    for (const auto& [name, type] : impl_->dataSources) {
      resp.diagnostics.append(type.schemaDiagnostics);
      checkSchema(*type.schema, kReservedResourceNames, resp.diagnostics);
      resp.dataSourceSchemas.emplace(name, describeSchema(*type.schema));
    }
  });
  return resp;
}

ConfigureProviderResponse ProviderServer::ConfigureProvider(const ConfigureProviderRequest& req) {
  ConfigureProviderResponse resp;
  guarded(resp.diagnostics, [&] {
    impl_->load();
    resp.diagnostics.append(impl_->providerDiagnostics);
    // Errors from loading, such as a duplicate type name, end the request before the provider's
    // Configure is called.
    if (resp.diagnostics.hasError()) return;
    auto config = decodeRequestValue(req.config, *impl_->providerSchema, "Configuration", resp.diagnostics);
    if (!config) return;
    ProviderConfigureRequest configureReq{impl_->newContext(), req.terraformVersion,
                                          Config(impl_->providerSchema, *config), req.clientCapabilities};
    ProviderConfigureResponse configureResp;
    // Called without holding dataMutex, so other operations can still read the previous data while
    // this runs.
    impl_->provider->Configure(configureReq, configureResp);
    resp.diagnostics.append(configureResp.diagnostics);
    // Collected in a set of its own because these secrets outlast this operation: later ones pick
    // them up through noteProviderSecrets. It joins the sensitive configuration values with those
    // Configure reported.
    Secrets secrets;
    secrets.addSensitive(*impl_->providerSchema, *config);
    secrets.add(configureResp.secrets);
    if (Secrets* operation = operationSecrets()) operation->add(secrets.values());
    // Stored even when Configure reported errors, replacing what an earlier configuration stored.
    std::lock_guard lock(impl_->dataMutex);
    impl_->resourceData = std::move(configureResp.resourceData);
    impl_->dataSourceData = std::move(configureResp.dataSourceData);
    impl_->providerSecrets = secrets.values();
  });
  return resp;
}

StopProviderResponse ProviderServer::StopProvider() {
  std::lock_guard lock(impl_->stopMutex);
  // The stop has to be requested before the source is replaced, or running operations would miss
  // it. An operation already holding a context is told to stop, while one started afterwards gets
  // a token from the new source and runs normally. Stop callbacks run inside this call with
  // stopMutex held, so they must not ask for a new context.
  impl_->stopSource.request_stop();
  impl_->stopSource = std::stop_source();
  return {};
}

}  // namespace kelvor::framework
