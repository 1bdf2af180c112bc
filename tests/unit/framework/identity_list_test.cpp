// Resource identity, write-only attributes, list resources and generated configuration, on a provider
// with one resource that has all of them.
#include <gtest/gtest.h>

#include "server/server.h"
#include "tfprovider/defaults.h"
#include "tfprovider/identity.h"
#include "tfprovider/list_resource.h"
#include "tfprovider/provider.h"
#include "tfprovider/testing/harness.h"

namespace tfprovider {
namespace {

Value str(std::string s) {
  return Value::string(std::move(s));
}

Schema vaultSchema() {
  Schema s;
  s.attributes = {
      {"id", {.type = Type::string(), .computed = true}},
      {"name", {.type = Type::string(), .required = true}},
      {"secret_wo", {.type = Type::string(), .optional = true, .sensitive = true, .writeOnly = true}},
      {"tier",
       {.type = Type::string(),
        .optional = true,
        .computed = true,
        .defaultValue = defaults::staticString("free")}},
      {"tags", {.type = Type::set(Type::string()), .optional = true, .computed = true}},
      {"token", {.type = Type::string(), .computed = true, .sensitive = true}},
  };
  return s;
}

// What the operations saw, and what the listing answers with.
struct Record {
  std::string createdWithSecret;
  std::string importedID;
  std::vector<ListResult> results;
  bool listed = false;
  // Pushed once the listing ends, as a listing that sums up what it left out does.
  Diagnostics closing;
  bool deleteFails = false;
};

class VaultResource : public Resource, public ResourceWithImportState, public ResourceWithIdentity {
 public:
  explicit VaultResource(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_vault";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = vaultSchema(); }
  void IdentitySchema(const IdentitySchemaRequest&, IdentitySchemaResponse& resp) override {
    resp.identitySchema.attributes = {{"id", {.requiredForImport = true, .description = "The id."}}};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  // Stores the plan with an id and every write-only value it was given: the framework must drop it.
  void Create(const CreateRequest& req, CreateResponse& resp) override {
    const Value* secret = req.config.raw().attribute("secret_wo");
    record_->createdWithSecret = secret && secret->isKnown() ? secret->asString() : "";
    std::map<std::string, Value> attrs = req.plan.raw().entries();
    if (secret) attrs["secret_wo"] = *secret;
    for (auto& [name, value] : attrs)
      if (value.isUnknown()) value = Value::null(value.type());
    attrs["id"] = str("7");
    resp.state.setRaw(Value::object(vaultSchema().type(), std::move(attrs)));
  }
  void Read(const ReadRequest&, ReadResponse&) override {}
  void Update(const UpdateRequest&, UpdateResponse&) override {}
  void Delete(const DeleteRequest&, DeleteResponse& resp) override {
    if (record_->deleteFails) resp.diagnostics.addError("Delete failed", "Kelvor API 500: db down");
  }
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    record_->importedID = importID(req, "id");
    importStatePassthroughID("id", req, resp);
  }

 private:
  std::shared_ptr<Record> record_;
};

class VaultList : public ListResource {
 public:
  explicit VaultList(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_vault";
  }
  void ListResourceConfigSchema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema.attributes = {{"prefix", {.type = Type::string(), .optional = true}}};
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void List(const ListRequest& req, const ListSink& push) override {
    record_->listed = true;
    for (const ListResult& r : record_->results) {
      ListResult result = req.newResult();
      result.displayName = r.displayName;
      result.diagnostics = r.diagnostics;
      if (!r.resource.isNull()) result.resource.setRaw(r.resource.raw());
      if (!push(std::move(result))) break;
    }
    if (!record_->closing.empty()) push(ListResult{"", req.newResult().resource, record_->closing});
  }

 private:
  std::shared_ptr<Record> record_;
};

class VaultProvider : public Provider, public ProviderWithListResources {
 public:
  explicit VaultProvider(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "t";
  }
  void Schema(const SchemaRequest&, SchemaResponse&) override {}
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse&) override {}
  std::vector<ResourceFactory> Resources() override {
    return {[r = record_] { return std::make_unique<VaultResource>(r); }};
  }
  std::vector<DataSourceFactory> DataSources() override { return {}; }
  std::vector<ListResourceFactory> ListResources() override {
    return {[r = record_] { return std::make_unique<VaultList>(r); }};
  }

 private:
  std::shared_ptr<Record> record_;
};

struct Vault {
  std::shared_ptr<Record> record = std::make_shared<Record>();
  testing::Harness h{[r = record] { return std::make_unique<VaultProvider>(r); }};
  ProviderServer& server = h.server();
  Type type = h.resourceType("t_vault");

  Value object(std::map<std::string, Value> attrs) const { return h.resource("t_vault", std::move(attrs)); }
  DynamicValue wire(const Value& v) const { return testing::Harness::encode(v, type); }
  // An absent or undecodable answer is an unknown dynamic value, equal to no vault.
  Value read(const std::optional<DynamicValue>& dv) const {
    Diagnostics undecodable;
    return dv ? testing::Harness::decode(dv, type, undecodable) : Value::unknown(Type::dynamic());
  }
  std::optional<Value> identityOf(Value id) const { return h.identity("t_vault", {{"id", std::move(id)}}); }
};

TEST(Identity, SchemaAndEveryOperationsIdentity) {
  Vault v;
  auto schemas = v.server.GetResourceIdentitySchemas();
  ASSERT_TRUE(schemas.diagnostics.empty());
  ASSERT_EQ(schemas.identitySchemas.size(), 1u);
  const auto& attrs = schemas.identitySchemas.at("t_vault").attributes;
  ASSERT_EQ(attrs.size(), 1u);
  EXPECT_EQ(attrs[0].name, "id");
  EXPECT_EQ(attrs[0].typeJSON, "\"string\"");
  EXPECT_TRUE(attrs[0].requiredForImport);

  const Value config = v.object({{"name", str("n")}, {"secret_wo", str("hunter2")}});
  const Value none = Value::null(v.type);
  auto plan = v.h.plan("t_vault", none, config);
  ASSERT_TRUE(plan.diagnostics.empty()) << plan.diagnostics[0].summary << plan.diagnostics[0].detail;
  EXPECT_FALSE(plan.plannedIdentity.has_value());

  auto apply = v.h.apply("t_vault", none, plan.plannedState, config);
  ASSERT_TRUE(apply.diagnostics.empty()) << apply.diagnostics[0].summary << apply.diagnostics[0].detail;
  EXPECT_EQ(apply.identity, v.identityOf(str("7")));

  auto read = v.h.read("t_vault", apply.state);
  EXPECT_EQ(read.identity, v.identityOf(str("7")));

  auto byID = v.h.importState("t_vault", "9");
  ASSERT_EQ(byID.resources.size(), 1u);
  EXPECT_EQ(byID.resources[0].identity, v.identityOf(str("9")));

  auto byIdentity = v.h.importByIdentity("t_vault", *v.identityOf(str("12")));
  ASSERT_TRUE(byIdentity.diagnostics.empty());
  EXPECT_EQ(v.record->importedID, "12");
  EXPECT_EQ(byIdentity.resources[0].state, v.object({{"id", str("12")}}));
  EXPECT_EQ(byIdentity.resources[0].identity, v.identityOf(str("12")));

  auto unknown = v.h.importByIdentity("t_vault", *v.identityOf(Value::unknown(Type::string())));
  ASSERT_EQ(unknown.diagnostics.size(), 1u);
  EXPECT_EQ(unknown.diagnostics[0].summary, "Unknown Value in Identity");
}

TEST(WriteOnly, ReachesTheApplyButNeverAPlanOrState) {
  Vault v;
  const Value config = v.object({{"name", str("n")}, {"secret_wo", str("hunter2")}});
  for (const bool allowed : {false, true}) {
    auto validate =
        v.server.ValidateResourceConfig({.typeName = "t_vault",
                                         .config = v.wire(config),
                                         .clientCapabilities = {.writeOnlyAttributesAllowed = allowed}});
    EXPECT_EQ(validate.diagnostics.size(), allowed ? 0u : 1u);
  }

  // A state that already holds the stored values plans no change when only the secret changes.
  const Value prior = v.object({{"id", str("7")},
                                {"name", str("n")},
                                {"tier", str("free")},
                                {"tags", Value::set(Type::string(), {})}});
  auto plan = v.h.plan("t_vault", prior, config);
  ASSERT_TRUE(plan.diagnostics.empty());
  EXPECT_EQ(plan.plannedState, prior);
  EXPECT_EQ(plan.plannedIdentity, v.identityOf(str("7")));

  auto apply = v.server.ApplyResourceChange({.typeName = "t_vault",
                                             .priorState = v.wire(Value::null(v.type)),
                                             .plannedState = v.wire(config),
                                             .config = v.wire(config)});
  EXPECT_EQ(v.record->createdWithSecret, "hunter2");
  const Value newState = v.read(apply.newState);
  const Value* stored = newState.attribute("secret_wo");
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->isNull());
}

// Every path that answers with a state it did not plan: a raw state at the current version that holds
// a write-only value (written by a faulty earlier release), and a failed delete, which answers with the
// prior state as Terraform sent it.
TEST(WriteOnly, NoAnsweredStateHoldsIt) {
  Vault v;
  const Value leaky = v.object({{"id", str("7")}, {"name", str("n")}, {"secret_wo", str("leak")}});

  auto upgraded = v.server.UpgradeResourceState(
      {.typeName = "t_vault",
       .version = 0,
       .rawState = RawState{.json = R"({"id":"7","name":"n","secret_wo":"leak","tags":null})"}});
  ASSERT_TRUE(upgraded.diagnostics.empty());
  EXPECT_EQ(v.read(upgraded.upgradedState), v.object({{"id", str("7")}, {"name", str("n")}}));

  v.record->deleteFails = true;
  auto deleted = v.server.ApplyResourceChange({.typeName = "t_vault",
                                               .priorState = v.wire(leaky),
                                               .plannedState = v.wire(Value::null(v.type)),
                                               .config = v.wire(Value::null(v.type))});
  ASSERT_EQ(deleted.diagnostics.size(), 1u);
  EXPECT_EQ(v.read(deleted.newState), v.object({{"id", str("7")}, {"name", str("n")}}));
}

// Nested attributes and blocks at any depth, in every nesting mode that holds objects.
TEST(WriteOnly, NulledInNestedObjectsToo) {
  Schema schema;
  NestedBlock inner{.nesting = NestingMode::Single,
                    .attributes = {{"key_wo", {.type = Type::string(), .optional = true, .writeOnly = true}},
                                   {"label", {.type = Type::string(), .optional = true}}}};
  schema.attributes = {
      {"creds", nestedAttribute(NestingMode::Map,
                                {{"pass_wo", {.type = Type::string(), .writeOnly = true}},
                                 {"user", {.type = Type::string()}}},
                                {.optional = true})},
  };
  schema.blocks = {{"rule", NestedBlock{.nesting = NestingMode::List, .blocks = {{"inner", inner}}}}};
  const Type credType = schema.attributes.at("creds").nested->objectType();
  const Type innerType = inner.objectType();
  const Type ruleType = schema.blocks.at("rule").objectType();
  auto object = [&](const char* secret) {
    const Value s = secret ? str(secret) : Value::null(Type::string());
    return Value::object(
        schema.type(),
        {{"creds",
          Value::map(credType, {{"a", Value::object(credType, {{"pass_wo", s}, {"user", str("u")}})}})},
         {"rule",
          Value::list(
              ruleType,
              {Value::object(
                  ruleType, {{"inner", Value::object(innerType, {{"key_wo", s}, {"label", str("l")}})}})})}});
  };
  EXPECT_EQ(server::withoutWriteOnly(schema, object("leak")), object(nullptr));
}

TEST(ListResource, StreamsIdentitiesUpToTheLimitAndReportsFailures) {
  Vault v;
  auto schema = v.server.GetProviderSchema();
  EXPECT_EQ(schema.listResourceSchemas.count("t_vault"), 1u);
  EXPECT_TRUE(schema.serverCapabilities.generateResourceConfig);
  EXPECT_EQ(v.server.GetMetadata().listResources, std::vector<std::string>{"t_vault"});

  const auto shared = std::make_shared<const Schema>(vaultSchema());
  for (const char* id : {"1", "2", "3"}) {
    v.record->results.push_back({std::string("vault ") + id,
                                 State(shared, v.object({{"id", str(id)},
                                                         {"name", str(std::string("vault ") + id)},
                                                         {"secret_wo", str("leak")},
                                                         {"token", str("tok-secret")}})),
                                 {}});
  }
  const Value listConfig = Value::null(v.h.listConfigType("t_vault"));
  const DynamicValue config = testing::Harness::encode(listConfig, listConfig.type());

  std::vector<ListResourceEvent> events;
  auto collect = [&](ListResourceEvent e) {
    events.push_back(std::move(e));
    return true;
  };
  auto listed = v.h.list("t_vault", listConfig, 2, true);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].displayName, "vault 2");
  EXPECT_EQ(listed[1].identity, v.identityOf(str("2")));
  EXPECT_TRUE(listed[1].resourceObject->attribute("secret_wo")->isNull());
  EXPECT_TRUE(listed[1].resourceObject->attribute("token")->isNull());

  listed = v.h.list("t_vault", listConfig, 100);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_FALSE(listed[0].resourceObject.has_value());

  // A failure is an event of its own, and a client that stops reading stops the listing.
  v.record->results.insert(v.record->results.begin(), ListResult{});
  v.record->results.front().diagnostics.addError("List vaults failed", "Kelvor API 500: db down");
  events.clear();
  v.server.ListResource({.typeName = "t_vault", .config = config, .limit = 100}, [&](ListResourceEvent e) {
    events.push_back(std::move(e));
    return false;
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].identity.has_value());
  EXPECT_EQ(events[0].diagnostics[0].summary, "List vaults failed");

  // Failures count against the limit; what the provider reports after it is one event at the end.
  v.record->closing.addError("Objects without an id", "3 listed vaults have no id.");
  events.clear();
  v.server.ListResource({.typeName = "t_vault", .config = config, .limit = 1}, collect);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].diagnostics[0].summary, "List vaults failed");
  EXPECT_FALSE(events[1].identity.has_value());
  ASSERT_EQ(events[1].diagnostics.size(), 1u);
  EXPECT_EQ(events[1].diagnostics[0].summary, "Objects without an id");

  events.clear();
  v.server.ListResource({.typeName = "t_nothing", .config = config, .limit = 100}, collect);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].diagnostics[0].summary, "List Resource Type Not Found");
}

TEST(GenerateResourceConfig, LeavesOutWhatAPersonWouldNotWrite) {
  Vault v;
  const Value state = v.object({{"id", str("7")},
                                {"name", str("n")},
                                {"tier", str("free")},
                                {"tags", Value::set(Type::string(), {})}});
  auto resp = v.server.GenerateResourceConfig({"t_vault", v.wire(state)});
  ASSERT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(v.read(resp.config), v.object({{"name", str("n")}}));

  const Value custom = v.object({{"id", str("7")},
                                 {"name", str("n")},
                                 {"tier", str("pro")},
                                 {"tags", Value::set(Type::string(), {str("a")})}});
  resp = v.server.GenerateResourceConfig({"t_vault", v.wire(custom)});
  EXPECT_EQ(
      v.read(resp.config),
      v.object({{"name", str("n")}, {"tier", str("pro")}, {"tags", Value::set(Type::string(), {str("a")})}}));
}

}  // namespace
}  // namespace tfprovider
