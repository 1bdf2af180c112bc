// What the data sources decide without the service: the monitor list's filters and the values they
// refuse at validate; and the stored half of a write-only pair, planned null while the other is set.
#include "internal/provider/lookup.h"

#include <gtest/gtest.h>

#include "internal/provider/data_source_monitor.h"
#include "internal/provider/secret_values.h"

namespace kelvor::provider {
namespace {

using tfprovider::Type;
using tfprovider::Value;
using String = types::String;

json::Object obj(std::string_view text) {
  const Result<json::Object> o = json::decodeObject(text);
  EXPECT_TRUE(o) << o.error();
  return o.value_or(json::Object{});
}

TEST(MonitorsFilter, EveryFilterSetMustMatch) {
  const json::Object monitor =
      obj(R"({"id": 1, "name": "API health", "mode": "api", "tags": ["prod", "eu"]})");
  const json::Object untagged = obj(R"({"id": 2, "name": "API health", "mode": "api", "tags": "prod"})");
  struct Case {
    const char* mode;
    const char* tag;
    const char* regex;
    bool want;
    bool wantUntagged;
  } cases[] = {
      {nullptr, nullptr, nullptr, true, true},     {"api", nullptr, nullptr, true, true},
      {"API", nullptr, nullptr, false, false},     {nullptr, "eu", nullptr, true, false},
      {nullptr, "pro", nullptr, false, false},     {nullptr, nullptr, "health", true, true},
      {nullptr, nullptr, "^health", false, false}, {"api", "prod", "^API", true, false},
  };
  for (const auto& c : cases) {
    monitorsDataModel m;
    if (c.mode) m.Mode = String::known(c.mode);
    if (c.tag) m.Tag = String::known(c.tag);
    std::optional<tfprovider::Pattern> names;
    if (c.regex) names.emplace(c.regex);
    EXPECT_EQ(m.matches(monitor, names), c.want) << (c.mode ? c.mode : "") << "/" << (c.tag ? c.tag : "");
    EXPECT_EQ(m.matches(untagged, names), c.wantUntagged) << "tags that are not a list match no tag";
  }
}

std::vector<std::string> validate(const std::shared_ptr<const tfprovider::Validator>& validator,
                                  Value value) {
  tfprovider::Diagnostics diags;
  validator->validate({.path = tfprovider::Path::root("name_regex"), .configValue = std::move(value)}, diags);
  std::vector<std::string> out;
  for (const auto& d : diags) out.push_back(d.summary + ": " + d.detail);
  return out;
}

TEST(LookupValidators, RefuseAnInvalidPatternAndAnEmptyTextOnly) {
  const auto regex = monitorsDataModel::regularExpression();
  for (const char* good : {"", "^api$", "a|b", "[[:alpha:]]+"})
    EXPECT_TRUE(validate(regex, Value::string(good)).empty()) << good;
  for (const std::string& bad :
       {std::string("(unclosed"), std::string("[z-a]"), std::string("a{2,1}"), std::string("*"),
        std::string("(?=lookahead)"), std::string(2000, 'a'),
        std::string(20000, '(') + std::string(20000, ')'), std::string(40, '(') + std::string(40, ')')}) {
    const auto diags = validate(regex, Value::string(bad));
    ASSERT_EQ(diags.size(), 1u) << bad;
    EXPECT_TRUE(diags[0].starts_with(
        "Invalid regular expression: Attribute name_regex is not a usable regular expression (RE2 syntax): "))
        << diags[0];
  }
  for (const auto& passes :
       {Value::string(" "), Value::null(Type::string()), Value::unknown(Type::string())}) {
    EXPECT_TRUE(validate(regex, passes).empty());
  }
}

// The service may list one object twice (a page boundary moving under a listing): it is still one
// object, kept once, with one warning.
TEST(Summaries, KeepEachListedObjectOnceAndStopWhenCancelled) {
  const Collection monitors{.noun = "monitor", .path = "/monitors"};
  const std::vector<json::Object> listed{obj(R"({"id": 2, "name": "b"})"), obj(R"({"id": 1, "name": "a"})"),
                                         obj(R"({"id": 2.0, "name": "b"})"),
                                         obj(R"({"id": 1, "name": "a"})")};
  tfprovider::Diagnostics diags;
  const auto found = summaries<monitorSummaryModel>(listed, monitors, {}, diags);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->value().size(), 2u);
  EXPECT_EQ(found->value()[0].value().ID.value(), "2");
  EXPECT_EQ(found->value()[1].value().ID.value(), "1");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].severity, tfprovider::Severity::Warning);
  EXPECT_EQ(diags[0].detail, "The service listed these monitor ids more than once; each is kept once: 1, 2.");

  std::stop_source stop;
  stop.request_stop();
  tfprovider::Diagnostics cancelled;
  EXPECT_FALSE(summaries<monitorSummaryModel>(listed, monitors, stop.get_token(), cancelled));
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].summary, "List monitors failed");
}

TEST(NullWhileConfigured, ClearsTheStoredFormOnlyWhileTheWriteOnlyOneIsSet) {
  const auto modifier = nullWhileConfigured("secret_wo");
  const Type type = Type::object({{"secret", Type::string()}, {"secret_wo", Type::string()}});
  auto plan = [&](Value secret, Value secretWO, Value planned) {
    const Value config = Value::object(type, {{"secret", secret}, {"secret_wo", secretWO}});
    tfprovider::PlanModifierResponse resp{planned, false, {}};
    modifier->modify({.path = tfprovider::Path::root("secret"),
                      .config = config,
                      .configValue = secret,
                      .planValue = planned},
                     resp);
    return resp.planValue;
  };
  const Value null = Value::null(Type::string()), unknown = Value::unknown(Type::string());
  const Value prior = Value::string("old");
  EXPECT_EQ(plan(null, Value::string("new"), prior), null) << "switching to the write-only form";
  EXPECT_EQ(plan(null, unknown, unknown), null) << "a write-only value not known yet is still set";
  EXPECT_EQ(plan(null, null, prior), prior);
  EXPECT_EQ(plan(null, null, unknown), unknown);
  EXPECT_EQ(plan(Value::string("x"), null, Value::string("x")), Value::string("x"));
}

}  // namespace
}  // namespace kelvor::provider
