// The interface a managed resource type implements, with its requests and responses.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "internal/framework/context.h"
#include "internal/framework/diagnostics.h"
#include "internal/framework/object_data.h"
#include "internal/framework/private_data.h"
#include "internal/framework/schema.h"

namespace kelvor::framework {

struct MetadataRequest {
  std::string providerTypeName;
};
struct MetadataResponse {
  std::string typeName;
};

struct SchemaRequest {};
struct SchemaResponse {
  framework::Schema schema;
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

using ResourceFactory = std::function<std::unique_ptr<Resource>()>;

// The import id, or for an import by identity the identity's string attribute `attribute` (empty
// when it is not a known string).
std::string importID(const ImportStateRequest& req, const std::string& attribute);

// Sets the string attribute `attribute` of the imported state to importID(req, attribute), as given.
void importStatePassthroughID(const std::string& attribute, const ImportStateRequest& req,
                              ImportStateResponse& resp);

}  // namespace kelvor::framework
