// The optional resource interfaces and the validator catalogue, driven through the semantic server
// on typed values: no protocol bytes involved.
#include <gtest/gtest.h>

#include "server/server.h"
#include "tests/unit/framework/test_provider.h"
#include "tfprovider/model.h"
#include "tfprovider/validators.h"

namespace tfprovider {
namespace {

using fixtures::num;
using fixtures::str;

// Version 1 of a note; version 0 called the title "name" and had no size.
struct noteModel {
  types::String ID, Title, Code;
  types::Int64 Size;
  static auto fields() {
    return std::make_tuple(
        field("id", &noteModel::ID, {.computed = true}),
        field("title", &noteModel::Title,
              {.required = true, .validators = {validators::stringLengthBetween(1, 5)}}),
        field("code", &noteModel::Code,
              {.optional = true,
               .validators = {validators::stringRegexMatches("^[a-z]+$"),
                              validators::conflictsWith({"size"})}}),
        field("size", &noteModel::Size, {.optional = true, .validators = {validators::int64Between(1, 10)}}));
  }
};

std::shared_ptr<const Schema> noteSchemaV0() {
  Schema s;
  s.attributes = {{"id", {.type = Type::string(), .computed = true}},
                  {"name", {.type = Type::string(), .required = true}}};
  return std::make_shared<const Schema>(std::move(s));
}

class NoteResource : public Resource,
                     public ResourceWithImportState,
                     public ResourceWithValidateConfig,
                     public ResourceWithModifyPlan,
                     public ResourceWithUpgradeState,
                     public ResourceWithMoveState {
 public:
  explicit NoteResource(std::vector<std::string>* seen) : seen_(seen) {}
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_note";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    resp.schema = schemaOf<noteModel>("A note.");
    resp.schema.version = 1;
  }
  void Configure(const ConfigureRequest&, ConfigureResponse&) override {}
  void Create(const CreateRequest&, CreateResponse&) override {}
  void Read(const ReadRequest& req, ReadResponse&) override {
    seen_->push_back(req.afterImport ? "read after import" : "read");
  }
  void Update(const UpdateRequest&, UpdateResponse&) override {}
  void Delete(const DeleteRequest&, DeleteResponse&) override {}
  void ImportState(const ImportStateRequest& req, ImportStateResponse& resp) override {
    importStatePassthroughID("id", req, resp);
  }

  void ValidateConfig(const ValidateConfigRequest& req, ValidateConfigResponse& resp) override {
    types::String title;
    resp.diagnostics.append(req.config.getAttribute("title", title));
    if (title.isKnown() && title.value() == "x")
      resp.diagnostics.addAttributeError(Path::root("title"), "Reserved title", "x is reserved");
  }

  // A new title needs a new note; the plan remembers what it saw in private data.
  void ModifyPlan(const ModifyPlanRequest& req, ModifyPlanResponse& resp) override {
    if (req.plan.isNull() || req.state.isNull()) return;
    noteModel plan, state;
    resp.diagnostics.append(req.plan.get(plan));
    resp.diagnostics.append(req.state.get(state));
    if (!(plan.Title == state.Title)) resp.requiresReplace.push_back(Path::root("title"));
    plan.Code = types::String::known("planned");
    resp.diagnostics.append(resp.plan.set(plan));
    resp.diagnostics.append(resp.privateData.set("seen", "true"));
  }

  std::map<std::int64_t, StateUpgrader> UpgradeState() override {
    return {{0, {noteSchemaV0(), [](const UpgradeStateRequest& req, UpgradeStateResponse& resp) {
                   types::String id, name;
                   resp.diagnostics.append(req.state->getAttribute("id", id));
                   resp.diagnostics.append(req.state->getAttribute("name", name));
                   noteModel m;
                   m.ID = id;
                   m.Title = name;
                   resp.diagnostics.append(resp.upgradedState.set(m));
                 }}}};
  }

  // Takes over the test provider's pages, keeping their id and title.
  std::vector<StateMover> MoveState() override {
    return {{std::make_shared<const tfprovider::Schema>(fixtures::pageSchema()),
             [](const MoveStateRequest& req, MoveStateResponse& resp) {
               if (req.sourceTypeName != "test_page" || !req.sourceState) return;
               noteModel m;
               resp.diagnostics.append(req.sourceState->getAttribute("id", m.ID));
               resp.diagnostics.append(req.sourceState->getAttribute("title", m.Title));
               resp.diagnostics.append(resp.targetState.set(m));
             }}};
  }

 private:
  std::vector<std::string>* seen_;
};

// A resource with a list and a map block whose objects carry their own validators, default and
// plan modifiers; its operations are set per test.
class RuledResource : public fixtures::ImportablePageResource {
 public:
  using ImportablePageResource::ImportablePageResource;
  void Metadata(const MetadataRequest& req, MetadataResponse& resp) override {
    resp.typeName = req.providerTypeName + "_ruled";
  }
  void Schema(const SchemaRequest&, SchemaResponse& resp) override {
    const std::map<std::string, Attribute> rule = {
        {"limit",
         {.type = Type::number(),
          .required = true,
          .validators = {validators::int64AtLeast(1)},
          .typeValidation = &types::Int64::validateTerraform}},
        {"mode",
         {.type = Type::string(),
          .optional = true,
          .computed = true,
          .validators = {validators::stringOneOf({"soft", "hard"})},
          .defaultValue = defaults::staticString("soft")}},
        {"rule_id",
         {.type = Type::string(), .computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}},
        {"target",
         {.type = Type::string(), .optional = true, .planModifiers = {planmodifiers::requiresReplace()}}}};
    resp.schema.attributes = {{"name", {.type = Type::string(), .optional = true}}};
    resp.schema.blocks = {{"rule", {.nesting = NestingMode::List, .attributes = rule}},
                          {"tier", {.nesting = NestingMode::Map, .attributes = rule}}};
  }
};

class NoteProvider : public fixtures::TestProvider {
 public:
  NoteProvider(std::vector<std::string>* seen, std::shared_ptr<fixtures::Hooks> ruled)
      : TestProvider(std::make_shared<fixtures::Hooks>()), seen_(seen), ruled_(std::move(ruled)) {}
  std::vector<ResourceFactory> Resources() override {
    auto* seen = seen_;
    return {[seen] { return std::make_unique<NoteResource>(seen); },
            [ruled = ruled_] { return std::make_unique<RuledResource>(ruled); }};
  }

 private:
  std::vector<std::string>* seen_;
  std::shared_ptr<fixtures::Hooks> ruled_;
};

struct NoteFixture {
  std::vector<std::string> seen;
  std::shared_ptr<fixtures::Hooks> ruledHooks = std::make_shared<fixtures::Hooks>();
  server::Server server{[this] { return std::make_unique<NoteProvider>(&seen, ruledHooks); }};
  Diagnostics lookup;
  const server::ResourceType& type = *server.resourceType("test_note", lookup);
  Type note = type.schema->type();
  const server::ResourceType& ruled = *server.resourceType("test_ruled", lookup);
  Type rule = ruled.schema->blocks.at("rule").objectType();

  Value object(std::map<std::string, Value> attributes) const {
    return Value::object(note, std::move(attributes));
  }
  Value ruleOf(std::int64_t limit, Value mode, Value id, Value target) const {
    return Value::object(rule, {{"limit", num(limit)},
                                {"mode", std::move(mode)},
                                {"rule_id", std::move(id)},
                                {"target", std::move(target)}});
  }
  Value ruledOf(std::vector<Value> rules, std::map<std::string, Value> tiers,
                Value name = Value::null(Type::string())) const {
    return Value::object(ruled.schema->type(), {{"name", std::move(name)},
                                                {"rule", Value::list(rule, std::move(rules))},
                                                {"tier", Value::map(rule, std::move(tiers))}});
  }
};

std::vector<std::string> summaries(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.summary + (x.attribute ? " @" + x.attribute->text() : ""));
  return out;
}

TEST(ValidatorCatalogue, JudgesKnownValuesOfTheirType) {
  NoteFixture f;
  const std::vector<std::tuple<std::string, Value, std::vector<std::string>, std::string>> cases = {
      {"all valid", f.object({{"title", str("héllo")}, {"code", str("abc")}}), {}, ""},
      {"unknowns pass",
       f.object({{"title", Value::unknown(Type::string())}, {"size", Value::unknown(Type::number())}}),
       {},
       ""},
      {"too long",
       f.object({{"title", str("héllo!")}}),
       {"Invalid Attribute Value Length @title"},
       "Attribute title string length must be between 1 and 5, got: 6"},
      {"no match",
       f.object({{"title", str("t")}, {"code", str("A1")}}),
       {"Invalid Attribute Value Match @code"},
       "Attribute code value must match regular expression '^[a-z]+$', got: A1"},
      {"out of range",
       f.object({{"title", str("t")}, {"size", num(11)}}),
       {"Invalid Attribute Value @size"},
       "Attribute size value must be between 1 and 10, got: 11"},
      {"conflict",
       f.object({{"title", str("t")}, {"code", str("a")}, {"size", num(2)}}),
       {"Invalid Attribute Combination @code"},
       "Attribute \"size\" cannot be specified when \"code\" is specified"},
      {"conflict with an unknown value waits for it",
       f.object({{"title", str("t")}, {"code", str("a")}, {"size", Value::unknown(Type::number())}}),
       {},
       ""},
      {"resource rule", f.object({{"title", str("x")}}), {"Reserved title @title"}, "x is reserved"},
  };
  for (const auto& [name, config, expected, detail] : cases) {
    Diagnostics d;
    f.server.ValidateResourceConfig({f.type, config, {}}, d);
    EXPECT_EQ(summaries(d), expected) << name;
    if (!detail.empty() && !d.empty()) {
      EXPECT_EQ(d[0].detail, detail) << name;
    }
  }

  Diagnostics d;
  validators::atLeastOneOf({"size"})->validate(
      {Path::root("code"), Value::null(Type::string()), f.object({})}, d);
  EXPECT_EQ(summaries(d), std::vector<std::string>{"Invalid Attribute Combination @code"});
  EXPECT_EQ(d[0].detail, "At least one attribute out of [code,size] must be specified");

  // Validators judged directly against a sibling object: (validator, value, siblings, expected detail).
  const Value unknownText = Value::unknown(Type::string());
  const Value pw =
      Value::object(Type::object({{"password", Type::string()}, {"password_wo", Type::string()}}),
                    {{"password", Value::null(Type::string())}, {"password_wo", str("s")}});
  const Value noPw = Value::object(
      Type::object({{"password", Type::string()}, {"password_wo", Type::string()}}),
      {{"password", Value::null(Type::string())}, {"password_wo", Value::null(Type::string())}});
  const auto when = validators::requiresOneOfWhen({"password"}, {"password", "password_wo"});
  const struct {
    std::shared_ptr<const Validator> validator;
    Value value, object;
    std::string detail;
  } direct[] = {
      {validators::atLeastOneOf({"size"}), Value::null(Type::string()),
       f.object({{"size", Value::unknown(Type::number())}}), ""},
      {validators::conflictsWith({"password"}), str("s"), pw, ""},
      {validators::conflictsWith({"password"}), unknownText, f.object({{"code", str("a")}}), ""},
      {when, str("password"), pw, ""},
      {when, str("public"), noPw, ""},
      {when, str("password"), noPw,
       "One of \"password\" or \"password_wo\" must be specified when \"visibility\" is \"password\""},
      {validators::stringLengthAtLeast(1), str(""), noPw,
       "Attribute visibility string length must be at least 1, got: 0"},
      {validators::float64GreaterThanAtMost(0, 100), Value::number(Number::fromDouble(150)), noPw,
       "Attribute visibility value must be greater than 0 and at most 100, got: 150"},
      {validators::float64GreaterThanAtMost(0, 100), Value::number(Number::fromDouble(0)), noPw,
       "Attribute visibility value must be greater than 0 and at most 100, got: 0"},
      {validators::float64GreaterThanAtMost(0, 100), Value::number(Number::fromDouble(99.9)), noPw, ""},
  };
  for (const auto& c : direct) {
    Diagnostics got;
    c.validator->validate({Path::root("visibility"), c.value, {}, c.object}, got);
    EXPECT_EQ(got.empty() ? "" : got[0].detail, c.detail) << c.validator->description();
  }
}

TEST(ValidateResourceConfig, ChecksTheAttributesOfEveryBlockObject) {
  NoteFixture f;
  const server::ResourceType& ruled = f.ruled;
  const Type rule = f.rule;
  auto ruleWith = [&](Value limit) { return Value::object(rule, {{"limit", std::move(limit)}}); };
  const Value config = Value::object(
      ruled.schema->type(),
      {{"rule", Value::list(rule, {ruleWith(num(2)), ruleWith(num(0)), ruleWith(Value::null(Type::number())),
                                   ruleWith(Value::number(*Number::fromDecimalText("1.5"))),
                                   Value::unknown(rule)})}});
  Diagnostics d;
  f.server.ValidateResourceConfig({ruled, config, {}}, d);
  EXPECT_EQ(summaries(d),
            (std::vector<std::string>{"Invalid Attribute Value @rule[1].limit",
                                      "Missing Configuration for Required Attribute @rule[2].limit",
                                      "Int64 Type Validation Error @rule[3].limit"}));

  Diagnostics none;
  f.server.ValidateResourceConfig({ruled, Value::object(ruled.schema->type(), {}), {}}, none);
  EXPECT_TRUE(none.empty());
}

// Terraform proposes the prior value for a computed attribute the configuration leaves null, in
// every block object that has a prior one; the framework then defaults, marks and modifies inside.
TEST(PlanResourceChange, DefaultsAndPlanModifiersReachEveryBlockObject) {
  NoteFixture f;
  const server::ResourceType& ruled = f.ruled;
  const Value none = Value::null(Type::string());
  const Value unknown = Value::unknown(Type::string());
  auto ruleOf = [&](auto... args) { return f.ruleOf(args...); };
  auto resource = [&](std::vector<Value> rules, std::map<std::string, Value> tiers) {
    return f.ruledOf(std::move(rules), std::move(tiers));
  };

  struct Case {
    std::string name;
    Value prior, config, proposed, expected;
    std::vector<Path> replace;
  };
  const Value prior = resource({ruleOf(2, str("hard"), str("r0"), str("a"))},
                               {{"gold", ruleOf(1, str("soft"), str("g"), none)}});
  const std::vector<Case> cases = {
      {"create: defaults and unknown ids in every object",
       Value::null(ruled.schema->type()),
       resource({ruleOf(2, none, none, str("a")), ruleOf(3, str("hard"), none, none)},
                {{"gold", ruleOf(1, none, none, none)}}),
       resource({ruleOf(2, none, none, str("a")), ruleOf(3, str("hard"), none, none)},
                {{"gold", ruleOf(1, none, none, none)}}),
       resource({ruleOf(2, str("soft"), unknown, str("a")), ruleOf(3, str("hard"), unknown, none)},
                {{"gold", ruleOf(1, str("soft"), unknown, none)}}),
       {}},
      {"update: ids kept from the object's own state, a changed target replaces",
       prior,
       resource({ruleOf(5, none, none, str("b"))}, {{"gold", ruleOf(1, none, none, none)}}),
       resource({ruleOf(5, str("hard"), str("r0"), str("b"))},
                {{"gold", ruleOf(1, str("soft"), str("g"), none)}}),
       resource({ruleOf(5, str("soft"), str("r0"), str("b"))},
                {{"gold", ruleOf(1, str("soft"), str("g"), none)}}),
       {Path::root("rule").index(0).attribute("target")}},
      {"no change: the prior state is planned as it is",
       prior,
       resource({ruleOf(2, str("hard"), none, str("a"))}, {{"gold", ruleOf(1, none, none, none)}}),
       prior,
       prior,
       {}},
  };
  for (const auto& c : cases) {
    server::PlanResourceChangeResponse resp;
    f.server.PlanResourceChange({ruled, c.config, c.prior, c.proposed, {}, {}}, resp);
    ASSERT_TRUE(resp.diagnostics.empty()) << c.name << ": " << resp.diagnostics[0].detail;
    EXPECT_EQ(*resp.plannedState, c.expected) << c.name;
    EXPECT_EQ(resp.requiresReplace, c.replace) << c.name;
  }

  Diagnostics d;
  f.server.ValidateResourceConfig({ruled, resource({}, {{"x", ruleOf(1, str("firm"), none, none)}}), {}}, d);
  EXPECT_EQ(summaries(d), std::vector<std::string>{"Invalid Attribute Value Match @tier[\"x\"].mode"});
}

// A service that stores another value than the planned one: the apply keeps the plan's value, so that
// Terraform accepts it, and says so on the attribute; the next refresh brings the service's value in.
TEST(ApplyResourceChange, AnAnswerOtherThanThePlanKeepsThePlanAndWarns) {
  NoteFixture f;
  const Value config = f.ruledOf({}, {}, str("planned"));
  f.ruledHooks->create = [&](const CreateRequest&, CreateResponse& resp) {
    resp.state.setRaw(f.ruledOf({}, {}, str("normalised")));
  };
  server::PlanResourceChangeResponse plan;
  f.server.PlanResourceChange({f.ruled, config, Value::null(f.ruled.schema->type()), config, {}, {}}, plan);
  server::ApplyResourceChangeResponse applied;
  f.server.ApplyResourceChange(
      {f.ruled, Value::null(f.ruled.schema->type()), *plan.plannedState, config, plan.plannedPrivate},
      applied);
  EXPECT_EQ(*applied.newState->attribute("name"), str("planned"));
  EXPECT_EQ(summaries(applied.diagnostics),
            std::vector<std::string>{"Service answered with another value for name @name"});
  EXPECT_EQ(applied.diagnostics[0].severity, Severity::Warning);
  const std::string& detail = applied.diagnostics[0].detail;
  EXPECT_NE(detail.find("The plan showed name = \"planned\", but the service stored \"normalised\"."),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("set name = \"normalised\" in the configuration"), std::string::npos) << detail;
}

// A resource with block objects created, read back, imported and planned again without a change.
TEST(ApplyResourceChange, BlockObjectsGoThroughApplyReadAndImport) {
  NoteFixture f;
  const Value none = Value::null(Type::string());
  const Value config =
      f.ruledOf({f.ruleOf(2, none, none, str("a"))}, {{"gold", f.ruleOf(1, none, none, none)}}, str("made"));
  Value remote = Value::null(f.ruled.schema->type());
  f.ruledHooks->create = [&](const CreateRequest&, CreateResponse& resp) {
    remote = f.ruledOf({f.ruleOf(2, str("soft"), str("r0"), str("a"))},
                       {{"gold", f.ruleOf(1, str("soft"), str("g"), none)}}, str("made"));
    resp.state.setRaw(remote);
  };
  f.ruledHooks->read = [&](const ReadRequest&, ReadResponse& resp) { resp.state.setRaw(remote); };
  f.ruledHooks->importState = [&](const ImportStateRequest& req, ImportStateResponse& resp) {
    resp.state.setRaw(f.ruledOf({}, {}, str(req.id)));
  };

  server::PlanResourceChangeResponse plan;
  f.server.PlanResourceChange({f.ruled, config, Value::null(f.ruled.schema->type()), config, {}, {}}, plan);
  ASSERT_TRUE(plan.diagnostics.empty()) << plan.diagnostics[0].detail;
  server::ApplyResourceChangeResponse applied;
  f.server.ApplyResourceChange(
      {f.ruled, Value::null(f.ruled.schema->type()), *plan.plannedState, config, plan.plannedPrivate},
      applied);
  ASSERT_TRUE(applied.diagnostics.empty()) << applied.diagnostics[0].detail;
  EXPECT_EQ(*applied.newState, remote);

  server::ImportResourceStateResponse imported;
  f.server.ImportResourceState({f.ruled, "test_ruled", "made", {}}, imported);
  ASSERT_EQ(imported.importedResources.size(), 1u);
  EXPECT_EQ(imported.importedResources[0].state, f.ruledOf({}, {}, str("made")));
  server::ReadResourceResponse read;
  f.server.ReadResource({f.ruled, imported.importedResources[0].state, {}, {}}, read);
  ASSERT_TRUE(read.diagnostics.empty()) << read.diagnostics[0].detail;
  EXPECT_EQ(*read.newState, remote);

  // The imported object's computed block values are kept, so the configuration plans no change.
  const Value named =
      f.ruledOf({f.ruleOf(2, none, none, str("a"))}, {{"gold", f.ruleOf(1, none, none, none)}}, str("made"));
  const Value proposed = f.ruledOf({f.ruleOf(2, str("soft"), str("r0"), str("a"))},
                                   {{"gold", f.ruleOf(1, str("soft"), str("g"), none)}}, str("made"));
  server::PlanResourceChangeResponse again;
  f.server.PlanResourceChange({f.ruled, named, *read.newState, proposed, {}, {}}, again);
  ASSERT_TRUE(again.diagnostics.empty()) << again.diagnostics[0].detail;
  EXPECT_EQ(*again.plannedState, remote);
  EXPECT_TRUE(again.requiresReplace.empty());
}

TEST(ValidatorCatalogue, AValidatorOnAnotherTypeIsAProviderError) {
  struct WrongResource : fixtures::FixedPageResource {
    using FixedPageResource::FixedPageResource;
    void Schema(const SchemaRequest&, SchemaResponse& resp) override {
      resp.schema.attributes = {
          {"size",
           {.type = Type::number(),
            .optional = true,
            .validators = {validators::stringOneOf({"a"}), validators::int64AtLeast(1)}}}};
    }
  };
  struct WrongProvider : fixtures::TestProvider {
    using TestProvider::TestProvider;
    std::vector<ResourceFactory> Resources() override {
      return {[] { return std::make_unique<WrongResource>(std::make_shared<fixtures::Hooks>()); }};
    }
  };
  server::Server server([] { return std::make_unique<WrongProvider>(std::make_shared<fixtures::Hooks>()); });
  server::GetProviderSchemaResponse resp;
  server.GetProviderSchema(resp);
  EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{"Invalid Attribute Validator @size"});
  EXPECT_NE(
      resp.diagnostics[0].detail.find("cannot judge tftypes.Number values: value must be one of: [\"a\"]"),
      std::string::npos)
      << resp.diagnostics[0].detail;
}

TEST(ModifyPlan, RunsAfterTheAttributeRulesAndMayReplace) {
  NoteFixture f;
  const Value prior = f.object({{"id", str("1")}, {"title", str("a")}});
  const Value config = f.object({{"title", str("b")}});
  server::PlanResourceChangeResponse resp;
  f.server.PlanResourceChange({f.type, config, prior, config, {}, {}}, resp);
  ASSERT_TRUE(resp.diagnostics.empty()) << resp.diagnostics[0].detail;
  EXPECT_EQ(
      *resp.plannedState,
      f.object({{"id", Value::unknown(Type::string())}, {"title", str("b")}, {"code", str("planned")}}));
  EXPECT_EQ(resp.requiresReplace, std::vector<Path>{Path::root("title")});
  EXPECT_EQ(resp.plannedPrivate.provider.get("seen"), "true");

  // A destroy plan stays null.
  server::PlanResourceChangeResponse destroy;
  f.server.PlanResourceChange({f.type, Value::null(f.note), prior, Value::null(f.note), {}, {}}, destroy);
  EXPECT_EQ(*destroy.plannedState, Value::null(f.note));
}

TEST(UpgradeResourceState, UpgradesFromAPriorVersionThroughItsSchema) {
  NoteFixture f;
  server::UpgradeResourceStateResponse resp;
  f.server.UpgradeResourceState({f.type, 0, RawState{R"({"id":"7","name":"old"})", {}}}, resp);
  ASSERT_TRUE(resp.diagnostics.empty()) << resp.diagnostics[0].detail;
  EXPECT_EQ(*resp.upgradedState, f.object({{"id", str("7")}, {"title", str("old")}}));

  const std::vector<std::pair<std::int64_t, RawState>> failures = {
      {3, RawState{R"({"id":"7"})", {}}},
      {0, RawState{R"({"name":[1]})", {}}},
  };
  const std::vector<std::string> expected = {
      "Unable to Upgrade Resource State", "Unable to Read Previously Saved State for UpgradeResourceState"};
  for (std::size_t i = 0; i < failures.size(); ++i) {
    server::UpgradeResourceStateResponse failed;
    f.server.UpgradeResourceState({f.type, failures[i].first, failures[i].second}, failed);
    EXPECT_EQ(summaries(failed.diagnostics), std::vector<std::string>{expected[i]});
    EXPECT_FALSE(failed.upgradedState.has_value());
  }
}

TEST(MoveResourceState, TakesOverARecognisedSourceOnly) {
  NoteFixture f;
  server::MoveResourceStateResponse resp;
  f.server.MoveResourceState({f.type,
                              "test_note",
                              "registry.terraform.io/x/test",
                              "test_page",
                              0,
                              RawState{R"({"id":"3","title":"moved","kind":"k"})", {}},
                              {}},
                             resp);
  ASSERT_TRUE(resp.diagnostics.empty()) << resp.diagnostics[0].detail;
  EXPECT_EQ(*resp.targetState, f.object({{"id", str("3")}, {"title", str("moved")}}));

  server::MoveResourceStateResponse other;
  f.server.MoveResourceState({f.type,
                              "test_note",
                              "registry.terraform.io/x/test",
                              "test_other",
                              0,
                              RawState{R"({"id":"3"})", {}},
                              {}},
                             other);
  EXPECT_EQ(summaries(other.diagnostics), std::vector<std::string>{"Unable to Move Resource State"});
  EXPECT_FALSE(other.targetState.has_value());
}

TEST(ReadResource, IsToldWhenItFollowsAnImport) {
  NoteFixture f;
  server::ImportResourceStateResponse imported;
  f.server.ImportResourceState({f.type, "test_note", "9", {}}, imported);
  ASSERT_EQ(imported.importedResources.size(), 1u);
  server::ReadResourceResponse first;
  f.server.ReadResource(
      {f.type, imported.importedResources[0].state, imported.importedResources[0].privateState, {}}, first);
  server::ReadResourceResponse second;
  f.server.ReadResource({f.type, *first.newState, first.privateState, {}}, second);
  EXPECT_EQ(f.seen, (std::vector<std::string>{"read after import", "read"}));
}

}  // namespace
}  // namespace tfprovider
