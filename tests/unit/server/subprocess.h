// A child process with its stdout and stderr on pipes, for watching a plugin from outside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::testing {

class Subprocess {
 public:
  // Starts `argv` with exactly the environment `env`.
  Subprocess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of stdout without its "\n"; nullopt at end of file or after the timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Everything left on stdout and stderr, once the process has exited.
  std::string remainingStdout();
  std::string stderrText();

  void signal(int sig);
  // The exit status, or nullopt if the process has not exited in time (or died of a signal).
  std::optional<int> waitExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string stdoutBuffer_;
  std::optional<int> status_;
  bool reaped_ = false;
};

}  // namespace kelvor::testing
