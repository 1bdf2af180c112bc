// The interface a provider implements.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tfprovider/context.h"
#include "tfprovider/data_source.h"
#include "tfprovider/diagnostics.h"
#include "tfprovider/object_data.h"
#include "tfprovider/resource.h"

namespace tfprovider {

struct ProviderMetadataRequest {};
struct ProviderMetadataResponse {
  std::string typeName;
  std::string version;
};

struct ClientCapabilities {
  bool deferralAllowed = false;
  bool writeOnlyAttributesAllowed = false;
};

// The configuration may hold unknown values: Terraform configures providers while planning.
struct ProviderConfigureRequest {
  Context ctx;
  std::string terraformVersion;
  Config config;
  ClientCapabilities clientCapabilities;
};
// The data handed to every resource's and data source's Configure afterwards.
struct ProviderConfigureResponse {
  Diagnostics diagnostics;
  std::any resourceData;
  std::any dataSourceData;
  // Values no diagnostic may show from now on, beyond the sensitive attributes of the configuration:
  // a credential taken from the environment, say.
  std::vector<std::string> secrets;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual void Metadata(const ProviderMetadataRequest& req, ProviderMetadataResponse& resp) = 0;
  virtual void Schema(const SchemaRequest& req, SchemaResponse& resp) = 0;
  virtual void Configure(const ProviderConfigureRequest& req, ProviderConfigureResponse& resp) = 0;
  virtual std::vector<ResourceFactory> Resources() = 0;
  virtual std::vector<DataSourceFactory> DataSources() = 0;
};

using ProviderFactory = std::function<std::unique_ptr<Provider>()>;

}  // namespace tfprovider
