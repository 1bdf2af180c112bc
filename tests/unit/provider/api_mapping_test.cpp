// The request bodies and answer readings that declared API mappings give, one field per policy.
#include "internal/provider/api_mapping.h"

#include <gtest/gtest.h>

namespace kelvor::provider {
namespace {

namespace fw = tfprovider;
namespace types = tfprovider::types;
using fw::ReadPolicy;
using fw::SendPolicy;
using types::String;
using Int64 = types::Int64;
using Tags = types::Set<String>;
using IDs = types::List<Int64>;
using Headers = types::Map<String>;

struct sampleModel {
  String Text;
  String Kept;
  String Link;
  String Doc;
  Int64 Count;
  types::Float64 Ratio;
  types::Bool On;
  Tags Labels;
  IDs Refs;
  Headers Extra;
  String Secret;

  static auto fields() {
    using fw::field;
    using M = sampleModel;
    return std::make_tuple(
        field("text", &M::Text, {.api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field("kept", &M::Kept, {.api = {.read = ReadPolicy::KeepPrior, .send = SendPolicy::Configured}}),
        field("link", &M::Link, {.api = {.read = ReadPolicy::NonEmpty}}),
        field("doc_json", &M::Doc,
              {.api = {.key = "doc", .read = ReadPolicy::JsonList, .send = SendPolicy::Configured}}),
        field("count", &M::Count, {.api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field("ratio", &M::Ratio, {.api = {.read = ReadPolicy::KeepPrior, .send = SendPolicy::Configured}}),
        field("on", &M::On,
              {.api = {.read = ReadPolicy::Replace,
                       .send = SendPolicy::Known,
                       .fallback = fw::Value::boolean(true)}}),
        field("labels", &M::Labels, {.api = {.read = ReadPolicy::KeepPrior, .send = SendPolicy::Known}}),
        field("refs", &M::Refs, {.api = {.read = ReadPolicy::Replace, .send = SendPolicy::Known}}),
        field("extra", &M::Extra, {.api = {.read = ReadPolicy::KeepPrior, .send = SendPolicy::Known}}),
        field("secret", &M::Secret));
  }

  bool operator==(const sampleModel&) const = default;
};

sampleModel all(auto make) {
  sampleModel m;
  std::apply([&](const auto&... f) { ((m.*(f.member) = make(m.*(f.member))), ...); }, sampleModel::fields());
  return m;
}
const sampleModel nulls = all([](auto f) { return decltype(f)::null(); });
const sampleModel unknowns = all([](auto f) { return decltype(f)::unknown(); });

sampleModel configured() {
  return {.Text = String::known("t"),
          .Kept = String::known("k"),
          .Link = String::known("https://l"),
          .Doc = String::known("[{\"a\": 1}]"),
          .Count = Int64::known(3),
          .Ratio = types::Float64::known(0.1),
          .On = types::Bool::known(false),
          .Labels = Tags::known({String::known("a")}),
          .Refs = IDs::known({Int64::known(1)}),
          .Extra = Headers::known({{"k", String::known("v")}}),
          .Secret = String::known("s")};
}

json::Object obj(std::string_view text) {
  auto o = json::decodeObject(text);
  EXPECT_TRUE(o);
  return o ? *o : json::Object{};
}

TEST(ApiMapping, BodyCarriesWhatEachFieldSends) {
  sampleModel unparsable = configured();
  unparsable.Doc = String::known("{not json");
  sampleModel emptyDoc = nulls;
  emptyDoc.Doc = String::known("");
  struct Case {
    const char* name;
    sampleModel model;
    const char* want;
  } cases[] = {
      {"known", configured(),
       R"({"count":3,"doc":[{"a":1}],"extra":{"k":"v"},"kept":"k","labels":["a"],"on":false,"ratio":0.1,)"
       R"("refs":[1],"text":"t"})"},
      {"null clears what is sent when configured", nulls, R"({"doc":[],"kept":null,"ratio":null})"},
      {"unknown", unknowns, "{}"},
      {"an empty JSON text is none", emptyDoc, R"({"doc":[],"kept":null,"ratio":null})"},
      {"a JSON text that does not parse stays out", unparsable,
       R"({"count":3,"extra":{"k":"v"},"kept":"k","labels":["a"],"on":false,"ratio":0.1,"refs":[1],"text":"t"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(*json::encode(apiBody(c.model)), c.want) << c.name;
}

TEST(ApiMapping, AnswerSetsEachFieldByItsPolicy) {
  sampleModel answered = configured();
  answered.Text = String::known("5");
  answered.Kept = String::null();
  answered.Link = String::null();
  answered.Count = Int64::known(0);
  answered.Ratio = types::Float64::known(1.5);
  answered.On = types::Bool::known(true);
  answered.Labels = Tags::known({String::known("b")});
  answered.Refs = IDs::known({Int64::known(1), Int64::known(2)});
  answered.Extra = Headers::known({{"k", String::known("1")}});

  sampleModel silent = configured();
  silent.Text = String::known("");
  silent.Link = String::null();
  silent.Count = Int64::known(0);
  silent.On = types::Bool::known(true);
  silent.Refs = IDs::known({});

  sampleModel resolved = nulls;
  resolved.Text = String::known("");
  resolved.Count = Int64::known(0);
  resolved.On = types::Bool::known(true);
  resolved.Labels = Tags::known({});
  resolved.Refs = IDs::known({});
  resolved.Secret = String::unknown();
  sampleModel resolvedFromUnknown = resolved;
  resolvedFromUnknown.Extra = Headers::known({});
  // A null set becomes empty where a null map stays null.
  sampleModel resolvedFromNull = resolved;
  resolvedFromNull.Secret = String::null();

  struct Case {
    const char* name;
    sampleModel prior;
    const char* answer;
    sampleModel want;
  } cases[] = {
      {"values of any kind", configured(),
       R"({"text": 5, "kept": null, "link": "", "doc": [{"a": 1.0}], "count": "7", "ratio": 1.5, "on": "yes",)"
       R"( "labels": ["b", "b"], "refs": [1, 2.9], "extra": {"k": 1}, "secret": "x"})",
       answered},
      {"an answer that leaves everything out", configured(), "{}", silent},
      {"unknown priors all resolve", unknowns, "{}", resolvedFromUnknown},
      {"null priors", nulls, "{}", resolvedFromNull},
  };
  for (const auto& c : cases) {
    sampleModel m = c.prior;
    readAnswer(obj(c.answer), m);
    EXPECT_TRUE(m == c.want) << c.name;
  }
}

}  // namespace
}  // namespace kelvor::provider
