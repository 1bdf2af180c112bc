#include "tools/kelvor-sandbox/sandbox.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "tools/kelvor-sandbox/api.h"
#include "tools/kelvor-sandbox/controls.h"
#include "tools/kelvor-sandbox/rate_limit.h"

namespace kelvor::sandbox {
namespace {

using namespace std::chrono_literals;

// Idle keep-alive connections each hold a thread, and the provider keeps one per parallel operation.
constexpr std::size_t kThreads = 64;
constexpr std::size_t kRequestsPerConnection = 1000;

// The connection the current thread serves, so that a handler can drop it.
thread_local int tSocket = -1;
// Whether the current request reached our handler; httplib's error handler only fills answers it made.
thread_local bool tHandled = false;

std::string addressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return text;
}

// A connection's stream. Unlike httplib's own it lives as long as the connection, so bytes read ahead
// for one request are kept for the next.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  bool is_readable() const override { return buffered() || waitFor(POLLIN, readTimeoutMs_); }
  bool is_writable() const override { return waitFor(POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!is_readable()) return -1;
      if (size >= buffer_.size()) return receive(ptr, size);
      const ssize_t n = receive(buffer_.data(), buffer_.size());
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ip = addressText(address, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ip = addressText(address, port);
  }

  socket_t socket() const override { return sock_; }

  bool buffered() const { return begin_ < end_; }

  bool waitFor(short events, int timeoutMs) const {
    pollfd fd{sock_, events, 0};
    int n;
    do {
      n = ::poll(&fd, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

 private:
  ssize_t receive(char* ptr, std::size_t size) {
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  int sock_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

int toMs(time_t sec, time_t usec) {
  return static_cast<int>(sec * 1000 + usec / 1000);
}

// httplib's server with a connection loop of our own: it counts connections and lets a handler reach
// the socket it answers on.
class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(std::atomic<std::uint64_t>* connectionsOpened)
      : connectionsOpened_(connectionsOpened) {}

  // The library listens with a backlog of 5; a burst of new connections would overflow it, and each
  // connection refused that way waits a second for its SYN to be sent again.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (connectionsOpened_) ++*connectionsOpened_;
    // Headers and body go out in separate writes; without this the body waits for a delayed ACK.
    const int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    tSocket = sock;
    ConnectionStream stream(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                            toMs(write_timeout_sec_, write_timeout_usec_));
    bool ok = true;
    for (std::size_t left = keep_alive_max_count_; left > 0 && nextRequestArrives(stream); --left) {
      tHandled = false;
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    tSocket = -1;
    return ok;
  }

  // Waits for the client's next request while the server runs, up to the keep-alive time-out.
  bool nextRequestArrives(const ConnectionStream& stream) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      if (stream.buffered() || stream.waitFor(POLLIN, 50)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
  }

  std::atomic<std::uint64_t>* connectionsOpened_;
};

bool isControlPath(std::string_view path) {
  return path == "/_sandbox" || path.starts_with("/_sandbox/");
}

bool isConnectionHeader(const std::string& name) {
  // httplib adds these to every request it reads; the client never sent them.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

Json journalHeaders(const httplib::Headers& headers) {
  Json out = Json::object();
  for (const auto& [name, value] : headers) {
    if (isConnectionHeader(name)) continue;
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[key] = out.contains(key) ? out[key].get<std::string>() + ", " + value : value;
  }
  return out;
}

std::string errorDetail(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 413:
      return "Request body too large";
    case 414:
      return "Request URI too long";
    default:
      return "Error";
  }
}

}  // namespace

class Sandbox::Impl {
 public:
  explicit Impl(const SandboxOptions& options)
      : controls(options.testControls ? std::make_unique<Controls>() : nullptr),
        server(controls ? &controls->connectionsOpened : nullptr),
        rateLimit(options.rateLimit > 0
                      ? std::make_unique<RateLimit>(options.rateLimit,
                                                    static_cast<int>(std::ceil(options.rateLimit)))
                      : nullptr),
        latency(options.latencyMs) {}

  void serve(const httplib::Request& request, httplib::Response& response) {
    tHandled = true;
    if (isControlPath(request.path)) {
      if (!controls) return send(detailReply(404, "Not Found"), response, false);
      if (!isLoopbackAddress(request.remote_addr)) {
        return send(detailReply(403, "Test controls answer loopback clients only"), response, false);
      }
      const std::string_view path =
          std::string_view(request.path).substr(std::string_view("/_sandbox").size());
      return send(controls->handle(*api, request.method, path, request.body), response, false);
    }

    std::uint64_t sequence = 0;
    std::optional<Fault> fault;
    if (controls) {
      sequence = controls->journal.record(
          {request.method, request.target, journalHeaders(request.headers), request.body, 0});
    }
    if (latency.count() > 0) pause(latency);
    std::vector<std::pair<std::string, std::string>> limitHeaders;
    if (rateLimit) {
      RateLimit::Decision decision = rateLimit->take();
      limitHeaders = std::move(decision.headers);
      if (!decision.allowed) {
        Reply refused = detailReply(429, "Rate limit exceeded");
        refused.headers = std::move(limitHeaders);
        if (controls) controls->journal.finish(sequence, refused.status);
        return send(refused, response, false);
      }
    }
    if (controls) fault = controls->faults.take(request.method, request.path);
    if (fault && fault->delayMs > 0) pause(std::chrono::milliseconds(fault->delayMs));
    if (fault && fault->drop) {
      // The answer that httplib goes on to write fails on the shut socket, which ends the connection.
      ::shutdown(tSocket, SHUT_RDWR);
      return;
    }
    Reply reply;
    if (!fault || !fault->status || fault->carryOut) {
      reply = api->handle(
          {request.method, request.path, request.get_header_value("Authorization"), request.body});
    }
    if (fault && fault->status) reply = Reply{*fault->status, fault->body, {}, fault->contentType};
    if (fault && fault->retryAfter) reply.headers.emplace_back("Retry-After", *fault->retryAfter);
    reply.headers.insert(reply.headers.end(), limitHeaders.begin(), limitHeaders.end());
    if (controls) controls->journal.finish(sequence, reply.status);
    send(reply, response, fault && fault->truncate);
  }

  std::unique_ptr<Controls> controls;
  HttpServer server;
  std::optional<Api> api;                // made once the port, and so the base URL, is known
  std::unique_ptr<RateLimit> rateLimit;  // none without a limit
  std::chrono::milliseconds latency;
  std::atomic<bool> listenerDone{false};

 private:
  static void send(const Reply& reply, httplib::Response& response, bool truncate) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (!truncate) {
      if (!reply.body.empty()) response.set_content(reply.body, reply.contentType);
      return;
    }
    // Announce the whole body, send the first half, and give up: the client sees the answer break off.
    const std::size_t announced = std::max<std::size_t>(reply.body.size(), 1);
    const std::string sent = reply.body.substr(0, std::min(reply.body.size() / 2, announced - 1));
    response.set_content_provider(announced, reply.contentType,
                                  [sent](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    sink.write(sent.data(), sent.size());
                                    return false;
                                  });
  }

  // Sleeps, but not past a stop.
  void pause(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (server.is_running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(20ms, until - std::chrono::steady_clock::now()));
    }
  }
};

bool isLoopbackAddress(std::string_view host) {
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

Sandbox::Sandbox(SandboxOptions options) : options_(std::move(options)) {}

Sandbox::~Sandbox() {
  stop();
}

bool Sandbox::start(std::string* error) {
  const auto fail = [error](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (impl_) return fail("already started");
  if (options_.apiKey.empty()) return fail("an API key is required");
  if (!options_.allowRemote && !isLoopbackAddress(options_.host)) {
    return fail("refusing to listen on " + options_.host +
                ", which is not a loopback address (see --allow-remote)");
  }
  std::string reason;
  auto state =
      options_.dataFile.empty() ? std::optional<State>(State{}) : loadState(options_.dataFile, &reason);
  if (!state) return fail(reason);

  auto impl = std::make_unique<Impl>(options_);
  HttpServer& server = impl->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_payload_max_length(options_.maxBodyBytes);
  const auto handler = [impl = impl.get()](const httplib::Request& request, httplib::Response& response) {
    impl->serve(request, response);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (tHandled) return httplib::Server::HandlerResponse::Unhandled;
        const Reply reply = detailReply(response.status, errorDetail(response.status));
        response.set_content(reply.body, reply.contentType);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    const Reply reply = detailReply(500, "Internal Server Error");
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType);
  });

  const int port = options_.port == 0
                       ? server.bind_to_any_port(options_.host)
                       : (server.bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (port < 0) return fail("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
  server.widenBacklog();
  const bool v6 = options_.host.find(':') != std::string::npos;
  baseUrl_ = "http://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(port);
  impl->api.emplace(std::move(*state), options_.apiKey, baseUrl_, options_.dataFile);

  impl_ = std::move(impl);
  thread_ = std::thread([impl = impl_.get()] {
    impl->server.listen_after_bind();
    impl->listenerDone = true;
  });
  return true;
}

void Sandbox::stop() {
  if (!impl_) return;
  // A stop before the listener has begun would go unnoticed by it.
  while (!impl_->server.is_running() && !impl_->listenerDone) std::this_thread::yield();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
  impl_.reset();
}

}  // namespace kelvor::sandbox
