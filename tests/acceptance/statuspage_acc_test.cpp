// kelvor_status_page through a real Terraform or OpenTofu: defaults planned and kept, an update, an
// import of the same page, a plan-only step that shows the next change, and destroy.
#include <gtest/gtest.h>

#include "tests/acceptance/kelvor_acceptance.h"

namespace kelvor::acceptance {
namespace {

using tfprovider::testing::expectAttributes;
using tfprovider::testing::Step;

std::string page(const std::string& title) {
  return config("resource \"kelvor_status_page\" \"p\" {\n  title      = \"" + title +
                "\"\n  slug       = \"acme\"\n  visibility = \"public\"\n}\n");
}

TEST(StatusPageAcceptance, CreateUpdateImportDestroy) {
  const Sandbox sandbox;
  ASSERT_FALSE(sandbox.url().empty()) << "the sandbox did not start";
  auto tc = testCase(sandbox);
  tc.steps = {
      Step{.config = page("Acme"),
           .check = expectAttributes("kelvor_status_page.p", {{"title", "Acme"},
                                                              {"visibility", "public"},
                                                              {"hide_branding", false},
                                                              {"show_latency", true},
                                                              {"url", sandbox.url() + "/s/acme"}})},
      Step{.config = page("Acme Inc"),
           .check = expectAttributes("kelvor_status_page.p", {{"title", "Acme Inc"}})},
      Step{.importState = true, .importStateVerify = true, .resourceName = "kelvor_status_page.p"},
      Step{.config = page("Acme Ltd"), .planOnly = true, .expectNonEmptyPlan = true},
  };
  tc.checkDestroy = goneFrom(sandbox, "kelvor_status_page.p", "/status-pages");
  const auto result = tfprovider::testing::run(tc);
  if (result.skipped) GTEST_SKIP() << result.report();
  EXPECT_TRUE(result.passed()) << result.report();
}

}  // namespace
}  // namespace kelvor::acceptance
