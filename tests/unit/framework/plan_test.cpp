#include <gtest/gtest.h>

#include "tests/unit/framework/hex.h"
#include "tests/unit/framework/test_provider.h"

namespace tfprovider {
namespace {

using fixtures::Fixture;
using fixtures::num;
using fixtures::str;
using fixtures::unknownString;

struct PlanCase {
  std::string name;
  Value prior;
  Value config;
  Value expected;
  std::vector<std::string> replace;
};

TEST(PlanResourceChange, FollowsTheFrameworkRules) {
  Fixture f;
  const Type s = Type::string();
  const Value unknownNumber = Value::unknown(Type::number());
  auto config = [&](std::map<std::string, Value> attrs) { return f.object(std::move(attrs)); };
  const Value prior = f.object({{"id", str("1")},
                                {"title", str("t")},
                                {"kind", str("k")},
                                {"visibility", str("public")},
                                {"active", Value::boolean(true)},
                                {"url", str("https://u")},
                                {"name", str("n")},
                                {"interval", num(5)}});
  auto priorWith = [&](std::map<std::string, Value> changes) {
    std::map<std::string, Value> attrs = prior.entries();
    for (auto& [k, v] : changes) attrs.insert_or_assign(k, v);
    return f.object(std::move(attrs));
  };
  // The plan of a changed resource: computed values without plan behaviour become unknown.
  auto changed = [&](std::map<std::string, Value> changes) {
    changes.emplace("url", unknownString());
    changes.emplace("interval", unknownNumber);
    return priorWith(std::move(changes));
  };

  const std::vector<PlanCase> cases = {
      {"create: computed unknown, defaults planned, optional-only null",
       f.null(),
       config({{"title", str("t")}, {"kind", str("k")}}),
       f.object({{"id", unknownString()},
                 {"title", str("t")},
                 {"kind", str("k")},
                 {"visibility", str("public")},
                 {"active", Value::boolean(true)},
                 {"url", unknownString()},
                 {"name", unknownString()},
                 {"interval", unknownNumber}}),
       {}},
      {"create with configured values and unknown config",
       f.null(),
       config({{"title", unknownString()},
               {"kind", str("k")},
               {"name", str("x")},
               {"visibility", unknownString()}}),
       f.object({{"id", unknownString()},
                 {"title", unknownString()},
                 {"kind", str("k")},
                 {"visibility", unknownString()},
                 {"active", Value::boolean(true)},
                 {"url", unknownString()},
                 {"name", str("x")},
                 {"interval", unknownNumber}}),
       {}},
      {"no change: the prior state exactly",
       prior,
       config({{"title", str("t")}, {"kind", str("k")}}),
       prior,
       {}},
      {"update: kept ids, unknown computed values, default re-planned",
       priorWith({{"visibility", str("hidden")}}),
       config({{"title", str("t2")}, {"kind", str("k")}}),
       changed({{"title", str("t2")}}),
       {}},
      {"default differing from the prior value is itself a change",
       priorWith({{"active", Value::boolean(false)}}),
       config({{"title", str("t")}, {"kind", str("k")}}),
       changed({}),
       {}},
      {"removing an optional+computed attribute keeps its value",
       prior,
       config({{"title", str("t")}, {"kind", str("k")}}),
       prior,
       {}},
      {"a null prior value kept while unknown stays null",
       priorWith({{"name", Value::null(s)}}),
       config({{"title", str("t2")}, {"kind", str("k")}}),
       changed({{"title", str("t2")}, {"name", Value::null(s)}}),
       {}},
      {"an unknown configuration stays unknown",
       prior,
       config({{"title", str("t")}, {"kind", str("k")}, {"name", unknownString()}}),
       changed({{"name", unknownString()}}),
       {}},
      {"optional-only attribute set",
       prior,
       config({{"title", str("t")}, {"kind", str("k")}, {"description", str("d")}}),
       changed({{"description", str("d")}}),
       {}},
      {"changed kind replaces",
       prior,
       config({{"title", str("t")}, {"kind", str("k2")}}),
       changed({{"kind", str("k2")}}),
       {"kind"}},
      {"unknown kind replaces",
       prior,
       config({{"title", str("t")}, {"kind", unknownString()}}),
       changed({{"kind", unknownString()}}),
       {"kind"}},
      {"null prior kind replaces",
       priorWith({{"kind", Value::null(s)}}),
       config({{"title", str("t")}, {"kind", str("k")}}),
       changed({}),
       {"kind"}},
  };

  // The harness builds the proposed new state as Terraform does, and reports a planned value
  // Terraform would refuse as an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resp = f.h.plan("test_page", c.prior, c.config);
    ASSERT_TRUE(resp.diagnostics.empty())
        << resp.diagnostics[0].summary << ": " << resp.diagnostics[0].detail;
    EXPECT_EQ(resp.plannedState, c.expected) << describeValue(resp.plannedState);
    std::vector<std::string> replace;
    for (const auto& p : resp.requiresReplace) replace.push_back(p.text());
    EXPECT_EQ(replace, c.replace);
  }
}

TEST(PlanResourceChange, DestroyPlansNullAndKeepsPrivateData) {
  Fixture f;
  const std::string privateData = R"({"k":"MQ=="})";
  const Value prior = f.object({{"id", str("1")}, {"title", str("t")}, {"kind", str("k")}});
  auto resp = f.server.PlanResourceChange({.typeName = "test_page",
                                           .priorState = f.wire(prior),
                                           .proposedNewState = f.wire(f.null()),
                                           .config = f.wire(f.null()),
                                           .priorPrivate = privateData});
  EXPECT_TRUE(resp.diagnostics.empty());
  EXPECT_EQ(fixtures::hex(resp.plannedState->msgpack), "c0");
  EXPECT_TRUE(resp.requiresReplace.empty());
  EXPECT_EQ(resp.plannedPrivate, privateData);
}

// A value the service derives from other attributes stays as it was while they do.
TEST(PlanModifiers, UseStateForUnknownUnlessAnInputChanged) {
  const Type page = Type::object({{"slug", Type::string()}, {"url", Type::string()}});
  auto object = [&](Value slug, Value url) { return Value::object(page, {{"slug", slug}, {"url", url}}); };
  const Value prior = object(str("acme"), str("https://s/acme"));
  const auto modifier = planmodifiers::useStateForUnknownUnlessChanged({"slug"});
  const struct {
    const char* name;
    Value priorObject, plannedObject, expected;
  } cases[] = {
      {"inputs unchanged", prior, object(str("acme"), unknownString()), str("https://s/acme")},
      {"an input changed", prior, object(str("acme2"), unknownString()), unknownString()},
      {"an input not known yet", prior, object(unknownString(), unknownString()), unknownString()},
      {"create", Value::null(page), object(str("acme"), unknownString()), unknownString()},
  };
  for (const auto& c : cases) {
    PlanModifierRequest req{.path = Path::root("url"),
                            .configValue = Value::null(Type::string()),
                            .planValue = unknownString(),
                            .stateValue = *prior.attribute("url"),
                            .priorObject = c.priorObject,
                            .plannedObject = c.plannedObject};
    PlanModifierResponse resp{req.planValue, false, {}};
    modifier->modify(req, resp);
    EXPECT_EQ(resp.planValue, c.expected) << c.name;
  }
}

// The second plan of a replacement has no prior state and so behaves as a create.
TEST(PlanResourceChange, ReplacementPlanOfTheNewObjectIsACreate) {
  Fixture f;
  const Value config = f.object({{"title", str("t")}, {"kind", str("k2")}});
  auto resp = f.h.plan("test_page", f.null(), config);
  EXPECT_TRUE(resp.requiresReplace.empty());
  EXPECT_TRUE(resp.plannedState.attribute("id")->isUnknown());
}

TEST(PlanResourceChange, AcceptsRefinedUnknownsAndAnswersPlainOnes) {
  Fixture f;
  // The configuration as Terraform sends it, with title a refined unknown ("not null, prefix https://").
  Value config = f.object({{"title", unknownString()}, {"kind", str("k")}});
  std::string bytes = f.wire(config).msgpack;
  const std::string plain = fixtures::bytes("a5 74 69 74 6c 65 d4 00 00");
  const std::string refined =
      fixtures::bytes("a5 74 69 74 6c 65 c7 0d 0c 82 01 c2 02 a8 68 74 74 70 73 3a 2f 2f");
  bytes.replace(bytes.find(plain), plain.size(), refined);
  auto resp = f.server.PlanResourceChange({.typeName = "test_page",
                                           .priorState = f.wire(f.null()),
                                           .proposedNewState = {{bytes, ""}},
                                           .config = {{bytes, ""}}});
  ASSERT_TRUE(resp.diagnostics.empty()) << resp.diagnostics[0].detail;
  EXPECT_NE(resp.plannedState->msgpack.find(plain), std::string::npos);
}

// Nothing of a wholly unknown object can be defaulted or modified yet.
TEST(PlanResourceChange, WhollyUnknownObjectIsPlannedUnknown) {
  Fixture f;
  const Value unknown = Value::unknown(f.page);
  const Value config = f.object({{"title", str("t")}, {"kind", str("k")}});
  const std::vector<std::pair<Value, Value>> cases = {
      {unknown, unknown}, {unknown, config}, {config, unknown}};
  for (const auto& [proposed, configuration] : cases) {
    auto resp = f.server.PlanResourceChange({.typeName = "test_page",
                                             .priorState = f.wire(f.null()),
                                             .proposedNewState = f.wire(proposed),
                                             .config = f.wire(configuration)});
    EXPECT_TRUE(resp.diagnostics.empty())
        << resp.diagnostics[0].summary << ": " << resp.diagnostics[0].detail;
    EXPECT_EQ(fixtures::hex(resp.plannedState->msgpack), "d4 00 00");
  }
}

}  // namespace
}  // namespace tfprovider
