// The testing kit's harness: it must refuse what Terraform refuses, or a provider's tests would pass
// plans that a real run rejects.
#include "tfprovider/testing/harness.h"

#include <gtest/gtest.h>

#include "tests/unit/framework/test_provider.h"

namespace tfprovider {
namespace {

using fixtures::Fixture;
using fixtures::str;
using fixtures::unknownString;

// Plans every configured title in capitals: a change of a configured value Terraform refuses.
class Shout : public PlanModifier {
 public:
  std::string description() const override { return "shouts"; }
  std::string markdownDescription() const override { return description(); }
  void modify(const PlanModifierRequest& req, PlanModifierResponse& resp) const override {
    if (req.configValue.isKnown()) resp.planValue = str("LOUD");
  }
};

class ShoutingPage : public fixtures::ImportablePageResource {
 public:
  using ImportablePageResource::ImportablePageResource;
  void Schema(const SchemaRequest& req, SchemaResponse& resp) override {
    ImportablePageResource::Schema(req, resp);
    resp.schema.attributes.at("title").planModifiers.push_back(std::make_shared<Shout>());
  }
};

class ShoutingProvider : public fixtures::TestProvider {
 public:
  explicit ShoutingProvider(std::shared_ptr<fixtures::Hooks> hooks) : TestProvider(hooks), hooks_(hooks) {}
  std::vector<ResourceFactory> Resources() override {
    return {[hooks = hooks_] { return std::make_unique<ShoutingPage>(hooks); }};
  }

 private:
  std::shared_ptr<fixtures::Hooks> hooks_;
};

std::vector<std::string> summaries(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& x : d) out.push_back(x.summary);
  return out;
}

TEST(Harness, RefusesAPlanTerraformRefuses) {
  auto hooks = std::make_shared<fixtures::Hooks>();
  testing::Harness loud{[hooks] { return std::make_unique<ShoutingProvider>(hooks); }};
  const Value config = loud.resource("test_page", {{"title", str("quiet")}, {"kind", str("k")}});
  auto plan = loud.plan("test_page", Value::null(config.type()), config);
  ASSERT_EQ(summaries(plan.diagnostics), std::vector<std::string>{"Provider produced invalid plan"});
  EXPECT_NE(plan.diagnostics[0].detail.find("test_page.title"), std::string::npos)
      << plan.diagnostics[0].detail;
}

TEST(Harness, PlanViolationsFollowTerraformsRulesAtEveryDepth) {
  Fixture pages;
  const SchemaBlockDescription page = pages.server.GetProviderSchema().resourceSchemas.at("test_page").block;
  const Value prior =
      pages.object({{"id", str("1")}, {"title", str("t")}, {"kind", str("k")}, {"name", str("n")}});
  const Value config = pages.object({{"title", str("t2")}, {"kind", str("k")}, {"name", str("n2")}});
  auto planned = [&](std::map<std::string, Value> changes) {
    std::map<std::string, Value> attrs = config.entries();
    attrs.insert_or_assign("id", str("1"));
    for (auto& [k, v] : changes) attrs.insert_or_assign(k, v);
    return pages.object(std::move(attrs));
  };

  const auto shelves = std::make_shared<fixtures::ShelfStore>();
  testing::Harness h{[shelves] { return std::make_unique<fixtures::ShelfProvider>(shelves); }};
  const SchemaBlockDescription shelf =
      h.server().GetProviderSchema().resourceSchemas.at("fwtest_shelf").block;
  const Type shelfType = h.resourceType("fwtest_shelf");
  const Type ruleType = shelfType.attributes().at("rule").element();
  const Type matchType = ruleType.attributes().at("match").element();
  const Type tierType = shelfType.attributes().at("tiers").element();
  auto shelfWith = [&](Value limit, Value zone) {
    return h.resource(
        "fwtest_shelf",
        {{"name", str("a")},
         {"tiers", Value::map(tierType, {{"a", Value::object(tierType, {{"zone", zone}})}})},
         {"rule",
          Value::list(ruleType, {Value::object(
                                    ruleType, {{"limit", limit}, {"match", Value::list(matchType, {})}})})}});
  };
  const Value one = Value::number(Number::fromInt64(1));
  const Value two = Value::number(Number::fromInt64(2));

  const struct {
    const char* name;
    const SchemaBlockDescription& schema;
    Value prior, config, planned;
    std::vector<std::string> violations;
  } cases[] = {
      {"the configuration as planned, computed values filled", page, prior, config, planned({}), {}},
      {"a configured value changed", page, prior, config, planned({{"title", str("T2")}}), {"title"}},
      {"an optional+computed value changed", page, prior, config, planned({{"name", str("x")}}), {"name"}},
      {"the prior value of a configured attribute", page, prior, config, planned({{"name", str("n")}}), {}},
      {"an unconfigured optional attribute planned",
       page,
       prior,
       config,
       planned({{"description", str("d")}}),
       {"description"}},
      {"a computed-only value is the provider's", page, prior, config, planned({{"url", str("u")}}), {}},
      {"a destroy plans null", page, prior, pages.null(), pages.null(), {}},
      {"a destroy that plans an object", page, prior, pages.null(), prior, {"(root)"}},
      {"nested values as configured",
       shelf,
       Value::null(shelfType),
       shelfWith(one, str("z")),
       shelfWith(one, str("z")),
       {}},
      {"a block's object changed",
       shelf,
       Value::null(shelfType),
       shelfWith(one, str("z")),
       shelfWith(two, str("z")),
       {"rule[0].limit"}},
      {"a map element changed",
       shelf,
       Value::null(shelfType),
       shelfWith(one, str("z")),
       shelfWith(one, str("y")),
       {"tiers[\"a\"].zone"}},
      {"a configured value planned unknown",
       page,
       prior,
       config,
       planned({{"title", unknownString()}}),
       {"title"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::planViolations(c.schema, c.prior, c.config, c.planned), c.violations) << c.name;
}

TEST(Harness, NamesWhatItCannotBuildOrFind) {
  Fixture f;
  EXPECT_THROW(f.h.resource("test_page", {{"titel", str("t")}}), std::invalid_argument);
  auto plan = f.h.plan("test_nope", Value::null(Type::object({})), Value::null(Type::object({})));
  EXPECT_EQ(summaries(plan.diagnostics), std::vector<std::string>{"Resource Type Not Found"});
  EXPECT_TRUE(f.h.schemaDiagnostics().empty());
}

}  // namespace
}  // namespace tfprovider
