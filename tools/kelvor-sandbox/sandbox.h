// The sandbox as a running HTTP server: the API, the optional test controls, and their transport.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kelvor::sandbox {

struct SandboxOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  std::string apiKey;
  std::filesystem::path dataFile;  // empty keeps everything in memory only
  bool testControls = false;
  bool allowRemote = false;  // listening on anything but loopback needs this
  std::size_t maxBodyBytes = 1 << 20;
  // API requests a second, with as many saved up for a burst; 0 for no limit. Beyond it: 429.
  double rateLimit = 0;
  // How long every API answer is held back, as by a distant service.
  int latencyMs = 0;
};

bool isLoopbackAddress(std::string_view host);

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Loads the data file, binds and serves on a thread of its own; false with the reason in *error.
  // Connections are accepted once it returns true.
  bool start(std::string* error);
  // "http://host:port", known once started.
  const std::string& baseUrl() const { return baseUrl_; }
  // Stops accepting, finishes the requests in progress and joins the serving threads.
  void stop();

 private:
  class Impl;
  SandboxOptions options_;
  std::string baseUrl_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace kelvor::sandbox
