#include "internal/provider/provider.h"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>

#include "internal/provider/bulk_read.h"
#include "internal/provider/client.h"
#include "internal/provider/resources.h"
#include "tfprovider/model.h"
#include "tfprovider/quote.h"

namespace kelvor::provider {
namespace {

using tfprovider::Diagnostics;
using tfprovider::Path;

// The configured text when it is known and not empty, else the environment variable's value.
std::string configuredOrEnv(const tfprovider::types::String& configured, const char* variable) {
  if (configured.isKnown() && !configured.value().empty()) return configured.value();
  const char* env = std::getenv(variable);
  return env ? env : "";
}

// A setting whose value waits for an apply cannot shape the client now, and falling back to the
// environment would quietly use another one.
template <class Setting>
void refuseUnknown(const Setting& value, const std::string& attribute, const char* variable,
                   Diagnostics& diags) {
  if (!value.isUnknown()) return;
  diags.addAttributeError(Path::root(attribute), "Unknown " + attribute,
                          "The provider's " + attribute +
                              " depends on a value that is not known until apply, and the provider needs it "
                              "before then. Set it to a value known when planning, or leave it out and set " +
                              variable + ", or apply what it depends on first (-target).");
}

// The number the provider block sets, else the environment variable's, else `fallback`, checked
// against [min, max] whichever it comes from.
std::optional<std::int64_t> wholeSetting(const tfprovider::types::Int64& configured,
                                         const std::string& attribute, const char* variable, std::int64_t min,
                                         std::int64_t max, std::int64_t fallback, Diagnostics& diags) {
  std::int64_t value = fallback;
  std::string source = "The provider's " + attribute;
  const char* env = std::getenv(variable);
  if (configured.isKnown()) {
    value = configured.value();
  } else if (env != nullptr && *env != '\0') {
    source = variable;
    const std::string_view text(env);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) value = min - 1;
  }
  if (value >= min && value <= max) return value;
  diags.addAttributeError(Path::root(attribute), "Invalid " + attribute,
                          source + " must be a whole number between " + std::to_string(min) + " and " +
                              std::to_string(max) +
                              (source == variable ? " (it is " + tfprovider::goQuote(env) + ")." : "."));
  return std::nullopt;
}

// The switch the provider block sets, else the environment variable's ("true" or "false", as Terraform
// writes a bool), else `fallback`.
std::optional<bool> switchSetting(const tfprovider::types::Bool& configured, const std::string& attribute,
                                  const char* variable, bool fallback, Diagnostics& diags) {
  if (configured.isKnown()) return configured.value();
  const char* env = std::getenv(variable);
  if (env == nullptr || *env == '\0') return fallback;
  const std::string_view text(env);
  if (text == "true") return true;
  if (text == "false") return false;
  diags.addAttributeError(
      Path::root(attribute), "Invalid " + attribute,
      std::string(variable) + " must be true or false (it is " + tfprovider::goQuote(env) + ").");
  return std::nullopt;
}

// What the endpoint holds beyond a base URL, read from its text (a URL that urlProblem accepts).
struct EndpointParts {
  std::optional<std::string_view> userinfo;  // before "@" in the authority, when there is one
  bool query = false;
  bool fragment = false;
  std::string_view path;
};

EndpointParts partsOf(std::string_view url) {
  EndpointParts parts;
  const std::size_t schemeEnd = url.find("://");
  const std::size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, authorityEnd - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = authority.substr(0, at);
  }
  const std::size_t pathEnd = std::min(url.find_first_of("?#", authorityEnd), url.size());
  parts.path = url.substr(authorityEnd, pathEnd - authorityEnd);
  parts.query = url.find('?') != std::string_view::npos;
  parts.fragment = url.find('#') != std::string_view::npos;
  return parts;
}

// Why the endpoint cannot be the base URL every request path is appended to, if it cannot. A query
// or fragment would swallow the paths appended after it (a delete of one object sent to another);
// a password in the URL would travel in every request and show wherever the URL is shown.
std::optional<std::string> endpointProblem(const std::string& endpoint) {
  if (tfprovider::validUTF8(endpoint) != endpoint) return "invalid URL: not valid UTF-8";
  if (auto problem = http::urlProblem(endpoint)) return problem;
  const EndpointParts parts = partsOf(endpoint);
  if (parts.userinfo) {
    return "it holds a user name or password before \"@\"; give the API key as api_key or KELVOR_API_KEY "
           "instead";
  }
  if (parts.query) return "it has a query (\"?\"), and the path of every request would end up inside it";
  if (parts.fragment)
    return "it has a fragment (\"#\"), and the path of every request would end up inside it";
  return std::nullopt;
}

}  // namespace

void kelvorProvider::Metadata(const tfprovider::ProviderMetadataRequest&,
                              tfprovider::ProviderMetadataResponse& resp) {
  resp.typeName = "kelvor";
  resp.version = version;
}

void kelvorProvider::Schema(const tfprovider::SchemaRequest&, tfprovider::SchemaResponse& resp) {
  resp.schema = tfprovider::schemaOf<providerModel>(
      "Manage Kelvor monitors, alert channels, status pages and servers as code. Authenticate with a "
      "workspace "
      "API key (Settings \u2192 API key, or a scoped read/write key from Settings \u2192 API keys).");
}

void kelvorProvider::Configure(const tfprovider::ProviderConfigureRequest& req,
                               tfprovider::ProviderConfigureResponse& resp) {
  providerModel config;
  resp.diagnostics.append(req.config.get(config));
  if (resp.diagnostics.hasError()) return;

  Diagnostics& diags = resp.diagnostics;
  refuseUnknown(config.Endpoint, "endpoint", "KELVOR_ENDPOINT", diags);
  refuseUnknown(config.APIKey, "api_key", "KELVOR_API_KEY", diags);
  refuseUnknown(config.RequestTimeoutSeconds, "request_timeout_seconds", "KELVOR_REQUEST_TIMEOUT", diags);
  refuseUnknown(config.MaxRetries, "max_retries", "KELVOR_MAX_RETRIES", diags);
  refuseUnknown(config.BulkReads, "bulk_reads", "KELVOR_BULK_READS", diags);
  if (diags.hasError()) return;

  std::string endpoint = configuredOrEnv(config.Endpoint, "KELVOR_ENDPOINT");
  std::string apiKey = configuredOrEnv(config.APIKey, "KELVOR_API_KEY");
  if (!endpoint.empty()) {
    const bool configured = config.Endpoint.isKnown() && !config.Endpoint.value().empty();
    const std::string source = configured ? "The endpoint" : "KELVOR_ENDPOINT";
    // The text itself is not repeated: a URL may carry a password.
    if (const std::optional<std::string> problem = endpointProblem(endpoint)) {
      // Masked wherever it might still show, in this call's lines and diagnostics.
      resp.secrets = {std::string(partsOf(endpoint).userinfo.value_or("")), endpoint};
      diags.addAttributeError(
          Path::root("endpoint"), "Invalid endpoint",
          source + " must be an http or https URL such as https://kelvor.example.com (" + *problem + ").");
    } else {
      std::string_view path = partsOf(endpoint).path;
      while (path.ends_with('/')) path.remove_suffix(1);
      if (path.ends_with("/api/v1")) {
        diags.addAttributeWarning(
            Path::root("endpoint"), "Endpoint ends in /api/v1",
            source +
                " is the service's base URL, and every request goes to the endpoint followed by "
                "\"/api/v1/...\"; one that ends in \"/api/v1\" sends them to \"/api/v1/api/v1/...\". "
                "Leave \"/api/v1\" out, unless the service is installed under that path.");
      }
    }
  }
  const auto timeout = wholeSetting(config.RequestTimeoutSeconds, "request_timeout_seconds",
                                    "KELVOR_REQUEST_TIMEOUT", kMinRequestTimeoutSeconds,
                                    kMaxRequestTimeoutSeconds, kDefaultRequestTimeout.count(), diags);
  const auto retries = wholeSetting(config.MaxRetries, "max_retries", "KELVOR_MAX_RETRIES", 0, kMaxMaxRetries,
                                    kDefaultMaxRetries, diags);
  const auto bulkReads = switchSetting(config.BulkReads, "bulk_reads", "KELVOR_BULK_READS", true, diags);
  if (diags.hasError()) return;
  if (apiKey.empty()) {
    diags.addError("Missing API key", "Set provider api_key or the KELVOR_API_KEY environment variable.");
    return;
  }
  if (endpoint.empty()) endpoint = defaultBaseURL;

  resp.secrets = {apiKey};
  Client client =
      NewClient(endpoint, apiKey,
                {.requestTimeout = std::chrono::seconds(*timeout), .maxRetries = static_cast<int>(*retries)});
  if (*bulkReads) client.Bulk = std::make_shared<BulkReads>();
  auto shared = std::make_shared<const Client>(std::move(client));
  resp.resourceData = shared;
  resp.dataSourceData = shared;
}

std::vector<tfprovider::ResourceFactory> kelvorProvider::Resources() {
  return {NewMonitorResource, NewChannelResource, NewStatusPageResource, NewServerResource};
}

std::vector<tfprovider::DataSourceFactory> kelvorProvider::DataSources() {
  return {NewMonitorDataSource,  NewMonitorsDataSource,   NewChannelDataSource,
          NewChannelsDataSource, NewStatusPageDataSource, NewServerDataSource};
}

std::vector<tfprovider::ListResourceFactory> kelvorProvider::ListResources() {
  return {NewMonitorListResource, NewChannelListResource, NewStatusPageListResource, NewServerListResource};
}

tfprovider::ProviderFactory New(std::string version) {
  return [version] { return std::make_unique<kelvorProvider>(version); };
}

}  // namespace kelvor::provider
