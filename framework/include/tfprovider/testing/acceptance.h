// Acceptance tests: a real Terraform or OpenTofu binary runs configurations against the provider's
// built binary, step by step, in a temporary directory. The provider is installed through a
// dev_overrides CLI configuration, so no registry and no `init` are involved.
//
// Each step, by default: plan, apply, the step's check on the state, then two plans (with and
// without refresh) that must be empty. An import step imports the resource into a fresh directory
// and compares its attributes with the applied state. After the last step everything is
// destroyed with the configuration last applied, and checkDestroy, if given, sees the state as it
// was before.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tfprovider::testing {

// Returns what is wrong, or an empty string. `state` is `terraform show -json`'s document.
using StateCheck = std::function<std::string(const nlohmann::json& state)>;

struct Step {
  // HCL text of the whole configuration; an import step may leave it empty to reuse the last one.
  std::string config;
  StateCheck check;
  // A regular expression the output of a failing command must match; the step must then fail.
  std::string expectError;
  // Only plan; the plan must be empty unless expectNonEmptyPlan.
  bool planOnly = false;
  // The plans after the apply may show changes.
  bool expectNonEmptyPlan = false;

  bool importState = false;
  // Compare the imported attributes with the applied state's.
  bool importStateVerify = false;
  // Attributes the comparison skips (the import cannot know them); "a" also skips "a.b".
  std::vector<std::string> importStateVerifyIgnore;
  // The address imported, e.g. "widget_thing.main".
  std::string resourceName;
  // The id given to the import; empty takes the resource's "id" attribute from the applied state.
  std::string importStateId;
};

struct TestCase {
  // The provider's full source address, e.g. "registry.terraform.io/acme/widget".
  std::string providerSource;
  // The provider's executable; its file name must be terraform-provider-<type>.
  std::string providerBinary;
  // Terraform or OpenTofu; empty takes TF_ACC_TERRAFORM_PATH, and neither skips the test.
  std::string terraformPath;
  // Added to the environment of every command (e.g. the provider's endpoint and credentials).
  std::map<std::string, std::string> env;
  std::vector<Step> steps;
  StateCheck checkDestroy;
};

// The `values` of the resource at `address` (e.g. "widget_thing.main") in a state; null when the
// state has no such resource.
nlohmann::json resourceValues(const nlohmann::json& state, const std::string& address);

// A check that the resource at `address` holds each attribute of `expected` with that value.
StateCheck expectAttributes(std::string address, nlohmann::json expected);

struct TestResult {
  bool skipped = false;
  std::string skipReason;
  // Every problem found, each with the step it belongs to and the command's output.
  std::vector<std::string> failures;

  bool passed() const { return !skipped && failures.empty(); }
  // The skip reason or the failures, one paragraph each.
  std::string report() const;
};

// Runs the steps; never throws for a failing step or command. With GoogleTest:
//   auto result = tfprovider::testing::run(testCase);
//   if (result.skipped) GTEST_SKIP() << result.report();
//   EXPECT_TRUE(result.passed()) << result.report();
TestResult run(const TestCase& testCase);

}  // namespace tfprovider::testing
