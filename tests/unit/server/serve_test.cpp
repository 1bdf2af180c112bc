#include "tfprovider/serve.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tfprovider {
namespace {

class Empty final : public Provider {
 public:
  void Metadata(const ProviderMetadataRequest&, ProviderMetadataResponse& resp) override {
    resp.typeName = "x";
  }
  void Schema(const SchemaRequest&, SchemaResponse&) override {}
  void Configure(const ProviderConfigureRequest&, ProviderConfigureResponse&) override {}
  std::vector<ResourceFactory> Resources() override { return {}; }
  std::vector<DataSourceFactory> DataSources() override { return {}; }
};

ServeOptions optionsFor(std::string address) {
  return {[] { return std::make_unique<Empty>(); }, std::move(address), false};
}

TEST(Serve, RefusesAnAddressThatIsNotHostNamespaceType) {
  for (const char* address :
       {"", "kelvor", "kelvor/kelvor", "/kelvor/kelvor", "registry.terraform.io//kelvor",
        "registry.terraform.io/kelvor/", "a/b/c/d", "//"}) {
    EXPECT_EQ(serve(optionsFor(address)),
              std::string("unable to validate ServeOpts: unable to validate Address: expected "
                          "hostname/namespace/type format, got: ") +
                  address);
  }
}

TEST(ServeDeathTest, AcceptsAFullAddressAndGoesOnToServe) {
  // Past the address check the next stop, without Terraform's cookie, is the plugin notice.
  unsetenv("TF_PLUGIN_MAGIC_COOKIE");
  EXPECT_EXIT(serve(optionsFor("registry.terraform.io/kelvor/kelvor")), ::testing::ExitedWithCode(1),
              "This binary is a plugin");
}

}  // namespace
}  // namespace tfprovider
