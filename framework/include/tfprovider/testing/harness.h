// An in-process test harness for a provider: the provider served by a ProviderServer and spoken to
// in values instead of msgpack bytes, with a plan built and checked the way Terraform builds and
// checks one. A test reads the typed answer and its diagnostics; the bytes stay reachable through
// server() for tests of the wire itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tfprovider/diagnostics.h"
#include "tfprovider/provider.h"
#include "tfprovider/provider_server.h"
#include "tfprovider/value/type.h"
#include "tfprovider/value/value.h"

namespace tfprovider::testing {

// A resource or data source state as an operation answered it. An answer without a state is a null
// object; one that cannot be decoded is an unknown dynamic value and an error diagnostic.
struct StateResult {
  Value state;
  std::string privateData;
  std::optional<Value> identity;
  Diagnostics diagnostics;
};

struct PlanResult {
  Value plannedState;
  std::vector<Path> requiresReplace;
  std::string plannedPrivate;
  std::optional<Value> plannedIdentity;
  Diagnostics diagnostics;
};

struct ImportedObject {
  std::string typeName;
  Value state;
  std::string privateData;
  std::optional<Value> identity;
};
struct ImportResult {
  std::vector<ImportedObject> resources;
  Diagnostics diagnostics;
};

// One event of a listing: a found object, or (without an identity) a failure.
struct ListedObject {
  std::optional<Value> identity;
  std::string displayName;
  std::optional<Value> resourceObject;
  Diagnostics diagnostics;
};

class Harness {
 public:
  // Serves the provider and reads its schemas once; what that reports is in schemaDiagnostics().
  explicit Harness(const ProviderFactory& factory);

  ProviderServer& server() { return server_; }
  const Diagnostics& schemaDiagnostics() const { return schemaDiagnostics_; }

  // The object types of the schemas. A name the provider does not have gives an empty object
  // type, so that the server itself answers for it.
  Type providerType() const;
  Type resourceType(const std::string& typeName) const;
  Type dataSourceType(const std::string& typeName) const;
  Type listConfigType(const std::string& typeName) const;
  Type identityType(const std::string& typeName) const;

  // Objects of those types, by attribute name, null where not given. An attribute the type does
  // not have throws std::invalid_argument: a misspelt name would otherwise pass as a null.
  Value providerConfig(std::map<std::string, Value> attributes) const;
  Value resource(const std::string& typeName, std::map<std::string, Value> attributes) const;
  Value dataSource(const std::string& typeName, std::map<std::string, Value> attributes) const;
  Value listConfig(const std::string& typeName, std::map<std::string, Value> attributes) const;
  Value identity(const std::string& typeName, std::map<std::string, Value> attributes) const;

  Diagnostics validateProvider(const Value& config);
  Diagnostics configure(const Value& config, const ClientCapabilities& capabilities = {});
  Diagnostics validate(const std::string& typeName, const Value& config,
                       const ClientCapabilities& capabilities = {});
  Diagnostics validateDataSource(const std::string& typeName, const Value& config);

  // Plans as Terraform does: the proposed new state is built from the prior state and the
  // configuration, and a planned value Terraform would refuse is an error diagnostic. A null
  // configuration plans a destroy.
  PlanResult plan(const std::string& typeName, const Value& prior, const Value& config,
                  const std::string& priorPrivate = "", const ClientCapabilities& capabilities = {});
  StateResult apply(const std::string& typeName, const Value& prior, const Value& planned,
                    const Value& config, const std::string& plannedPrivate = "");
  StateResult read(const std::string& typeName, const Value& state, const std::string& privateData = "");
  ImportResult importState(const std::string& typeName, const std::string& id);
  ImportResult importByIdentity(const std::string& typeName, const Value& identity);
  StateResult readDataSource(const std::string& typeName, const Value& config);
  // Every event up to `limit` objects.
  std::vector<ListedObject> list(const std::string& typeName, const Value& config, std::int64_t limit,
                                 bool includeResourceObject = false);

  // The bytes of a value of `type`, and back; a failure to decode gives an unknown dynamic value
  // and an error in `diagnostics`.
  static DynamicValue encode(const Value& value, const Type& type);
  static Value decode(const std::optional<DynamicValue>& value, const Type& type, Diagnostics& diagnostics);

 private:
  ProviderServer server_;
  Diagnostics schemaDiagnostics_;
  GetProviderSchemaResponse schemas_;
  std::map<std::string, Type> identityTypes_;
};

// Terraform's proposed new state: a computed attribute the configuration leaves null takes the
// prior value, every other one the configuration's, object by object through nested attributes
// and blocks (list elements paired by index, map elements by key, set elements with nothing).
Value proposedNewState(const SchemaBlockDescription& schema, const Value& prior, const Value& config);

// The attribute paths of a planned value Terraform refuses: a planned value must be the
// configuration's, or the prior one when both are set, or be computed and not configured; a
// write-only one is always null.
std::vector<std::string> planViolations(const SchemaBlockDescription& schema, const Value& prior,
                                        const Value& config, const Value& planned);

}  // namespace tfprovider::testing
