// terraform-provider-kelvor: started by Terraform as a plugin, or by hand with -debug.
#include "internal/provider/provider.h"
#include "tfprovider/serve.h"

int main(int argc, char** argv) {
  return tfprovider::serveMain(argc, argv,
                               {.providerFactory = kelvor::provider::New(KELVOR_PROVIDER_VERSION),
                                .address = "registry.terraform.io/kelvor/kelvor"});
}
