#include "internal/provider/provider.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "internal/framework/model.h"
#include "internal/provider/client.h"
#include "internal/provider/resources.h"

namespace kelvor::provider {
namespace {

// The configured text when it is known and not empty, else the environment variable's value.
std::string configuredOrEnv(const framework::types::String& configured, const char* variable) {
  if (configured.isKnown() && !configured.value().empty()) return configured.value();
  const char* env = std::getenv(variable);
  return env ? env : "";
}

}  // namespace

void kelvorProvider::Metadata(const framework::ProviderMetadataRequest&,
                              framework::ProviderMetadataResponse& resp) {
  resp.typeName = "kelvor";
  resp.version = version;
}

void kelvorProvider::Schema(const framework::SchemaRequest&, framework::SchemaResponse& resp) {
  resp.schema = framework::schemaOf<providerModel>(
      "Manage Kelvor monitors, alert channels, status pages and servers as code. Authenticate with a "
      "workspace "
      "API key (Settings \u2192 API key, or a scoped read/write key from Settings \u2192 API keys).");
}

void kelvorProvider::Configure(const framework::ProviderConfigureRequest& req,
                               framework::ProviderConfigureResponse& resp) {
  providerModel config;
  resp.diagnostics.append(req.config.get(config));
  if (resp.diagnostics.hasError()) return;

  std::string endpoint = configuredOrEnv(config.Endpoint, "KELVOR_ENDPOINT");
  std::string apiKey = configuredOrEnv(config.APIKey, "KELVOR_API_KEY");
  if (!endpoint.empty()) {
    if (const auto problem = http::urlProblem(endpoint)) {
      const bool configured = config.Endpoint.isKnown() && !config.Endpoint.value().empty();
      // The text itself is not repeated: a URL may carry a password.
      resp.diagnostics.addAttributeError(
          framework::Path::root("endpoint"), "Invalid endpoint",
          std::string(configured ? "The endpoint" : "KELVOR_ENDPOINT") +
              " must be an http or https URL such as https://kelvor.example.com (" + *problem + ").");
      return;
    }
  }
  if (apiKey.empty()) {
    resp.diagnostics.addError("Missing API key",
                              "Set provider api_key or the KELVOR_API_KEY environment variable.");
    return;
  }
  if (endpoint.empty()) endpoint = defaultBaseURL;

  resp.secrets = {apiKey};
  auto client = std::make_shared<const Client>(NewClient(endpoint, apiKey));
  resp.resourceData = client;
  resp.dataSourceData = client;
}

std::vector<framework::ResourceFactory> kelvorProvider::Resources() {
  return {NewMonitorResource, NewChannelResource, NewStatusPageResource, NewServerResource};
}

std::vector<framework::DataSourceFactory> kelvorProvider::DataSources() {
  return {NewMonitorDataSource,  NewMonitorsDataSource,   NewChannelDataSource,
          NewChannelsDataSource, NewStatusPageDataSource, NewServerDataSource};
}

std::vector<framework::ListResourceFactory> kelvorProvider::ListResources() {
  return {NewMonitorListResource, NewChannelListResource, NewStatusPageListResource, NewServerListResource};
}

framework::ProviderFactory New(std::string version) {
  return [version] { return std::make_unique<kelvorProvider>(version); };
}

}  // namespace kelvor::provider
