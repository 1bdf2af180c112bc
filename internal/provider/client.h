// The one way to the Kelvor API: authentication, retries of transient failures, JSON bodies and
// answers, and the service's error messages.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/http/http.h"
#include "internal/json/json.h"

namespace kelvor::provider {

// An answer with status 300 or above.
struct APIError {
  int Status = 0;
  std::string Detail;  // the service's "detail" message, or the raw answer text

  std::string Error() const;  // "Kelvor API <status>: <detail>"
};

class Error {
 public:
  enum class Kind {
    Encoding,   // the request body cannot be written as JSON; nothing was sent
    Request,    // the request cannot be built (URL, method, header); nothing was sent
    Transport,  // no complete answer: connection, TLS, time-out, cancellation, a body cut short
    Decoding,   // a successful answer whose body does not fit the target
    API,        // an answer with status 300 or above
  };

  Error(Kind kind, std::string text, bool mayHaveActed = false)
      : kind_(kind), text_(std::move(text)), mayHaveActed_(mayHaveActed) {}
  explicit Error(APIError api)
      : kind_(Kind::API),
        text_(api.Error()),
        // A gateway's 502 or 504 comes after the service may have acted; a 503 says it did not.
        mayHaveActed_(api.Status >= 500 && api.Status != 503),
        api_(std::move(api)) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const APIError* api() const { return api_ ? &*api_ : nullptr; }
  // Whether the service may have carried the request out even so: it was sent, and no answer said
  // it was not (a break or time-out after sending, a success answer that did not decode, a 5xx but 503).
  bool mayHaveActed() const { return mayHaveActed_; }

 private:
  Kind kind_;
  std::string text_;
  bool mayHaveActed_;
  std::optional<APIError> api_;
};

// True exactly for an APIError with status 404.
bool IsNotFound(const std::optional<Error>& err);

// Where Do puts a successful answer: nowhere, an object, or a list of objects.
using AnswerTarget = std::variant<std::monostate, json::Object*, std::vector<json::Object>*>;

// Waits until `wait` is over or a stop is requested.
void sleepUnlessStopped(std::chrono::seconds wait, std::stop_token stop);

struct Client {
  std::string BaseURL;  // no trailing "/"
  std::string Token;
  std::shared_ptr<const http::Client> HTTP;
  // How Do waits between attempts, cut short by a stop; tests replace it so they do not sleep.
  std::function<void(std::chrono::seconds, std::stop_token)> Sleep = sleepUnlessStopped;

  // Sends method to BaseURL + "/api/v1" + path with `in` as the JSON body, up to three attempts.
  // Requests that may be repeated (every method but POST) are retried on transport failures, 429 and
  // 5xx. A POST creates, so it is retried only when nothing of it was sent or the service answered 429
  // or 503 (it did not act). Empty on success; `out` is left as it was when the answer has no body.
  // Cancelling ctx aborts the exchange in flight.
  std::optional<Error> Do(std::stop_token ctx, std::string_view method, std::string_view path,
                          const json::Value* in = nullptr, AnswerTarget out = {}) const;
};

// A client with a 60-second time-out per exchange; every trailing "/" of baseURL is dropped.
Client NewClient(std::string_view baseURL, std::string_view token);

}  // namespace kelvor::provider
