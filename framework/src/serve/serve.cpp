#include "tfprovider/serve.h"

#include <algorithm>
#include <memory>

#include "grpc/provider_service.h"
#include "serve/plugin_server.h"

namespace tfprovider {
namespace {

bool isRegistryAddress(const std::string& address) {
  if (std::count(address.begin(), address.end(), '/') != 2) return false;
  size_t first = address.find('/');
  size_t second = address.find('/', first + 1);
  return first > 0 && second > first + 1 && second + 1 < address.size();
}

}  // namespace

std::optional<std::string> serve(const ServeOptions& options) {
  if (!isRegistryAddress(options.address)) {
    return "unable to validate ServeOpts: unable to validate Address: expected hostname/namespace/type "
           "format, "
           "got: " +
           options.address;
  }
  auto server = std::make_shared<ProviderServer>(options.providerFactory);
  return servePlugin({options.address, options.debug}, std::make_shared<ProviderService>(std::move(server)));
}

}  // namespace tfprovider
