// terraform-provider-fwtest: the framework's test provider for nested data, served to Terraform
// and OpenTofu by the end-to-end tests. Its shelves live in the process's memory.
#include <cstdio>
#include <memory>

#include "tests/unit/framework/test_provider.h"
#include "tfprovider/serve.h"

int main() {
  auto store = std::make_shared<tfprovider::fixtures::ShelfStore>();
  auto error = tfprovider::serve({
      .providerFactory = [store] { return std::make_unique<tfprovider::fixtures::ShelfProvider>(store); },
      .address = "registry.terraform.io/kelvor/fwtest",
  });
  if (error) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}
