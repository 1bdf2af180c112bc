#include "tfprovider/model.h"

#include <gtest/gtest.h>

#include "tests/unit/framework/hex.h"
#include "tfprovider/object_data.h"
#include "tfprovider/plan_modifiers.h"
#include "tfprovider/value/msgpack_codec.h"

namespace tfprovider {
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
  EXPECT_EQ(fixtures::hex(encodeMsgpack(*state.raw().attribute("ratio"), Type::number())),
            "cb 3f f8 00 00 00 00 00 00");
  EXPECT_EQ(fixtures::hex(encodeMsgpack(*state.raw().attribute("count"), Type::number())), "cd 01 2c");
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

struct declaredModel {
  types::String ID;
  types::Int64 Count;
  types::Map<types::Int64> Limits;
  types::Set<types::String> Tags;
  static auto fields() {
    return std::make_tuple(
        field("id", &declaredModel::ID,
              {.computed = true, .planModifiers = {planmodifiers::useStateForUnknown()}}),
        field("count", &declaredModel::Count, {.required = true, .description = "How many."}),
        field("limits", &declaredModel::Limits, {.optional = true, .sensitive = true}),
        field("tags", &declaredModel::Tags, {.optional = true, .computed = true}));
  }
};

TEST(ModelSchema, TakesTypesFromTheMembersAndTheRestFromTheFields) {
  EXPECT_EQ(schemaOf<thingModel>("").type(), thingSchema()->type());

  const Schema s = schemaOf<declaredModel>("Declared.");
  EXPECT_EQ(s.description, "Declared.");
  ASSERT_EQ(s.attributes.size(), 4u);
  const Attribute& id = s.attributes.at("id");
  EXPECT_TRUE(id.computed && !id.optional && !id.required);
  EXPECT_EQ(id.planModifiers.size(), 1u);
  const Attribute& count = s.attributes.at("count");
  EXPECT_EQ(count.type, Type::number());
  EXPECT_TRUE(count.required);
  EXPECT_EQ(count.description, "How many.");
  const Attribute& limits = s.attributes.at("limits");
  EXPECT_EQ(limits.type, Type::map(Type::number()));
  EXPECT_TRUE(limits.optional && limits.sensitive);
  // Only fields that can refuse a value of their Terraform type check configurations.
  EXPECT_EQ(id.typeValidation, nullptr);
  EXPECT_EQ(s.attributes.at("tags").typeValidation, nullptr);
  EXPECT_NE(count.typeValidation, nullptr);
  EXPECT_NE(limits.typeValidation, nullptr);
}

TEST(Int64TypeValidation, RefusesWhatAnInt64CannotHoldAtAnyDepth) {
  const Type n = Type::number();
  const Path at = Path::root("a");
  struct Case {
    std::string name;
    TypeValidation check;
    Value value;
    std::vector<std::pair<Path, std::string>> errors;
  };
  const std::vector<Case> cases = {
      {"whole numbers pass", &types::Int64::validateTerraform, num("-9223372036854775808"), {}},
      {"null and unknown pass",
       &types::List<types::Int64>::validateTerraform,
       Value::list(n, {Value::null(n), Value::unknown(n)}),
       {}},
      {"unknown list passes",
       &types::List<types::Int64>::validateTerraform,
       Value::unknown(Type::list(n)),
       {}},
      {"fraction", &types::Int64::validateTerraform, num("1.5"), {{at, "Value 1.5 is not an integer."}}},
      {"beyond 64 bits",
       &types::Int64::validateTerraform,
       num("9223372036854775808"),
       {{at, "Value 9223372036854775808 cannot be represented as a 64-bit integer."}}},
      {"huge",
       &types::Int64::validateTerraform,
       num("1e300"),
       {{at, "Value 1e300 cannot be represented as a 64-bit integer."}}},
      {"list element",
       &types::List<types::Int64>::validateTerraform,
       Value::list(n, {num("1"), num("0.5")}),
       {{at.index(1), "Value 0.5 is not an integer."}}},
      {"map entry",
       &types::Map<types::Int64>::validateTerraform,
       Value::map(n, {{"x", num("2")}, {"y", num("2.5")}}),
       {{at.key("y"), "Value 2.5 is not an integer."}}},
      {"set element",
       &types::Set<types::Int64>::validateTerraform,
       Value::set(n, {num("3.25")}),
       {{at, "Value 3.25 is not an integer."}}},
  };
  for (const auto& c : cases) {
    Diagnostics d;
    c.check(c.value, at, d);
    std::vector<std::pair<Path, std::string>> got;
    for (const auto& x : d) {
      EXPECT_EQ(x.summary, "Int64 Type Validation Error") << c.name;
      got.emplace_back(*x.attribute, x.detail);
    }
    EXPECT_EQ(got, c.errors) << c.name;
  }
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
}  // namespace tfprovider
