// kelvor-sandbox: a local stand-in of the Kelvor API for the demo, the end-to-end tests and benchmarks.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/kelvor-sandbox/sandbox.h"

namespace {

constexpr std::string_view kUsage =
    "usage: kelvor-sandbox [--listen HOST:PORT] [--api-key KEY] [--data FILE] [--test-controls] "
    "[--allow-remote]\n"
    "  --listen HOST:PORT  address to serve on (default 127.0.0.1:0; port 0 picks a free port)\n"
    "  --api-key KEY       the bearer key every /api/v1 request must carry (default: $KELVOR_API_KEY)\n"
    "  --data FILE         keep the objects in FILE across restarts\n"
    "  --test-controls     serve the test controls under /_sandbox\n"
    "  --allow-remote      allow a listen address other than loopback\n";

int usageError(std::string_view message) {
  std::cerr << "kelvor-sandbox: " << message << "\n" << kUsage;
  return 2;
}

// "127.0.0.1:8080" or "[::1]:8080".
bool parseListen(std::string_view text, kelvor::sandbox::SandboxOptions& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string_view port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  options.port = std::stoi(std::string(port));
  options.host = std::string(host);
  return options.port <= 65535 && !options.host.empty();
}

}  // namespace

int main(int argc, char** argv) {
  kelvor::sandbox::SandboxOptions options;
  std::optional<std::string> apiKey;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const auto value = [&]() -> std::optional<std::string_view> {
      if (inlineValue) return inlineValue;
      if (i + 1 < argc) return std::string_view(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--test-controls" || arg == "--allow-remote") {
      (arg == "--test-controls" ? options.testControls : options.allowRemote) = true;
    } else if (arg == "--listen" || arg == "--api-key" || arg == "--data") {
      const auto v = value();
      if (!v) return usageError(std::string(arg) + " needs a value");
      if (arg == "--listen" && !parseListen(*v, options)) return usageError("--listen takes HOST:PORT");
      if (arg == "--api-key") apiKey = std::string(*v);
      if (arg == "--data") options.dataFile = std::string(*v);
    } else {
      return usageError("unknown argument " + std::string(arg));
    }
  }
  if (!apiKey) {
    const char* env = std::getenv("KELVOR_API_KEY");
    if (env) apiKey = env;
  }
  if (!apiKey || apiKey->empty()) return usageError("an API key is required (--api-key or KELVOR_API_KEY)");
  options.apiKey = *apiKey;

  // Blocked before any thread starts, so that every thread inherits the mask and sigwait() sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  kelvor::sandbox::Sandbox sandbox(options);
  std::string error;
  if (!sandbox.start(&error)) {
    std::cerr << "kelvor-sandbox: " << error << "\n";
    return 1;
  }
  std::cout << sandbox.baseUrl() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  sandbox.stop();
  return 0;
}
