#include "tfprovider/value/json_codec.h"

#include <gtest/gtest.h>

#include "tests/unit/framework/hex.h"
#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider {
namespace {

const Type kState = Type::object({{"id", Type::string()},
                                  {"interval_minutes", Type::number()},
                                  {"active", Type::boolean()},
                                  {"tags", Type::set(Type::string())},
                                  {"headers", Type::map(Type::string())},
                                  {"channel_ids", Type::list(Type::number())}});

Value decodeState(std::string_view json) {
  Value v;
  std::string error;
  EXPECT_TRUE(decodeJSON(json, kState, {.ignoreUndefinedAttributes = true}, v, error)) << error;
  return v;
}

TEST(RawStateJSON, DecodesLeniently) {
  const Value v = decodeState(R"({
            "active": "1",
            "channel_ids": [1, 2.50, "3"],
            "headers": {"a": "x", "a": "y"},
            "id": 4.50,
            "removed_attribute": {"anything": [true]},
            "tags": ["b", "a", "b"]
          })");
  EXPECT_EQ(v.attribute("id")->asString(), "4.50");
  EXPECT_TRUE(v.attribute("active")->asBool());
  EXPECT_TRUE(v.attribute("interval_minutes")->isNull());
  EXPECT_EQ(v.attribute("headers")->entries().at("a").asString(), "y");
  EXPECT_EQ(v.attribute("tags")->elements().size(), 2u);
  const auto& ids = v.attribute("channel_ids")->elements();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1].asNumber(), Number::fromDouble(2.5));
  EXPECT_EQ(ids[2].asNumber(), Number::fromInt64(3));
}

TEST(RawStateJSON, ConvertsScalarsTheWayTerraformDoes) {
  const std::vector<std::tuple<std::string, std::string, Value>> cases = {
      {R"({"id": true})", "id", Value::string("true")},
      {R"({"active": "0"})", "active", Value::boolean(false)},
      {R"({"active": 1})", "active", Value::boolean(true)},
      {R"({"interval_minutes": "15"})", "interval_minutes", Value::number(Number::fromInt64(15))},
      {R"({"interval_minutes": 1.2345678901234568e+22})", "interval_minutes",
       Value::number(*Number::fromDecimalText("12345678901234568000000"))},
      {R"({"id": "\u003cb\u003e"})", "id", Value::string("<b>")},
  };
  for (const auto& [json, attribute, expected] : cases)
    EXPECT_EQ(*decodeState(json).attribute(attribute), expected) << json;
}

// A number from the state (a JSON number, or a numeric string) reaches Terraform exact, in whichever
// of plain digits and exponent form is shorter, so a few bytes of state cannot grow into megabytes.
TEST(RawStateJSON, KeepsNumbersExactAndShort) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-1.2345678901234568e+22", "-1.2345678901234568e22"},
      {R"("1e999999")", "1e999999"},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000001", "1e-86"},
      {"1e20", "1e20"},
  };
  for (const auto& [literal, text] : cases) {
    const Value v = decodeState(R"({"interval_minutes": )" + literal + "}");
    const std::string encoded = encodeMsgpack(*v.attribute("interval_minutes"), Type::number());
    EXPECT_EQ(encoded, static_cast<char>(0xa0 + text.size()) + text) << literal;
    Value back;
    std::string error;
    ASSERT_TRUE(decodeMsgpack(encoded, Type::number(), back, error)) << literal << ": " << error;
    EXPECT_EQ(back, *v.attribute("interval_minutes")) << literal;
  }
  const Value small = decodeState(R"({"interval_minutes": 0.5})");
  EXPECT_EQ(fixtures::hex(encodeMsgpack(*small.attribute("interval_minutes"), Type::number())),
            "cb 3f e0 00 00 00 00 00 00");
}

TEST(RawStateJSON, ReportsTheAttributeOfAMismatch) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"interval_minutes": true})",
       "AttributeName(\"interval_minutes\"): unsupported type bool sent as tftypes.Number"},
      {R"({"active": "yes"})", "AttributeName(\"active\"): could not parse \"yes\" as a bool"},
      {R"({"tags": {"a": "b"}})",
       "AttributeName(\"tags\"): unsupported type json.Delim sent as tftypes.Set[tftypes.String]"},
      {R"({"channel_ids": [1, "x"]})",
       "AttributeName(\"channel_ids\").ElementKeyInt(1): could not parse \"x\" as a number"},
      {R"({"interval_minutes": "1e1000001"})",
       "AttributeName(\"interval_minutes\"): could not parse \"1e1000001\" as a number"},
      {R"({"id": "a",})", "parse error"},
      {R"([)", "parse error"},
  };
  for (const auto& [json, message] : cases) {
    Value v;
    std::string error;
    EXPECT_FALSE(decodeJSON(json, kState, {.ignoreUndefinedAttributes = true}, v, error)) << json;
    EXPECT_NE(error.find(message), std::string::npos) << json << " -> " << error;
  }
}

TEST(DynamicValueJSON, RefusesUnknownAttributes) {
  Value v;
  std::string error;
  EXPECT_FALSE(decodeJSON(R"({"z": 1})", kState, {}, v, error));
  EXPECT_EQ(error, "unsupported attribute \"z\"");
}

TEST(DynamicValueJSON, DecodesDynamicValues) {
  Value v;
  std::string error;
  ASSERT_TRUE(decodeJSON(R"({"value": [1, 2], "type": ["list", "number"]})", Type::dynamic(), {}, v, error))
      << error;
  EXPECT_EQ(v, Value::list(Type::number(),
                           {Value::number(Number::fromInt64(1)), Value::number(Number::fromInt64(2))}));
}

TEST(RawStateJSON, RefusesExcessiveNesting) {
  Value v;
  std::string error;
  EXPECT_FALSE(
      decodeJSON(std::string(200000, '[') + std::string(200000, ']'), Type::dynamic(), {}, v, error));
}

}  // namespace
}  // namespace tfprovider
