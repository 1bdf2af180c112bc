#include "internal/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvor::json {
namespace {

std::string encoded(const Value& v) {
  Result<std::string> out = encode(v);
  EXPECT_TRUE(out) << out.error();
  return out.value_or("");
}

// A pointer, json::find's result among them, must not quietly become a boolean.
static_assert(!std::is_constructible_v<Value, const Value*>);
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(std::is_constructible_v<Value, const char*> && std::is_constructible_v<Value, char*>);

TEST(JsonWriter, WritesNumbersInShortestForm) {
  struct Case {
    double in;
    const char* want;
  };
  const Case cases[] = {
      {5.0, "5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},
      {123456789012345678e2, "12345678901234567000"},  // shortest digits, then zeros
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.in), c.want) << c.want;

  EXPECT_EQ(encoded(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(encoded(std::int64_t{9007199254740993}), "9007199254740993");
}

TEST(JsonWriter, RefusesNonFiniteNumbersAnywhereInTheValue) {
  for (double d :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    const Result<std::string> out = encode(Object{{"a", Array{1, Object{{"b", d}}}}});
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find("unsupported value"), std::string::npos) << out.error();
  }
}

TEST(JsonWriter, EscapesTextLikeGo) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\b\f\x1f\x7f", 6), "\"\\u0000\\u0001\\u0008\\u000c\\u001f\x7f\""},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"\u2027\u2028\u2029\u202a", "\"\u2027\\u2028\\u2029\u202a\""},
      {"h\u00e9 \u20ac \U0001F600", "\"h\u00e9 \u20ac \U0001F600\""},
      // Each byte that does not begin a well-formed sequence is replaced on its own.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-16 surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.in), c.want) << c.want;
}

TEST(JsonWriter, WritesCompactlyWithKeysInByteOrder) {
  Object o{{"b", Array{}}, {"a", Object{}}, {"B", nullptr}, {"\xc3\xa9", true}, {"a<", false}, {"_", "x"}};
  EXPECT_EQ(encoded(o), "{\"B\":null,\"_\":\"x\",\"a\":{},\"a\\u003c\":false,\"b\":[],\"\xc3\xa9\":true}");
  EXPECT_EQ(encoded(Array{1, 2.5, "s", Value(), Array{Object{{"k", -1}}}}), R"([1,2.5,"s",null,[{"k":-1}]])");
}

TEST(JsonReader, ReadsStandardJson) {
  Result<Value> v = parse(R"( {"n": 1, "big": 123456789012345678901234567890, "neg": -7,
      "f": 1.5e3, "s": "a\u00e9\ud83d\ude00\n", "t": true, "z": null, "l": [1, "x", {}], "n": 2} )");
  ASSERT_TRUE(v);
  const Object& o = v->asObject();
  EXPECT_EQ(o.size(), 8u);
  EXPECT_EQ(o.at("n"), Value(2));  // later duplicate wins
  EXPECT_EQ(o.at("neg"), Value(-7));
  EXPECT_DOUBLE_EQ(o.at("big").asDouble(), 1.2345678901234568e29);
  EXPECT_EQ(o.at("f"), Value(1500.0));
  EXPECT_EQ(o.at("s"), Value("a\u00e9\U0001F600\n"));
  EXPECT_EQ(o.at("t"), Value(true));
  ASSERT_NE(find(o, "z"), nullptr);
  EXPECT_TRUE(find(o, "z")->isNull());
  EXPECT_EQ(find(o, "missing"), nullptr);
  EXPECT_EQ(o.at("l"), Value(Array{1, "x", Object{}}));
}

TEST(JsonReader, KeepsIntegersExactly) {
  struct Case {
    const char* text;
    Value want;
  };
  const Case cases[] = {
      {"9007199254740993", Value(std::int64_t{9007199254740993})},
      {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"9223372036854775808", Value(9223372036854775808.0)},  // past 64 bits: a double
      {"5.0", Value(5.0)},
      {"1e3", Value(1000.0)},
  };
  for (const Case& c : cases) {
    Result<Value> v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.want) << c.text;
  }
  EXPECT_EQ(encoded(*parse(R"({"id":9007199254740993})")), R"({"id":9007199254740993})");
}

TEST(JsonReader, ReplacesInvalidUtf8AndUnpairedSurrogates) {
  Result<Value> v = parse("[\"a\xff\xe2\x82z\", {\"k\xc0\": 1}]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->asArray()[0], Value("a\uFFFD\uFFFD\uFFFDz"));
  EXPECT_NE(find(v->asArray()[1].asObject(), "k\uFFFD"), nullptr);

  v = parse(R"(["\ud800", "\udc00x", "\ud83d\ude00", "\ud800\u0041", "\\ud800", "\"\ud800"])");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, Value(Array{"\uFFFD", "\uFFFDx", "\U0001F600", "\uFFFDA", "\\ud800", "\"\uFFFD"}));
}

TEST(JsonReader, RejectsMalformedDocuments) {
  const char* cases[] = {
      "",    "   ",           "{",       "[1,]", "{\"a\":1,}", "{'a':1}", "01",      "1e400",
      "nul", "\"tab\there\"", "[1] [2]", "{} x", "/* c */ {}", "NaN",     "\"\\x\"",
  };
  for (const char* text : cases) {
    const Result<Value> v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_FALSE(v.error().empty()) << text;
    EXPECT_EQ(v.error().find("json.exception"), std::string::npos) << v.error();
  }
}

TEST(JsonReader, ErrorsNameThePlaceNotTheTextRead) {
  const char* cases[] = {
      R"({"token": "ksa_0123456789abcdef)",  // cut inside a string
      R"({"url": "https://hooks.example.com/s3cr3t" x})",
      R"({"password": s3cr3tpass})",
      R"(["ksa_0123456789abcdef\q"])",
  };
  for (const char* text : cases) {
    const Result<Value> v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_NE(v.error().find("at byte "), std::string::npos) << v.error();
    for (const char* secret : {"ksa_", "s3cr3t", "hooks"}) {
      EXPECT_EQ(v.error().find(secret), std::string::npos) << v.error();
    }
  }
  const Result<Value> v = parse("[1 2]");
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().find("expected ']'"), std::string::npos) << v.error();
}

TEST(JsonReader, RefusesExcessiveNestingWithoutCrashing) {
  std::string deep(1'000'000, '[');
  const Result<Value> v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().find("nesting"), std::string::npos) << v.error();

  std::string ok = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parse(ok));
}

TEST(JsonDecode, ObjectTarget) {
  struct Case {
    const char* text;
    bool ok;
    Object want;
  };
  const Case cases[] = {
      {R"({"id": 7, "name": "x"})", true, Object{{"id", 7}, {"name", "x"}}},
      {"null", true, Object{}},
      {"{}", true, Object{}},
      {"[]", false, {}},
      {"\"s\"", false, {}},
      {"3", false, {}},
      {"{", false, {}},
  };
  for (const Case& c : cases) {
    const Result<Object> out = decodeObject(c.text);
    ASSERT_EQ(out.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*out, c.want) << c.text;
    } else {
      EXPECT_FALSE(out.error().empty()) << c.text;
    }
  }
}

TEST(JsonDecode, ObjectListTarget) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<Object> want;
  };
  const Case cases[] = {
      {R"([{"a": 1}, null, {}])", true, {Object{{"a", 1}}, Object{}, Object{}}},
      {"null", true, {}},
      {"[]", true, {}},
      {"{}", false, {}},
      {"[{}, 1]", false, {}},
      {"[[]]", false, {}},
  };
  for (const Case& c : cases) {
    const Result<std::vector<Object>> out = decodeObjectList(c.text);
    ASSERT_EQ(out.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*out, c.want) << c.text;
    } else {
      EXPECT_FALSE(out.error().empty()) << c.text;
    }
  }
}

// A reader that stops early reads nothing more: what follows, broken or not, is neither kept nor judged.
TEST(JsonDecode, ObjectsOneAtATimeUntilTheReaderStops) {
  std::vector<Object> seen;
  auto firstTwo = [&](Object&& o) {
    seen.push_back(std::move(o));
    return seen.size() < 2;
  };
  const Result<void> stopped = forEachObject(R"([{"a": 1}, null, {"b": 2}, not json)", firstTwo);
  EXPECT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(seen, (std::vector<Object>{Object{{"a", 1}}, Object{}}));

  seen.clear();
  const Result<void> refused = forEachObject(R"([{"a": 1}, 2])", [&](Object&& o) {
    seen.push_back(std::move(o));
    return true;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "expected a JSON object in the array, got a number");
  EXPECT_EQ(seen.size(), 1u);
}

// An answer arrives in pieces of any size, cut anywhere (inside a string, an escape or a UTF-8 sequence):
// read a byte at a time, a list gives what it gives read whole, and what is not a list is refused at
// its first byte.
TEST(JsonDecode, AListReadInPiecesIsReadAsAWhole) {
  const char* texts[] = {
      R"( [ {"a": "x,]\"}{"}, null , {"b": [1, {"c": "\u00e9"}]} ] )",
      "[]",
      "null",
      "[{\"s\": \"caf\xc3\xa9 \xff\"}]",
      "[{}, 1]",
      "[{},]",
      "[{}",
      "[{}] x",
      "{\"id\": 1}",
      "<html>",
      "",
  };
  for (const char* text : texts) {
    std::vector<Object> whole, pieces;
    const Result<void> once = forEachObject(text, [&](Object&& o) {
      whole.push_back(std::move(o));
      return true;
    });
    ListReader reader([&](Object&& o) {
      pieces.push_back(std::move(o));
      return true;
    });
    for (const char& c : std::string_view(text)) {
      if (!reader.feed(std::string_view(&c, 1))) break;
    }
    const Result<void> read = reader.finish();
    EXPECT_EQ(read.ok(), once.ok()) << text;
    EXPECT_EQ(pieces, whole) << text;
  }
  ListReader html([](Object&&) { return true; });
  EXPECT_FALSE(html.feed("<html><body>"));
  EXPECT_EQ(html.finish().error(), "at byte 0: not JSON");
}

TEST(JsonRoundTrip, ParsedValuesEncodeBackToTheSameText) {
  const char* texts[] = {
      R"({"a":[1,2.5,-0.001,1e+21,1e-7],"b":{"c":"\u003c\u0026\u003e"},"d":null,"e":false})",
      R"(["\u2028","\u0001","é"])",
  };
  for (const char* text : texts) {
    Result<Value> v = parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(encoded(*v), text);
  }
}

}  // namespace
}  // namespace kelvor::json
