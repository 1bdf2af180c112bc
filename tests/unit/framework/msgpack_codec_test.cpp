#include "tfprovider/value/msgpack_codec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/unit/framework/hex.h"

namespace tfprovider {
namespace {

using fixtures::bytes;
using fixtures::hex;
using fixtures::hexOf;

Value num(std::string_view text) {
  return Value::number(*Number::parseCanonical(text));
}

struct DecodeCase {
  std::string name;
  Type type;
  std::string input;
  Value expected;
};

TEST(MsgpackDecode, AcceptsEveryFormTerraformWrites) {
  const Type s = Type::string(), n = Type::number(), b = Type::boolean();
  const std::vector<DecodeCase> cases = {
      {"fixint", n, "7f", num("127")},
      {"uint8", n, "cc 80", num("128")},
      {"uint64 beyond int64", n, "cf ff ff ff ff ff ff ff ff", num("18446744073709551615")},
      {"negative int8", n, "d0 df", num("-33")},
      {"int64 width for a small value", n, "d3 00 00 00 00 00 00 00 05", num("5")},
      {"float64", n, "cb 3f e0 00 00 00 00 00 00", num("0.5")},
      {"float32", n, "ca 3f c0 00 00", num("1.5")},
      {"2^63 as float (1.8)", n, "cb 43 e0 00 00 00 00 00 00", num("9223372036854775808")},
      {"2^63 as decimal text", n, "b3 " + hexOf("9223372036854775808"), num("9223372036854775808")},
      {"decimal fraction as text", n, "a3 30 2e 31", num("0.1")},
      {"decimal text with exponent", n, "a4 " + hexOf("1e20"), num("100000000000000000000")},
      {"str", s, "a1 78", Value::string("x")},
      {"str8", s, "d9 01 78", Value::string("x")},
      {"bin as string", s, "c4 01 78", Value::string("x")},
      {"bool", b, "c3", Value::boolean(true)},
      {"null", s, "c0", Value::null(s)},
      {"plain unknown", s, "d4 00 00", Value::unknown(s)},
      {"empty extension", s, "c7 00 00", Value::unknown(s)},
      {"one-byte refinement extension", s, "d4 0c 00", Value::unknown(s)},
      {"refined: not null", s, "c7 03 0c 81 01 c2", Value::unknown(s)},
      {"refined: string prefix", s, "d6 0c 81 02 a1 61", Value::unknown(s)},
      {"refined: unknown key ignored", s, "c7 03 0c 81 09 c2", Value::unknown(s)},
      {"refined: number bounds", n, "c7 0b 0c 83 01 c2 03 92 00 c3 04 92 0a c2", Value::unknown(n)},
      {"refined: list length", Type::list(s), "c7 07 0c 83 01 c2 05 01 06 05", Value::unknown(Type::list(s))},
      {"refined: dynamic ignores refinements", Type::dynamic(), "d6 0c 81 02 a1 61",
       Value::unknown(Type::dynamic())},
      {"set merges equal elements", Type::set(s), "93 a1 61 a1 62 a1 61",
       Value::set(s, {Value::string("a"), Value::string("b")})},
      {"map keeps the last of a repeated key", Type::map(s), "82 a1 6b a1 31 a1 6b a1 32",
       Value::map(s, {{"k", Value::string("2")}})},
      {"object in any key order", Type::object({{"a", s}, {"b", n}}), "82 a1 62 01 a1 61 c0",
       Value::object(Type::object({{"a", s}, {"b", n}}), {{"b", num("1")}})},
      {"dynamic string", Type::dynamic(), "92 c4 08 " + hexOf("\"string\"") + " a1 78", Value::string("x")},
      {"dynamic list of number", Type::dynamic(), "92 c4 11 " + hexOf("[\"list\",\"number\"]") + " 91 01",
       Value::list(n, {num("1")})},
  };
  for (const auto& c : cases) {
    Value out;
    std::string error;
    ASSERT_TRUE(decodeMsgpack(bytes(c.input), c.type, out, error)) << c.name << ": " << error;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(MsgpackDecode, RefusesBadInputWithAMessage) {
  const Type s = Type::string(), n = Type::number();
  const Type obj = Type::object({{"a", s}, {"b", n}});
  const std::string oversize = "c8 04 02 0c 81 02 da 03 fd " + hex(std::string(1021, 'a'));
  const std::vector<std::tuple<std::string, Type, std::string, std::string>> cases = {
      {"text that is not a number", n, "a3 61 62 63", "number is required"},
      {"number for a string", s, "05", "string is required"},
      {"integer for a bool", Type::boolean(), "01", "bool is required"},
      {"two-byte extension of type 0", s, "d5 00 00 00", "unsupported extension type 0x00 with len 2"},
      {"one-byte extension of another type", s, "d4 05 07", "unsupported extension type 0x05 with len 1"},
      {"empty extension of another type", s, "c7 00 01", "unsupported extension type 0x01 with len 0"},
      {"refinement declaring 2^32 elements", s, "c7 05 0c dd ff ff ff ff",
       "invalid unknown value refinement"},
      {"prefix refinement on a number", n, "d6 0c 81 02 a1 61", "string prefix refinement"},
      {"oversize refinement", s, oversize, "oversize unknown value refinement"},
      {"too few attributes", obj, "81 a1 61 c0", "an object with 2 attributes is required (1 given)"},
      {"unknown attribute", obj, "82 a1 61 c0 a1 7a c0", "AttributeName(\"z\"): unsupported attribute"},
      {"nested error names its path", obj, "82 a1 61 05 a1 62 01",
       "AttributeName(\"a\"): string is required"},
      {"truncated", Type::list(n), "92 01", "invalid msgpack"},
      {"declared size beyond the input", Type::list(n), "dd ff ff ff ff", "invalid msgpack"},
      {"bytes after the value", n, "01 02", "unexpected bytes"},
      {"empty input", n, "", "invalid msgpack"},
  };
  for (const auto& [name, type, input, message] : cases) {
    Value out;
    std::string error;
    EXPECT_FALSE(decodeMsgpack(bytes(input), type, out, error)) << name;
    EXPECT_NE(error.find(message), std::string::npos) << name << ": " << error;
  }

  // Nesting that would take the stack with it is refused at any depth Terraform might send.
  Value out;
  std::string error;
  EXPECT_FALSE(decodeMsgpack(std::string(200000, '\x91') + '\x01', Type::list(n), out, error));
  EXPECT_FALSE(error.empty());
}

TEST(MsgpackEncode, WritesTerraformsBytes) {
  const Type s = Type::string(), n = Type::number();
  const Type example = Type::object({{"id", s}, {"name", s}, {"n", n}, {"tags", Type::map(s)}});
  const std::vector<std::tuple<std::string, Value, Type, std::string>> cases = {
      {"object: every attribute, sorted, unknown as d4 00 00",
       Value::object(example, {{"id", Value::unknown(s)}, {"name", Value::string("x")}, {"n", num("5")}}),
       example, "84 a2 69 64 d4 00 00 a1 6e 05 a4 6e 61 6d 65 a1 78 a4 74 61 67 73 c0"},
      {"null object", Value::null(example), example, "c0"},
      {"positive integers use the unsigned forms", Value::number(Number::fromInt64(65536)), n,
       "ce 00 01 00 00"},
      {"negative integer", Value::number(Number::fromInt64(-129)), n, "d1 ff 7f"},
      {"whole double as integer", Value::number(Number::fromDouble(5.0)), n, "05"},
      {"fraction as float64", Value::number(Number::fromDouble(-2.25)), n, "cb c0 02 00 00 00 00 00 00"},
      {"infinity", Value::number(Number::fromDouble(HUGE_VAL)), n, "cb 7f f0 00 00 00 00 00 00"},
      {"string set in byte order, unknown after known",
       Value::set(s, {Value::string("b"), Value::unknown(s), Value::string("a")}), Type::set(s),
       "93 a1 61 a1 62 d4 00 00"},
      {"number set ascending", Value::set(n, {num("10"), num("2")}), Type::set(n), "92 02 0a"},
      {"bool set false first", Value::set(Type::boolean(), {Value::boolean(true), Value::boolean(false)}),
       Type::set(Type::boolean()), "92 c2 c3"},
      {"map keys in byte order", Value::map(n, {{"b", num("2")}, {"B", num("1")}}), Type::map(n),
       "82 a1 42 01 a1 62 02"},
      {"dynamic string carries its type", Value::string("x"), Type::dynamic(),
       "92 c4 08 " + hexOf("\"string\"") + " a1 78"},
      {"dynamic null of a known type", Value::null(s), Type::dynamic(),
       "92 c4 08 " + hexOf("\"string\"") + " c0"},
      {"dynamic unknown of unknown type", Value::unknown(Type::dynamic()), Type::dynamic(), "d4 00 00"},
  };
  for (const auto& [name, value, type, expected] : cases)
    EXPECT_EQ(hex(encodeMsgpack(value, type)), expected) << name;
}

// Values Terraform sends come back byte for byte, numbers in whatever form they arrived.
TEST(MsgpackRoundTrip, ReproducesTerraformsBytes) {
  const Type s = Type::string(), n = Type::number();
  const Type thing = Type::object({{"id", s},
                                   {"name", s},
                                   {"interval", n},
                                   {"tags", Type::map(s)},
                                   {"channel_ids", Type::list(n)},
                                   {"labels", Type::set(s)},
                                   {"token", s}});
  const std::vector<std::pair<Type, std::string>> cases = {
      {thing,
       "87 ab 63 68 61 6e 6e 65 6c 5f 69 64 73 92 01 02 a2 69 64 c0 a8 69 6e 74 65 72 76 61 6c c0 a6 6c 61 "
       "62 65 6c 73 "
       "c0 a4 6e 61 6d 65 a3 77 65 62 a4 74 61 67 73 81 a3 65 6e 76 a4 70 72 6f 64 a5 74 6f 6b 65 6e c0"},
      {thing,
       "87 ab 63 68 61 6e 6e 65 6c 5f 69 64 73 92 01 02 a2 69 64 a2 34 32 a8 69 6e 74 65 72 76 61 6c 05 a6 "
       "6c 61 62 65 "
       "6c 73 c0 a4 6e 61 6d 65 a3 77 65 62 a4 74 61 67 73 81 a3 65 6e 76 a4 70 72 6f 64 a5 74 6f 6b 65 6e "
       "a6 73 33 63 "
       "72 33 74"},
      {Type::list(n),
       "96 a3 30 2e 31 b3 " + hexOf("9223372036854775808") +
           " cb 43 e0 00 00 00 00 00 00 cb 3f b9 99 99 99 99 99 9a cf ff ff ff ff ff ff ff ff d3 80 00 00 00 "
           "00 00 00 00"},
      {Type::set(s), "93 a1 61 a1 62 c7 03 0c 81 01 c2"},
  };
  for (const auto& [type, input] : cases) {
    Value v;
    std::string error;
    ASSERT_TRUE(decodeMsgpack(bytes(input), type, v, error)) << error;
    const std::string expected = type.kind() == Type::Kind::Set ? "93 a1 61 a1 62 d4 00 00" : input;
    EXPECT_EQ(hex(encodeMsgpack(v, type)), expected);
  }
}

}  // namespace
}  // namespace tfprovider
