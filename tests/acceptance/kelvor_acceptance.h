// The Kelvor provider's acceptance tests: a kelvor-sandbox per test and test cases wired to it.
#pragma once

#include <string>

#include "tests/unit/server/subprocess.h"
#include "tfprovider/testing/acceptance.h"

namespace kelvor::acceptance {

// A kelvor-sandbox on a free loopback port for the life of the object.
class Sandbox {
 public:
  Sandbox();
  const std::string& url() const { return url_; }
  const std::string& apiKey() const { return apiKey_; }
  // The HTTP status of GET /api/v1<path>, or 0 when the sandbox does not answer.
  long status(const std::string& path) const;

 private:
  std::string apiKey_ = "acceptance-key";
  testing::Subprocess process_;
  std::string url_;
};

// A test case for the built provider against `sandbox`, with no steps yet.
tfprovider::testing::TestCase testCase(const Sandbox& sandbox);

// `resources` (HCL) after the provider requirement and an empty provider block.
std::string config(const std::string& resources);

// A destroy check: the object at GET /api/v1<collection>/<id of address> is gone, if the state
// held one.
tfprovider::testing::StateCheck goneFrom(const Sandbox& sandbox, std::string address, std::string collection);

}  // namespace kelvor::acceptance
