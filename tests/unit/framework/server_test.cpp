#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/unit/framework/hex.h"
#include "tests/unit/framework/test_provider.h"

namespace tfprovider {
namespace {

using fixtures::Fixture;
using fixtures::num;
using fixtures::str;
using fixtures::unknownString;

struct pageModel {
  types::String ID, Title, Kind, Visibility, URL, Name, Description;
  types::Bool Active;
  types::Int64 Interval;
  static auto fields() {
    return std::make_tuple(field("id", &pageModel::ID), field("title", &pageModel::Title),
                           field("kind", &pageModel::Kind), field("visibility", &pageModel::Visibility),
                           field("url", &pageModel::URL), field("name", &pageModel::Name),
                           field("description", &pageModel::Description), field("active", &pageModel::Active),
                           field("interval", &pageModel::Interval));
  }
};

std::vector<std::string> summaries(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.summary + (x.attribute ? " @" + x.attribute->text() : ""));
  return out;
}

TEST(ValidateResourceConfig, ChecksReadOnlyRequiredTypesAndOneOf) {
  Fixture f;
  const std::vector<std::tuple<std::string, Value, std::vector<std::string>>> cases = {
      {"valid, unknown and null pass",
       f.object({{"title", unknownString()}, {"kind", str("k")}, {"visibility", unknownString()}}),
       {}},
      {"read-only set to a value",
       f.object({{"title", str("t")}, {"kind", str("k")}, {"id", str("1")}}),
       {"Invalid Configuration for Read-Only Attribute @id"}},
      {"read-only set to an unknown value",
       f.object({{"title", str("t")}, {"kind", str("k")}, {"url", unknownString()}}),
       {"Invalid Configuration for Read-Only Attribute @url"}},
      {"required missing",
       f.object({{"kind", str("k")}}),
       {"Missing Configuration for Required Attribute @title"}},
      {"one-of is case-sensitive",
       f.object({{"title", str("t")}, {"kind", str("k")}, {"visibility", str("Members")}}),
       {"Invalid Attribute Value Match @visibility"}},
      {"a number the field cannot hold",
       f.object({{"title", str("t")},
                 {"kind", str("k")},
                 {"interval", Value::number(*Number::fromDecimalText("1.5"))}}),
       {"Int64 Type Validation Error @interval"}},
      {"unknown numbers pass until known",
       f.object({{"title", str("t")}, {"kind", str("k")}, {"interval", Value::unknown(Type::number())}}),
       {}},
      {"every problem is reported",
       f.object({{"id", str("1")}, {"visibility", str("x")}}),
       {"Invalid Configuration for Read-Only Attribute @id",
        "Missing Configuration for Required Attribute @kind",
        "Missing Configuration for Required Attribute @title", "Invalid Attribute Value Match @visibility"}},
  };
  for (const auto& [name, config, expected] : cases) {
    auto resp = f.server.ValidateResourceConfig({.typeName = "test_page", .config = f.wire(config)});
    EXPECT_EQ(summaries(resp.diagnostics), expected) << name;
  }
}

TEST(ValidateResourceConfig, OneOfDetailQuotesLikeGo) {
  Fixture f;
  auto resp = f.server.ValidateResourceConfig(
      {.typeName = "test_page",
       .config = f.wire(f.object({{"title", str("t")}, {"kind", str("k")}, {"visibility", str("a\"b\n")}}))});
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  EXPECT_EQ(
      resp.diagnostics[0].detail,
      "Attribute visibility value must be one of: [\"members\" \"password\" \"public\" \"hidden\"], got: "
      "\"a\\\"b\\n\"");
}

TEST(ValidateResourceConfig, UnknownTypeAndBadBytes) {
  Fixture f;
  auto resp = f.server.ValidateResourceConfig({.typeName = "test_nope", .config = f.wire(f.null())});
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  EXPECT_EQ(resp.diagnostics[0].summary, "Resource Type Not Found");
  EXPECT_EQ(resp.diagnostics[0].detail, "No resource type named \"test_nope\" was found in the provider.");

  resp = f.server.ValidateResourceConfig({.typeName = "test_page", .config = {fixtures::bytes("81 a1"), ""}});
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  EXPECT_EQ(resp.diagnostics[0].summary, "Unable to Convert Configuration");
}

class Apply : public ::testing::Test {
 protected:
  Fixture f;
  Value prior = f.object({{"id", str("1")}, {"title", str("t")}, {"kind", str("k")}});
  Value planned = f.object({{"id", unknownString()}, {"title", str("t2")}, {"kind", str("k")}});

  ApplyResourceChangeResponse apply(const Value& before, const Value& after, std::string privateData = "") {
    return f.server.ApplyResourceChange({.typeName = "test_page",
                                         .priorState = f.wire(before),
                                         .plannedState = f.wire(after),
                                         .config = f.wire(after),
                                         .plannedPrivate = std::move(privateData)});
  }
};

TEST_F(Apply, CreateWritesTheModelAsState) {
  f.hooks->create = [](const CreateRequest& req, CreateResponse& resp) {
    pageModel m;
    resp.diagnostics.append(req.plan.get(m));
    m.ID = types::String::known("42");
    resp.diagnostics.append(resp.state.set(m));
  };
  auto resp = apply(f.null(), planned);
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(f.read(resp.newState), f.object({{"id", str("42")}, {"title", str("t2")}, {"kind", str("k")}}));
  EXPECT_EQ(resp.privateData, "");
}

TEST_F(Apply, CreateErrorLeavesNoState) {
  f.hooks->create = [](const CreateRequest&, CreateResponse& resp) {
    resp.diagnostics.addError("Create page failed", "boom");
  };
  auto resp = apply(f.null(), planned);
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Create page failed"});
  EXPECT_EQ(f.read(resp.newState), f.null());
}

TEST_F(Apply, CreateWithoutStateIsAnError) {
  auto resp = apply(f.null(), planned);
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  EXPECT_EQ(resp.diagnostics[0].summary, "Missing Resource State After Create");
  EXPECT_TRUE(resp.diagnostics[0].detail.ends_with(
      "may result in duplicate resource errors. Import the resource if the resource was actually created and "
      "Terraform should be tracking it."));

  auto fixed = f.server.ApplyResourceChange({.typeName = "test_fixed_page",
                                             .priorState = f.wire(f.null()),
                                             .plannedState = f.wire(planned),
                                             .config = f.wire(planned)});
  ASSERT_EQ(fixed.diagnostics.size(), 1u);
  EXPECT_TRUE(fixed.diagnostics[0].detail.ends_with("may result in duplicate resource errors."));
}

TEST_F(Apply, UpdateErrorReturnsThePriorState) {
  f.hooks->update = [](const UpdateRequest&, UpdateResponse& resp) {
    resp.diagnostics.addError("Update page failed", "x");
  };
  auto resp = apply(prior, planned);
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Update page failed"});
  EXPECT_EQ(f.read(resp.newState), prior);
}

TEST_F(Apply, UpdateThatSetsNoStateIsAnErrorAndKeepsThePriorState) {
  auto resp = apply(prior, planned);
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Missing Resource State After Update"});
  EXPECT_EQ(f.read(resp.newState), prior);
}

TEST_F(Apply, UpdateKeepsFrameworkPrivateDataAndReplacesTheProviders) {
  f.hooks->update = [](const UpdateRequest& req, UpdateResponse& resp) {
    EXPECT_EQ(req.privateData.get("k"), "1");
    resp.diagnostics.append(resp.privateData.set("k", "2"));
    resp.state.setRaw(req.plan.raw());
  };
  auto resp = apply(prior, planned, R"({".fw":"dHJ1ZQ==","k":"MQ=="})");
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(resp.privateData, R"({".fw":"dHJ1ZQ==","k":"Mg=="})");
}

TEST_F(Apply, DeleteSuccessClearsStateAndPrivateData) {
  bool called = false;
  f.hooks->remove = [&](const DeleteRequest& req, DeleteResponse&) { called = req.state.raw() == prior; };
  auto resp = apply(prior, f.null(), R"({"k":"MQ=="})");
  EXPECT_TRUE(called);
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(fixtures::hex(resp.newState->msgpack), "c0");
  EXPECT_EQ(resp.privateData, "");
}

TEST_F(Apply, DeleteErrorKeepsThePriorState) {
  f.hooks->remove = [](const DeleteRequest&, DeleteResponse& resp) {
    resp.diagnostics.addError("Delete page failed", "x");
  };
  auto resp = apply(prior, f.null(), R"({"k":"MQ=="})");
  EXPECT_EQ(f.read(resp.newState), prior);
  EXPECT_EQ(resp.privateData, R"({"k":"MQ=="})");
}

TEST(ReadResource, RemovalAndPrivateData) {
  Fixture f;
  const Value state = f.object({{"id", str("1")}, {"title", str("t")}, {"kind", str("k")}});
  f.hooks->read = [](const ReadRequest& req, ReadResponse& resp) {
    EXPECT_TRUE(req.privateData.empty());
    resp.state.removeResource();
  };
  auto resp = f.server.ReadResource({.typeName = "test_page",
                                     .currentState = f.wire(state),
                                     .privateData = R"({".import_before_read":"dHJ1ZQ=="})"});
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(fixtures::hex(resp.newState->msgpack), "c0");
  EXPECT_EQ(resp.privateData, "");

  f.hooks->read = nullptr;
  resp = f.server.ReadResource(
      {.typeName = "test_page", .currentState = f.wire(state), .privateData = R"({"k":"MQ=="})"});
  EXPECT_EQ(f.read(resp.newState), state);
  EXPECT_EQ(resp.privateData, R"({"k":"MQ=="})");

  resp = f.server.ReadResource({.typeName = "test_page"});
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Unexpected Read Request"});

  resp = f.server.ReadResource(
      {.typeName = "test_page", .currentState = f.wire(state), .privateData = "{not json"});
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Error Decoding Private State"});
}

// An unknown value in a saved state is a corrupt state: no read may drop the resource over it and
// no delete may report success, so the resource is never called.
TEST(SavedState, UnknownValuesAreErrors) {
  Fixture f;
  bool called = false;
  f.hooks->read = [&](const ReadRequest&, ReadResponse& resp) {
    called = true;
    resp.state.removeResource();
  };
  f.hooks->remove = [&](const DeleteRequest&, DeleteResponse&) { called = true; };
  f.hooks->update = [&](const UpdateRequest&, UpdateResponse&) { called = true; };
  const Value corrupt = f.object({{"id", unknownString()}, {"title", str("t")}, {"kind", str("k")}});
  const Value planned = f.object({{"id", str("1")}, {"title", str("t")}, {"kind", str("k")}});
  const auto apply = [&](const Value& after) {
    return f.server
        .ApplyResourceChange({.typeName = "test_page",
                              .priorState = f.wire(corrupt),
                              .plannedState = f.wire(after),
                              .config = f.wire(after)})
        .diagnostics;
  };
  const std::vector<std::tuple<std::string, Diagnostics, std::string>> cases = {
      {"read", f.server.ReadResource({.typeName = "test_page", .currentState = f.wire(corrupt)}).diagnostics,
       "Unknown Value in Current State"},
      {"delete", apply(f.null()), "Unknown Value in Prior State"},
      {"update", apply(planned), "Unknown Value in Prior State"},
      {"plan",
       f.server
           .PlanResourceChange({.typeName = "test_page",
                                .priorState = f.wire(corrupt),
                                .proposedNewState = f.wire(planned),
                                .config = f.wire(planned)})
           .diagnostics,
       "Unknown Value in Prior State"},
  };
  for (const auto& [name, diags, summary] : cases) {
    EXPECT_EQ(summaries(diags), std::vector<std::string>{summary}) << name;
    EXPECT_NE(diags[0].detail.find("The value at AttributeName(\"id\") is unknown."), std::string::npos)
        << name << ": " << diags[0].detail;
  }
  EXPECT_FALSE(called);
}

TEST(ImportResourceState, PassesTheIdThroughAndMarksTheImport) {
  Fixture f;
  for (const std::string id : {"+42", "abc"}) {
    auto resp = f.server.ImportResourceState({.typeName = "test_page", .id = id});
    ASSERT_TRUE(resp.diagnostics.empty());
    ASSERT_EQ(resp.importedResources.size(), 1u);
    EXPECT_EQ(resp.importedResources[0].typeName, "test_page");
    EXPECT_EQ(f.read(resp.importedResources[0].state), f.object({{"id", str(id)}}));
    EXPECT_EQ(resp.importedResources[0].privateData, R"({".import_before_read":"dHJ1ZQ=="})");
  }

  auto resp = f.server.ImportResourceState({.typeName = "test_fixed_page", .id = "1"});
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Resource Import Not Implemented"});
  EXPECT_TRUE(resp.importedResources.empty());

  f.hooks->importState = [](const ImportStateRequest&, ImportStateResponse&) {};
  resp = f.server.ImportResourceState({.typeName = "test_page", .id = "1"});
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Missing Resource Import State"});
}

TEST(UpgradeResourceState, DecodesRawStateAtTheSameVersion) {
  Fixture f;
  auto resp = f.server.UpgradeResourceState(
      {.typeName = "test_page",
       .rawState =
           RawState{R"({"id":"1","title":"t","kind":"k","interval":"5","active":"1","gone":[1]})", {}}});
  ASSERT_TRUE(resp.diagnostics.empty()) << resp.diagnostics[0].detail;
  EXPECT_EQ(f.read(resp.upgradedState), f.object({{"id", str("1")},
                                                  {"title", str("t")},
                                                  {"kind", str("k")},
                                                  {"interval", num(5)},
                                                  {"active", Value::boolean(true)}}));

  EXPECT_FALSE(f.server.UpgradeResourceState({.typeName = "test_page"}).upgradedState.has_value());

  const std::string prefix =
      "There was an error reading the saved resource state using the current resource schema.\n\n";
  const std::vector<std::pair<RawState, std::string>> failures = {
      {RawState{"", {{"id", "1"}}},
       "flatmap states cannot be unmarshaled, only states written by Terraform 0.12 and higher can be "
       "unmarshaled"},
      {RawState{}, "RawState had no JSON or flatmap data set"},
      {RawState{R"({"interval": true})", {}},
       "AttributeName(\"interval\"): unsupported type bool sent as tftypes.Number"},
  };
  for (const auto& [raw, inner] : failures) {
    resp = f.server.UpgradeResourceState({.typeName = "test_page", .rawState = raw});
    ASSERT_EQ(resp.diagnostics.size(), 1u);
    EXPECT_EQ(resp.diagnostics[0].summary, "Unable to Read Previously Saved State for UpgradeResourceState");
    EXPECT_TRUE(resp.diagnostics[0].detail.starts_with(prefix));
    EXPECT_TRUE(resp.diagnostics[0].detail.ends_with("developer:\n\n" + inner)) << resp.diagnostics[0].detail;
    EXPECT_FALSE(resp.upgradedState.has_value());
  }
}

TEST(GetProviderSchema, DescribesSchemasForTheProtocol) {
  Fixture f;
  auto resp = f.server.GetProviderSchema();
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_TRUE(resp.serverCapabilities.planDestroy);
  EXPECT_TRUE(resp.serverCapabilities.getProviderSchemaOptional);
  ASSERT_EQ(resp.resourceSchemas.size(), 2u);
  const auto& page = resp.resourceSchemas.at("test_page");
  EXPECT_EQ(page.block.description, "A page.");
  EXPECT_EQ(page.block.descriptionKind, StringKind::Plain);
  std::vector<std::string> names;
  for (const auto& a : page.block.attributes) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"active", "description", "id", "interval", "kind", "name",
                                             "title", "url", "visibility"}));
  const auto& interval = page.block.attributes[3];
  EXPECT_EQ(interval.typeJSON, "\"number\"");
  EXPECT_TRUE(interval.optional && interval.computed && !interval.required);
  EXPECT_TRUE(page.block.attributes[1].sensitive);
  EXPECT_EQ(page.block.attributes[6].description, "Title.");
  EXPECT_EQ(resp.provider.block.attributes.size(), 2u);
  EXPECT_EQ(resp.dataSourceSchemas.count("test_lookup"), 1u);

  auto meta = f.server.GetMetadata();
  EXPECT_EQ(meta.resources, (std::vector<std::string>{"test_fixed_page", "test_page"}));
  EXPECT_EQ(meta.dataSources, std::vector<std::string>{"test_lookup"});
}

TEST(GetProviderSchema, ReportsDefaultsOnNonComputedAttributes) {
  struct BadResource : fixtures::FixedPageResource {
    using FixedPageResource::FixedPageResource;
    void Schema(const SchemaRequest&, SchemaResponse& resp) override {
      resp.schema.attributes = {
          {"flag", {.type = Type::boolean(), .optional = true, .defaultValue = defaults::staticBool(true)}},
          {"count", {.type = Type::number(), .optional = true}}};
    }
  };
  struct BadProvider : fixtures::TestProvider {
    using TestProvider::TestProvider;
    std::vector<ResourceFactory> Resources() override {
      return {[] { return std::make_unique<BadResource>(std::make_shared<fixtures::Hooks>()); }};
    }
  };
  ProviderServer server([] { return std::make_unique<BadProvider>(std::make_shared<fixtures::Hooks>()); });
  auto resp = server.GetProviderSchema();
  EXPECT_EQ(summaries(resp.diagnostics),
            (std::vector<std::string>{"Reserved Root Attribute/Block Name @count",
                                      "Schema Using Attribute Default For Non-Computed Attribute @flag"}));
  EXPECT_EQ(resp.diagnostics[1].detail,
            "Attribute \"flag\" must be computed when using default. This is an issue with the provider and "
            "should be "
            "reported to the provider developers.");
}

TEST(ConfigureProvider, HandsProviderDataToResourcesAndDataSources) {
  Fixture f;
  std::vector<std::string> seen;
  f.hooks->configure = [&](const ConfigureRequest& req, ConfigureResponse&) {
    seen.push_back(req.providerData.has_value() ? std::any_cast<std::string>(req.providerData) : "none");
  };
  f.hooks->configureProvider = [](const ProviderConfigureRequest& req, ProviderConfigureResponse& resp) {
    types::String key;
    resp.diagnostics.append(req.config.getAttribute("api_key", key));
    resp.resourceData = std::string("resource:") + (key.isUnknown() ? "?" : key.value());
    resp.dataSourceData = std::string("data");
  };
  const Value lookup = f.h.dataSource("test_lookup", {{"name", str("n")}});

  EXPECT_TRUE(f.h.validateDataSource("test_lookup", lookup).empty());
  EXPECT_TRUE(f.h.configure(f.h.providerConfig({{"api_key", unknownString()}})).empty());
  EXPECT_TRUE(f.h.validate("test_page", f.object({{"title", str("t")}, {"kind", str("k")}})).empty());

  f.hooks->readData = [](const DataSourceReadRequest& req, DataSourceReadResponse& resp) {
    EXPECT_EQ(resp.state.raw(), req.config.raw());
    resp.diagnostics.append(resp.state.setAttribute("id", types::String::known("7")));
  };
  auto read = f.h.readDataSource("test_lookup", lookup);
  EXPECT_TRUE(read.diagnostics.empty());
  EXPECT_EQ(*read.state.attribute("id"), str("7"));

  EXPECT_EQ(seen, (std::vector<std::string>{"none", "resource:?", "data"}));
}

TEST(ProviderServer, MasksSecretsInEveryDiagnostic) {
  Fixture f;
  const std::string leak = "config-key-1 env-key-22 planned-secret prior-secret fresh-secret abc";
  f.hooks->configureProvider = [&](const ProviderConfigureRequest&, ProviderConfigureResponse& resp) {
    resp.secrets = {"env-key-22", "abc"};
    resp.diagnostics.addWarning("key config-key-1", leak);
  };
  auto configured = f.h.configure(f.h.providerConfig({{"api_key", str("config-key-1")}}));
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].summary, "key (sensitive value)");
  EXPECT_EQ(configured[0].detail,
            "(sensitive value) (sensitive value) planned-secret prior-secret fresh-secret abc");

  // Values of the request and of the answer, and the provider's, in a later operation.
  f.hooks->create = [&](const CreateRequest&, CreateResponse& resp) {
    resp.diagnostics.addError("Create failed", leak);
  };
  f.hooks->read = [&](const ReadRequest&, ReadResponse& resp) {
    resp.diagnostics.append(resp.state.setAttribute("description", types::String::known("fresh-secret")));
    resp.diagnostics.addWarning("Read", leak);
  };
  const Value planned =
      f.object({{"title", str("t")}, {"kind", str("k")}, {"description", str("planned-secret")}});
  auto created = f.h.apply("test_page", f.null(), planned, planned);
  ASSERT_EQ(created.diagnostics.size(), 1u);
  EXPECT_EQ(created.diagnostics[0].detail,
            "(sensitive value) (sensitive value) (sensitive value) prior-secret fresh-secret abc");

  auto read = f.h.read(
      "test_page",
      f.object(
          {{"id", str("1")}, {"title", str("t")}, {"kind", str("k")}, {"description", str("prior-secret")}}));
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].detail,
            "(sensitive value) (sensitive value) planned-secret (sensitive value) (sensitive value) abc");
}

TEST(StopProvider, CancelsOperationsInFlightOnly) {
  Fixture f;
  std::promise<void> started;
  f.hooks->create = [&](const CreateRequest& req, CreateResponse& resp) {
    started.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!req.ctx.stopRequested() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (req.ctx.stopRequested()) resp.diagnostics.addError("Create page failed", "cancelled");
  };
  const Value planned = f.object({{"title", str("t")}, {"kind", str("k")}});
  auto inFlight = std::async(std::launch::async, [&] {
    return f.server.ApplyResourceChange({.typeName = "test_page",
                                         .priorState = f.wire(f.null()),
                                         .plannedState = f.wire(planned),
                                         .config = f.wire(planned)});
  });
  started.get_future().wait();
  EXPECT_EQ(f.server.StopProvider().error, "");
  EXPECT_EQ(summaries(inFlight.get().diagnostics), std::vector<std::string>{"Create page failed"});

  bool stoppedLater = true;
  f.hooks->read = [&](const ReadRequest& req, ReadResponse&) { stoppedLater = req.ctx.stopRequested(); };
  f.server.ReadResource({.typeName = "test_page", .currentState = f.wire(planned)});
  EXPECT_FALSE(stoppedLater);
}

TEST(ProviderServer, AProviderThatCannotBeMadeOrDescribedGivesErrors) {
  struct ThrowingProvider : fixtures::TestProvider {
    using TestProvider::TestProvider;
    std::vector<ResourceFactory> Resources() override { throw std::runtime_error("no resources today"); }
  };
  struct NullResourceProvider : fixtures::TestProvider {
    using TestProvider::TestProvider;
    std::vector<ResourceFactory> Resources() override {
      return {[] { return nullptr; }};
    }
  };
  const auto hooks = std::make_shared<fixtures::Hooks>();
  const std::vector<std::pair<ProviderFactory, std::string>> cases = {
      {[] { return nullptr; }, "Provider Factory Returned No Provider"},
      {[]() -> std::unique_ptr<Provider> { throw std::runtime_error("boom"); }, "Provider Factory Failed"},
      {[hooks] { return std::make_unique<ThrowingProvider>(hooks); }, "Provider Schema Load Failed"},
      {[hooks] { return std::make_unique<NullResourceProvider>(hooks); }, "Missing Type Implementation"},
  };
  for (const auto& [factory, summary] : cases) {
    ProviderServer server(factory);
    // Asked twice: a failed load is not retried into half-filled or duplicate types.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(summaries(server.GetProviderSchema().diagnostics), std::vector<std::string>{summary})
          << summary;
    const auto read = server.ReadResource({.typeName = "test_page", .currentState = DynamicValue{}});
    EXPECT_TRUE(read.diagnostics.hasError()) << summary;
    EXPECT_FALSE(read.newState.has_value()) << summary;
  }
}

TEST(ProviderServer, TurnsExceptionsIntoDiagnostics) {
  Fixture f;
  f.hooks->read = [](const ReadRequest&, ReadResponse&) { throw std::runtime_error("bad any cast"); };
  auto resp = f.server.ReadResource({.typeName = "test_page", .currentState = f.wire(f.null())});
  ASSERT_EQ(resp.diagnostics.size(), 1u);
  EXPECT_EQ(resp.diagnostics[0].summary, "Unexpected Provider Error");
  EXPECT_NE(resp.diagnostics[0].detail.find("bad any cast"), std::string::npos);
}

}  // namespace
}  // namespace tfprovider
