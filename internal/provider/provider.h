// The kelvor provider: its configuration schema and the one API client it hands to resources.
#pragma once

#include <cstdint>
#include <string>

#include "internal/provider/client.h"
#include "tfprovider/list_resource.h"
#include "tfprovider/model.h"
#include "tfprovider/provider.h"
#include "tfprovider/types.h"
#include "tfprovider/validators.h"

namespace kelvor::provider {

// The hosted service; self-hosted installations set `endpoint` or KELVOR_ENDPOINT.
inline constexpr const char* defaultBaseURL = "https://api.kelvor.io";

// What the time-out and retry settings accept: enough for a slow self-hosted installation, and few
// enough retries that a failing service is reported within minutes.
inline constexpr std::int64_t kMinRequestTimeoutSeconds = 1;
inline constexpr std::int64_t kMaxRequestTimeoutSeconds = 600;
inline constexpr std::int64_t kMaxMaxRetries = 10;

struct providerModel {
  tfprovider::types::String Endpoint;
  tfprovider::types::String APIKey;
  tfprovider::types::Int64 RequestTimeoutSeconds;
  tfprovider::types::Int64 MaxRetries;
  tfprovider::types::Bool BulkReads;

  static auto fields() {
    using tfprovider::field;
    return std::make_tuple(
        field(
            "endpoint", &providerModel::Endpoint,
            {.optional = true,
             .description = std::string("Kelvor base URL. Defaults to KELVOR_ENDPOINT or ") + defaultBaseURL +
                            " (use your own host for self-hosted). Requests go to the base URL followed by "
                            "/api/v1/...; it holds no query, fragment, user name or password."}),
        field("api_key", &providerModel::APIKey,
              {.optional = true,
               .sensitive = true,
               .description = "API key (Bearer). Defaults to KELVOR_API_KEY."}),
        field("request_timeout_seconds", &providerModel::RequestTimeoutSeconds,
              {.optional = true,
               .description = "How long one HTTP exchange with the service may take, in seconds (" +
                              std::to_string(kMinRequestTimeoutSeconds) + " to " +
                              std::to_string(kMaxRequestTimeoutSeconds) +
                              "). Defaults to KELVOR_REQUEST_TIMEOUT or " +
                              std::to_string(kDefaultRequestTimeout.count()) + ".",
               .validators = {tfprovider::validators::int64Between(kMinRequestTimeoutSeconds,
                                                                   kMaxRequestTimeoutSeconds)}}),
        field("max_retries", &providerModel::MaxRetries,
              {.optional = true,
               .description =
                   "How often a failed request is tried again (0 to " + std::to_string(kMaxMaxRetries) +
                   "): after a connection failure, a time-out, a 429 or a 5xx answer, but a create only "
                   "when the service cannot have acted on it. Defaults to KELVOR_MAX_RETRIES or " +
                   std::to_string(kDefaultMaxRetries) + ".",
               .validators = {tfprovider::validators::int64Between(0, kMaxMaxRetries)}}),
        field("bulk_reads", &providerModel::BulkReads,
              {.optional = true,
               .description = "Whether a refresh of many objects of one type lists that type once and reads "
                              "each object from the listing, instead of one request per object. Objects "
                              "the listing lacks are still read one by one. Defaults to KELVOR_BULK_READS "
                              "(true or false) or true."}));
  }
};

class kelvorProvider : public tfprovider::Provider, public tfprovider::ProviderWithListResources {
 public:
  explicit kelvorProvider(std::string version) : version(std::move(version)) {}

  void Metadata(const tfprovider::ProviderMetadataRequest& req,
                tfprovider::ProviderMetadataResponse& resp) override;
  void Schema(const tfprovider::SchemaRequest& req, tfprovider::SchemaResponse& resp) override;
  void Configure(const tfprovider::ProviderConfigureRequest& req,
                 tfprovider::ProviderConfigureResponse& resp) override;
  std::vector<tfprovider::ResourceFactory> Resources() override;
  std::vector<tfprovider::DataSourceFactory> DataSources() override;
  std::vector<tfprovider::ListResourceFactory> ListResources() override;

 private:
  std::string version;
};

tfprovider::ProviderFactory New(std::string version);

}  // namespace kelvor::provider
