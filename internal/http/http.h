// A small HTTP client: one overall time-out per exchange, proxies from the environment, verified TLS,
// at most 10 redirects, per-request cancellation, and idle connections kept for the next request.
// An answer is complete or it is an error, and its body is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/result.h"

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
  // When set, a success answer's body is handed here as it arrives instead of being kept, still within
  // kMaxBodyBytes; returning false stops the transfer there (Response::stopped).
  std::function<bool(std::string_view)> onBody{};
  // A shorter limit for this exchange than the client's own.
  std::optional<std::chrono::milliseconds> timeout{};
};

// A success answer whose body would pass this is an error, read no further: well above any real answer,
// and low enough that a runaway server cannot exhaust memory.
inline constexpr std::size_t kMaxBodyBytes = 32 << 20;
// The body of any other answer only explains a failure: it is kept up to here and not read further.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 << 10;
// An answer's header block beyond this is an error: real ones are a few hundred bytes.
inline constexpr std::size_t kMaxHeaderBytes = 64 << 10;

struct Response {
  long status = 0;
  std::vector<Header> headers{};  // of the final answer, in the order received
  // Below status 300 the whole body. Otherwise at most kMaxErrorBodyBytes of it, and what arrived
  // when the connection broke off in the middle: the status alone tells what happened.
  std::string body;
  std::string url;       // where the final answer came from, after redirects
  bool stopped = false;  // Request::onBody stopped the transfer before the body's end
};

struct [[nodiscard]] Error {
  enum class Kind {
    InvalidRequest,  // refused before anything was sent: bad method, URL or header
    NotSent,         // nothing of the request left: name lookup, connection, TLS handshake, cancellation
    // The request may have reached the server: a time-out or a break before the answer was complete,
    // a refused redirect, too many redirects, an answer body over the limit.
    Transport,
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

  // A stop request aborts the exchange in flight. Redirects are followed to the same origin (scheme,
  // host and port), and to another one only for GET and without the Authorization header; never from
  // https to http. A request that is not idempotent (POST) is never sent twice, even when a reused
  // connection turns out closed.
  Result<Response, Error> send(const Request& request, std::stop_token stop = {}) const;

 private:
  class HandlePool;

  std::chrono::milliseconds timeout_;
  // The certificates TLS peers are verified against, found as Go programs find them: SSL_CERT_FILE
  // and SSL_CERT_DIR, else the first bundle of the usual Linux locations. Empty: libcurl's own.
  std::string caFile_;
  std::string caDir_;
  std::unique_ptr<HandlePool> pool_;
};

// The value of the first header called `name` (any letter case), if there is one.
std::optional<std::string> headerValue(const std::vector<Header>& headers, std::string_view name);

// The wait an answer's Retry-After header asks for, given as delta-seconds or as an HTTP date. Nothing
// when there is none or it does not parse, and for a wait of zero or less (a date in the past).
std::optional<std::chrono::seconds> retryAfter(const Response& response);

// Why `url` is not an http or https URL with a host that libcurl can request, if it is not. Checking a base
// URL with it up front means no request is refused for its URL later.
[[nodiscard]] std::optional<std::string> urlProblem(const std::string& url);

// Whether two URLs share scheme, host and port.
bool sameOrigin(const std::string& a, const std::string& b);

// The host, port and path of `url`, without scheme, credentials, query or fragment: enough to say
// where a request went without showing anything secret.
std::string hostAndPath(const std::string& url);

}  // namespace kelvor::http
