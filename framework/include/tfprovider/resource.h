// The interface a managed resource type implements, with its requests and responses.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tfprovider/context.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/object_data.h"
#include "tfprovider/private_data.h"
#include "tfprovider/schema.h"

namespace tfprovider {

struct MetadataRequest {
  std::string providerTypeName;
};
struct MetadataResponse {
  std::string typeName;
};

struct SchemaRequest {};
struct SchemaResponse {
  tfprovider::Schema schema;
  Diagnostics diagnostics;
};

// Resources and data sources get the provider data that the provider's Configure handed out; it
// is empty before the provider is configured (validation).
struct ConfigureRequest {
  Context ctx;
  std::any providerData;
};
struct ConfigureResponse {
  Diagnostics diagnostics;
};

// `state` starts as the null object.
struct CreateRequest {
  Context ctx;
  Plan plan;
  Config config;
};
struct CreateResponse {
  State state;
  PrivateData privateData;
  Diagnostics diagnostics;
};

// `state` starts as a copy of the current state; State::removeResource() reports the resource gone.
struct ReadRequest {
  Context ctx;
  State state;
  PrivateData privateData;
  // The read that follows an import: the state holds only what ImportState set.
  bool afterImport = false;
};
struct ReadResponse {
  State state;
  PrivateData privateData;
  Diagnostics diagnostics;
};

// `state` starts as the prior state.
struct UpdateRequest {
  Context ctx;
  Plan plan;
  Config config;
  State state;
  PrivateData privateData;
};
struct UpdateResponse {
  State state;
  PrivateData privateData;
  Diagnostics diagnostics;
};

// `state` starts as the prior state; after a Delete without errors the resource is gone.
struct DeleteRequest {
  Context ctx;
  State state;
  PrivateData privateData;
};
struct DeleteResponse {
  State state;
  Diagnostics diagnostics;
};

// `state` starts as the null object. An import by identity has an empty `id` and the identity
// object Terraform was given; an import by id has a null `identity`.
struct ImportStateRequest {
  Context ctx;
  std::string id;
  Value identity;
};
struct ImportStateResponse {
  State state;
  PrivateData privateData;
  Diagnostics diagnostics;
};

// A fresh object is made for every operation; Configure is called before the operation itself.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  virtual void Schema(const SchemaRequest& req, SchemaResponse& resp) = 0;
  virtual void Configure(const ConfigureRequest& req, ConfigureResponse& resp) = 0;
  virtual void Create(const CreateRequest& req, CreateResponse& resp) = 0;
  virtual void Read(const ReadRequest& req, ReadResponse& resp) = 0;
  virtual void Update(const UpdateRequest& req, UpdateResponse& resp) = 0;
  virtual void Delete(const DeleteRequest& req, DeleteResponse& resp) = 0;
};

// Implemented by resources that can be imported.
class ResourceWithImportState {
 public:
  virtual ~ResourceWithImportState() = default;
  virtual void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) = 0;
};

struct ValidateConfigRequest {
  Config config;
};
struct ValidateConfigResponse {
  Diagnostics diagnostics;
};

// Implemented by resources whose configuration rules span attributes; runs after the attribute
// checks and validators.
class ResourceWithValidateConfig {
 public:
  virtual ~ResourceWithValidateConfig() = default;
  virtual void ValidateConfig(const ValidateConfigRequest& req, ValidateConfigResponse& resp) = 0;
};

// `plan` starts as the plan after defaults and attribute plan modifiers; it is null for a destroy.
// `state` is null for a create.
struct ModifyPlanRequest {
  Context ctx;
  Config config;
  State state;
  Plan plan;
  PrivateData privateData;
};
struct ModifyPlanResponse {
  Plan plan;
  std::vector<Path> requiresReplace;
  PrivateData privateData;
  Diagnostics diagnostics;
};

// Implemented by resources that adjust the whole plan, after the attribute plan modifiers.
class ResourceWithModifyPlan {
 public:
  virtual ~ResourceWithModifyPlan() = default;
  virtual void ModifyPlan(const ModifyPlanRequest& req, ModifyPlanResponse& resp) = 0;
};

// `state` is the saved state read with the upgrader's prior schema, when it names one; `rawJSON`
// is the saved state as Terraform stored it. `upgradedState` starts as the null object of the
// current schema.
struct UpgradeStateRequest {
  Context ctx;
  std::optional<State> state;
  std::string rawJSON;
};
struct UpgradeStateResponse {
  State upgradedState;
  Diagnostics diagnostics;
};

struct StateUpgrader {
  // The schema the prior version's states were written with; without it the upgrader reads rawJSON.
  std::shared_ptr<const tfprovider::Schema> priorSchema;
  std::function<void(const UpgradeStateRequest&, UpgradeStateResponse&)> upgrade;
};

// Implemented by resources whose schema version moved on: one upgrader per prior version, each
// going straight to the current version.
class ResourceWithUpgradeState {
 public:
  virtual ~ResourceWithUpgradeState() = default;
  virtual std::map<std::int64_t, StateUpgrader> UpgradeState() = 0;
};

// `sourceState` is the source's saved state read with the mover's source schema, when it names one
// and the state fits it. `targetState` starts as the null object of the target's schema.
struct MoveStateRequest {
  Context ctx;
  std::string sourceProviderAddress;
  std::string sourceTypeName;
  std::int64_t sourceSchemaVersion = 0;
  std::string sourceRawJSON;
  std::optional<State> sourceState;
  PrivateData sourcePrivate;
};
struct MoveStateResponse {
  State targetState;
  PrivateData targetPrivate;
  Diagnostics diagnostics;
};

// A mover that does not recognise the source leaves the target state null and reports nothing, so
// the next one is tried.
struct StateMover {
  std::shared_ptr<const tfprovider::Schema> sourceSchema;
  std::function<void(const MoveStateRequest&, MoveStateResponse&)> move;
};

// Implemented by resources that take over state from other resource types (a `moved` block).
class ResourceWithMoveState {
 public:
  virtual ~ResourceWithMoveState() = default;
  virtual std::vector<StateMover> MoveState() = 0;
};

using ResourceFactory = std::function<std::unique_ptr<Resource>()>;

// The import id, or for an import by identity the identity's string attribute `attribute` (empty
// when it is not a known string).
std::string importID(const ImportStateRequest& req, const std::string& attribute);

// Sets the string attribute `attribute` of the imported state to importID(req, attribute), as given.
void importStatePassthroughID(const std::string& attribute, const ImportStateRequest& req,
                              ImportStateResponse& resp);

}  // namespace tfprovider
