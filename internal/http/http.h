// A small HTTP client: one overall time-out per exchange, proxies from the environment, verified TLS,
// at most 10 redirects, per-request cancellation, and idle connections kept for the next request.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace kelvor::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;
  std::string url;  // http or https only
  std::vector<Header> headers{};
  std::optional<std::string> body{};  // sent with its length as Content-Length
};

struct Response {
  long status = 0;
  // Everything that arrived: when the connection breaks off in the middle of the body, the part read.
  std::string body;
};

struct Error {
  enum class Kind {
    InvalidRequest,  // refused before anything was sent: bad method, URL or header
    Transport,       // name lookup, connection, TLS, time-out, cancellation, too many redirects
  };
  Kind kind;
  std::string message;  // names the method and the URL
};

// Safe for concurrent use; connections opened by one call are reused by later calls on any thread.
class Client {
 public:
  explicit Client(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The limit for one exchange: connecting, sending, following redirects and reading the body.
  std::chrono::milliseconds timeout() const { return timeout_; }

  // A stop request aborts the exchange in flight.
  std::variant<Response, Error> send(const Request& request, std::stop_token stop = {}) const;

 private:
  class HandlePool;

  std::chrono::milliseconds timeout_;
  // The certificates TLS peers are verified against, found as Go programs find them: SSL_CERT_FILE
  // and SSL_CERT_DIR, else the first bundle of the usual Linux locations. Empty: libcurl's own.
  std::string caFile_;
  std::string caDir_;
  std::unique_ptr<HandlePool> pool_;
};

}  // namespace kelvor::http
