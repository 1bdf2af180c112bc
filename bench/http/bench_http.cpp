// Small GETs through Client::Do from several threads against a loopback server: requests per second
// and how many connections the client opened.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "internal/provider/client.h"
#include "tests/unit/http/test_server.h"

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 10;
  if (requests <= 0 || threads <= 0) {
    std::fprintf(stderr, "usage: bench_http [requests] [threads]\n");
    return 2;
  }

  kelvor::testing::TestServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":1,"name":"web","interval_minutes":5})", "application/json");
  });
  const kelvor::provider::Client client = kelvor::provider::NewClient(server.url(), "bench-token");

  std::atomic<int> next = 0;
  std::atomic<int> failures = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        while (next.fetch_add(1) < requests) {
          kelvor::json::Object out;
          if (!client.Do({}, "GET", "/monitors/1", nullptr, &out)) ++failures;
        }
      });
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  std::printf("requests:            %d from %d threads\n", requests, threads);
  std::printf("failures:            %d\n", failures.load());
  std::printf("elapsed:             %.3f s\n", elapsed.count());
  std::printf("requests per second: %.0f\n", requests / elapsed.count());
  std::printf("connections opened:  %zu\n", server.connections());
  return failures == 0 ? 0 : 1;
}
