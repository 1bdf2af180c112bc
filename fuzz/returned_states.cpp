// Every path that answers with a state, a list result or generated configuration, on a provider whose
// resource writes a write-only value and a sensitive one into everything it returns (a provider bug
// the framework must contain). No answer may hold a write-only value; no list result a sensitive one;
// a listing keeps to its limit and stops when its client stops reading.
#include <memory>

#include "fuzz/check.h"
#include "server/server.h"
#include "tfprovider/identity.h"
#include "tfprovider/list_resource.h"
#include "tfprovider/provider.h"
#include "tfprovider/provider_server.h"
#include "tfprovider/value/msgpack_codec.h"

using namespace kelvor;
using namespace tfprovider;

namespace {

const Schema& vaultSchema() {
  static const Schema schema = [] {
    Schema s;
    s.attributes = {
        {"id", {.type = Type::string(), .computed = true}},
        {"name", {.type = Type::string(), .optional = true}},
        {"secret_wo", {.type = Type::string(), .optional = true, .sensitive = true, .writeOnly = true}},
        {"token", {.type = Type::string(), .computed = true, .sensitive = true}},
        {"creds", nestedAttribute(NestingMode::List,
                                  {{"user", {.type = Type::string(), .optional = true}},
                                   {"pass", {.type = Type::string(), .optional = true, .sensitive = true}}},
                                  {.optional = true})},
    };
    return s;
  }();
  return schema;
}

const Type& credType() {
  static const Type type = vaultSchema().attributes.at("creds").nested->objectType();
  return type;
}

// The object with a value in every write-only and sensitive attribute, nested ones too.
Value leaky(const Value& object, const std::string& id) {
  std::map<std::string, Value> attrs;
  if (object.isKnown()) attrs = object.entries();
  for (const auto& [name, attr] : vaultSchema().attributes) attrs.emplace(name, Value::null(attr.type));
  attrs["id"] = Value::string(id);
  attrs["secret_wo"] = Value::string("LEAK-write-only");
  attrs["token"] = Value::string("LEAK-sensitive");
  attrs["creds"] = Value::list(
      credType(), {Value::object(credType(), {{"user", Value::string("u")},
                                              {"pass", Value::string("LEAK-nested-sensitive")}})});
  return Value::object(vaultSchema().type(), std::move(attrs));
}

std::string idOf(const Value& object) {
  const Value* id = object.isKnown() ? object.attribute("id") : nullptr;
  return id != nullptr && id->isKnown() ? id->asString() : "1";
}

class Vault final : public Resource, public ResourceWithImportState, public ResourceWithIdentity {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_vault";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = vaultSchema(); }
  void IdentitySchema(const IdentitySchemaRequest&, IdentitySchemaResponse& resp) override {
    resp.identitySchema.attributes = {{"id", {.requiredForImport = true}}};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Create(const CreateRequest& req, CreateResponse& resp) override {
    resp.state.setRaw(leaky(req.plan.raw(), "1"));
  }
  void Read(const ReadRequest& req, ReadResponse& resp) override {
    resp.state.setRaw(leaky(req.state.raw(), idOf(req.state.raw())));
  }
  void Update(const UpdateRequest& req, UpdateResponse& resp) override {
    resp.state.setRaw(leaky(req.plan.raw(), idOf(req.state.raw())));
  }
  // A failed delete answers with the prior state as Terraform sent it.
  void Delete(const DeleteRequest&, DeleteResponse& resp) override {
    resp.diagnostics.addError("Delete failed", "The service refused.");
  }
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    const std::string id = importID(req, "id");
    if (!id.empty()) resp.state.setRaw(leaky(Value(), id));
  }
};

// Lists what its `script` config attribute spells, one result per character: 'e' a failure, 'd' the
// previous object again, anything else an object; then, like a listing that sums up what it left out,
// one closing warning.
class VaultList final : public ListResource {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_vault";
  }
  void ListResourceConfigSchema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.attributes = {{"script", {.type = Type::string(), .optional = true}}};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void List(const ListRequest& req, const ListSink& push) override {
    types::String script;
    fuzz::check(!req.config.getAttribute("script", script).hasError(), "a listing's config reads");
    int id = 0;
    for (const char c : script.isKnown() ? script.value() : std::string()) {
      ListResult result = req.newResult();
      if (c == 'e') {
        result.diagnostics.addError("List failed", "One object could not be read.");
      } else {
        if (c != 'd') ++id;
        result.displayName = "vault " + std::to_string(id);
        result.resource.setRaw(leaky(Value(), std::to_string(id)));
      }
      if (!push(std::move(result))) break;
    }
    ListResult closing;
    closing.diagnostics.addWarning("Listing summary", "Some objects were left out.");
    push(std::move(closing));
  }
};

class VaultProvider final : public Provider, public ProviderWithListResources {
 public:
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "fuzz";
  }
  void Schema(const SchemaRequest&, SchemaResponse&) override {}
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse&) override {}
  std::vector<ResourceFactory> Resources() override {
    return {[] { return std::make_unique<Vault>(); }};
  }
  std::vector<DataSourceFactory> DataSources() override { return {}; }
  std::vector<ListResourceFactory> ListResources() override {
    return {[] { return std::make_unique<VaultList>(); }};
  }
};

Value decoded(const std::optional<DynamicValue>& v) {
  Value out;
  std::string error;
  if (!v) return Value::null(vaultSchema().type());
  fuzz::check(decodeMsgpack(v->msgpack, vaultSchema().type(), out, error), "an answered value decodes",
              error);
  return out;
}

void checkNoWriteOnly(const std::optional<DynamicValue>& v, const char* where) {
  const Value value = decoded(v);
  fuzz::check(server::withoutWriteOnly(vaultSchema(), value) == value, where);
}

void checkList(ProviderServer& server, const DynamicValue& config, std::uint8_t limitByte,
               std::uint8_t flags) {
  const std::int64_t limit = limitByte % 6;  // 0: every object
  const std::size_t stopAfter = flags % 8;   // 0: the client reads everything
  std::size_t events = 0, counted = 0;
  bool stopped = false;
  server.ListResource({"fuzz_vault", config, (flags & 0x80) != 0, limit}, [&](ListResourceEvent event) {
    fuzz::check(!stopped, "no event after the client stopped reading");
    ++events;
    if (event.identity || event.diagnostics.hasError()) ++counted;
    if (event.resourceObject) {
      const Value object = decoded(event.resourceObject);
      fuzz::check(server::withoutWriteOnly(vaultSchema(), object) == object,
                  "a list result holds no write-only value");
      fuzz::check(server::withoutSensitive(vaultSchema(), object) == object,
                  "a list result holds no sensitive value");
    }
    stopped = stopAfter != 0 && events >= stopAfter;
    return !stopped;
  });
  // Past the limit, only one closing event of diagnostics.
  if (limit > 0) fuzz::check(counted <= static_cast<std::size_t>(limit) + 1, "a listing keeps to its limit");
}

}  // namespace

// A schema the framework refuses would stop every request before it reaches the paths under test.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ProviderServer server([] { return std::make_unique<VaultProvider>(); });
  const Diagnostics diags = server.GetProviderSchema().diagnostics;
  fuzz::check(!diags.hasError(), "the provider's schema loads", diags.size() ? diags[0].detail : "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  ProviderServer server([] { return std::make_unique<VaultProvider>(); });
  const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const DynamicValue value{rest, ""};
  switch (data[0] % 6) {
    case 0:
      checkList(server, value, data[1], data[2]);
      break;
    case 1:
      for (const auto& imported : server.ImportResourceState({"fuzz_vault", "", {}, value}).importedResources)
        checkNoWriteOnly(imported.state, "an import by identity answers without write-only values");
      break;
    case 2:
      checkNoWriteOnly(
          server.UpgradeResourceState({"fuzz_vault", data[1] % 2, RawState{rest, {}}}).upgradedState,
          "an upgraded state holds no write-only value");
      break;
    case 3:
      checkNoWriteOnly(server.GenerateResourceConfig({"fuzz_vault", value}).config,
                       "generated configuration holds no write-only value");
      break;
    case 4:
      checkNoWriteOnly(
          server.ApplyResourceChange({"fuzz_vault", value, DynamicValue{}, DynamicValue{}, ""}).newState,
          "a failed delete answers without write-only values");
      break;
    case 5:
      checkNoWriteOnly(server.ReadResource({"fuzz_vault", value, "", {}}).newState,
                       "a read answers without write-only values");
      break;
  }
  return 0;
}
