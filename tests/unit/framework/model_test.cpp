#include "internal/framework/model.h"

#include <gtest/gtest.h>

#include "internal/framework/value/msgpack_codec.h"
#include "internal/framework/object_data.h"
#include "tests/unit/framework/hex.h"

namespace kelvor::framework {
namespace {

struct thingModel {
  types::String ID;
  types::Int64 Count;
  types::Float64 Ratio;
  types::Bool Active;
  types::Set<types::String> Tags;
  types::List<types::Int64> IDs;
  types::Map<types::String> Headers;

  static auto fields() {
    return std::make_tuple(field("id", &thingModel::ID), field("count", &thingModel::Count),
                           field("ratio", &thingModel::Ratio), field("active", &thingModel::Active),
                           field("tags", &thingModel::Tags), field("ids", &thingModel::IDs),
                           field("headers", &thingModel::Headers));
  }
};

std::shared_ptr<const Schema> thingSchema() {
  Schema s;
  s.attributes = {{"id", {.type = Type::string(), .computed = true}},
                  {"count", {.type = Type::number(), .optional = true}},
                  {"ratio", {.type = Type::number(), .optional = true}},
                  {"active", {.type = Type::boolean(), .optional = true}},
                  {"tags", {.type = Type::set(Type::string()), .optional = true}},
                  {"ids", {.type = Type::list(Type::number()), .optional = true}},
                  {"headers", {.type = Type::map(Type::string()), .optional = true}}};
  return std::make_shared<const Schema>(std::move(s));
}

Value num(std::string_view text) {
  return Value::number(*Number::fromDecimalText(text));
}

TEST(ModelBinding, ReadsAndWritesEveryFieldKind) {
  auto schema = thingSchema();
  const Type s = Type::string();
  const Value plan =
      Value::object(schema->type(), {{"id", Value::unknown(s)},
                                     {"count", num("42")},
                                     {"ratio", num("0.1")},
                                     {"active", Value::boolean(false)},
                                     {"tags", Value::set(s, {Value::string("a"), Value::unknown(s)})},
                                     {"ids", Value::list(Type::number(), {num("1"), num("-2")})},
                                     {"headers", Value::null(Type::map(s))}});
  thingModel m;
  ASSERT_FALSE(Plan(schema, plan).get(m).hasError());
  EXPECT_TRUE(m.ID.isUnknown());
  EXPECT_EQ(m.Count, types::Int64::known(42));
  EXPECT_DOUBLE_EQ(m.Ratio.value(), 0.1);
  EXPECT_EQ(m.Active, types::Bool::known(false));
  ASSERT_EQ(m.Tags.value().size(), 2u);
  EXPECT_TRUE(m.Tags.value()[1].isUnknown());
  EXPECT_EQ(m.IDs, types::List<types::Int64>::knownOf({1, -2}));
  EXPECT_TRUE(m.Headers.isNull());

  State state(schema, Value::null(schema->type()));
  ASSERT_FALSE(state.set(m).hasError());
  EXPECT_EQ(state.raw(), plan);
  // The decimal 0.1 goes back as the decimal text it came as, not as the nearest double.
  EXPECT_EQ(encodeMsgpack(*state.raw().attribute("ratio"), Type::number()),
            "\xa3"
            "0.1");
}

TEST(ModelBinding, WritesChangedNumbersInTerraformsForm) {
  auto schema = thingSchema();
  thingModel m;
  m.Ratio = types::Float64::known(1.5);
  m.Count = types::Int64::known(300);
  State state(schema, Value::null(schema->type()));
  ASSERT_FALSE(state.set(m).hasError());
  EXPECT_EQ(testing::hex(encodeMsgpack(*state.raw().attribute("ratio"), Type::number())),
            "cb 3f f8 00 00 00 00 00 00");
  EXPECT_EQ(testing::hex(encodeMsgpack(*state.raw().attribute("count"), Type::number())), "cd 01 2c");
}

struct partialModel {
  types::String ID;
  types::String Extra;
  static auto fields() {
    return std::make_tuple(field("id", &partialModel::ID), field("extra", &partialModel::Extra));
  }
};

struct wrongTypeModel {
  types::String ID, Count, Ratio, Active, Tags, IDs, Headers;
  static auto fields() {
    return std::make_tuple(field("id", &wrongTypeModel::ID), field("count", &wrongTypeModel::Count),
                           field("ratio", &wrongTypeModel::Ratio), field("active", &wrongTypeModel::Active),
                           field("tags", &wrongTypeModel::Tags), field("ids", &wrongTypeModel::IDs),
                           field("headers", &wrongTypeModel::Headers));
  }
};

TEST(ModelBinding, ReportsRecordsThatDoNotMatchTheSchema) {
  auto schema = thingSchema();
  const Value object = Value::object(schema->type(), {{"count", num("1")}});

  partialModel partial;
  Diagnostics d = Config(schema, object).get(partial);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].summary, "Value Conversion Error");
  EXPECT_NE(d[0].detail.find(
                "mismatch between struct and object: Struct defines fields not found in object: extra. "
                "Object defines fields not found in struct: active, count, headers, ids, ratio, and tags."),
            std::string::npos)
      << d[0].detail;

  wrongTypeModel wrong;
  d = Config(schema, object).get(wrong);
  ASSERT_EQ(d.size(), 1u);  // reading stops at the first error
  EXPECT_EQ(d[0].attribute, Path::root("count"));
  EXPECT_NE(d[0].detail.find("Cannot use attr.Value types::String, only tftypes.Number is supported because "
                             "tftypes.Number is the type in the schema"),
            std::string::npos)
      << d[0].detail;

  thingModel m;
  d = Config(schema, Value::object(schema->type(), {{"count", num("1.5")}})).get(m);
  ASSERT_TRUE(d.hasError());
  EXPECT_EQ(d[0].attribute, Path::root("count"));
  EXPECT_NE(d[0].detail.find("Value 1.5 cannot be represented as a 64-bit integer."), std::string::npos);

  d = State(schema, Value::null(schema->type())).get(m);
  ASSERT_TRUE(d.hasError());
  EXPECT_NE(d[0].detail.find("Received null value"), std::string::npos);
}

TEST(ModelBinding, RefusesToWriteDuplicateSetElements) {
  auto schema = thingSchema();
  const Value prior = Value::object(schema->type(), {{"id", Value::string("7")}});
  State state(schema, prior);
  thingModel m;
  m.Tags = types::Set<types::String>::knownOf({"a", "b", "a", "b", "a"});
  const Diagnostics d = state.set(m);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].summary, "Duplicate Set Element");
  EXPECT_EQ(d[0].detail, "This attribute contains duplicate values of: tftypes.String<\"a\">");
  EXPECT_EQ(d[1].detail, "This attribute contains duplicate values of: tftypes.String<\"b\">");
  EXPECT_EQ(d[0].attribute, Path::root("tags"));
  EXPECT_EQ(state.raw(), prior);
}

TEST(ModelBinding, SetsSingleAttributesOnANullState) {
  auto schema = thingSchema();
  State state(schema, Value::null(schema->type()));
  ASSERT_FALSE(state.setAttribute("id", types::String::known("+42")).hasError());
  EXPECT_EQ(state.raw(), Value::object(schema->type(), {{"id", Value::string("+42")}}));

  EXPECT_TRUE(state.setAttribute("count", types::String::known("x")).hasError());
  EXPECT_TRUE(state.setAttribute("nope", types::String::known("x")).hasError());
  types::Int64 count;
  EXPECT_FALSE(state.getAttribute("count", count).hasError());
  EXPECT_TRUE(count.isNull());
}

}  // namespace
}  // namespace kelvor::framework
