// Provider configuration: every setting must be usable before any request depends on it.
#include "internal/provider/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tfprovider/testing/harness.h"

namespace kelvor::provider {
namespace {

using tfprovider::Number;
using tfprovider::Type;
using tfprovider::Value;

Value whole(std::int64_t n) {
  return Value::number(Number::fromInt64(n));
}

// The provider block: an api_key and the given settings, every other one null.
Value block(const tfprovider::testing::Harness& h, std::map<std::string, Value> set) {
  set.try_emplace("api_key", Value::string("key"));
  return h.providerConfig(std::move(set));
}

std::vector<std::string> texts(const tfprovider::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags)
    out.push_back(d.summary + (d.attribute ? " @" + d.attribute->text() : "") + ": " + d.detail);
  return out;
}

std::vector<std::string> configure(std::map<std::string, Value> set) {
  tfprovider::testing::Harness h(New("test"));
  return texts(h.configure(block(h, std::move(set))));
}

std::vector<std::string> validate(std::map<std::string, Value> set) {
  tfprovider::testing::Harness h(New("test"));
  return texts(h.validateProvider(block(h, std::move(set))));
}

// Sets an environment variable for the life of the object.
struct Env {
  Env(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
  ~Env() { ::unsetenv(name); }
  const char* name;
};

TEST(Configure, RefusesAnEndpointThatIsNotAnHTTPURLWithAHost) {
  for (const char* good : {"https://kelvor.example.com", "http://127.0.0.1:8080/", "HTTPS://[::1]:443/api/"})
    EXPECT_EQ(configure({{"endpoint", Value::string(good)}}), std::vector<std::string>{}) << good;
  for (const char* bad : {"ht!tp://[::1", "ftp://kelvor.example.com", "https://[::1", "kelvor.example.com",
                          "https://exa mple.com", "https://ex\xff\xfe.com", "http://"}) {
    const auto diags = configure({{"endpoint", Value::string(bad)}});
    ASSERT_EQ(diags.size(), 1u) << bad;
    EXPECT_TRUE(diags[0].starts_with("Invalid endpoint @endpoint: The endpoint must be an http or https URL"))
        << bad << ": " << diags[0];
  }

  const Env env("KELVOR_ENDPOINT", "ht!tp://[::1");
  const auto fromEnv = configure({});
  ASSERT_EQ(fromEnv.size(), 1u);
  EXPECT_TRUE(fromEnv[0].starts_with("Invalid endpoint @endpoint: KELVOR_ENDPOINT must be")) << fromEnv[0];
}

// Every request path is appended to the endpoint: a query or fragment would swallow it, so a
// delete of one object could reach another.
TEST(Configure, RefusesAnEndpointThatIsMoreThanABaseURL) {
  const struct {
    const char* endpoint;
    const char* why;
  } cases[] = {
      {"https://kelvor.example.com?x=1", "it has a query"},
      {"https://kelvor.example.com/api/v1/channels/1?", "it has a query"},
      {"https://kelvor.example.com/#top", "it has a fragment"},
      {"https://ops:hunter22@kelvor.example.com", "it holds a user name or password"},
      {"https://hunter22@kelvor.example.com/", "it holds a user name or password"},
      {"https://@kelvor.example.com/", "it holds a user name or password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const auto diags = configure({{"endpoint", Value::string(c.endpoint)}});
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_TRUE(diags[0].starts_with("Invalid endpoint @endpoint: The endpoint must be")) << diags[0];
    EXPECT_NE(diags[0].find(c.why), std::string::npos) << diags[0];
    EXPECT_EQ(diags[0].find("hunter22"), std::string::npos) << diags[0];
  }

  // The base URL with the API's own prefix works only for a service installed under that path.
  for (const char* prefixed : {"https://kelvor.example.com/api/v1", "https://kelvor.example.com/api/v1//"}) {
    const auto diags = configure({{"endpoint", Value::string(prefixed)}});
    ASSERT_EQ(diags.size(), 1u) << prefixed;
    EXPECT_TRUE(
        diags[0].starts_with("Endpoint ends in /api/v1 @endpoint: The endpoint is the service's base URL"))
        << diags[0];
  }
  EXPECT_EQ(configure({{"endpoint", Value::string("https://kelvor.example.com/api/v10")}}),
            std::vector<std::string>{});
}

TEST(Configure, RefusesASettingNotKnownUntilApply) {
  const Type config = tfprovider::testing::Harness(New("test")).providerType();
  for (const auto& [name, type] : config.attributes()) {
    const auto diags = configure({{name, Value::unknown(type)}});
    ASSERT_EQ(diags.size(), 1u) << name;
    EXPECT_TRUE(diags[0].starts_with("Unknown " + name + " @" + name + ": ")) << diags[0];
    EXPECT_NE(diags[0].find("not known until apply"), std::string::npos) << diags[0];
  }
}

TEST(Configure, ChecksTheTimeOutAndRetryCountFromEitherSource) {
  EXPECT_EQ(configure({{"request_timeout_seconds", whole(1)}, {"max_retries", whole(0)}}),
            std::vector<std::string>{});
  EXPECT_EQ(configure({{"request_timeout_seconds", whole(600)}, {"max_retries", whole(10)}}),
            std::vector<std::string>{});

  struct Case {
    const char* attribute;
    std::int64_t configured;
    const char* variable;
    const char* fromEnv;
    const char* range;
  };
  for (const Case c :
       {Case{"request_timeout_seconds", 0, "KELVOR_REQUEST_TIMEOUT", "10s", "between 1 and 600"},
        Case{"request_timeout_seconds", 601, "KELVOR_REQUEST_TIMEOUT", "-5", "between 1 and 600"},
        Case{"max_retries", -1, "KELVOR_MAX_RETRIES", "11", "between 0 and 10"},
        Case{"max_retries", 99, "KELVOR_MAX_RETRIES", "", "between 0 and 10"}}) {
    const std::string at = "Invalid " + std::string(c.attribute) + " @" + c.attribute + ": ";
    const auto atValidate = validate({{c.attribute, whole(c.configured)}});
    ASSERT_EQ(atValidate.size(), 1u) << c.attribute << " " << c.configured;
    EXPECT_NE(atValidate[0].find(c.range), std::string::npos) << atValidate[0];

    const auto configured = configure({{c.attribute, whole(c.configured)}});
    ASSERT_EQ(configured.size(), 1u) << c.attribute << " " << c.configured;
    EXPECT_EQ(configured[0],
              at + "The provider's " + c.attribute + " must be a whole number " + c.range + ".");

    const Env env(c.variable, c.fromEnv);
    const auto fromEnv = configure({});
    if (*c.fromEnv == '\0') {  // empty counts as unset
      EXPECT_EQ(fromEnv, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(fromEnv.size(), 1u) << c.variable << "=" << c.fromEnv;
    EXPECT_EQ(fromEnv[0],
              at + c.variable + " must be a whole number " + c.range + " (it is \"" + c.fromEnv + "\").");
    // The provider block wins over the environment.
    EXPECT_EQ(configure({{c.attribute, whole(1)}}), std::vector<std::string>{});
  }
}

TEST(Configure, TakesTheBulkReadsSwitchFromEitherSource) {
  for (const char* text : {"true", "false", ""}) {
    const Env env("KELVOR_BULK_READS", text);
    EXPECT_EQ(configure({}), std::vector<std::string>{}) << text;
  }
  const Env env("KELVOR_BULK_READS", "0");
  EXPECT_EQ(configure({}),
            std::vector<std::string>{"Invalid bulk_reads @bulk_reads: KELVOR_BULK_READS must be "
                                     "true or false (it is \"0\")."});
  // The provider block wins over the environment.
  EXPECT_EQ(configure({{"bulk_reads", Value::boolean(false)}}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvor::provider

namespace kelvor::provider {
namespace {

// The docs are generated from the schema: an attribute without a description is a blank line there.
void undescribed(const std::string& where,
                 const std::vector<tfprovider::SchemaAttributeDescription>& attributes,
                 std::vector<std::string>& out) {
  for (const auto& a : attributes) {
    if (a.description.empty()) out.push_back(where + "." + a.name);
    if (a.nestedType) undescribed(where + "." + a.name, a.nestedType->attributes, out);
  }
}

TEST(Schema, EveryAttributeHasADescription) {
  tfprovider::testing::Harness h(New("test"));
  const auto schemas = h.server().GetProviderSchema();
  std::vector<std::string> missing;
  undescribed("provider", schemas.provider.block.attributes, missing);
  for (const auto& [kinds, byName] : {std::pair{"resource", &schemas.resourceSchemas},
                                      {"data", &schemas.dataSourceSchemas},
                                      {"list", &schemas.listResourceSchemas}})
    for (const auto& [name, schema] : *byName)
      undescribed(std::string(kinds) + " " + name, schema.block.attributes, missing);
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvor::provider
