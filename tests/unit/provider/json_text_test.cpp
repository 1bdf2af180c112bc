// The validate-time check of JSON text attributes.
#include "internal/provider/json_text.h"

#include <gtest/gtest.h>

namespace kelvor::provider {
namespace {

namespace fw = tfprovider;

TEST(JSONTextValidator, AcceptsTheKindItNeedsAndExplainsTheRest) {
  struct Case {
    json::Value::Kind kind;
    const char* text;
    const char* problem;  // part of the detail, or nullptr when the text passes
  } cases[] = {
      {json::Value::Kind::Array, "", nullptr},
      {json::Value::Kind::Array, "null", nullptr},
      {json::Value::Kind::Array, " [ ] ", nullptr},
      {json::Value::Kind::Array, R"([{"name": "a"}, null])", nullptr},
      {json::Value::Kind::Array, "[1]", "got a list holding something other than objects"},
      {json::Value::Kind::Array, R"({"name": "a"})", "got an object"},
      {json::Value::Kind::Array, R"([{"name": "a"})", "the text is not valid JSON: "},
      {json::Value::Kind::Array, "[] []", "the text is not valid JSON: "},
      {json::Value::Kind::Object, R"({"cpu_pct": 95})", nullptr},
      {json::Value::Kind::Object, "[]", "got a list"},
      {json::Value::Kind::Object, "\"x\"", "got a string"},
      {json::Value::Kind::Object, "{cpu_pct: 95}", "the text is not valid JSON: "},
  };
  for (const auto& c : cases) {
    fw::Diagnostics diags;
    jsonTextOf(c.kind)->validate(
        {.path = fw::Path::root("rules_json"), .configValue = fw::Value::string(c.text)}, diags);
    if (!c.problem) {
      EXPECT_TRUE(diags.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << c.text;
    EXPECT_EQ(diags[0].summary, "Invalid JSON text");
    EXPECT_EQ(diags[0].attribute, fw::Path::root("rules_json"));
    EXPECT_NE(diags[0].detail.find(c.problem), std::string::npos) << diags[0].detail;
  }

  fw::Diagnostics diags;
  jsonTextOf(json::Value::Kind::Object)
      ->validate({.configValue = fw::Value::unknown(fw::Type::string())}, diags);
  EXPECT_TRUE(diags.empty()) << "an unknown text is checked once it is known";
}

// A document rewritten without changing what it says plans the state's text; any other change, a
// create and an unknown text plan what the configuration says.
TEST(SameJSONKeepsState, OnlyTheSameDocumentKeepsThePriorText) {
  const std::string prior = R"([{"method":"GET","url":"https://a.example"}])";
  const fw::Value object = fw::Value::object(fw::Type::object({{"steps_json", fw::Type::string()}}),
                                             {{"steps_json", fw::Value::string(prior)}});
  struct Case {
    fw::Value config;
    bool create;
    bool keepsPrior;
  } cases[] = {
      {fw::Value::string("[ {\"url\": \"https://a.example\",\n  \"method\": \"GET\"} ]"), false, true},
      {fw::Value::string(R"([{"url":"https://b.example","method":"GET"}])"), false, false},
      {fw::Value::string(R"([{"url":"https://a.example","method":"GET"}])"), true, false},
      {fw::Value::unknown(fw::Type::string()), false, false},
      {fw::Value::null(fw::Type::string()), false, false},
  };
  for (const auto& c : cases) {
    fw::PlanModifierRequest req{
        .path = fw::Path::root("steps_json"),
        .configValue = c.config,
        .planValue = c.config,
        .stateValue = c.create ? fw::Value::null(fw::Type::string()) : fw::Value::string(prior),
        .priorObject = c.create ? fw::Value::null(object.type()) : object};
    fw::PlanModifierResponse resp{.planValue = c.config};
    sameJSONKeepsState()->modify(req, resp);
    EXPECT_EQ(resp.planValue, c.keepsPrior ? fw::Value::string(prior) : c.config)
        << (c.config.isKnown() ? c.config.asString() : "not known");
  }
}

}  // namespace
}  // namespace kelvor::provider
