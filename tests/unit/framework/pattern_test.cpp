// Patterns from users matched against texts from services: linear in time, bounded in size, and
// never a crash, whatever either holds.
#include "tfprovider/pattern.h"

#include <gtest/gtest.h>

#include "tfprovider/validators.h"

namespace tfprovider {
namespace {

TEST(Pattern, MatchesSomewhereUnlessAnchored) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"api", "prod-api-1", true},
      {"^api", "prod-api-1", false},
      {"^prod-\\w+-\\d$", "prod-api-1", true},
      {"(?i)API", "prod-api-1", true},
      {"^$", "", true},
      {"é", "café", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    const Pattern p(c.pattern);
    ASSERT_TRUE(p.ok()) << p.problem();
    EXPECT_EQ(p.search(c.text), c.matches);
  }
}

// A backtracking engine takes exponential time on this pair, and recursion per character crashes
// on long names.
TEST(Pattern, NestedRepetitionOverALongTextEndsWithTheAnswer) {
  const Pattern p("^(a+)+$");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p.search(std::string(30000, 'a') + "b"));
  EXPECT_TRUE(p.search(std::string(1 << 20, 'a')));
  EXPECT_TRUE(Pattern(".*x").search(std::string(1 << 20, 'y') + "x"));
}

TEST(Pattern, RefusedWithTheReason) {
  const struct {
    std::string pattern;
    std::string problem;
  } cases[] = {
      {"(a", "missing ): (a"},
      {"a(?=b)", "invalid perl operator: (?="},
      {std::string(Pattern::kMaxBytes + 1, 'a'), "longer than 1024 bytes"},
      {std::string(20000, '(') + std::string(20000, ')'), "longer than 1024 bytes"},
      {std::string(33, '(') + "a" + std::string(33, ')'), "groups nested more than 32 deep"},
      // Brackets in a class or escaped do not nest.
      {"[(]" + std::string(32, '(') + "\\(" + std::string(32, ')'), ""},
      {"a{1000}{1000}", "bad repetition operator: {1000}{1000}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    const Pattern p(c.pattern);
    EXPECT_EQ(p.problem(), c.problem);
    if (!p.ok()) {
      EXPECT_FALSE(p.search("a"));
    }
  }
}

TEST(Pattern, ValidatorJudgesAnyLengthOfValue) {
  const auto validator = validators::stringRegexMatches("^[a-z0-9][a-z0-9-]{0,63}$");
  const auto judge = [&](std::string value) {
    Diagnostics diags;
    validator->validate({.path = Path::root("slug"), .configValue = Value::string(std::move(value))}, diags);
    return diags.empty() ? std::string() : diags[0].summary;
  };
  EXPECT_EQ(judge("status-1"), "");
  EXPECT_EQ(judge(std::string(1 << 20, 'a')), "Invalid Attribute Value Match");

  const auto broken = validators::stringRegexMatches("(");
  Diagnostics diags;
  broken->validate({.path = Path::root("slug"), .configValue = Value::string("x")}, diags);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Invalid Attribute Validator");
}

}  // namespace
}  // namespace tfprovider
