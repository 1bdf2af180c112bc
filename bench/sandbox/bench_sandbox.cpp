// Reports how fast kelvor-sandbox starts and how many monitor creates per second it answers.
// Usage: bench_sandbox [path to kelvor-sandbox]
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStarts = 5;
constexpr int kClients = 10;
constexpr int kCreates = 1000;
constexpr char kKey[] = "bench-key";

struct Child {
  pid_t pid = -1;
  std::string baseUrl;
};

// Starts the sandbox and waits for the base URL line that says it is ready.
Child spawnSandbox(const char* path) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {path, "--listen", "127.0.0.1:0", "--api-key", kKey, nullptr};
  Child child;
  const int rc = posix_spawn(&child.pid, path, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return {};
  }
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') child.baseUrl += c;
  ::close(out[0]);
  return child;
}

void stopSandbox(const Child& child) {
  ::kill(child.pid, SIGTERM);
  ::waitpid(child.pid, nullptr, 0);
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : KELVOR_SANDBOX_PATH;

  std::vector<double> starts;
  for (int i = 0; i < kStarts; ++i) {
    const auto begin = Clock::now();
    const Child child = spawnSandbox(path);
    const auto ready = Clock::now();
    if (child.baseUrl.empty()) {
      std::fprintf(stderr, "bench_sandbox: could not start %s\n", path);
      if (child.pid > 0) stopSandbox(child);
      return 1;
    }
    starts.push_back(ms(ready - begin));
    stopSandbox(child);
  }
  std::sort(starts.begin(), starts.end());
  std::printf("start until ready: median %.2f ms, best %.2f ms (%d starts)\n", starts[starts.size() / 2],
              starts[0], kStarts);

  const Child child = spawnSandbox(path);
  if (child.baseUrl.empty()) return 1;
  std::atomic<int> next{0};
  std::atomic<int> errors{0};
  std::vector<std::vector<double>> latencies(kClients);
  const auto begin = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client(child.baseUrl);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kKey}};
      for (int i; (i = next++) < kCreates;) {
        const std::string body =
            R"({"name":"bench-)" + std::to_string(i) +
            R"(","mode":"api","url":"https://api.example.com/health","interval_minutes":1,)"
            R"("channel_ids":[1,2],"tags":["bench"],"headers":{"X-Env":"prod"}})";
        const auto sent = Clock::now();
        const auto result = client.Post("/api/v1/monitors/config", headers, body, "application/json");
        latencies[c].push_back(ms(Clock::now() - sent));
        if (!result || result->status != 201) ++errors;
      }
    });
  }
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  stopSandbox(child);

  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  std::printf(
      "monitor creates: %d from %d clients in %.3f s: %.0f requests/s, %d errors, "
      "latency p50 %.3f ms, p99 %.3f ms\n",
      kCreates, kClients, seconds, kCreates / seconds, errors.load(), all[all.size() / 2],
      all[all.size() * 99 / 100]);
  return errors == 0 ? 0 : 1;
}
