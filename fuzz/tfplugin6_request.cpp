// Whole tfplugin6 request messages through the gRPC adapter, the provider server and a small
// provider with a model of every field kind. Each answer must serialise into a message Terraform
// can parse, and every value in it must decode against the schema it claims.
#include <google/protobuf/stubs/logging.h>

#include <memory>

#include "fuzz/check.h"
#include "grpc/provider_service.h"
#include "tfprovider/defaults.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/validators.h"
#include "tfprovider/value/msgpack_codec.h"

using namespace kelvor;
using namespace tfprovider;
namespace pb = tfplugin6;

namespace {

struct thingModel {
  types::String ID, Name, Mode;
  types::Int64 Count;
  types::Float64 Ratio;
  types::Bool Active;
  types::List<types::Int64> Ports;
  types::Set<types::String> Tags;
  types::Map<types::String> Headers;
  static auto fields() {
    return std::make_tuple(field("id", &thingModel::ID), field("name", &thingModel::Name),
                           field("mode", &thingModel::Mode), field("count", &thingModel::Count),
                           field("ratio", &thingModel::Ratio), field("active", &thingModel::Active),
                           field("ports", &thingModel::Ports), field("tags", &thingModel::Tags),
                           field("headers", &thingModel::Headers));
  }
};

Schema thingSchema() {
  Schema s;
  s.attributes = {
      {"id", {.computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}},
      {"name", {.required = true, .planModifiers = {planmodifiers::requiresReplace()}}},
      {"mode",
       {.optional = true,
        .computed = true,
        .validators = {validators::stringOneOf({"a", "b"})},
        .defaultValue = defaults::staticString("a")}},
      {"count", {.type = Type::number(), .optional = true}},
      {"ratio", {.type = Type::number(), .optional = true, .computed = true}},
      {"active",
       {.type = Type::boolean(),
        .optional = true,
        .computed = true,
        .defaultValue = defaults::staticBool(true)}},
      {"ports", {.type = Type::list(Type::number()), .optional = true}},
      {"tags", {.type = Type::set(Type::string()), .optional = true}},
      {"headers", {.type = Type::map(Type::string()), .optional = true, .sensitive = true}},
  };
  return s;
}

class Thing final : public Resource, public ResourceWithImportState {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_thing";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = thingSchema(); }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Create(const CreateRequest& req, CreateResponse& resp) override {
    thingModel m;
    resp.diagnostics.append(req.plan.get(m));
    if (resp.diagnostics.hasError()) return;
    m.ID = types::String::known("1");
    if (m.Ratio.isUnknown()) m.Ratio = types::Float64::known(0.5);
    resp.diagnostics.append(resp.state.set(m));
  }
  void Read(const ReadRequest& req, ReadResponse& resp) override {
    thingModel m;
    resp.diagnostics.append(req.state.get(m));
    if (resp.diagnostics.hasError()) return;
    if (m.Name.isKnown() && m.Name.value() == "gone") {
      resp.state.removeResource();
      return;
    }
    resp.diagnostics.append(resp.state.set(m));
  }
  void Update(const UpdateRequest& req, UpdateResponse& resp) override {
    thingModel m;
    resp.diagnostics.append(req.plan.get(m));
    if (resp.diagnostics.hasError()) return;
    if (m.Ratio.isUnknown()) m.Ratio = types::Float64::known(0.25);
    resp.diagnostics.append(resp.state.set(m));
  }
  void Delete(const DeleteRequest&, DeleteResponse&) override {}
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    importStatePassthroughID("id", req, resp);
  }
};

class Lookup final : public DataSource {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_lookup";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.attributes = {{"name", {.required = true}}, {"id", {.computed = true}}};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Read(const DataSourceReadRequest& req, DataSourceReadResponse& resp) override {
    types::String name;
    resp.diagnostics.append(req.config.getAttribute("name", name));
    if (resp.diagnostics.hasError()) return;
    // Echoes the configured text into a diagnostic, as a lookup that finds nothing does.
    if (name.isKnown() && name.value().starts_with("x")) {
      resp.diagnostics.addError("Not found", "Nothing named " + name.value());
      return;
    }
    if (!name.isKnown()) return;
    resp.state.setRaw(Value::object(req.config.raw().type(),
                                    {{"name", Value::string(name.value())}, {"id", Value::string("1")}}));
  }
};

class FuzzProvider final : public Provider {
 public:
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "fuzz";
    resp.version = "1.0.0";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.attributes = {{"endpoint", {.optional = true}},
                              {"token", {.optional = true, .sensitive = true}}};
  }
  void Configure(const ProviderConfigureRequest& req, ProviderConfigureResponse& resp) override {
    types::String endpoint;
    resp.diagnostics.append(req.config.getAttribute("endpoint", endpoint));
    if (endpoint.isKnown() && endpoint.value().empty())
      resp.diagnostics.addAttributeError(Path::root("endpoint"), "Empty endpoint", "Give one.");
  }
  std::vector<ResourceFactory> Resources() override {
    return {[] { return std::make_unique<Thing>(); }};
  }
  std::vector<DataSourceFactory> DataSources() override {
    return {[] { return std::make_unique<Lookup>(); }};
  }
};

const Type& thingType() {
  static const Type type = thingSchema().type();
  return type;
}

void checkValue(const pb::DynamicValue& v, const Type& type) {
  if (v.msgpack().empty()) return;
  Value out;
  std::string error;
  fuzz::check(decodeMsgpack(v.msgpack(), type, out, error), "an answered value decodes", error);
}

template <class Request, class Response, class Method, class Check>
void call(ProviderService& service, std::string_view bytes, Method method, Check checkValues) {
  Request req;
  if (!req.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return;
  Response resp;
  fuzz::check((service.*method)(nullptr, &req, &resp).ok(), "every call answers OK");
  Response received;
  fuzz::check(received.ParseFromString(resp.SerializeAsString()), "the answer parses", resp.DebugString());
  for (const auto& d : received.diagnostics()) {
    fuzz::check(d.severity() != pb::Diagnostic::INVALID, "every diagnostic has a severity");
    // An exception caught at the boundary: a bad request the framework failed to recognise.
    fuzz::check(d.summary() != "Unexpected Provider Error", "no exception escapes an operation", d.detail());
  }
  checkValues(req, received);
}

constexpr auto none = [](const auto&, const auto&) {};

}  // namespace

// Requests with invalid UTF-8 in a string field are refused by the parser, as gRPC refuses them,
// and protobuf would log each one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ProviderService service(std::make_shared<ProviderServer>([] { return std::make_unique<FuzzProvider>(); }));
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Type dataType = Type::object({{"id", Type::string()}, {"name", Type::string()}});
  switch (data[0] % 12) {
    case 0:
      call<pb::GetProviderSchema::Request, pb::GetProviderSchema::Response>(
          service, bytes, &ProviderService::GetProviderSchema, none);
      break;
    case 1:
      call<pb::ValidateProviderConfig::Request, pb::ValidateProviderConfig::Response>(
          service, bytes, &ProviderService::ValidateProviderConfig, none);
      break;
    case 2:
      call<pb::ValidateResourceConfig::Request, pb::ValidateResourceConfig::Response>(
          service, bytes, &ProviderService::ValidateResourceConfig, none);
      break;
    case 3:
      call<pb::ValidateDataResourceConfig::Request, pb::ValidateDataResourceConfig::Response>(
          service, bytes, &ProviderService::ValidateDataResourceConfig, none);
      break;
    case 4:
      call<pb::UpgradeResourceState::Request, pb::UpgradeResourceState::Response>(
          service, bytes, &ProviderService::UpgradeResourceState,
          [](const auto&, const auto& r) { checkValue(r.upgraded_state(), thingType()); });
      break;
    case 5:
      call<pb::ConfigureProvider::Request, pb::ConfigureProvider::Response>(
          service, bytes, &ProviderService::ConfigureProvider, none);
      break;
    case 6:
      call<pb::ReadResource::Request, pb::ReadResource::Response>(
          service, bytes, &ProviderService::ReadResource,
          [](const auto&, const auto& r) { checkValue(r.new_state(), thingType()); });
      break;
    case 7:
      call<pb::PlanResourceChange::Request, pb::PlanResourceChange::Response>(
          service, bytes, &ProviderService::PlanResourceChange,
          [](const auto&, const auto& r) { checkValue(r.planned_state(), thingType()); });
      break;
    case 8:
      call<pb::ApplyResourceChange::Request, pb::ApplyResourceChange::Response>(
          service, bytes, &ProviderService::ApplyResourceChange,
          [](const auto&, const auto& r) { checkValue(r.new_state(), thingType()); });
      break;
    case 9:
      call<pb::ImportResourceState::Request, pb::ImportResourceState::Response>(
          service, bytes, &ProviderService::ImportResourceState, [](const auto&, const auto& r) {
            for (const auto& imported : r.imported_resources()) checkValue(imported.state(), thingType());
          });
      break;
    case 10:
      call<pb::MoveResourceState::Request, pb::MoveResourceState::Response>(
          service, bytes, &ProviderService::MoveResourceState, none);
      break;
    case 11:
      call<pb::ReadDataSource::Request, pb::ReadDataSource::Response>(
          service, bytes, &ProviderService::ReadDataSource,
          [&](const auto&, const auto& r) { checkValue(r.state(), dataType); });
      break;
  }
  return 0;
}
