// The protocol-neutral provider server: one method per plugin protocol 6 operation, on plain
// structs that carry values as the bytes Terraform sends (msgpack, or JSON where Terraform uses
// JSON), so that a transport adapter is a field-by-field translation. It decodes each request
// against its type's schema, makes the checks Terraform's own answers would pass, hands typed
// values to the semantic server, and encodes its answer. Every method is safe to call from several
// threads at once, never throws, and reports problems as diagnostics.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tfprovider/diagnostics.h"
#include "tfprovider/provider.h"
#include "tfprovider/schema.h"

namespace tfprovider {

namespace server {
class Server;
}

// A resource state as Terraform saved it, in the schema version it was written with.
struct RawState {
  std::string json;
  std::map<std::string, std::string> flatmap;
};

// A value of a schema's object type. Requests fill `msgpack` (Terraform always does); `json` is
// read only when `msgpack` is empty. Responses always fill `msgpack`.
struct DynamicValue {
  std::string msgpack;
  std::string json;
};

struct ServerCapabilities {
  bool planDestroy = false;
  bool getProviderSchemaOptional = false;
  bool moveResourceState = false;
  bool generateResourceConfig = false;
};

enum class StringKind { Plain, Markdown };

// Schemas as the protocol describes them. Attributes are sorted by name.
struct SchemaObjectDescription;

struct SchemaAttributeDescription {
  std::string name;
  // Empty for a nested attribute, whose type its nested object gives.
  std::string typeJSON;
  std::shared_ptr<const SchemaObjectDescription> nestedType;
  std::string description;
  StringKind descriptionKind = StringKind::Plain;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  bool writeOnly = false;
};

// The objects a nested attribute holds.
struct SchemaObjectDescription {
  NestingMode nesting = NestingMode::Single;
  std::vector<SchemaAttributeDescription> attributes;
};

struct SchemaNestedBlockDescription;

struct SchemaBlockDescription {
  std::vector<SchemaAttributeDescription> attributes;
  std::vector<SchemaNestedBlockDescription> blockTypes;
  std::string description;
  StringKind descriptionKind = StringKind::Plain;
};

struct SchemaNestedBlockDescription {
  std::string typeName;
  SchemaBlockDescription block;
  NestingMode nesting = NestingMode::List;
  std::int64_t minItems = 0;
  std::int64_t maxItems = 0;
};

struct SchemaDescription {
  std::int64_t version = 0;
  SchemaBlockDescription block;
};

struct GetMetadataResponse {
  ServerCapabilities serverCapabilities;
  Diagnostics diagnostics;
  std::vector<std::string> resources;
  std::vector<std::string> dataSources;
  std::vector<std::string> listResources;
};

struct GetProviderSchemaResponse {
  SchemaDescription provider;
  std::map<std::string, SchemaDescription> resourceSchemas;
  std::map<std::string, SchemaDescription> dataSourceSchemas;
  std::map<std::string, SchemaDescription> listResourceSchemas;
  ServerCapabilities serverCapabilities;
  Diagnostics diagnostics;
};

struct IdentityAttributeDescription {
  std::string name;
  std::string typeJSON;
  bool requiredForImport = false;
  bool optionalForImport = false;
  std::string description;
};
struct IdentitySchemaDescription {
  std::int64_t version = 0;
  std::vector<IdentityAttributeDescription> attributes;
};
struct GetResourceIdentitySchemasResponse {
  std::map<std::string, IdentitySchemaDescription> identitySchemas;
  Diagnostics diagnostics;
};

struct ValidateProviderConfigRequest {
  DynamicValue config;
};
struct ValidateProviderConfigResponse {
  Diagnostics diagnostics;
};

struct ValidateResourceConfigRequest {
  std::string typeName;
  DynamicValue config;
  ClientCapabilities clientCapabilities;
};
struct ValidateResourceConfigResponse {
  Diagnostics diagnostics;
};

struct ValidateDataResourceConfigRequest {
  std::string typeName;
  DynamicValue config;
};
struct ValidateDataResourceConfigResponse {
  Diagnostics diagnostics;
};

struct UpgradeResourceStateRequest {
  std::string typeName;
  std::int64_t version = 0;
  // Absent when Terraform sent no raw state at all.
  std::optional<RawState> rawState;
};
struct UpgradeResourceStateResponse {
  // Absent when there was nothing to upgrade or on error.
  std::optional<DynamicValue> upgradedState;
  Diagnostics diagnostics;
};

struct UpgradeResourceIdentityRequest {
  std::string typeName;
  std::int64_t version = 0;
  // Absent when Terraform sent no raw identity at all.
  std::optional<RawState> rawIdentity;
};
struct UpgradeResourceIdentityResponse {
  // Absent when there was nothing to upgrade or on error.
  std::optional<DynamicValue> upgradedIdentity;
  Diagnostics diagnostics;
};

struct ConfigureProviderRequest {
  std::string terraformVersion;
  DynamicValue config;
  ClientCapabilities clientCapabilities;
};
struct ConfigureProviderResponse {
  Diagnostics diagnostics;
};

// Private data fields carry the opaque bytes exactly as they travel; empty means none.
struct ReadResourceRequest {
  std::string typeName;
  std::optional<DynamicValue> currentState;
  std::string privateData;
  ClientCapabilities clientCapabilities;
};
// Identities (the type's identity object) travel only for types that have one.
struct ReadResourceResponse {
  std::optional<DynamicValue> newState;
  Diagnostics diagnostics;
  std::string privateData;
  std::optional<DynamicValue> newIdentity;
};

struct PlanResourceChangeRequest {
  std::string typeName;
  std::optional<DynamicValue> priorState;
  std::optional<DynamicValue> proposedNewState;
  std::optional<DynamicValue> config;
  std::string priorPrivate;
  ClientCapabilities clientCapabilities;
};
struct PlanResourceChangeResponse {
  std::optional<DynamicValue> plannedState;
  std::vector<Path> requiresReplace;
  std::string plannedPrivate;
  Diagnostics diagnostics;
  std::optional<DynamicValue> plannedIdentity;
};

struct ApplyResourceChangeRequest {
  std::string typeName;
  std::optional<DynamicValue> priorState;
  std::optional<DynamicValue> plannedState;
  std::optional<DynamicValue> config;
  std::string plannedPrivate;
};
struct ApplyResourceChangeResponse {
  std::optional<DynamicValue> newState;
  std::string privateData;
  Diagnostics diagnostics;
  std::optional<DynamicValue> newIdentity;
};

// An import by identity has an empty `id` and the identity.
struct ImportResourceStateRequest {
  std::string typeName;
  std::string id;
  ClientCapabilities clientCapabilities;
  std::optional<DynamicValue> identity;
};
struct ImportedResource {
  std::string typeName;
  DynamicValue state;
  std::string privateData;
  std::optional<DynamicValue> identity;
};
struct ImportResourceStateResponse {
  std::vector<ImportedResource> importedResources;
  Diagnostics diagnostics;
};

struct MoveResourceStateRequest {
  std::string sourceProviderAddress;
  std::string sourceTypeName;
  std::int64_t sourceSchemaVersion = 0;
  RawState sourceState;
  std::string targetTypeName;
  std::string sourcePrivate;
};
struct MoveResourceStateResponse {
  std::optional<DynamicValue> targetState;
  std::string targetPrivate;
  Diagnostics diagnostics;
};

struct ReadDataSourceRequest {
  std::string typeName;
  DynamicValue config;
  ClientCapabilities clientCapabilities;
};
struct ReadDataSourceResponse {
  std::optional<DynamicValue> state;
  Diagnostics diagnostics;
};

struct ValidateListResourceConfigRequest {
  std::string typeName;
  DynamicValue config;
};
struct ValidateListResourceConfigResponse {
  Diagnostics diagnostics;
};

struct ListResourceRequest {
  std::string typeName;
  DynamicValue config;
  bool includeResourceObject = false;
  std::int64_t limit = 0;
};
// One found object, or (with no identity) a failure to report.
struct ListResourceEvent {
  std::optional<DynamicValue> identity;
  std::string displayName;
  std::optional<DynamicValue> resourceObject;
  Diagnostics diagnostics;
};

struct GenerateResourceConfigRequest {
  std::string typeName;
  DynamicValue state;
};
struct GenerateResourceConfigResponse {
  std::optional<DynamicValue> config;
  Diagnostics diagnostics;
};

struct StopProviderResponse {
  // Empty when the stop was requested cleanly.
  std::string error;
};

class ProviderServer {
 public:
  // Makes the one provider object of the process; a factory that fails leaves a server that
  // answers every operation with the error.
  explicit ProviderServer(const ProviderFactory& factory);
  ~ProviderServer();
  ProviderServer(const ProviderServer&) = delete;
  ProviderServer& operator=(const ProviderServer&) = delete;

  // Each call runs in a Scope of its own, cancelled when `cancelled` is stopped (the transport's
  // caller gave up on it) or the provider is asked to stop.
  GetMetadataResponse GetMetadata(std::stop_token cancelled = {});
  GetProviderSchemaResponse GetProviderSchema(std::stop_token cancelled = {});
  GetResourceIdentitySchemasResponse GetResourceIdentitySchemas(std::stop_token cancelled = {});
  ValidateProviderConfigResponse ValidateProviderConfig(const ValidateProviderConfigRequest& req,
                                                        std::stop_token cancelled = {});
  ValidateResourceConfigResponse ValidateResourceConfig(const ValidateResourceConfigRequest& req,
                                                        std::stop_token cancelled = {});
  ValidateDataResourceConfigResponse ValidateDataResourceConfig(const ValidateDataResourceConfigRequest& req,
                                                                std::stop_token cancelled = {});
  UpgradeResourceStateResponse UpgradeResourceState(const UpgradeResourceStateRequest& req,
                                                    std::stop_token cancelled = {});
  UpgradeResourceIdentityResponse UpgradeResourceIdentity(const UpgradeResourceIdentityRequest& req,
                                                          std::stop_token cancelled = {});
  ConfigureProviderResponse ConfigureProvider(const ConfigureProviderRequest& req,
                                              std::stop_token cancelled = {});
  ReadResourceResponse ReadResource(const ReadResourceRequest& req, std::stop_token cancelled = {});
  PlanResourceChangeResponse PlanResourceChange(const PlanResourceChangeRequest& req,
                                                std::stop_token cancelled = {});
  ApplyResourceChangeResponse ApplyResourceChange(const ApplyResourceChangeRequest& req,
                                                  std::stop_token cancelled = {});
  ImportResourceStateResponse ImportResourceState(const ImportResourceStateRequest& req,
                                                  std::stop_token cancelled = {});
  MoveResourceStateResponse MoveResourceState(const MoveResourceStateRequest& req,
                                              std::stop_token cancelled = {});
  ReadDataSourceResponse ReadDataSource(const ReadDataSourceRequest& req, std::stop_token cancelled = {});
  ValidateListResourceConfigResponse ValidateListResourceConfig(const ValidateListResourceConfigRequest& req,
                                                                std::stop_token cancelled = {});
  // Sends each event as it is found; `send` returns false when the client wants no more. At most
  // `limit` objects are sent.
  void ListResource(const ListResourceRequest& req, const std::function<bool(ListResourceEvent)>& send,
                    std::stop_token cancelled = {});
  GenerateResourceConfigResponse GenerateResourceConfig(const GenerateResourceConfigRequest& req,
                                                        std::stop_token cancelled = {});
  // No provider functions: the call is only logged.
  void GetFunctions(std::stop_token cancelled = {});
  // Cancels the context of every operation in flight; operations that start afterwards run
  // normally.
  StopProviderResponse StopProvider(std::stop_token cancelled = {});

 private:
  std::unique_ptr<server::Server> server_;
};

}  // namespace tfprovider
