// Shared state and helpers of the provider server's operations. Private to the framework.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/framework/provider_server.h"
#include "internal/framework/secrets.h"

namespace kelvor::framework {

struct ResourceType {
  ResourceFactory factory;
  std::shared_ptr<const framework::Schema> schema;
  Diagnostics schemaDiagnostics;
};

struct DataSourceType {
  DataSourceFactory factory;
  std::shared_ptr<const framework::Schema> schema;
  Diagnostics schemaDiagnostics;
};

struct ProviderServer::Impl {
  std::unique_ptr<Provider> provider;

  // Learnt from the provider once, on first need.
  std::once_flag loaded;
  std::shared_ptr<const framework::Schema> providerSchema;
  Diagnostics providerDiagnostics;
  std::map<std::string, ResourceType> resources;
  std::map<std::string, DataSourceType> dataSources;

  // Written by ConfigureProvider, read by every resource and data source operation.
  std::mutex dataMutex;
  std::any resourceData;
  std::any dataSourceData;
  // The provider configuration's secrets, kept out of every later operation's diagnostics too.
  std::vector<std::string> providerSecrets;

  std::mutex stopMutex;
  std::stop_source stopSource;

  void load();
  Context newContext();
  // Adds the provider configuration's secrets to the running operation's.
  void noteProviderSecrets();
  std::any currentResourceData();
  std::any currentDataSourceData();

  // The resource type, or nullptr with a "Resource Type Not Found" error. Schema errors are added
  // too and also give nullptr.
  const ResourceType* findResource(const std::string& typeName, Diagnostics& diags);
  const DataSourceType* findDataSource(const std::string& typeName, Diagnostics& diags);

  // What one operation works with: the type, the operation's context, and an object made and
  // configured for it. `object` is empty, with the diagnostics, when the type is unknown or its
  // Configure failed.
  template <class Kind, class Object>
  struct Prepared {
    const Kind* type = nullptr;
    Context ctx;
    std::unique_ptr<Object> object;
  };
  Prepared<ResourceType, Resource> prepareResource(const std::string& typeName, Diagnostics& diags);
  Prepared<DataSourceType, DataSource> prepareDataSource(const std::string& typeName, Diagnostics& diags);

  // Makes a resource object and configures it with the current provider data; nullptr on error.
  std::unique_ptr<Resource> configuredResource(const ResourceType& type, const Context& ctx,
                                               Diagnostics& diags);
  std::unique_ptr<DataSource> configuredDataSource(const DataSourceType& type, const Context& ctx,
                                                   Diagnostics& diags);
};

// Decodes a request value against `schema`; absent or empty means the null object. `what` names the
// value in the diagnostic ("Configuration", "Prior State", ...).
std::optional<Value> decodeRequestValue(const std::optional<DynamicValue>& dv, const Schema& schema,
                                        const std::string& what, Diagnostics& diags);
DynamicValue encodeResponseValue(const Value& v, const Schema& schema);

// Terraform never saves an unknown value, so one in a saved state means the state was edited or
// corrupted, and acting on it could forget or delete an object that still exists. Adds an error at
// the first unknown value and returns false; `what` names the state ("Prior State", ...).
bool checkStateKnown(const Value& state, const std::string& what, Diagnostics& diags);

// The attribute checks and validators of a configuration, shared by the three validate operations.
void validateAttributes(const Schema& schema, const Value& config, Diagnostics& diags);

// Runs an operation so that nothing it throws escapes to the transport, and masks the secrets its
// values held (collected by decodeRequestValue, encodeResponseValue and prepare*) in its diagnostics.
template <class F>
void guarded(Diagnostics& diags, F&& body) {
  OperationSecrets secrets;
  try {
    body();
  } catch (const std::exception& e) {
    diags.addError(
        "Unexpected Provider Error",
        std::string("The provider failed unexpectedly while handling the request: ") + e.what() +
            "\n\nThis is always a problem with the provider. Please report it to the provider developer.");
  } catch (...) {
    diags.addError(
        "Unexpected Provider Error",
        "The provider failed unexpectedly while handling the request.\n\nThis is always a problem with "
        "the provider. Please report it to the provider developer.");
  }
  try {
    secrets.secrets().mask(diags);
  } catch (...) {
    // Texts that could not be masked do not leave.
    diags = Diagnostics();
    diags.addError("Unexpected Provider Error",
                   "The provider failed unexpectedly while preparing its diagnostics.");
  }
}

}  // namespace kelvor::framework
