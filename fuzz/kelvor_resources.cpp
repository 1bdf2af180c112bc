// The Kelvor resources against a service whose answers the input scripts, through import, the read
// after it (with the collection read a 404 may lead to) and `terraform query`'s listing. The input is
// a header of two bytes (type and mode; the size of the pieces answers are sent in) and then one
// answer per request, separated by kAnswerEnd: a status byte and a body; the last answer repeats.
// Whatever the service answers, no state holds a write-only value, no list result a sensitive one, a
// listing keeps to its limit, and no diagnostic shows the API key in any form a service quotes it in.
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

// Characters that each encoding writes differently, so that every form of the key is its own text.
constexpr char kAPIKey[] = R"(fuzz-key'"&<>\-0123456789)";
constexpr char kAnswerEnd = '\x1e';
constexpr const char* kTypes[] = {"kelvor_monitor", "kelvor_channel", "kelvor_status_page", "kelvor_server"};
constexpr int kStatuses[] = {200, 201, 404, 422, 400};

struct Answer {
  int status;
  std::string body;
};

// The scripted service: request n gets answer n, or the last one; bodies go out in pieces of
// `piece` bytes, so that lists are read as they arrive.
struct Service {
  std::mutex mutex;
  std::vector<Answer> answers;
  std::size_t served = 0;
  std::size_t piece = 1;
  httplib::Server http;
  int port = 0;

  void script(std::string_view input, std::size_t pieceSize) {
    std::lock_guard lock(mutex);
    answers.clear();
    served = 0;
    piece = pieceSize;
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(input.find(kAnswerEnd, start), input.size());
      const std::string_view part = input.substr(start, end - start);
      answers.push_back(
          {part.empty() ? 200 : kStatuses[static_cast<std::uint8_t>(part[0]) % std::size(kStatuses)],
           std::string(part.empty() ? part : part.substr(1))});
      if (end == input.size()) break;
      start = end + 1;
    }
  }

  Service() {
    http.set_keep_alive_max_count(1 << 30);
    const auto answer = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      const Answer& a = answers[std::min(served++, answers.size() - 1)];
      res.status = a.status;
      // httplib sends no length for an empty provided body, and the client would wait for more.
      if (a.body.empty()) return res.set_content("", "application/json");
      res.set_content_provider(
          a.body.size(), "application/json",
          [body = a.body, step = piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, std::min(length, step));
          });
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

// The key as services quote it back: as it is, JSON-escaped, HTML-escaped, every character
// \u-escaped, and inside a Python repr.
const std::vector<std::string>& keyForms() {
  static const std::vector<std::string> forms = [] {
    std::string json, html, unicode, repr;
    for (const char c : std::string_view(kAPIKey)) {
      json += c == '"' || c == '\\' ? std::string{'\\', c} : std::string{c};
      html += c == '&'    ? "&amp;"
              : c == '<'  ? "&lt;"
              : c == '>'  ? "&gt;"
              : c == '"'  ? "&quot;"
              : c == '\'' ? "&#39;"
                          : std::string{c};
      repr += c == '\'' || c == '\\' ? std::string{'\\', c} : std::string{c};
      char unit[7];  // the key is ASCII
      std::snprintf(unit, sizeof unit, "\\u%04x", static_cast<unsigned>(c));
      unicode += unit;
    }
    return std::vector<std::string>{kAPIKey, json, html, unicode, repr};
  }();
  return forms;
}

void checkDiagnostics(const Diagnostics& diags) {
  for (const Diagnostic& d : diags) {
    for (const std::string& form : keyForms()) {
      fuzz::check(d.summary.find(form) == std::string::npos && d.detail.find(form) == std::string::npos,
                  "no diagnostic shows the API key", form + "\n" + d.detail);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  service().script(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2),
                   std::size_t{1} << (data[1] % 13));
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
