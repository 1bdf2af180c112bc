// terraform-provider-fwtest: the framework's test provider for nested data, served to Terraform
// and OpenTofu by the end-to-end tests. Its shelves live in the process's memory.
#include <memory>

#include "tests/unit/framework/test_provider.h"
#include "tfprovider/serve.h"

int main(int argc, char** argv) {
  auto store = std::make_shared<tfprovider::fixtures::ShelfStore>();
  return tfprovider::serveMain(
      argc, argv,
      {.providerFactory = [store] { return std::make_unique<tfprovider::fixtures::ShelfProvider>(store); },
       .address = "registry.terraform.io/kelvor/fwtest"});
}
