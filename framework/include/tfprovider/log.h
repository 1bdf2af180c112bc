// Structured log lines on stderr, in the JSON form Terraform's plugin client reads and shows under
// TF_LOG / TF_LOG_PROVIDER. A line carries the fields of the Scope installed on the calling thread,
// and every string of it is masked with that scope's secrets and has its control characters escaped
// where the line is written, so no caller has to take care of its own.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tfprovider::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// As Terraform chooses the provider logger's level: TF_LOG_PROVIDER, else TF_LOG; both empty or
// "off" write nothing; an unknown value (and "json") means everything.
Level levelFrom(const char* tfLogProvider, const char* tfLog);

// The level in force, read from the environment once at start-up. Cheap enough to ask before
// building any field.
bool enabled(Level level);

using Fields = std::vector<std::pair<std::string, nlohmann::json>>;

// Lines with one @module. Provider code makes one with its provider type name.
class Logger {
 public:
  explicit Logger(std::string module) : module_(std::move(module)) {}

  void trace(std::string_view message, Fields fields = {}) const { write(Level::Trace, message, fields); }
  void debug(std::string_view message, Fields fields = {}) const { write(Level::Debug, message, fields); }
  void info(std::string_view message, Fields fields = {}) const { write(Level::Info, message, fields); }
  void warn(std::string_view message, Fields fields = {}) const { write(Level::Warn, message, fields); }
  void error(std::string_view message, Fields fields = {}) const { write(Level::Error, message, fields); }

  void write(Level level, std::string_view message, const Fields& fields) const;
  // Held until the operation ends, when every secret it came to know is known: for what the service
  // answered, which may hold a secret no request value had yet (a token the service issued).
  // Without a scope on the calling thread, written at once.
  void writeWhenDone(Level level, std::string_view message, Fields fields) const;

 private:
  std::string module_;
};

// Replaces the level and the destination (stderr) for the rest of the process: for tests.
void redirect(Level level, std::function<void(std::string_view line)> sink);

}  // namespace tfprovider::log
