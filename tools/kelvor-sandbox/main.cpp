// kelvor-sandbox: a local stand-in of the Kelvor API for the demo, the end-to-end tests and benchmarks.
#include <charconv>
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
    "                      [--rate-limit N/s] [--latency-ms N]\n"
    "  --listen HOST:PORT  address to serve on (default 127.0.0.1:0; port 0 picks a free port)\n"
    "  --api-key KEY       the bearer key every /api/v1 request must carry (default: $KELVOR_API_KEY)\n"
    "  --data FILE         keep the objects in FILE across restarts\n"
    "  --test-controls     serve the test controls under /_sandbox\n"
    "  --allow-remote      allow a listen address other than loopback\n"
    "  --rate-limit N/s    answer API requests beyond N a second (burst N) with 429\n"
    "  --latency-ms N      hold every API answer back N milliseconds\n";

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

// "10/s" or "10": a positive number of requests a second.
std::optional<double> parseRate(std::string_view text) {
  if (text.ends_with("/s")) text.remove_suffix(2);
  double rate = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(rate > 0) || rate > 1e6)
    return std::nullopt;
  return rate;
}

std::optional<int> parseMilliseconds(std::string_view text) {
  int ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms < 0 || ms > 600000)
    return std::nullopt;
  return ms;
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
    } else if (arg == "--listen" || arg == "--api-key" || arg == "--data" || arg == "--rate-limit" ||
               arg == "--latency-ms") {
      const auto v = value();
      if (!v) return usageError(std::string(arg) + " needs a value");
      if (arg == "--rate-limit") {
        const auto rate = parseRate(*v);
        if (!rate) return usageError("--rate-limit takes a positive number of requests a second, as 10/s");
        options.rateLimit = *rate;
      }
      if (arg == "--latency-ms") {
        const auto ms = parseMilliseconds(*v);
        if (!ms) return usageError("--latency-ms takes a whole number of milliseconds from 0 to 600000");
        options.latencyMs = *ms;
      }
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
