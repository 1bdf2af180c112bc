// kelvor_channel through a real Terraform or OpenTofu: create, update in place, import, destroy.
#include <gtest/gtest.h>

#include "tests/acceptance/kelvor_acceptance.h"

namespace kelvor::acceptance {
namespace {

using tfprovider::testing::expectAttributes;
using tfprovider::testing::Step;

std::string channel(const std::string& url, const std::string& more = "") {
  return config("resource \"kelvor_channel\" \"ops\" {\n  kind   = \"webhook\"\n  config = { url = \"" + url +
                "\" }\n" + more + "}\n");
}

TEST(ChannelAcceptance, CreateUpdateImportDestroy) {
  const Sandbox sandbox;
  ASSERT_FALSE(sandbox.url().empty()) << "the sandbox did not start";
  auto tc = testCase(sandbox);
  tc.steps = {
      Step{.config = channel("https://hooks.example.com/one"),
           .check = expectAttributes(
               "kelvor_channel.ops",
               {{"id", "1"}, {"kind", "webhook"}, {"config", {{"url", "https://hooks.example.com/one"}}}})},
      Step{.config = channel("https://hooks.example.com/two"),
           .check = expectAttributes("kelvor_channel.ops",
                                     {{"id", "1"}, {"config", {{"url", "https://hooks.example.com/two"}}}})},
      Step{.importState = true, .importStateVerify = true, .resourceName = "kelvor_channel.ops"},
      // Refused at validate, before anything reaches the service.
      Step{.config = channel("https://hooks.example.com/two", "  name = \"\"\n"),
           .expectError = "Invalid Attribute Value Length"},
  };
  tc.checkDestroy = goneFrom(sandbox, "kelvor_channel.ops", "/channels");
  const auto result = tfprovider::testing::run(tc);
  if (result.skipped) GTEST_SKIP() << result.report();
  EXPECT_TRUE(result.passed()) << result.report();
}

}  // namespace
}  // namespace kelvor::acceptance
