// The Kelvor resources against a service whose answer the input scripts (status and body), through
// import, the read after it and `terraform query`'s listing. Whatever the service answers, no state
// holds a write-only value, no list result a sensitive one, a listing keeps to its limit, and no
// diagnostic shows the API key.
#include <httplib.h>

#include <mutex>
#include <thread>

#include "fuzz/check.h"
#include "internal/provider/provider.h"
#include "server/server.h"
#include "tfprovider/provider_server.h"
#include "tfprovider/value/msgpack_codec.h"

using namespace kelvor;
using namespace tfprovider;

namespace {

constexpr char kAPIKey[] = "fuzz-api-key-0123456789";
constexpr const char* kTypes[] = {"kelvor_monitor", "kelvor_channel", "kelvor_status_page", "kelvor_server"};
constexpr int kStatuses[] = {200, 201, 404, 422, 400};

// The scripted service: every request gets the current answer.
struct Service {
  std::mutex mutex;
  int status = 200;
  std::string body;
  httplib::Server http;
  int port = 0;

  Service() {
    http.set_keep_alive_max_count(1 << 30);
    const auto answer = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.status = status;
      res.set_content(body, "application/json");
    };
    for (const char* pattern : {R"(/.*)"}) {
      http.Get(pattern, answer);
      http.Post(pattern, answer);
      http.Put(pattern, answer);
      http.Delete(pattern, answer);
    }
    port = http.bind_to_any_port("127.0.0.1");
    std::thread([this] { http.listen_after_bind(); }).detach();
  }
};

Service& service() {
  static Service* s = new Service;  // serves until the process ends
  return *s;
}

// Each resource type's schema, as the provider declares it.
const std::map<std::string, Schema>& schemas() {
  static const std::map<std::string, Schema> all = [] {
    std::map<std::string, Schema> out;
    for (const ResourceFactory& factory : provider::New("fuzz")()->Resources()) {
      const std::unique_ptr<Resource> resource = factory();
      MetadataResponse meta;
      resource->Metadata({"kelvor"}, meta);
      SchemaResponse schema;
      resource->Schema({}, schema);
      out.emplace(meta.typeName, std::move(schema.schema));
    }
    return out;
  }();
  return all;
}

// The value decodes against the type's schema and holds nothing `strip` would remove.
void checkValue(const std::optional<DynamicValue>& v, const Schema& schema,
                Value (*strip)(const Schema&, const Value&), const char* what) {
  if (!v || v->msgpack.empty()) return;
  Value value;
  std::string error;
  fuzz::check(decodeMsgpack(v->msgpack, schema.type(), value, error), "an answered value decodes", error);
  fuzz::check(strip(schema, value) == value, what);
}

// The provider configuration naming the scripted service, every other setting left unset.
DynamicValue providerConfig() {
  SchemaResponse resp;
  provider::New("fuzz")()->Schema({}, resp);
  std::map<std::string, Value> attrs;
  for (const auto& [name, attr] : resp.schema.attributes) attrs.emplace(name, Value::null(attr.type));
  attrs["endpoint"] = Value::string("http://127.0.0.1:" + std::to_string(service().port));
  attrs["api_key"] = Value::string(kAPIKey);
  const Type type = resp.schema.type();
  return {encodeMsgpack(Value::object(type, std::move(attrs)), type), ""};
}

void checkDiagnostics(const Diagnostics& diags) {
  for (const Diagnostic& d : diags) {
    fuzz::check(d.summary.find(kAPIKey) == std::string::npos && d.detail.find(kAPIKey) == std::string::npos,
                "no diagnostic shows the API key", d.detail);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  {
    std::lock_guard lock(service().mutex);
    service().status = kStatuses[data[1] % std::size(kStatuses)];
    service().body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
  }
  ProviderServer server(provider::New("fuzz"));
  static const DynamicValue config = providerConfig();
  const Diagnostics configured = server.ConfigureProvider({"1.16.0", config, {}}).diagnostics;
  checkDiagnostics(configured);
  fuzz::check(!configured.hasError(), "the provider configures",
              configured.size() ? configured[0].detail : "");
  const std::string type = kTypes[data[0] % std::size(kTypes)];
  const Schema& schema = schemas().at(type);
  if ((data[0] / 4) % 2 == 0) {
    auto imported = server.ImportResourceState({type, "1", {}, std::nullopt});
    checkDiagnostics(imported.diagnostics);
    for (const auto& resource : imported.importedResources) {
      checkValue(resource.state, schema, server::withoutWriteOnly,
                 "an imported state holds no write-only value");
      auto read = server.ReadResource({type, resource.state, resource.privateData, {}});
      checkDiagnostics(read.diagnostics);
      checkValue(read.newState, schema, server::withoutWriteOnly, "a read state holds no write-only value");
    }
  } else {
    const std::int64_t limit = (data[0] / 8) % 4;
    std::int64_t counted = 0;
    server.ListResource({type, DynamicValue{}, true, limit}, [&](ListResourceEvent event) {
      checkDiagnostics(event.diagnostics);
      checkValue(event.resourceObject, schema, server::withoutWriteOnly,
                 "a list result holds no write-only value");
      checkValue(event.resourceObject, schema, server::withoutSensitive,
                 "a list result holds no sensitive value");
      if (event.identity || event.diagnostics.hasError()) ++counted;
      return true;
    });
    if (limit > 0) fuzz::check(counted <= limit + 1, "a listing keeps to its limit");
  }
  return 0;
}
