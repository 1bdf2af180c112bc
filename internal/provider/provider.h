// The kelvor provider: its configuration schema and the one API client it hands to resources.
#pragma once

#include <string>

#include "internal/framework/provider.h"
#include "internal/framework/types.h"

namespace kelvor::provider {

struct providerModel {
  framework::types::String Endpoint;
  framework::types::String APIKey;

  static auto fields() {
    return std::make_tuple(framework::field("endpoint", &providerModel::Endpoint),
                           framework::field("api_key", &providerModel::APIKey));
  }
};

class kelvorProvider : public framework::Provider {
 public:
  explicit kelvorProvider(std::string version) : version(std::move(version)) {}

  void Metadata(const framework::ProviderMetadataRequest& req,
                framework::ProviderMetadataResponse& resp) override;
  void Schema(const framework::SchemaRequest& req, framework::SchemaResponse& resp) override;
  void Configure(const framework::ProviderConfigureRequest& req,
                 framework::ProviderConfigureResponse& resp) override;
  std::vector<framework::ResourceFactory> Resources() override;
  std::vector<framework::DataSourceFactory> DataSources() override;

 private:
  std::string version;
};

framework::ProviderFactory New(std::string version);

// The hosted service; self-hosted installations set `endpoint` or KELVOR_ENDPOINT.
inline constexpr const char* defaultBaseURL = "https://api.kelvor.io";

}  // namespace kelvor::provider
