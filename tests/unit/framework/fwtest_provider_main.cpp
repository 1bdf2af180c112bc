// terraform-provider-fwtest: the framework's test provider for nested data, served to Terraform
// and OpenTofu by the end-to-end tests. Its shelves live in the process's memory.
#include <memory>

#include "tfprovider/serve.h"
#include "tests/unit/framework/test_provider.h"

int main(int argc, char** argv) {
  auto store = std::make_shared<tfprovider::testing::ShelfStore>();
  return tfprovider::serveMain(
      argc, argv,
      {.providerFactory = [store] { return std::make_unique<tfprovider::testing::ShelfProvider>(store); },
       .address = "registry.terraform.io/kelvor/fwtest"});
}
