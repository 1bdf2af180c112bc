#include "server/server.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <type_traits>

#include "tfprovider/quote.h"
#include "tfprovider/scope.h"
#include "tfprovider/secrets.h"

namespace tfprovider::server {

namespace {

const char* const kReservedResourceNames[] = {"connection", "count",    "depends_on", "for_each",
                                              "lifecycle",  "provider", "provisioner"};
const char* const kReservedProviderNames[] = {"alias", "version"};

const char* const kImplementationIssue =
    "When validating the schema, an implementation issue was found. This is always an issue with the "
    "provider and "
    "should be reported to the provider developers.\n\n";

// Where an attribute is declared, for the rules that depend on it.
struct Place {
  // Write-only values are left out of plans and states, which only managed resources have.
  bool managedResource = false;
  bool inSet = false;
};

void checkObject(const std::map<std::string, Attribute>& attributes,
                 const std::map<std::string, NestedBlock>& blocks, const Path& parent, Place place,
                 Diagnostics& diags);

void checkAttribute(const Attribute& attr, const Path& path, Place place,
                    const std::function<bool(const std::string&)>& hasSibling, Diagnostics& diags) {
  auto invalid = [&](const std::string& problem) {
    diags.addAttributeError(path, "Invalid Attribute Definition",
                            kImplementationIssue + ("Attribute " + goQuote(path.text())) + problem);
  };
  if (attr.defaultValue && !attr.computed) {
    diags.addAttributeError(
        path, "Schema Using Attribute Default For Non-Computed Attribute",
        "Attribute " + goQuote(path.text()) +
            " must be computed when using default. This is an issue with the provider and "
            "should be reported to the provider developers.");
  }
  // Planned as it is, a default of another type would break every plan that uses it.
  if (attr.defaultValue && !(attr.defaultValue->value().type() == attr.type)) {
    invalid(" has a default of type " + attr.defaultValue->value().type().describe() + ", not its own " +
            attr.type.describe() + ".");
  }
  if (attr.apiFallback && !(attr.apiFallback->type() == attr.type)) {
    invalid(" has an API fallback of type " + attr.apiFallback->type().describe() + ", not its own " +
            attr.type.describe() + ".");
  }
  if (!attr.required && !attr.optional && !attr.computed) invalid(" must be required, optional or computed.");
  if (attr.writeOnly && attr.computed) invalid(" cannot be both write-only and computed.");
  if (attr.writeOnly && !place.managedResource) invalid(" cannot be write-only outside a managed resource.");
  // Plan and apply leave out write-only values at the top level only; deeper, they would be stored.
  if (attr.writeOnly && place.managedResource && !path.parent().empty())
    invalid(" cannot be write-only inside a nested attribute or block.");
  if (place.inSet && !attr.planModifiers.empty()) {
    invalid(
        " has plan modifiers inside a set of objects, where nothing pairs an object with its prior "
        "state.");
  }
  for (const auto& validator : attr.validators) {
    if (!validator->accepts(attr.type)) {
      diags.addAttributeError(path, "Invalid Attribute Validator",
                              kImplementationIssue + ("Attribute " + goQuote(path.text())) +
                                  " has a validator that cannot judge " + attr.type.describe() +
                                  " values: " + validator->description() + ".");
    }
    for (const std::string& sibling : validator->siblings()) {
      if (hasSibling(sibling)) continue;
      diags.addAttributeError(path, "Invalid Attribute Validator",
                              kImplementationIssue + ("Attribute " + goQuote(path.text())) +
                                  " has a validator that refers to " + goQuote(sibling) +
                                  ", which its object does not have: " + validator->description() + ".");
    }
  }
  if (!attr.nested) return;
  if (attr.nested->nesting == NestingMode::Group) invalid(" cannot nest its attributes as a group.");
  if (!(attr.type == attr.nested->type())) invalid(" must have the type of its nested attributes.");
  place.inSet = place.inSet || attr.nested->nesting == NestingMode::Set;
  checkObject(attr.nested->attributes, noBlocks(), path, place, diags);
}

// Terraform's rule for the names of attributes and blocks: lowercase letters, digits and
// underscores, not starting with a digit.
bool validName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::ranges::all_of(
      name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

void checkName(const std::string& name, const Path& path, Diagnostics& diags) {
  if (validName(name)) return;
  diags.addAttributeError(path, "Invalid Attribute/Block Name",
                          kImplementationIssue + goQuote(path.text()) +
                              " is not a valid attribute or block name: a name holds only lowercase letters "
                              "(a-z), digits (0-9) and underscores, and does not start with a digit.");
}

void repeatedName(const Path& path, Diagnostics& diags) {
  diags.addAttributeError(path, "Duplicate Attribute/Block Name",
                          kImplementationIssue + goQuote(path.text()) +
                              " is declared more than once; each attribute and block of an object needs a "
                              "name of its own.");
}

void checkObject(const std::map<std::string, Attribute>& attributes,
                 const std::map<std::string, NestedBlock>& blocks, const Path& parent, Place place,
                 Diagnostics& diags) {
  const auto hasSibling = [&](const std::string& name) {
    return attributes.contains(name) || blocks.contains(name);
  };
  for (const auto& [name, attr] : attributes) {
    checkName(name, parent.attribute(name), diags);
    if (blocks.contains(name)) repeatedName(parent.attribute(name), diags);
    checkAttribute(attr, parent.attribute(name), place, hasSibling, diags);
  }
  for (const auto& [name, block] : blocks) {
    checkName(name, parent.attribute(name), diags);
    checkObject(block.attributes, block.blocks, parent.attribute(name),
                {place.managedResource, place.inSet || block.nesting == NestingMode::Set}, diags);
  }
}

void checkSchema(const Schema& schema, std::span<const char* const> reserved, bool managedResource,
                 Diagnostics& diags) {
  for (const char* name : reserved) {
    if (schema.attributes.contains(name) || schema.blocks.contains(name)) {
      diags.addAttributeError(
          Path::root(name), "Reserved Root Attribute/Block Name",
          kImplementationIssue + goQuote(name) +
              " is a reserved root attribute/block name, which Terraform uses for its own "
              "configuration syntax.");
    }
  }
  for (const Path& path : schema.repeatedNames) repeatedName(path, diags);
  checkObject(schema.attributes, schema.blocks, Path(), {.managedResource = managedResource}, diags);
}

// The framework derives every identity from the state it goes with, so each identity attribute
// needs a state attribute of its name and type to be read from.
void checkIdentity(const IdentitySchema& identity, const Schema& schema, Diagnostics& diags) {
  for (const auto& [name, attr] : identity.attributes) {
    const Attribute* mirrored = schema.attribute(name);
    if (mirrored != nullptr && mirrored->type == attr.type && !mirrored->writeOnly) continue;
    diags.addAttributeError(Path::root(name), "Invalid Attribute Definition",
                            std::string(kImplementationIssue) + "Identity attribute " + goQuote(name) +
                                " of type " + attr.type.describe() +
                                " must mirror a state attribute of the same name and type.");
  }
}

template <class Object>
std::unique_ptr<Object> make(const std::function<std::unique_ptr<Object>()>& factory, Diagnostics& diags) {
  std::unique_ptr<Object> object = factory ? factory() : nullptr;
  if (!object) {
    diags.addError("Missing Type Implementation",
                   "A resource or data source factory of the provider returned no object. This is always an "
                   "issue with the provider and should be reported to the provider developers.");
  }
  return object;
}

struct KindTexts {
  const char* missingSummary;
  const char* missingDetail;
  const char* duplicateSummary;
  // Follows the type name.
  const char* duplicateDetail;
  const char* notFoundSummary;
  // Precedes the quoted type name.
  const char* notFoundDetail;
};

constexpr KindTexts kResourceTexts{
    "Resource Type Name Missing",
    "A resource returned an empty type name from its Metadata method. This is always an issue with the "
    "provider and should be reported to the provider developers.",
    "Duplicate Resource Type Defined",
    " resource type name was returned for multiple resources. Resource type names must be unique. This is "
    "always an issue with the provider and should be reported to the provider developers.",
    "Resource Type Not Found",
    "No resource type named "};

constexpr KindTexts kDataSourceTexts{
    "Data Source Type Name Missing",
    "A data source returned an empty type name from its Metadata method. This is always an issue with the "
    "provider and should be reported to the provider developers.",
    "Duplicate Data Source Type Defined",
    " data source type name was returned for multiple data sources. Data source type names must be unique. "
    "This is always an issue with the provider and should be reported to the provider developers.",
    "Data Source Type Not Found",
    "No data source type named "};

constexpr KindTexts kListResourceTexts{
    "List Resource Type Name Missing",
    "A list resource returned an empty type name from its Metadata method. This is always an issue with the "
    "provider and should be reported to the provider developers.",
    "Duplicate List Resource Type Defined",
    " list resource type name was returned for multiple list resources. List resource type names must be "
    "unique. This is always an issue with the provider and should be reported to the provider developers.",
    "List Resource Type Not Found",
    "No list resource type named "};

// Each factory's type name and schema, by type name.
template <class Object, class Type>
void learnTypes(const std::vector<std::function<std::unique_ptr<Object>()>>& factories,
                const std::string& providerTypeName, const KindTexts& texts,
                std::map<std::string, Type>& into, Diagnostics& diags) {
  for (const auto& factory : factories) {
    auto object = make(factory, diags);
    if (!object) continue;
    MetadataResponse m;
    object->Metadata({providerTypeName}, m);
    if (m.typeName.empty()) {
      diags.addError(texts.missingSummary, texts.missingDetail);
      continue;
    }
    if (into.contains(m.typeName)) {
      diags.addError(texts.duplicateSummary, "The " + m.typeName + texts.duplicateDetail);
      continue;
    }
    SchemaResponse s;
    if constexpr (std::is_same_v<Type, ListResourceType>) {
      object->ListResourceConfigSchema({}, s);
    } else {
      object->Schema({}, s);
    }
    Type type{factory, std::make_shared<const Schema>(std::move(s.schema)), std::move(s.diagnostics)};
    if constexpr (std::is_same_v<Type, ListResourceType>) {
      type.resourceTypeName = m.typeName;
      checkSchema(*type.configSchema, {}, false, type.schemaDiagnostics);
    } else {
      checkSchema(*type.schema, kReservedResourceNames, std::is_same_v<Type, ResourceType>,
                  type.schemaDiagnostics);
    }
    if constexpr (std::is_same_v<Type, ResourceType>) {
      if (auto* withIdentity = dynamic_cast<ResourceWithIdentity*>(object.get())) {
        IdentitySchemaResponse is;
        withIdentity->IdentitySchema({}, is);
        type.schemaDiagnostics.append(is.diagnostics);
        type.identity = std::make_shared<const IdentitySchema>(std::move(is.identitySchema));
        checkIdentity(*type.identity, *type.schema, type.schemaDiagnostics);
      }
    }
    into.emplace(m.typeName, std::move(type));
  }
}

// The type named `typeName`, or nullptr with the error; its schema's errors also give nullptr.
template <class Type>
const Type* typeNamed(const std::map<std::string, Type>& types, const std::string& typeName,
                      const KindTexts& texts, Diagnostics& diags) {
  auto it = types.find(typeName);
  if (it == types.end()) {
    diags.addError(texts.notFoundSummary,
                   texts.notFoundDetail + goQuote(typeName) + " was found in the provider.");
    return nullptr;
  }
  diags.append(it->second.schemaDiagnostics);
  return diags.hasError() ? nullptr : &it->second;
}

// A fresh object, configured with `providerData`; nullptr with the diagnostics when it cannot be made
// or its Configure fails.
template <class Object>
std::unique_ptr<Object> configured(const std::function<std::unique_ptr<Object>()>& factory,
                                   std::any providerData, const Context& ctx, Diagnostics& diags) {
  auto object = make(factory, diags);
  if (!object) return nullptr;
  ConfigureResponse resp;
  object->Configure(ConfigureRequest{ctx, std::move(providerData)}, resp);
  diags.append(resp.diagnostics);
  if (diags.hasError()) return nullptr;
  return object;
}

}  // namespace

Server::Server(const ProviderFactory& factory) {
  try {
    provider_ = factory ? factory() : nullptr;
  } catch (const std::exception& e) {
    providerFactoryDiagnostics_.addError("Provider Factory Failed",
                                         std::string("The provider could not be created: ") + e.what() +
                                             "\n\nThis is always an issue with the provider and should be "
                                             "reported to the provider developers.");
    return;
  } catch (...) {
    providerFactoryDiagnostics_.addError("Provider Factory Failed",
                                         "The provider could not be created.\n\nThis is always an issue with "
                                         "the provider and should be reported to the provider developers.");
    return;
  }
  if (!provider_) {
    providerFactoryDiagnostics_.addError(
        "Provider Factory Returned No Provider",
        "The provider factory returned no provider. This is always an issue "
        "with the provider and should be reported to the provider developers.");
  }
}

// Built whole before it is published: a provider method that throws leaves an empty registry with
// the error, never a registry that holds some types and reports others as duplicates on a retry.
Server::Registry Server::load() {
  Registry r;
  r.providerSchema = std::make_shared<const Schema>();
  if (!provider_) {
    r.diagnostics = providerFactoryDiagnostics_;
    return r;
  }
  ProviderMetadataResponse meta;
  provider_->Metadata({}, meta);
  SchemaResponse ps;
  provider_->Schema({}, ps);
  r.providerSchema = std::make_shared<const Schema>(std::move(ps.schema));
  r.diagnostics.append(ps.diagnostics);
  checkSchema(*r.providerSchema, kReservedProviderNames, false, r.diagnostics);

  learnTypes(provider_->Resources(), meta.typeName, kResourceTexts, r.resources, r.diagnostics);
  learnTypes(provider_->DataSources(), meta.typeName, kDataSourceTexts, r.dataSources, r.diagnostics);

  auto* withLists = dynamic_cast<ProviderWithListResources*>(provider_.get());
  learnTypes(withLists ? withLists->ListResources() : std::vector<ListResourceFactory>{}, meta.typeName,
             kListResourceTexts, r.listResources, r.diagnostics);
  // A list resource names what it finds by the identity of the managed resource type of its name.
  std::erase_if(r.listResources, [&](const auto& entry) {
    const auto resource = r.resources.find(entry.first);
    if (resource != r.resources.end() && resource->second.identity) return false;
    r.diagnostics.addError("List Resource Without Identity",
                           "The list resource type " + goQuote(entry.first) +
                               " has no managed resource type with an identity of the same name. This is "
                               "always an issue with the provider and should be reported to the provider "
                               "developers.");
    return true;
  });
  return r;
}

const Server::Registry& Server::registry() {
  std::call_once(loaded_, [this] {
    try {
      registry_ = load();
    } catch (const std::exception& e) {
      registry_ = Registry{std::make_shared<const Schema>(), {}, {}, {}, {}};
      registry_.diagnostics.addError(
          "Provider Schema Load Failed",
          std::string("The provider failed while describing its types: ") + e.what() +
              "\n\nThis is always an issue with the provider and should be reported to the provider "
              "developers.");
    } catch (...) {
      registry_ = Registry{std::make_shared<const Schema>(), {}, {}, {}, {}};
      registry_.diagnostics.addError("Provider Schema Load Failed",
                                     "The provider failed while describing its types.\n\nThis is always an "
                                     "issue with the provider and should be reported to the provider "
                                     "developers.");
    }
  });
  return registry_;
}

void Server::GetMetadata(GetMetadataResponse& resp) {
  const Registry& r = registry();
  resp.diagnostics.append(r.diagnostics);
  for (const auto& [name, type] : r.resources) resp.resources.push_back(name);
  for (const auto& [name, type] : r.dataSources) resp.dataSources.push_back(name);
  for (const auto& [name, type] : r.listResources) resp.listResources.push_back(name);
}

void Server::GetProviderSchema(GetProviderSchemaResponse& resp) {
  const Registry& r = registry();
  resp.diagnostics.append(r.diagnostics);
  resp.provider = r.providerSchema;
  for (const auto& [name, type] : r.resources) {
    resp.diagnostics.append(type.schemaDiagnostics);
    resp.resources.emplace(name, type.schema);
  }
  for (const auto& [name, type] : r.dataSources) {
    resp.diagnostics.append(type.schemaDiagnostics);
    resp.dataSources.emplace(name, type.schema);
  }
  for (const auto& [name, type] : r.listResources) {
    resp.diagnostics.append(type.schemaDiagnostics);
    resp.listResources.emplace(name, type.configSchema);
  }
}

std::map<std::string, std::shared_ptr<const IdentitySchema>> Server::identitySchemas() {
  std::map<std::string, std::shared_ptr<const IdentitySchema>> out;
  for (const auto& [name, type] : registry().resources)
    if (type.identity) out.emplace(name, type.identity);
  return out;
}

std::shared_ptr<const Schema> Server::providerSchema(Diagnostics& diags) {
  const Registry& r = registry();
  diags.append(r.diagnostics);
  return diags.hasError() ? nullptr : r.providerSchema;
}

// Without a provider no type is found, and the operation also says why.
const ResourceType* Server::resourceType(const std::string& typeName, Diagnostics& diags) {
  diags.append(providerFactoryDiagnostics_);
  return typeNamed(registry().resources, typeName, kResourceTexts, diags);
}

const DataSourceType* Server::dataSourceType(const std::string& typeName, Diagnostics& diags) {
  diags.append(providerFactoryDiagnostics_);
  return typeNamed(registry().dataSources, typeName, kDataSourceTexts, diags);
}

const ListResourceType* Server::listResourceType(const std::string& typeName, Diagnostics& diags) {
  diags.append(providerFactoryDiagnostics_);
  return typeNamed(registry().listResources, typeName, kListResourceTexts, diags);
}

// A server driven without a scope on its thread (in tests) gives each operation one of its own.
Context Server::newContext() {
  Scope* current = currentScope();
  std::shared_ptr<Scope> scope = current != nullptr ? current->shared_from_this() : std::make_shared<Scope>();
  std::lock_guard lock(stopMutex_);
  scope->stopWith(stopSource_.get_token());
  return Context{scope->stopToken(), std::move(scope)};
}

void Server::noteProviderSecrets() {
  if (Scope* scope = currentScope()) {
    std::lock_guard lock(dataMutex_);
    scope->addSecrets(providerSecrets_);
  }
}

std::any Server::providerData(const std::any& data) {
  std::lock_guard lock(dataMutex_);
  return data;
}

std::unique_ptr<Resource> Server::configuredResource(const ResourceType& type, const Context& ctx,
                                                     Diagnostics& diags) {
  return configured(type.factory, providerData(resourceData_), ctx, diags);
}

std::unique_ptr<DataSource> Server::configuredDataSource(const DataSourceType& type, const Context& ctx,
                                                         Diagnostics& diags) {
  return configured(type.factory, providerData(dataSourceData_), ctx, diags);
}

// A list resource gets the data the provider hands its resources: it reads the same objects.
std::unique_ptr<tfprovider::ListResource> Server::configuredListResource(const ListResourceType& type,
                                                                         const Context& ctx,
                                                                         Diagnostics& diags) {
  return configured(type.factory, providerData(resourceData_), ctx, diags);
}

std::optional<Value> ResourceType::identityOf(const Value& state) const {
  if (!identity || state.isNull()) return std::nullopt;
  Value v = identity->of(state);
  if (!v.isWhollyKnown()) return std::nullopt;
  return v;
}

Value withAttributes(const Value& object, const std::map<std::string, Value>& changes) {
  std::map<std::string, Value> attrs = object.entries();
  for (const auto& [name, v] : changes) attrs.insert_or_assign(name, v);
  return Value::object(object.type(), std::move(attrs));
}

namespace {

// The object with every attribute `drop` picks set to null, in nested attributes and blocks too.
Value withNulled(const std::map<std::string, Attribute>& attributes,
                 const std::map<std::string, NestedBlock>& blocks, const Value& object,
                 bool (*drop)(const Attribute&)) {
  if (!object.isKnown()) return object;
  std::map<std::string, Value> attrs = object.entries();
  for (const auto& [name, attr] : attributes) {
    const auto it = attrs.find(name);
    if (it == attrs.end()) continue;
    if (drop(attr)) {
      it->second = Value::null(attr.type);
    } else if (const NestedAttributes* n = attr.nested.get()) {
      it->second = withEachObject(n->nesting, it->second, [n, drop](const Value& o) {
        return withNulled(n->attributes, noBlocks(), o, drop);
      });
    }
  }
  for (const auto& [name, block] : blocks) {
    const auto it = attrs.find(name);
    if (it == attrs.end()) continue;
    const NestedBlock& b = block;
    it->second = withEachObject(b.nesting, it->second, [&b, drop](const Value& o) {
      return withNulled(b.attributes, b.blocks, o, drop);
    });
  }
  return Value::object(object.type(), std::move(attrs));
}

}  // namespace

Value withoutWriteOnly(const Schema& schema, const Value& object) {
  return withNulled(schema.attributes, schema.blocks, object, [](const Attribute& a) { return a.writeOnly; });
}

Value withoutSensitive(const Schema& schema, const Value& object) {
  return withNulled(schema.attributes, schema.blocks, object, [](const Attribute& a) { return a.sensitive; });
}

void Server::StopProvider() {
  std::lock_guard lock(stopMutex_);
  stopSource_.request_stop();
  stopSource_ = std::stop_source();
}

}  // namespace tfprovider::server
