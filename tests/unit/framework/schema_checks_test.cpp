// Mistakes in a provider's declarations, refused when its types load rather than at some later plan,
// and the provider answers the framework checks after the provider's own code has run.
#include <gtest/gtest.h>

#include "server/server.h"
#include "tfprovider/defaults.h"
#include "tfprovider/identity.h"
#include "tfprovider/list_resource.h"
#include "tfprovider/model.h"
#include "tfprovider/provider.h"
#include "tfprovider/validators.h"

namespace tfprovider {
namespace {

Value str(std::string s) {
  return Value::string(std::move(s));
}

std::vector<std::string> summaries(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.summary + (x.attribute ? " @" + x.attribute->text() : ""));
  return out;
}

// A provider with one of each kind of type, all named "decl_thing", declared by the test.
struct Declarations {
  Schema provider;
  Schema resource{.attributes = {{"id", {.type = Type::string(), .computed = true}},
                                 {"name", {.type = Type::string(), .required = true}}}};
  IdentitySchema identity{.attributes = {{"id", {.requiredForImport = true}}}};
  std::map<std::int64_t, IdentityUpgrader> identityUpgraders;
  Schema dataSource{.attributes = {{"name", {.type = Type::string(), .required = true}}}};
  Schema list;
  // Replaces the planned state after the attribute rules, when set.
  std::optional<Value> modifiedPlan;
};

class DeclaredResource : public Resource,
                         public ResourceWithIdentity,
                         public ResourceWithModifyPlan,
                         public ResourceWithUpgradeIdentity {
 public:
  explicit DeclaredResource(std::shared_ptr<const Declarations> d) : d_(std::move(d)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_thing";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = d_->resource; }
  void IdentitySchema(const IdentitySchemaRequest&, IdentitySchemaResponse& resp) override {
    resp.identitySchema = d_->identity;
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Create(const CreateRequest&, CreateResponse&) override {}
  void Read(const ReadRequest&, ReadResponse&) override {}
  void Update(const UpdateRequest&, UpdateResponse&) override {}
  void Delete(const DeleteRequest&, DeleteResponse&) override {}
  void ModifyPlan(const ModifyPlanRequest&, ModifyPlanResponse& resp) override {
    if (d_->modifiedPlan) resp.plan.setRaw(*d_->modifiedPlan);
  }
  std::map<std::int64_t, IdentityUpgrader> UpgradeIdentity() override { return d_->identityUpgraders; }

 private:
  std::shared_ptr<const Declarations> d_;
};

class DeclaredDataSource : public DataSource {
 public:
  explicit DeclaredDataSource(std::shared_ptr<const Declarations> d) : d_(std::move(d)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_thing";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = d_->dataSource; }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Read(const DataSourceReadRequest&, DataSourceReadResponse&) override {}

 private:
  std::shared_ptr<const Declarations> d_;
};

class DeclaredList : public ListResource {
 public:
  explicit DeclaredList(std::shared_ptr<const Declarations> d) : d_(std::move(d)) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_thing";
  }
  void ListResourceConfigSchema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema = d_->list;
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void List(const ListRequest&, const ListSink&) override {}

 private:
  std::shared_ptr<const Declarations> d_;
};

class DeclaredProvider : public Provider, public ProviderWithListResources {
 public:
  explicit DeclaredProvider(std::shared_ptr<const Declarations> d) : d_(std::move(d)) {}
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "decl";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override { resp.schema = d_->provider; }
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse&) override {}
  std::vector<ResourceFactory> Resources() override {
    return {[d = d_] { return std::make_unique<DeclaredResource>(d); }};
  }
  std::vector<DataSourceFactory> DataSources() override {
    return {[d = d_] { return std::make_unique<DeclaredDataSource>(d); }};
  }
  std::vector<ListResourceFactory> ListResources() override {
    return {[d = d_] { return std::make_unique<DeclaredList>(d); }};
  }

 private:
  std::shared_ptr<const Declarations> d_;
};

std::unique_ptr<server::Server> serverOf(Declarations d) {
  auto shared = std::make_shared<const Declarations>(std::move(d));
  return std::make_unique<server::Server>([shared] { return std::make_unique<DeclaredProvider>(shared); });
}

const Attribute kOptional{.type = Type::string(), .optional = true};

// Two fields under one name: the schema's map can keep only one of them.
struct TwiceNamed {
  types::String ID;
  types::String Name;
  types::String Label;
  static auto fields() {
    return std::make_tuple(field("id", &TwiceNamed::ID, {.computed = true}),
                           field("name", &TwiceNamed::Name, {.required = true}),
                           field("name", &TwiceNamed::Label, {.optional = true}));
  }
};

TEST(SchemaChecks, RefuseMisdeclaredSchemasAtLoadNamingTheAttribute) {
  using Change = std::function<void(Declarations&)>;
  const struct Case {
    std::string name;
    Change change;
    std::string expected;
  } cases[] = {
      {"default of another type",
       [](Declarations& d) {
         d.resource.attributes["retries"] = {.type = Type::number(),
                                             .optional = true,
                                             .computed = true,
                                             .defaultValue = defaults::staticBool(true)};
       },
       "Invalid Attribute Definition @retries"},
      {"default of another type in a nested block",
       [](Declarations& d) {
         d.resource.blocks["rule"] = {.attributes = {{"mode",
                                                      {.type = Type::boolean(),
                                                       .optional = true,
                                                       .computed = true,
                                                       .defaultValue = defaults::staticString("soft")}}}};
       },
       "Invalid Attribute Definition @rule.mode"},
      {"API fallback of another type",
       [](Declarations& d) {
         d.resource.attributes["active"] = {
             .type = Type::boolean(), .optional = true, .apiFallback = str("yes")};
       },
       "Invalid Attribute Definition @active"},
      {"identity attribute of another type than its state attribute",
       [](Declarations& d) { d.identity.attributes["id"].type = Type::number(); },
       "Invalid Attribute Definition @id"},
      {"identity attribute without a state attribute",
       [](Declarations& d) { d.identity.attributes["region"] = {.optionalForImport = true}; },
       "Invalid Attribute Definition @region"},
      {"identity attribute mirroring a write-only one",
       [](Declarations& d) {
         d.resource.attributes["token"] = {.type = Type::string(), .optional = true, .writeOnly = true};
         d.identity.attributes["token"] = {.optionalForImport = true};
       },
       "Invalid Attribute Definition @token"},
      {"conflict with a misspelt sibling",
       [](Declarations& d) {
         d.resource.attributes["password"] = kOptional;
         d.resource.attributes["password"].validators = {validators::conflictsWith({"pasword"})};
       },
       "Invalid Attribute Validator @password"},
      {"at least one of with a name from another object",
       [](Declarations& d) {
         Attribute inner = kOptional;
         inner.validators = {validators::atLeastOneOf({"name"})};
         d.resource.blocks["rule"] = {.attributes = {{"target", inner}}};
       },
       "Invalid Attribute Validator @rule.target"},
      {"conflict with a misspelt sibling in a list resource",
       [](Declarations& d) {
         d.list.attributes["tag"] = kOptional;
         d.list.attributes["tag"].validators = {validators::conflictsWith({"nam"})};
       },
       "Invalid Attribute Validator @tag"},
      {"list resource attribute neither required, optional nor computed",
       [](Declarations& d) { d.list.attributes["tag"] = {.type = Type::string()}; },
       "Invalid Attribute Definition @tag"},
      {"write-only in a list resource",
       [](Declarations& d) {
         d.list.attributes["secret"] = {.type = Type::string(), .optional = true, .writeOnly = true};
       },
       "Invalid Attribute Definition @secret"},
      {"write-only in a data source",
       [](Declarations& d) {
         d.dataSource.attributes["secret"] = {.type = Type::string(), .optional = true, .writeOnly = true};
       },
       "Invalid Attribute Definition @secret"},
      {"name with capitals and a dash",
       [](Declarations& d) { d.resource.attributes["Bad-Name"] = kOptional; },
       "Invalid Attribute/Block Name @Bad-Name"},
      {"empty name", [](Declarations& d) { d.dataSource.attributes[""] = kOptional; },
       "Invalid Attribute/Block Name @"},
      {"block name starting with a digit",
       [](Declarations& d) {
         d.resource.blocks["1rule"] = {.attributes = {{"path", kOptional}}};
       },
       "Invalid Attribute/Block Name @1rule"},
      {"bad name inside a block",
       [](Declarations& d) {
         d.resource.blocks["rule"] = {.attributes = {{"Mode", kOptional}}};
       },
       "Invalid Attribute/Block Name @rule.Mode"},
      {"attribute and block of one name",
       [](Declarations& d) {
         d.resource.attributes["rule"] = kOptional;
         d.resource.blocks["rule"] = {.attributes = {{"path", kOptional}}};
       },
       "Duplicate Attribute/Block Name @rule"},
      {"two model fields of one name", [](Declarations& d) { d.resource = schemaOf<TwiceNamed>(""); },
       "Duplicate Attribute/Block Name @name"},
      {"write-only in the provider",
       [](Declarations& d) {
         d.provider.attributes["api_key_wo"] = {.type = Type::string(), .optional = true, .writeOnly = true};
       },
       "Invalid Attribute Definition @api_key_wo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Declarations d;
    c.change(d);
    auto server = serverOf(std::move(d));
    server::GetProviderSchemaResponse resp;
    server->GetProviderSchema(resp);
    ASSERT_EQ(summaries(resp.diagnostics), std::vector<std::string>{c.expected});
    EXPECT_NE(resp.diagnostics[0].detail.find('"' + resp.diagnostics[0].attribute->text() + '"'),
              std::string::npos)
        << resp.diagnostics[0].detail;
  }

  // A type whose declaration is wrong is refused for every operation, not only described with errors.
  Declarations d;
  cases[0].change(d);
  auto server = serverOf(std::move(d));
  Diagnostics lookup;
  EXPECT_EQ(server->resourceType("decl_thing", lookup), nullptr);
  EXPECT_EQ(summaries(lookup), std::vector<std::string>{"Invalid Attribute Definition @retries"});
}

TEST(SchemaChecks, AcceptWhatIsDeclaredRight) {
  Declarations d;
  d.resource.attributes["password"] = kOptional;
  d.resource.attributes["password"].validators = {validators::conflictsWith({"password_wo", "vault"})};
  d.resource.attributes["password_wo"] = {.type = Type::string(), .optional = true, .writeOnly = true};
  d.resource.attributes["paused"] = {.type = Type::boolean(),
                                     .optional = true,
                                     .computed = true,
                                     .defaultValue = defaults::staticBool(false)};
  d.resource.blocks["vault"] = {.attributes = {{"path", kOptional}}};
  d.identity.attributes["name"] = {.optionalForImport = true};
  d.list.attributes["tag"] = kOptional;
  d.list.attributes["tag"].validators = {validators::atLeastOneOf({"name"})};
  d.list.attributes["name"] = kOptional;
  auto server = serverOf(std::move(d));
  server::GetProviderSchemaResponse resp;
  server->GetProviderSchema(resp);
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{});
}

TEST(PlanResourceChange, ADestroyThatModifyPlanRevivesIsAnError) {
  Declarations d;
  const Type type = d.resource.type();
  const Value object = Value::object(type, {{"id", str("1")}, {"name", str("a")}});
  d.modifiedPlan = object;
  auto server = serverOf(std::move(d));
  Diagnostics lookup;
  const server::ResourceType* thing = server->resourceType("decl_thing", lookup);
  ASSERT_NE(thing, nullptr);

  server::PlanResourceChangeResponse destroy;
  server->PlanResourceChange({*thing, Value::null(type), object, Value::null(type), {}, {}}, destroy);
  EXPECT_EQ(summaries(destroy.diagnostics),
            std::vector<std::string>{"Unexpected Planned Resource State on Destroy"});
  EXPECT_EQ(*destroy.plannedState, Value::null(type));

  // The same ModifyPlan on an update is the provider's to decide.
  server::PlanResourceChangeResponse update;
  server->PlanResourceChange({*thing, object, object, object, {}, {}}, update);
  EXPECT_TRUE(update.diagnostics.empty());
}

TEST(UpgradeResourceIdentity, GoesFromEachPriorVersionToTheCurrentOne) {
  // Version 0 named the object by a number under "key"; version 2 by its id.
  const auto v0 = std::make_shared<const IdentitySchema>(
      IdentitySchema{.attributes = {{"key", {.type = Type::number(), .requiredForImport = true}}}});
  Declarations d;
  d.identity.version = 2;
  d.identityUpgraders = {
      {0,
       {v0,
        [](const UpgradeIdentityRequest& req, UpgradeIdentityResponse& resp) {
          const Value& key = *req.identity->attribute("key");
          resp.upgradedIdentity = Value::object(resp.upgradedIdentity.type(),
                                                {{"id", str("thing-" + key.asNumber().toString())}});
        }}},
      // Returns nothing: a provider mistake the framework refuses.
      {1, {nullptr, [](const UpgradeIdentityRequest&, UpgradeIdentityResponse&) {}}},
  };
  auto server = serverOf(std::move(d));
  Diagnostics lookup;
  const server::ResourceType* thing = server->resourceType("decl_thing", lookup);
  ASSERT_NE(thing, nullptr);
  const Type identityType = thing->identity->type();

  server::UpgradeResourceIdentityResponse upgraded;
  server->UpgradeResourceIdentity({*thing, 0, RawState{R"({"key":7})", {}}}, upgraded);
  ASSERT_TRUE(upgraded.diagnostics.empty()) << upgraded.diagnostics[0].detail;
  EXPECT_EQ(*upgraded.upgradedIdentity, Value::object(identityType, {{"id", str("thing-7")}}));

  server::UpgradeResourceIdentityResponse current;
  server->UpgradeResourceIdentity({*thing, 2, RawState{R"({"id":"thing-7"})", {}}}, current);
  ASSERT_TRUE(current.diagnostics.empty()) << current.diagnostics[0].detail;
  EXPECT_EQ(*current.upgradedIdentity, Value::object(identityType, {{"id", str("thing-7")}}));

  const struct {
    std::int64_t version;
    std::string json;
    std::string expected;
  } failures[] = {
      {0, R"({"key":"seven"})", "Unable to Read Previously Saved Identity for UpgradeResourceIdentity"},
      {1, R"({"key":7})", "Missing Upgraded Resource Identity"},
      {5, R"({"id":"x"})", "Unable to Upgrade Resource Identity"},
      {2, "", "Unable to Read Previously Saved Identity for UpgradeResourceIdentity"},
      // An identity names its object: one without its id names nothing.
      {2, "{}", "Unable to Read Previously Saved Identity for UpgradeResourceIdentity"},
      {2, R"({"id":null})", "Unable to Read Previously Saved Identity for UpgradeResourceIdentity"},
      {2, R"({"id":["x"]})", "Unable to Read Previously Saved Identity for UpgradeResourceIdentity"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.version);
    server::UpgradeResourceIdentityResponse failed;
    server->UpgradeResourceIdentity({*thing, f.version, RawState{f.json, {}}}, failed);
    EXPECT_EQ(summaries(failed.diagnostics), std::vector<std::string>{f.expected});
    EXPECT_FALSE(failed.upgradedIdentity.has_value());
    // Said in the terms of the configuration, not of the codec underneath.
    for (const char* internal : {"tftypes", "json.", "AttributeName"}) {
      EXPECT_EQ(failed.diagnostics[0].detail.find(internal), std::string::npos)
          << failed.diagnostics[0].detail;
    }
  }
}

}  // namespace
}  // namespace tfprovider
