// Nested attributes and blocks through the framework's test provider: schema, validation, plan,
// apply, read, import, state upgrade and move, all written and read through the shelf's models.
#include <gtest/gtest.h>

#include "server/server.h"
#include "tests/unit/framework/test_provider.h"
#include "tfprovider/testing/harness.h"

namespace tfprovider {
namespace {

using fixtures::LabelModel;
using fixtures::MatchModel;
using fixtures::RuleModel;
using fixtures::ShelfModel;
using fixtures::TierModel;
using types::Object;

types::String s(const char* v) {
  return types::String::known(v);
}
types::Int64 n(std::int64_t v) {
  return types::Int64::known(v);
}
const types::String none;
const types::String unknown = types::String::unknown();

Object<TierModel> tier(types::Int64 size, types::String mode, types::String id, types::String zone) {
  return Object<TierModel>::known({size, mode, id, zone});
}
Object<RuleModel> rule(std::int64_t limit, types::String mode, types::String id, types::String target,
                       std::vector<Object<MatchModel>> matches = {}) {
  return Object<RuleModel>::known(
      {n(limit), mode, id, target, none, types::List<Object<MatchModel>>::known(std::move(matches))});
}
Object<MatchModel> match(types::String pattern, types::String kind) {
  return Object<MatchModel>::known({pattern, kind});
}
Object<LabelModel> label(types::String key, types::String color) {
  return Object<LabelModel>::known({key, color});
}

ShelfModel shelf(types::String id, std::map<std::string, Object<TierModel>> tiers,
                 std::vector<Object<LabelModel>> labels, std::vector<Object<RuleModel>> rules) {
  return {id, s("a"), types::Map<Object<TierModel>>::known(std::move(tiers)),
          types::Set<Object<LabelModel>>::known(std::move(labels)),
          types::List<Object<RuleModel>>::known(std::move(rules))};
}

std::vector<std::string> summaries(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.summary + (x.attribute ? " @" + x.attribute->text() : ""));
  return out;
}

struct ShelfFixture {
  std::shared_ptr<fixtures::ShelfStore> store = std::make_shared<fixtures::ShelfStore>();
  server::Server server{[s = store] { return std::make_unique<fixtures::ShelfProvider>(s); }};
  Diagnostics lookup;
  const server::ResourceType& type = *server.resourceType("fwtest_shelf", lookup);

  Value value(const ShelfModel& m) const {
    Diagnostics d;
    Value v = writeModel(m, type.schema->type(), d);
    EXPECT_TRUE(d.empty()) << d[0].detail;
    return v;
  }
  ShelfModel model(const Value& v) const {
    ShelfModel m;
    Diagnostics d = readModel(v, m);
    EXPECT_TRUE(d.empty()) << d[0].detail;
    return m;
  }
};

// The schema follows from the models: nested attributes are described by their nested type alone,
// blocks hold blocks.
TEST(NestedSchema, IsDerivedFromTheModels) {
  ProviderServer wire{
      [] { return std::make_unique<fixtures::ShelfProvider>(std::make_shared<fixtures::ShelfStore>()); }};
  const GetProviderSchemaResponse resp = wire.GetProviderSchema();
  ASSERT_TRUE(resp.diagnostics.empty()) << resp.diagnostics[0].detail;
  const SchemaBlockDescription& block = resp.resourceSchemas.at("fwtest_shelf").block;
  ASSERT_EQ(block.attributes.size(), 4u);
  const SchemaAttributeDescription& labels = block.attributes[1];
  const SchemaAttributeDescription& tiers = block.attributes[3];
  EXPECT_EQ(labels.name, "labels");
  EXPECT_EQ(tiers.name, "tiers");
  for (const auto* a : {&labels, &tiers}) {
    EXPECT_EQ(a->typeJSON, "");
    ASSERT_TRUE(a->nestedType);
    EXPECT_TRUE(a->optional);
  }
  EXPECT_EQ(labels.nestedType->nesting, NestingMode::Set);
  EXPECT_EQ(tiers.nestedType->nesting, NestingMode::Map);
  std::vector<std::string> tierAttributes;
  for (const auto& a : tiers.nestedType->attributes) tierAttributes.push_back(a.name + " " + a.typeJSON);
  EXPECT_EQ(tierAttributes, (std::vector<std::string>{"mode \"string\"", "size \"number\"",
                                                      "tier_id \"string\"", "zone \"string\""}));
  ASSERT_EQ(block.blockTypes.size(), 1u);
  EXPECT_EQ(block.blockTypes[0].typeName, "rule");
  EXPECT_EQ(block.blockTypes[0].nesting, NestingMode::List);
  ASSERT_EQ(block.blockTypes[0].block.blockTypes.size(), 1u);
  EXPECT_EQ(block.blockTypes[0].block.blockTypes[0].typeName, "match");

  EXPECT_EQ(Object<TierModel>::terraformType(), Type::object({{"mode", Type::string()},
                                                              {"size", Type::number()},
                                                              {"tier_id", Type::string()},
                                                              {"zone", Type::string()}}));
}

using SchemaChange = std::function<void(Schema&)>;

// The shelf with its schema changed.
class ChangedShelf : public fixtures::ShelfResource {
 public:
  explicit ChangedShelf(SchemaChange change) : ShelfResource(nullptr), change_(std::move(change)) {}
  void Schema(const SchemaRequest& req, SchemaResponse& resp) override {
    ShelfResource::Schema(req, resp);
    change_(resp.schema);
  }

 private:
  SchemaChange change_;
};

class ChangedShelfProvider : public fixtures::ShelfProvider {
 public:
  explicit ChangedShelfProvider(SchemaChange change) : ShelfProvider(nullptr), change_(std::move(change)) {}
  std::vector<ResourceFactory> Resources() override {
    return {[c = change_] { return std::make_unique<ChangedShelf>(c); }};
  }

 private:
  SchemaChange change_;
};

// Nested schemas the framework cannot serve soundly are refused when the provider is described.
TEST(NestedSchema, RefusesWhatCannotBeServed) {
  const Attribute replaced{.optional = true, .planModifiers = {planmodifiers::requiresReplace()}};
  Attribute mistyped = nestedAttribute(NestingMode::List, {{"a", {.optional = true}}}, {.optional = true});
  mistyped.type = Type::list(Type::string());
  const std::vector<std::pair<std::string, SchemaChange>> cases = {
      {"Invalid Attribute Definition @s.a",
       [&](Schema& s) {
         s.attributes["s"] = nestedAttribute(NestingMode::Set, {{"a", replaced}}, {.optional = true});
       }},
      {"Invalid Attribute Definition @b.c.a",
       [&](Schema& s) {
         s.blocks["b"] = NestedBlock{
             .nesting = NestingMode::Set,
             .attributes = {
                 {"c", nestedAttribute(NestingMode::Single, {{"a", replaced}}, {.optional = true})}}};
       }},
      {"Invalid Attribute Definition @w.a",
       [](Schema& s) {
         s.attributes["w"] = nestedAttribute(
             NestingMode::Single, {{"a", {.optional = true, .writeOnly = true}}}, {.optional = true});
       }},
      {"Invalid Attribute Definition @g",
       [](Schema& s) { s.attributes["g"] = nestedAttribute(NestingMode::Group, {}, {.optional = true}); }},
      {"Invalid Attribute Definition @m", [&](Schema& s) { s.attributes["m"] = mistyped; }},
      {"Invalid Attribute Validator @l.a",
       [](Schema& s) {
         s.attributes["l"] = nestedAttribute(
             NestingMode::List, {{"a", {.optional = true, .validators = {validators::int64AtLeast(1)}}}},
             {.optional = true});
       }},
  };
  for (const auto& [expected, change] : cases) {
    server::Server bad{[c = change] { return std::make_unique<ChangedShelfProvider>(c); }};
    server::GetProviderSchemaResponse resp;
    bad.GetProviderSchema(resp);
    EXPECT_EQ(summaries(resp.diagnostics), std::vector<std::string>{expected});
  }
}

TEST(NestedValidation, ReachesEveryObjectAtItsPath) {
  ShelfFixture f;
  const Value half = Value::number(*Number::fromDecimalText("1.5"));
  auto config = [&](std::map<std::string, Object<TierModel>> tiers, std::vector<Object<LabelModel>> labels,
                    std::vector<Object<RuleModel>> rules) {
    return f.value(shelf(none, tiers, labels, rules));
  };
  RuleModel both = rule(1, none, none, s("t")).value();
  both.Scope = s("x");
  struct Case {
    std::string name;
    Value config;
    std::vector<std::string> expected;
    std::string detail;
  };
  Value fraction = config({{"a", tier(n(2), none, none, none)}}, {}, {});
  {
    std::map<std::string, Value> tiers = fraction.attribute("tiers")->entries();
    std::map<std::string, Value> a = tiers.at("a").entries();
    a.insert_or_assign("size", half);
    tiers.insert_or_assign("a", Value::object(tiers.at("a").type(), a));
    std::map<std::string, Value> top = fraction.entries();
    top.insert_or_assign("tiers", Value::map(Object<TierModel>::terraformType(), tiers));
    fraction = Value::object(fraction.type(), top);
  }
  const std::vector<Case> cases = {
      {"valid",
       config({{"a", tier(n(2), s("hard"), none, s("z"))}}, {label(s("k"), none)},
              {rule(1, none, none, s("t"), {match(s("p"), s("regex"))})}),
       {},
       ""},
      {"tier validators",
       config({{"a", tier(n(11), s("firm"), none, none)}, {"b", tier(types::Int64(), none, none, none)}}, {},
              {}),
       {"Invalid Attribute Value Match @tiers[\"a\"].mode", "Invalid Attribute Value @tiers[\"a\"].size",
        "Invalid Attribute Combination @tiers[\"b\"].size"},
       ""},
      {"an int64 that is not whole", fraction, {"Int64 Type Validation Error @tiers[\"a\"].size"}, ""},
      {"read-only and required inside objects",
       config({{"a", tier(n(1), none, s("mine"), none)}}, {label(none, none)}, {}),
       {"Missing Configuration for Required Attribute @labels.key",
        "Invalid Configuration for Read-Only Attribute @tiers[\"a\"].tier_id"},
       ""},
      {"siblings in the same block object",
       config({}, {}, {rule(1, none, none, none), Object<RuleModel>::known(both)}),
       {"Invalid Attribute Combination @rule[1].target"},
       "Attribute \"rule[1].scope\" cannot be specified when \"rule[1].target\" is specified"},
      {"blocks inside blocks",
       config({}, {}, {rule(0, none, none, none, {match(s("p"), none), match(s(""), s("x"))})}),
       {"Invalid Attribute Value @rule[0].limit", "Invalid Attribute Value Match @rule[0].match[1].kind",
        "Invalid Attribute Value Length @rule[0].match[1].pattern"},
       ""},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    f.server.ValidateResourceConfig({f.type, c.config, {}}, d);
    EXPECT_EQ(summaries(d), c.expected) << c.name;
    if (!c.detail.empty() && !d.empty()) {
      EXPECT_EQ(d[0].detail, c.detail) << c.name;
    }
  }
}

// Terraform's proposal keeps prior values of computed attributes the configuration leaves null, in
// every object it pairs with a prior one; the framework then defaults, marks and modifies inside.
TEST(NestedPlan, DefaultsAndPlanModifiersReachEveryObject) {
  ShelfFixture f;
  const ShelfModel configured =
      shelf(none, {{"a", tier(n(2), none, none, none)}}, {label(s("x"), none), label(s("y"), s("red"))},
            {rule(2, none, none, s("t"), {match(s("p"), none)})});
  const ShelfModel created = shelf(s("shelf-a"), {{"a", tier(n(2), s("soft"), s("tier-a"), none)}},
                                   {label(s("x"), s("grey")), label(s("y"), s("red"))},
                                   {rule(2, s("soft"), s("rule-0"), s("t"), {match(s("p"), s("glob"))})});
  struct Case {
    std::string name;
    Value prior, config, proposed, expected;
    std::vector<Path> replace;
  };
  const Value nothing = Value::null(f.type.schema->type());
  const std::vector<Case> cases = {
      {"create: defaults and unknown ids in every object",
       nothing,
       f.value(configured),
       f.value(configured),
       f.value(shelf(unknown, {{"a", tier(n(2), s("soft"), unknown, none)}},
                     {label(s("x"), s("grey")), label(s("y"), s("red"))},
                     {rule(2, s("soft"), unknown, s("t"), {match(s("p"), s("glob"))})})),
       {}},
      {"update: ids kept from each object's prior one, new objects wait for theirs, a changed zone replaces",
       f.value(created),
       f.value(shelf(none, {{"a", tier(n(2), none, none, s("z"))}, {"b", tier(n(1), none, none, none)}},
                     {label(s("x"), none), label(s("y"), s("red")), label(s("z"), none)},
                     {rule(5, none, none, s("t"), {match(s("p"), none)}), rule(1, none, none, none)})),
       f.value(shelf(
           s("shelf-a"),
           {{"a", tier(n(2), s("soft"), s("tier-a"), s("z"))}, {"b", tier(n(1), none, none, none)}},
           {label(s("x"), s("grey")), label(s("y"), s("red")), label(s("z"), none)},
           {rule(5, s("soft"), s("rule-0"), s("t"), {match(s("p"), s("glob"))}), rule(1, none, none, none)})),
       f.value(shelf(
           s("shelf-a"),
           {{"a", tier(n(2), s("soft"), s("tier-a"), s("z"))}, {"b", tier(n(1), s("soft"), unknown, none)}},
           {label(s("x"), s("grey")), label(s("y"), s("red")), label(s("z"), s("grey"))},
           {rule(5, s("soft"), s("rule-0"), s("t"), {match(s("p"), s("glob"))}),
            rule(1, s("soft"), unknown, none)})),
       {Path::root("tiers").key("a").attribute("zone")}},
      {"a changed target in a block object replaces",
       f.value(created),
       f.value(shelf(none, {{"a", tier(n(2), none, none, none)}},
                     {label(s("x"), none), label(s("y"), s("red"))},
                     {rule(2, none, none, s("u"), {match(s("p"), none)})})),
       f.value(shelf(s("shelf-a"), {{"a", tier(n(2), s("soft"), s("tier-a"), none)}},
                     {label(s("x"), s("grey")), label(s("y"), s("red"))},
                     {rule(2, s("soft"), s("rule-0"), s("u"), {match(s("p"), s("glob"))})})),
       f.value(shelf(s("shelf-a"), {{"a", tier(n(2), s("soft"), s("tier-a"), none)}},
                     {label(s("x"), s("grey")), label(s("y"), s("red"))},
                     {rule(2, s("soft"), s("rule-0"), s("u"), {match(s("p"), s("glob"))})})),
       {Path::root("rule").index(0).attribute("target")}},
      {"no change: the prior state is planned as it is",
       f.value(created),
       f.value(configured),
       f.value(created),
       f.value(created),
       {}},
  };
  for (const auto& c : cases) {
    server::PlanResourceChangeResponse resp;
    f.server.PlanResourceChange({f.type, c.config, c.prior, c.proposed, {}, {}}, resp);
    ASSERT_TRUE(resp.diagnostics.empty()) << c.name << ": " << resp.diagnostics[0].detail;
    EXPECT_EQ(*resp.plannedState, c.expected) << c.name;
    EXPECT_EQ(resp.requiresReplace, c.replace) << c.name;
  }
}

// A shelf created from its plan, its configuration generated, imported by id, read back, and
// planned again without a change.
TEST(NestedApply, ObjectsGoThroughApplyImportAndRead) {
  ShelfFixture f;
  // Terraform's proposed new state pairs list elements by index and map elements by key; the plans
  // here are built that way from the configuration and the prior state.
  testing::Harness h{[s = f.store] { return std::make_unique<fixtures::ShelfProvider>(s); }};
  const std::string shelfType = "fwtest_shelf";
  const Value config = f.value(shelf(none, {{"a", tier(n(2), none, none, s("z"))}}, {label(s("x"), none)},
                                     {rule(2, none, none, s("t"), {match(s("p"), none)})}));
  const Value nothing = Value::null(f.type.schema->type());
  auto plan = h.plan(shelfType, nothing, config);
  ASSERT_TRUE(plan.diagnostics.empty()) << plan.diagnostics[0].detail;
  auto applied = h.apply(shelfType, nothing, plan.plannedState, config, plan.plannedPrivate);
  ASSERT_TRUE(applied.diagnostics.empty()) << applied.diagnostics[0].detail;
  const Value expected = f.value(
      shelf(s("shelf-a"), {{"a", tier(n(2), s("soft"), s("tier-a"), s("z"))}}, {label(s("x"), s("grey"))},
            {rule(2, s("soft"), s("rule-0"), s("t"), {match(s("p"), s("glob"))})}));
  EXPECT_EQ(applied.state, expected);
  // The configuration generated for it is the one it came from: no defaults, no computed values.
  EXPECT_EQ(f.server.GenerateResourceConfig(f.type, expected), config);

  auto imported = h.importState(shelfType, "shelf-a");
  ASSERT_EQ(imported.resources.size(), 1u);
  EXPECT_TRUE(f.model(imported.resources[0].state).Rules.isNull());
  auto read = h.read(shelfType, imported.resources[0].state, imported.resources[0].privateData);
  ASSERT_TRUE(read.diagnostics.empty()) << read.diagnostics[0].detail;
  EXPECT_EQ(read.state, expected);
  EXPECT_EQ(f.model(read.state).Tiers.value().at("a").value().TierID, s("tier-a"));

  auto again = h.plan(shelfType, read.state, config);
  ASSERT_TRUE(again.diagnostics.empty()) << again.diagnostics[0].detail;
  EXPECT_EQ(again.plannedState, expected);
  EXPECT_TRUE(again.requiresReplace.empty());

  auto missing = h.importState(shelfType, "shelf-b");
  auto gone = h.read(shelfType, missing.resources[0].state, missing.resources[0].privateData);
  EXPECT_TRUE(gone.state.isNull());
}

TEST(NestedState, UpgradesFromVersion0AndMovesFromARack) {
  ShelfFixture f;
  server::UpgradeResourceStateResponse upgraded;
  f.server.UpgradeResourceState(
      {f.type, 0, RawState{R"({"id":"shelf-a","name":"a","tiers":{"gold":"z"},"rule":[{"limit":3}]})", {}}},
      upgraded);
  ASSERT_TRUE(upgraded.diagnostics.empty()) << upgraded.diagnostics[0].detail;
  ShelfModel up = shelf(s("shelf-a"), {{"gold", tier({}, s("soft"), s("tier-gold"), s("z"))}}, {},
                        {rule(3, s("soft"), s("rule-0"), none)});
  up.Labels = {};
  EXPECT_EQ(*upgraded.upgradedState, f.value(up));

  server::MoveResourceStateResponse moved;
  f.server.MoveResourceState({f.type,
                              "fwtest_shelf",
                              "registry.terraform.io/x/fwtest",
                              "fwtest_rack",
                              0,
                              RawState{R"({"id":"shelf-a","name":"a","zones":{"gold":"z"}})", {}},
                              {}},
                             moved);
  ASSERT_TRUE(moved.diagnostics.empty()) << moved.diagnostics[0].detail;
  ShelfModel target = shelf(s("shelf-a"), {{"gold", tier({}, s("soft"), s("tier-gold"), s("z"))}}, {}, {});
  target.Labels = {};
  EXPECT_EQ(*moved.targetState, f.value(target));
}

}  // namespace
}  // namespace tfprovider
