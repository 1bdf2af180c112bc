#include "internal/provider/helpers.h"

#include <gtest/gtest.h>

#include "internal/provider/lifecycle.h"

namespace kelvor::provider {
namespace {

json::Value parsed(std::string_view text) {
  return *json::parse(text);
}

TEST(Str, FormsOfEveryKind) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", ""},
      {"\"x y\"", "x y"},
      {"true", "true"},
      {"42", "42"},
      {"2.5", "2.5"},
      {"-3", "-3"},
      {"123456", "123456"},
      {"100000", "100000"},
      {"1000000", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"1e100", "1e+100"},
      {"12.5e-9", "1.25e-08"},
      {"[\"a\",\"b\"]", "[a b]"},
      {"[1,null,[true],{\"k\":\"v\"}]", "[1 <nil> [true] map[k:v]]"},
      {"{\"b\":2,\"a\":1}", "map[a:1 b:2]"},
      {"{\"a\":null}", "map[a:<nil>]"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(parsed(c.json)), c.want) << c.json;
  EXPECT_EQ(str(nullptr), "");
}

TEST(NumOr, OnlyNumbersCount) {
  EXPECT_EQ(numOr(nullptr, 7), 7);
  json::Value five("5");
  EXPECT_EQ(numOr(&five, 7), 7);
  json::Value n(2.5);
  EXPECT_EQ(numOr(&n, 7), 2.5);
  json::Value i(std::int64_t{9});
  EXPECT_EQ(numOr(&i, 7), 9);
  json::Value t(true);
  EXPECT_EQ(numOr(&t, 7), 7);
}

TEST(WholeNumber, TruncatesTowardZero) {
  json::Value a(12.9), b(-3.5), s("12"), big = parsed("9007199254740993");
  EXPECT_EQ(wholeNumber(&a), 12);
  EXPECT_EQ(wholeNumber(&b), -3);
  EXPECT_EQ(wholeNumber(&s), 0);
  EXPECT_EQ(wholeNumber(nullptr), 0);
  EXPECT_EQ(wholeNumber(&big), 9007199254740993);
}

TEST(AnswerID, OnlyAnExactIntegerIsAnId) {
  struct Case {
    const char* answer;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"id": 42})", "42"},
      {R"({"id": -7})", "-7"},
      {R"({"id": 9007199254740993})", "9007199254740993"},
      {R"({"id": 9223372036854775807})", "9223372036854775807"},
      {R"({"id": 42.0})", "42"},
      {"{}", std::nullopt},
      {R"({"name": "web"})", std::nullopt},
      {R"({"id": null})", std::nullopt},
      {R"({"id": "42"})", std::nullopt},
      {R"({"id": {"value": 42}})", std::nullopt},
      {R"({"id": 5.7})", std::nullopt},
      {R"({"id": 1e30})", std::nullopt},
      {R"({"id": 9223372036854775808})", std::nullopt},
      {R"({"id": 9007199254740994.0})", std::nullopt},
  };
  for (const auto& c : cases) {
    const json::Object answer = parsed(c.answer).asObject();
    const Result<std::string> id = answerID(answer);
    ASSERT_EQ(id.ok(), c.want.has_value()) << c.answer;
    if (c.want) {
      EXPECT_EQ(*id, *c.want) << c.answer;
    } else {
      EXPECT_NE(id.error(), "") << c.answer;
    }
    EXPECT_EQ(idFrom(answer), c.want ? types::String::known(*c.want) : types::String::null()) << c.answer;
  }
}

TEST(IsIntString, Table) {
  for (const char* yes : {"0", "-5", "0042", "123456789012345678901234567890"})
    EXPECT_TRUE(isIntString(yes)) << yes;
  for (const char* no : {"", "-", "+5", "5-", "1.0", "1e3", " 5", "5 ", "٣"})
    EXPECT_FALSE(isIntString(no)) << no;
}

TEST(JsonEqual, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"{\"a\": 1, \"b\": [1, 2]}", "{\"b\":[1,2],\"a\":1}", true},
      {"[1,2]", "[2,1]", false},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"", "", true},
      {"", "[]", false},
      {"{\"port\":\"8080\"}", "{\"port\":8080}", true},
      {"\"007\"", "7", true},
      {"\"-5\"", "-5", true},
      {"\"1.5\"", "1.5", false},
      {"\"+5\"", "5", false},
      {"1", "1.0", true},
      {"{}", "[]", false},
      {"{}", "null", false},
      {"{\"a\":null}", "{}", false},
      {"[{\"x\":1}]", "[{\"x\":1,\"y\":2}]", false},
      {"\"1e400\"", "1e400", false},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonEqual(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Canon, HugeDigitStringsStayText) {
  std::string digits(400, '9');
  EXPECT_TRUE(canon(json::Value(digits)).isString());
  EXPECT_TRUE(canon(json::Value("12")).isNumber());
}

TEST(PathSegment, AnIdCannotLeaveItsSegment) {
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {{"42", "42"},         {"+42", "%2B42"}, {"../x", "%2E%2E%2Fx"}, {"a/b", "a%2Fb"},
               {"?q#f", "%3Fq%23f"}, {"a b", "a%20b"}, {"..", "%2E%2E"},       {"é", "%C3%A9"}};
  for (const auto& c : cases) EXPECT_EQ(pathSegment(c.id), c.want) << c.id;
}

}  // namespace
}  // namespace kelvor::provider
