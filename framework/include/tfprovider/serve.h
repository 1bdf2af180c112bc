// Serving a provider to Terraform: the one call a provider's main makes.
#pragma once

#include <optional>
#include <string>

#include "tfprovider/provider.h"

namespace tfprovider {

struct ServeOptions {
  ProviderFactory providerFactory;
  // The provider's registry address, hostname/namespace/type.
  std::string address;
  bool debug = false;
};

// Serves plugin protocol 6 until Terraform shuts the plugin down or, in debug mode, until SIGINT.
// Returns nullopt after a clean stop, else the error text for the caller to log before exiting 1.
// Started by hand without debug mode, it writes a notice to stderr and exits 1 itself.
[[nodiscard]] std::optional<std::string> serve(const ServeOptions& options);

// The whole of a provider executable's main(): reads the command line the way Go's flag package
// does (-debug, -h; an unknown flag exits 2 with the usage), serves, and logs an error the way Go's
// standard logger does. Returns the exit status.
[[nodiscard]] int serveMain(int argc, char** argv, ServeOptions options);

}  // namespace tfprovider
