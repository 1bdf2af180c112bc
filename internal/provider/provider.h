// The kelvor provider: its configuration schema and the one API client it hands to resources.
#pragma once

#include <string>

#include "internal/framework/list_resource.h"
#include "internal/framework/model.h"
#include "internal/framework/provider.h"
#include "internal/framework/types.h"

namespace kelvor::provider {

// The hosted service; self-hosted installations set `endpoint` or KELVOR_ENDPOINT.
inline constexpr const char* defaultBaseURL = "https://api.kelvor.io";

struct providerModel {
  framework::types::String Endpoint;
  framework::types::String APIKey;

  static auto fields() {
    using framework::field;
    return std::make_tuple(
        field("endpoint", &providerModel::Endpoint,
              {.optional = true,
               .description = std::string("Kelvor base URL. Defaults to KELVOR_ENDPOINT or ") +
                              defaultBaseURL + " (use your own host for self-hosted)."}),
        field("api_key", &providerModel::APIKey,
              {.optional = true,
               .sensitive = true,
               .description = "API key (Bearer). Defaults to KELVOR_API_KEY."}));
  }
};

class kelvorProvider : public framework::Provider, public framework::ProviderWithListResources {
 public:
  explicit kelvorProvider(std::string version) : version(std::move(version)) {}

  void Metadata(const framework::ProviderMetadataRequest& req,
                framework::ProviderMetadataResponse& resp) override;
  void Schema(const framework::SchemaRequest& req, framework::SchemaResponse& resp) override;
  void Configure(const framework::ProviderConfigureRequest& req,
                 framework::ProviderConfigureResponse& resp) override;
  std::vector<framework::ResourceFactory> Resources() override;
  std::vector<framework::DataSourceFactory> DataSources() override;
  std::vector<framework::ListResourceFactory> ListResources() override;

 private:
  std::string version;
};

framework::ProviderFactory New(std::string version);

}  // namespace kelvor::provider
