// A provider executable's main(): the command line Terraform users know, then serve().
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "tfprovider/quote.h"
#include "tfprovider/serve.h"

namespace tfprovider {

namespace {

// The command line is read the way Go's flag package reads it, which is what users of Terraform
// providers know: -flag, --flag, -flag=value, "--" or the first non-flag argument ends the flags.
struct CommandLine {
  bool debug = false;
};

void printUsage(const char* program) {
  std::fprintf(stderr, "Usage of %s:\n  -debug\n    \trun with debugger support\n", program);
}

std::optional<bool> parseGoBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

// Exits as Go's flag.Parse does: status 0 after printing the usage for -h or -help, status 2 after
// a message and the usage for anything it does not understand.
CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    printUsage(argv[0]);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t minuses = arg[1] == '-' ? 2 : 1;
    if (arg == "--") break;
    std::string_view name = arg.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') fail("bad flag syntax: " + std::string(arg));

    std::optional<std::string_view> value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name != "debug") {
      if (name == "help" || name == "h") {
        printUsage(argv[0]);
        std::exit(0);
      }
      fail("flag provided but not defined: -" + std::string(name));
    }
    if (!value) {
      cl.debug = true;
    } else if (auto b = parseGoBool(*value)) {
      cl.debug = *b;
    } else {
      fail("invalid boolean value " + goQuote(*value) + " for -debug: parse error");
    }
  }
  return cl;
}

// Go's standard logger: local date and time, then the message, on stderr.
void logLine(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
}

}  // namespace

int serveMain(int argc, char** argv, ServeOptions options) {
  // A peer that closes its socket while we write to it (a service behind TLS, Terraform) must
  // give a write error on that request, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // glibc gives each new thread its own arena, up to eight per core, and keeps what each has freed;
  // with a thread per call in progress, that multiplies the memory of a parallel run. The calls mostly
  // wait on the network, so two arenas do not slow them.
  mallopt(M_ARENA_MAX, 2);
  options.debug = parseCommandLine(argc, argv).debug;
  if (std::optional<std::string> error = serve(options)) {
    logLine(*error);
    return 1;
  }
  return 0;
}

}  // namespace tfprovider
