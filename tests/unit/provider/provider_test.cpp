// Provider configuration: the endpoint must be usable before any request depends on it.
#include "internal/provider/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/framework/convert/provider_server.h"
#include "internal/framework/value/msgpack_codec.h"

namespace kelvor::provider {
namespace {

using framework::Type;
using framework::Value;

std::vector<std::string> configure(const char* endpoint) {
  const Type type = Type::object({{"endpoint", Type::string()}, {"api_key", Type::string()}});
  const Value config =
      Value::object(type, {{"endpoint", endpoint ? Value::string(endpoint) : Value::null(Type::string())},
                           {"api_key", Value::string("key")}});
  framework::ProviderServer server(New("test"));
  auto resp = server.ConfigureProvider({.config = {framework::encodeMsgpack(config, type), ""}});
  std::vector<std::string> out;
  for (const auto& d : resp.diagnostics)
    out.push_back(d.summary + (d.attribute ? " @" + d.attribute->text() : "") + ": " + d.detail);
  return out;
}

TEST(Configure, RefusesAnEndpointThatIsNotAnHTTPURL) {
  ::unsetenv("KELVOR_ENDPOINT");
  for (const char* good : {"https://kelvor.example.com", "http://127.0.0.1:8080/", "HTTPS://[::1]:443/api/"})
    EXPECT_EQ(configure(good), std::vector<std::string>{}) << good;
  for (const char* bad : {"ht!tp://[::1", "ftp://kelvor.example.com", "https://[::1", "kelvor.example.com",
                          "https://exa mple.com"}) {
    const auto diags = configure(bad);
    ASSERT_EQ(diags.size(), 1u) << bad;
    EXPECT_TRUE(diags[0].starts_with("Invalid endpoint @endpoint: The endpoint must be an http or https URL"))
        << bad << ": " << diags[0];
  }

  ::setenv("KELVOR_ENDPOINT", "ht!tp://[::1", 1);
  const auto fromEnv = configure(nullptr);
  ::unsetenv("KELVOR_ENDPOINT");
  ASSERT_EQ(fromEnv.size(), 1u);
  EXPECT_TRUE(fromEnv[0].starts_with("Invalid endpoint @endpoint: KELVOR_ENDPOINT must be")) << fromEnv[0];
}

}  // namespace
}  // namespace kelvor::provider
