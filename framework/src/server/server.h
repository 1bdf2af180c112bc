// The semantic provider server: what each plugin protocol operation means, on typed values. Requests
// carry decoded objects of the type's schema and the private data as maps; nothing here knows how
// they travel. One source file per operation.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tfprovider/diagnostics.h"
#include "tfprovider/identity.h"
#include "tfprovider/list_resource.h"
#include "tfprovider/private_data.h"
#include "tfprovider/provider.h"
#include "tfprovider/provider_server.h"
#include "tfprovider/schema.h"
#include "tfprovider/value/value.h"

namespace tfprovider::server {

struct ResourceType {
  ResourceFactory factory;
  std::shared_ptr<const Schema> schema;
  Diagnostics schemaDiagnostics;
  // Null for a type without identity.
  std::shared_ptr<const IdentitySchema> identity;

  // The identity of the object `state` describes, for a type with identity and a state that knows it.
  // A plan that creates has none yet: OpenTofu cannot keep an identity that is not wholly known.
  std::optional<Value> identityOf(const Value& state) const;
};

// A list resource type: the managed resource type of the same name lists its objects.
struct ListResourceType {
  ListResourceFactory factory;
  std::shared_ptr<const Schema> configSchema;
  Diagnostics schemaDiagnostics;
  std::string resourceTypeName;
};

struct DataSourceType {
  DataSourceFactory factory;
  std::shared_ptr<const Schema> schema;
  Diagnostics schemaDiagnostics;
};

struct GetMetadataResponse {
  std::vector<std::string> resources;
  std::vector<std::string> dataSources;
  std::vector<std::string> listResources;
  Diagnostics diagnostics;
};

struct GetProviderSchemaResponse {
  std::shared_ptr<const Schema> provider;
  std::map<std::string, std::shared_ptr<const Schema>> resources;
  std::map<std::string, std::shared_ptr<const Schema>> dataSources;
  std::map<std::string, std::shared_ptr<const Schema>> listResources;
  Diagnostics diagnostics;
};

struct ValidateResourceConfigRequest {
  const ResourceType& type;
  Value config;
  ClientCapabilities clientCapabilities;
};

struct ValidateDataResourceConfigRequest {
  const DataSourceType& type;
  Value config;
};

struct ConfigureProviderRequest {
  std::string terraformVersion;
  Value config;
  ClientCapabilities clientCapabilities;
};

struct UpgradeResourceStateRequest {
  const ResourceType& type;
  std::int64_t version = 0;
  RawState rawState;
};
struct UpgradeResourceStateResponse {
  std::optional<Value> upgradedState;
  Diagnostics diagnostics;
};

// For a type with identity only.
struct UpgradeResourceIdentityRequest {
  const ResourceType& type;
  std::int64_t version = 0;
  RawState rawIdentity;
};
struct UpgradeResourceIdentityResponse {
  std::optional<Value> upgradedIdentity;
  Diagnostics diagnostics;
};

struct ReadResourceRequest {
  const ResourceType& type;
  Value currentState;
  PrivateState privateState;
  ClientCapabilities clientCapabilities;
};
struct ReadResourceResponse {
  std::optional<Value> newState;
  PrivateState privateState;
  Diagnostics diagnostics;
};

struct PlanResourceChangeRequest {
  const ResourceType& type;
  Value config;
  Value priorState;
  Value proposedNewState;
  PrivateState priorPrivate;
  ClientCapabilities clientCapabilities;
};
struct PlanResourceChangeResponse {
  std::optional<Value> plannedState;
  std::vector<Path> requiresReplace;
  PrivateState plannedPrivate;
  Diagnostics diagnostics;
};

struct ApplyResourceChangeRequest {
  const ResourceType& type;
  Value priorState;
  Value plannedState;
  Value config;
  PrivateState plannedPrivate;
};
struct ApplyResourceChangeResponse {
  std::optional<Value> newState;
  PrivateState privateState;
  Diagnostics diagnostics;
};

// An import by identity has an empty `id` and the identity; an import by id a null identity.
struct ImportResourceStateRequest {
  const ResourceType& type;
  std::string typeName;
  std::string id;
  ClientCapabilities clientCapabilities;
  Value identity;
};
struct ImportedResource {
  std::string typeName;
  Value state;
  PrivateState privateState;
};
struct ImportResourceStateResponse {
  std::vector<ImportedResource> importedResources;
  Diagnostics diagnostics;
};

struct MoveResourceStateRequest {
  const ResourceType& target;
  std::string targetTypeName;
  std::string sourceProviderAddress;
  std::string sourceTypeName;
  std::int64_t sourceSchemaVersion = 0;
  RawState sourceState;
  PrivateState sourcePrivate;
};
struct MoveResourceStateResponse {
  std::optional<Value> targetState;
  PrivateState targetPrivate;
  Diagnostics diagnostics;
};

struct ReadDataSourceRequest {
  const DataSourceType& type;
  Value config;
  ClientCapabilities clientCapabilities;
};
struct ReadDataSourceResponse {
  std::optional<Value> state;
  Diagnostics diagnostics;
};

struct ListResourceRequest {
  const ListResourceType& type;
  Value config;
  bool includeResourceObject = false;
  std::int64_t limit = 0;
};
// One found object (identity, name and, when asked for, the object), or a failure with diagnostics only.
struct ListResourceEvent {
  std::optional<Value> identity;
  std::string displayName;
  std::optional<Value> resourceObject;
  Diagnostics diagnostics;
};

// Safe to call from several threads at once. Operations report problems as diagnostics; what a
// provider throws is left to the caller, which owns the boundary.
class Server {
 public:
  // A factory that throws or returns no provider leaves a server that answers every operation with
  // the error.
  explicit Server(const ProviderFactory& factory);

  // The provider's type names and schemas, learnt once, with the errors found in them.
  void GetMetadata(GetMetadataResponse& resp);
  void GetProviderSchema(GetProviderSchemaResponse& resp);
  // The provider's own schema, or nullptr with the errors that prevent using it.
  std::shared_ptr<const Schema> providerSchema(Diagnostics& diags);
  // The type, or nullptr with a "Resource Type Not Found" error; schema errors also give nullptr.
  const ResourceType* resourceType(const std::string& typeName, Diagnostics& diags);
  const DataSourceType* dataSourceType(const std::string& typeName, Diagnostics& diags);
  const ListResourceType* listResourceType(const std::string& typeName, Diagnostics& diags);
  // The identity schemas of the resource types that have one.
  std::map<std::string, std::shared_ptr<const IdentitySchema>> identitySchemas();

  void ValidateProviderConfig(const Value& config, Diagnostics& diags);
  void ValidateResourceConfig(const ValidateResourceConfigRequest& req, Diagnostics& diags);
  void ValidateDataResourceConfig(const ValidateDataResourceConfigRequest& req, Diagnostics& diags);
  void ConfigureProvider(const ConfigureProviderRequest& req, Diagnostics& diags);
  void UpgradeResourceState(const UpgradeResourceStateRequest& req, UpgradeResourceStateResponse& resp);
  void UpgradeResourceIdentity(const UpgradeResourceIdentityRequest& req,
                               UpgradeResourceIdentityResponse& resp);
  void ReadResource(const ReadResourceRequest& req, ReadResourceResponse& resp);
  void PlanResourceChange(const PlanResourceChangeRequest& req, PlanResourceChangeResponse& resp);
  void ApplyResourceChange(const ApplyResourceChangeRequest& req, ApplyResourceChangeResponse& resp);
  void ImportResourceState(const ImportResourceStateRequest& req, ImportResourceStateResponse& resp);
  void MoveResourceState(const MoveResourceStateRequest& req, MoveResourceStateResponse& resp);
  void ReadDataSource(const ReadDataSourceRequest& req, ReadDataSourceResponse& resp);
  void ValidateListResourceConfig(const ListResourceType& type, const Value& config, Diagnostics& diags);
  // Sends each event as it is found, at most `limit` objects; `send` returns false when the client
  // wants no more. Errors before the listing starts go to `diags`.
  void ListResource(const ListResourceRequest& req, const std::function<bool(ListResourceEvent)>& send,
                    Diagnostics& diags);
  // Configuration for an existing object as a person would write it: nothing the provider computes
  // alone or only the configuration holds, no value the configuration may leave out without a change.
  Value GenerateResourceConfig(const ResourceType& type, const Value& state);
  // Cancels the context of every operation in flight; operations that start afterwards run normally.
  void StopProvider();
  // Adds the provider configuration's secrets to the scope installed on the calling thread, so that
  // none of its operation's diagnostics shows them, the ones about its request included.
  void noteProviderSecrets();

 private:
  struct Registry {
    std::shared_ptr<const Schema> providerSchema;
    Diagnostics diagnostics;
    std::map<std::string, ResourceType> resources;
    std::map<std::string, DataSourceType> dataSources;
    std::map<std::string, ListResourceType> listResources;
  };

  const Registry& registry();
  Registry load();
  Context newContext();
  // A copy of what ConfigureProvider stored in `data` (resourceData_ or dataSourceData_).
  std::any providerData(const std::any& data);
  // A fresh resource or data source object, configured with the current provider data; nullptr
  // with the diagnostics when it cannot be made or its Configure fails.
  std::unique_ptr<Resource> configuredResource(const ResourceType& type, const Context& ctx,
                                               Diagnostics& diags);
  std::unique_ptr<DataSource> configuredDataSource(const DataSourceType& type, const Context& ctx,
                                                   Diagnostics& diags);
  std::unique_ptr<tfprovider::ListResource> configuredListResource(const ListResourceType& type,
                                                                   const Context& ctx, Diagnostics& diags);

  std::unique_ptr<Provider> provider_;
  Diagnostics providerFactoryDiagnostics_;

  std::once_flag loaded_;
  Registry registry_;

  // Written by ConfigureProvider, read by every resource and data source operation.
  std::mutex dataMutex_;
  std::any resourceData_;
  std::any dataSourceData_;
  // The provider configuration's secrets, kept out of every later operation's diagnostics too.
  std::vector<std::string> providerSecrets_;

  std::mutex stopMutex_;
  std::stop_source stopSource_;
};

// Set by import so that the first read knows it follows an import; it lives until that read.
inline constexpr const char* kImportBeforeRead = ".import_before_read";

// The object with the named attributes replaced.
Value withAttributes(const Value& object, const std::map<std::string, Value>& changes);

// Write-only attributes are never planned or stored: their values are null outside the configuration,
// in nested attributes and blocks too. Every value a response carries passes through it.
Value withoutWriteOnly(const Schema& schema, const Value& object);
// The object with its sensitive attributes null: for results shown to a person, not stored.
Value withoutSensitive(const Schema& schema, const Value& object);

// The attribute checks, type checks and validators of a configuration, in its blocks too, for the three
// validate operations.
void validateAttributes(const Schema& schema, const Value& config, Diagnostics& diags);

}  // namespace tfprovider::server
