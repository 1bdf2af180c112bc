// List resources: finding the existing objects of a managed resource type (`terraform query`), each
// with the identity to import it by and, when asked for, the object as a read would store it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tfprovider/context.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/object_data.h"
#include "tfprovider/resource.h"

namespace tfprovider {

// One found object. `resource` holds at least the attributes its identity mirrors, and the whole
// object when the request includes resources. A result with only diagnostics reports a failure.
struct ListResult {
  std::string displayName;
  State resource;
  Diagnostics diagnostics;
};

struct ListRequest {
  Context ctx;
  // The list block's `config` block, of the list resource's own schema.
  Config config;
  bool includeResource = false;
  // A result with the managed resource type's schema and a null object, to fill in.
  std::function<ListResult()> newResult;
  // At most this many results are wanted (at least one); a result that reports an error counts as one.
  std::int64_t limit = 1;
};

// Takes the results one by one; false means no more are wanted (the limit is reached, or the client
// went away), and the listing stops there. Diagnostics pushed after that still reach the client,
// all of them together as one event at the end, so a listing can close with a summary of what it
// left out; their objects do not.
using ListSink = std::function<bool(ListResult)>;

// The type name is the managed resource type's, which must have an identity.
class ListResource {
 public:
  virtual ~ListResource() = default;
  virtual void Metadata(const MetadataRequest& req, MetadataResponse& resp) = 0;
  // The schema of the list block's `config` block.
  virtual void ListResourceConfigSchema(const SchemaRequest& req, SchemaResponse& resp) = 0;
  virtual void Configure(const ConfigureRequest& req, ConfigureResponse& resp) = 0;
  virtual void List(const ListRequest& req, const ListSink& push) = 0;
};

using ListResourceFactory = std::function<std::unique_ptr<ListResource>()>;

// Implemented by providers that offer list resources.
class ProviderWithListResources {
 public:
  virtual ~ProviderWithListResources() = default;
  virtual std::vector<ListResourceFactory> ListResources() = 0;
};

}  // namespace tfprovider
