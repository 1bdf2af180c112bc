// The translation between protocol messages and the provider server, checked on the messages
// Terraform sends and reads, with a small provider behind the real provider server.
#include "grpc/provider_service.h"

#include <gtest/gtest.h>

#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider {
namespace {

namespace pb = tfplugin6;

const Type kThingType = Type::object({{"id", Type::string()}, {"name", Type::string()}});

class Thing final : public Resource {
 public:
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_thing";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.attributes["id"] = Attribute{.type = Type::string(), .computed = true};
    resp.schema.attributes["name"] = Attribute{.type = Type::string(), .required = true};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Create(const CreateRequest& req, CreateResponse& resp) override {
    resp.state.setRaw(
        Value::object(kThingType, {{"id", Value::string("7")}, {"name", *req.plan.raw().attribute("name")}}));
  }
  // The remote object is always gone.
  void Read(const ReadRequest&, ReadResponse& resp) override { resp.state.removeResource(); }
  void Update(const UpdateRequest&, UpdateResponse&) override {}
  void Delete(const DeleteRequest&, DeleteResponse&) override {}
};

class Example final : public Provider {
 public:
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "example";
    resp.version = "1.2.3";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.description = "An example.";
    resp.schema.attributes["ports"] = Attribute{.type = Type::list(Type::number()), .optional = true};
    resp.schema.attributes["limits"] =
        nestedAttribute(NestingMode::List, {{"max", Attribute{.type = Type::number(), .optional = true}}},
                        {.optional = true});
    resp.schema.blocks["empty"] = NestedBlock{.nesting = NestingMode::Set};
  }
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse& resp) override {
    resp.diagnostics.addAttributeError(Path::root("ports").index(1), "Bad port", "Port 0 is not a port.");
    resp.diagnostics.addWarning("Heads up", "Just so you know.");
  }
  std::vector<ResourceFactory> Resources() override {
    return {[] { return std::make_unique<Thing>(); }};
  }
  std::vector<DataSourceFactory> DataSources() override { return {}; }
};

class ProviderServiceTest : public ::testing::Test {
 protected:
  ProviderService service{std::make_shared<ProviderServer>([] { return std::make_unique<Example>(); })};
};

std::string msgpack(const Value& v) {
  return encodeMsgpack(v, v.type());
}

TEST_F(ProviderServiceTest, SchemaHasEveryBlockAndTypesAsJsonText) {
  pb::GetProviderSchema::Response resp;
  ASSERT_TRUE(service.GetProviderSchema(nullptr, nullptr, &resp).ok());
  ASSERT_TRUE(resp.has_provider());
  ASSERT_TRUE(resp.provider().has_block());
  const pb::Schema::Block& block = resp.provider().block();
  EXPECT_EQ(block.description(), "An example.");
  ASSERT_EQ(block.attributes_size(), 2);
  // A nested attribute is described by its nested type alone.
  const pb::Schema::Attribute& limits = block.attributes(0);
  EXPECT_EQ(limits.name(), "limits");
  EXPECT_TRUE(limits.type().empty());
  ASSERT_TRUE(limits.has_nested_type());
  EXPECT_EQ(limits.nested_type().nesting(), pb::Schema::Object::LIST);
  ASSERT_EQ(limits.nested_type().attributes_size(), 1);
  EXPECT_EQ(limits.nested_type().attributes(0).name(), "max");
  EXPECT_EQ(limits.nested_type().attributes(0).type(), "\"number\"");
  EXPECT_TRUE(limits.optional());
  EXPECT_EQ(block.attributes(1).type(), R"(["list","number"])");
  EXPECT_TRUE(block.attributes(1).optional());
  EXPECT_FALSE(block.attributes(1).has_nested_type());
  ASSERT_EQ(block.block_types_size(), 1);
  EXPECT_EQ(block.block_types(0).type_name(), "empty");
  EXPECT_EQ(block.block_types(0).nesting(), pb::Schema::NestedBlock::SET);
  // Terraform dereferences the block of a nested block type even when it has no attributes.
  EXPECT_TRUE(block.block_types(0).has_block());

  const pb::Schema& thing = resp.resource_schemas().at("example_thing");
  ASSERT_TRUE(thing.has_block());
  EXPECT_EQ(thing.block().attributes(0).name(), "id");
  EXPECT_EQ(thing.block().attributes(0).type(), "\"string\"");
  EXPECT_TRUE(resp.data_source_schemas().empty());
}

TEST_F(ProviderServiceTest, DiagnosticsKeepSeverityAndAttributePath) {
  pb::ConfigureProvider::Request req;
  Type providerType = Type::object({{"ports", Type::list(Type::number())},
                                    {"limits", Type::list(Type::object({{"max", Type::number()}}))},
                                    {"empty", Type::set(Type::object({}))}});
  req.mutable_config()->set_msgpack(msgpack(Value::null(providerType)));
  pb::ConfigureProvider::Response resp;
  ASSERT_TRUE(service.ConfigureProvider(nullptr, &req, &resp).ok());
  ASSERT_EQ(resp.diagnostics_size(), 2);

  const pb::Diagnostic& error = resp.diagnostics(0);
  EXPECT_EQ(error.severity(), pb::Diagnostic::ERROR);
  EXPECT_EQ(error.summary(), "Bad port");
  EXPECT_EQ(error.detail(), "Port 0 is not a port.");
  ASSERT_EQ(error.attribute().steps_size(), 2);
  EXPECT_EQ(error.attribute().steps(0).attribute_name(), "ports");
  EXPECT_EQ(error.attribute().steps(1).element_key_int(), 1);

  EXPECT_EQ(resp.diagnostics(1).severity(), pb::Diagnostic::WARNING);
  EXPECT_FALSE(resp.diagnostics(1).has_attribute());
}

TEST_F(ProviderServiceTest, ValidateProviderConfigAnswersInFieldTwo) {
  pb::ValidateProviderConfig::Request req;
  req.mutable_config()->set_msgpack("\xc1");  // not msgpack: the answer carries an error
  pb::ValidateProviderConfig::Response resp;
  ASSERT_TRUE(service.ValidateProviderConfig(nullptr, &req, &resp).ok());
  ASSERT_GT(resp.diagnostics_size(), 0);
  EXPECT_EQ(resp.diagnostics(0).severity(), pb::Diagnostic::ERROR);
  // Tag of field 2, length-delimited: Terraform reads nothing from field 1 of this message.
  EXPECT_EQ(resp.SerializeAsString()[0], '\x12');
}

TEST_F(ProviderServiceTest, PlanApplyAndReadCarryValuesThrough) {
  Value config = Value::object(kThingType, {{"name", Value::string("web")}});

  // A create: no prior state at all.
  pb::PlanResourceChange::Request plan;
  plan.set_type_name("example_thing");
  plan.mutable_config()->set_msgpack(msgpack(config));
  plan.mutable_proposed_new_state()->set_msgpack(msgpack(config));
  pb::PlanResourceChange::Response planned;
  ASSERT_TRUE(service.PlanResourceChange(nullptr, &plan, &planned).ok());
  EXPECT_EQ(planned.diagnostics_size(), 0)
      << planned.diagnostics(0).summary() << planned.diagnostics(0).detail();
  EXPECT_TRUE(planned.has_planned_state());

  pb::ApplyResourceChange::Request apply;
  apply.set_type_name("example_thing");
  *apply.mutable_planned_state() = planned.planned_state();
  *apply.mutable_config() = plan.config();
  pb::ApplyResourceChange::Response applied;
  ASSERT_TRUE(service.ApplyResourceChange(nullptr, &apply, &applied).ok());
  EXPECT_EQ(applied.diagnostics_size(), 0);
  Value state;
  std::string error;
  ASSERT_TRUE(decodeMsgpack(applied.new_state().msgpack(), kThingType, state, error)) << error;
  EXPECT_EQ(state, Value::object(kThingType, {{"id", Value::string("7")}, {"name", Value::string("web")}}));

  // A read that finds the object gone answers with no new state.
  pb::ReadResource::Request read;
  read.set_type_name("example_thing");
  *read.mutable_current_state() = applied.new_state();
  pb::ReadResource::Response readResp;
  ASSERT_TRUE(service.ReadResource(nullptr, &read, &readResp).ok());
  EXPECT_EQ(readResp.diagnostics_size(), 0)
      << readResp.diagnostics(0).summary() << ": " << readResp.diagnostics(0).detail();
  if (readResp.has_new_state()) {
    Value gone;
    ASSERT_TRUE(decodeMsgpack(readResp.new_state().msgpack(), kThingType, gone, error)) << error;
    EXPECT_TRUE(gone.isNull());
  }
}

// A hand-edited or corrupted state must come back as an error Terraform can read: the response has
// to survive serialisation, which refuses string fields that are not valid UTF-8.
TEST_F(ProviderServiceTest, CorruptStatesGiveReadableErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"invalid UTF-8 in a string", "{\"name\": \"ab\xff\xfe\"}"},
      {"100k-deep value", "{\"name\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"number beyond a double", R"({"name": 1e999999})"},
  };
  for (const auto& [name, json] : cases) {
    pb::UpgradeResourceState::Request req;
    req.set_type_name("example_thing");
    req.mutable_raw_state()->set_json(json);
    pb::UpgradeResourceState::Response resp;
    ASSERT_TRUE(service.UpgradeResourceState(nullptr, &req, &resp).ok()) << name;
    pb::UpgradeResourceState::Response received;
    ASSERT_TRUE(received.ParseFromString(resp.SerializeAsString())) << name;
    ASSERT_EQ(received.diagnostics_size(), 1) << name;
    EXPECT_EQ(received.diagnostics(0).severity(), pb::Diagnostic::ERROR) << name;
    EXPECT_EQ(received.diagnostics(0).summary(),
              "Unable to Read Previously Saved State for UpgradeResourceState");
    EXPECT_FALSE(received.has_upgraded_state()) << name;
  }
}

TEST_F(ProviderServiceTest, MethodsWithoutProviderSupportAnswerAsClientsExpect) {
  pb::GetResourceIdentitySchemas::Response identities;
  EXPECT_TRUE(service.GetResourceIdentitySchemas(nullptr, nullptr, &identities).ok());
  EXPECT_EQ(identities.ByteSizeLong(), 0u);
  pb::GetFunctions::Response functions;
  EXPECT_TRUE(service.GetFunctions(nullptr, nullptr, &functions).ok());
  EXPECT_EQ(functions.ByteSizeLong(), 0u);

  // Identity upgrades are served: for a type without identity, as an error about the type.
  pb::UpgradeResourceIdentity::Request upgrade;
  upgrade.set_type_name("nope");
  upgrade.mutable_raw_identity()->set_json("{}");
  pb::UpgradeResourceIdentity::Response upgraded;
  ASSERT_TRUE(service.UpgradeResourceIdentity(nullptr, &upgrade, &upgraded).ok());
  ASSERT_EQ(upgraded.diagnostics_size(), 1);
  EXPECT_EQ(upgraded.diagnostics(0).summary(), "Resource Type Not Found");
  EXPECT_FALSE(upgraded.has_upgraded_identity());

  pb::ValidateEphemeralResourceConfig::Response ephemeral;
  EXPECT_EQ(service.ValidateEphemeralResourceConfig(nullptr, nullptr, &ephemeral).error_code(),
            grpc::StatusCode::UNIMPLEMENTED);

  pb::Metadata::Response metadata;
  ASSERT_TRUE(service.GetMetadata(nullptr, nullptr, &metadata).ok());
  ASSERT_EQ(metadata.resources_size(), 1);
  EXPECT_EQ(metadata.resources(0).type_name(), "example_thing");
}

}  // namespace
}  // namespace tfprovider
