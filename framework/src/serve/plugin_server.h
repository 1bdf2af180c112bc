// Runs a gRPC service as a go-plugin plugin: the process side of Terraform's plugin handshake.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace grpc {
class Service;
}

namespace tfprovider {

struct PluginOptions {
  // The provider's registry address; in debug mode the key of the reattach text.
  std::string providerAddress;
  // Started by hand for a debugger: no cookie, no handshake line, plain text, stopped by SIGINT.
  bool debug = false;
};

// Serves `provider` next to the plugin helper services until the client's controller asks the
// plugin to shut down or, in debug mode, until SIGINT. Started by anything but Terraform (no magic
// cookie, not in debug mode) it writes go-plugin's notice to stderr and exits with status 1.
// Returns nullopt after a clean stop, else the text of the error that kept it from serving.
[[nodiscard]] std::optional<std::string> servePlugin(const PluginOptions& options,
                                                     std::shared_ptr<grpc::Service> provider);

}  // namespace tfprovider
