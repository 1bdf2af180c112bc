#include "tfprovider/log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "tfprovider/quote.h"
#include "tfprovider/scope.h"

namespace tfprovider::log {
namespace {

// Terraform's client reads lines of up to 64 KiB and logs longer ones raw, cut into pieces; a body is
// cut well before that so its line stays whole.
constexpr std::size_t kMaxStringBytes = 16 << 10;

constexpr const char* kLevelNames[] = {"trace", "debug", "info", "warn", "error"};

// Off until the environment is read, so that nothing logged during static initialisation elsewhere
// can find the level unset (zero: trace).
constinit std::atomic<Level> gLevel{Level::Off};
const bool gLevelRead = [] {
  gLevel = levelFrom(std::getenv("TF_LOG_PROVIDER"), std::getenv("TF_LOG"));
  return true;
}();

std::mutex gWriteMutex;
std::function<void(std::string_view)> gSink;  // empty: stderr

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Go's layout 2006-01-02T15:04:05.000000Z07:00: Terraform takes no other number of digits.
std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%06lldZ", static_cast<long long>(micros));
  return text;
}

// Fields nest as deep as a provider builds them; deeper ones are not worth a line, nor the stack.
constexpr std::size_t kMaxFieldDepth = 100;

void maskStrings(nlohmann::json& value, std::size_t depth = 0) {
  if (value.is_string()) {
    value = bounded(displayable(maskOnThread(value.get<std::string>())), kMaxStringBytes);
  } else if (value.is_structured() && depth >= kMaxFieldDepth) {
    value = "(nested deeper than " + std::to_string(kMaxFieldDepth) + " levels: not shown)";
  } else if (value.is_structured()) {
    for (nlohmann::json& item : value) maskStrings(item, depth + 1);
  }
}

void emit(Level level, std::string_view module, std::string_view message, const Fields& fields) {
  const Scope* scope = currentScope();
  nlohmann::json line = nlohmann::json::object();
  if (scope != nullptr) {
    for (const auto& [key, value] : scope->logFields()) line[key] = value;
  }
  for (const auto& [key, value] : fields) line[key] = value;
  maskStrings(line);
  // The client requires these to be strings, and crashes on anything else.
  line["@level"] = kLevelNames[static_cast<int>(level)];
  nlohmann::json text = std::string(message);
  maskStrings(text);
  line["@message"] = std::move(text);
  line["@module"] = std::string(module);
  line["@timestamp"] = timestamp();
  std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += '\n';

  std::lock_guard lock(gWriteMutex);
  if (gSink) {
    gSink(out);
    return;
  }
  // One write per line, so lines of concurrent operations never interleave.
  for (std::string_view rest = out; !rest.empty();) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Level levelFrom(const char* tfLogProvider, const char* tfLog) {
  const char* chosen = tfLogProvider != nullptr && *tfLogProvider != '\0' ? tfLogProvider : tfLog;
  if (chosen == nullptr || *chosen == '\0') return Level::Off;
  const std::string name = upper(chosen);
  if (name == "OFF") return Level::Off;
  if (name == "ERROR") return Level::Error;
  if (name == "WARN") return Level::Warn;
  if (name == "INFO") return Level::Info;
  if (name == "DEBUG") return Level::Debug;
  return Level::Trace;
}

bool enabled(Level level) {
  return level != Level::Off && level >= gLevel.load(std::memory_order_relaxed);
}

void Logger::write(Level level, std::string_view message, const Fields& fields) const {
  if (!enabled(level)) return;
  try {
    emit(level, module_, message, fields);
  } catch (...) {
    // A line that cannot be written is lost; the operation goes on.
  }
}

void Logger::writeWhenDone(Level level, std::string_view message, Fields fields) const {
  if (!enabled(level)) return;
  Scope* scope = currentScope();
  if (scope == nullptr) return write(level, message, fields);
  scope->hold(level, module_, std::string(message), std::move(fields));
}

void redirect(Level level, std::function<void(std::string_view line)> sink) {
  std::lock_guard lock(gWriteMutex);
  gLevel = level;
  gSink = std::move(sink);
}

}  // namespace tfprovider::log
