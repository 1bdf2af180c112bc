// The one way to the Kelvor API: authentication, retries of transient failures, JSON bodies and
// answers, and the service's error messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/http/http.h"
#include "internal/http/pace.h"
#include "internal/json/json.h"
#include "internal/result.h"

namespace kelvor::provider {

class BulkReads;

// One entry of a validation error list, in words: the request body's member it is about, if any
// ("slo_target"), and what the service says, after where ("slo_target: Input should be ...",
// "steps.0.url: ...", "query.limit: ...").
struct FieldError {
  std::string Member;
  std::string Message;
};

// An answer with status 300 or above.
struct APIError {
  int Status = 0;
  std::string Detail;  // the service's "detail" message, or the raw answer text
  // The entries of a validation error list (FastAPI's `[{"loc": ["body", "name"], "msg": "..."}]`) when
  // the detail is one whose every entry has a location and a message; empty otherwise.
  std::vector<FieldError> Fields{};

  std::string Error() const;  // "Kelvor API <status>: <detail>"
};

class [[nodiscard]] Error {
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
  // `note` follows the service's words in the text, to say what they mean here.
  explicit Error(APIError api, std::string_view note = {})
      : kind_(Kind::API),
        text_(note.empty() ? api.Error() : api.Error() + "\n\n" + std::string(note)),
        // Only a 429 says for certain that nothing was done; behind a gateway, any 5xx may come after
        // the service acted.
        mayHaveActed_(api.Status >= 500),
        api_(std::move(api)) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const APIError* api() const { return api_ ? &*api_ : nullptr; }
  // Whether the service may have carried the request out even so: it was sent, and no answer said
  // it was not (a break or time-out after sending, a success answer that did not decode, a 5xx).
  bool mayHaveActed() const { return mayHaveActed_; }
  // Whether this is the service's own word that the object is not there (see IsNotFound).
  bool gone() const { return gone_; }

 private:
  friend struct Client;

  Kind kind_;
  std::string text_;
  bool mayHaveActed_;
  bool gone_ = false;
  std::optional<APIError> api_;
};

// True for a 404 that is the service's own word that the object is gone: its JSON error body (a
// "detail" text or list), from the endpoint's origin, for an object of a collection the endpoint is
// known to serve. A 404 from anything else (a proxy, a gateway without that route, a redirect
// elsewhere) is an error that says what was seen, and so is one whose collection still lists the object.
bool IsNotFound(const Result<void, Error>& done);

// Where Do puts a successful answer: nowhere, an object, a list of objects, or a sink of its objects.
// A list is read as it arrives, one object at a time; a sink returning false stops the transfer there.
using ObjectSink = std::function<bool(json::Object&&)>;
using AnswerTarget =
    std::variant<std::monostate, json::Object*, std::vector<json::Object>*, const ObjectSink*>;

// Waits until `wait` is over or a stop is requested.
void sleepUnlessStopped(std::chrono::seconds wait, std::stop_token stop);

// How long one exchange may take, and how often a failed one is tried again, unless configured.
inline constexpr std::chrono::seconds kDefaultRequestTimeout{60};
inline constexpr int kDefaultMaxRetries = 2;
// The longest wait before a retry, whatever the service's Retry-After asks for.
inline constexpr std::chrono::seconds kMaxRetryWait{60};
// How long one request may wait for its turn in the shared pace and be answered 429 before each 429
// uses up a retry again.
inline constexpr std::chrono::minutes kMaxPacedWait{10};

// Which collections the endpoint has been found to serve, each read at most once per process for it:
// a 404 for one object counts only when its collection is served there. While one operation reads a
// collection, the others that need the same answer wait for it.
struct ServedCollections {
  struct Verdict {
    bool served = false;
    std::string seen;  // what the read of the collection found, in words
  };
  std::mutex mutex;
  std::condition_variable_any changed;
  // By collection path; no verdict while the read is under way.
  std::map<std::string, std::optional<Verdict>, std::less<>> verdicts;
};

struct Client {
  std::string BaseURL;  // no trailing "/"
  std::string Token;
  std::shared_ptr<const http::Client> HTTP;
  int MaxRetries = kDefaultMaxRetries;
  // How Do waits between attempts, cut short by a stop; tests replace it so they do not sleep.
  std::function<void(std::chrono::seconds, std::stop_token)> Sleep = sleepUnlessStopped;
  // The pace every request of the process keeps, shared by the copies and the parallel operations.
  std::shared_ptr<http::Pace> Pace = std::make_shared<http::Pace>(kMaxRetryWait);
  // Where reads are served in bulk (bulk_read.h); none when they are turned off.
  std::shared_ptr<BulkReads> Bulk;
  // The collections checked to be served at BaseURL, shared by the copies and the parallel operations
  // of one configured provider.
  std::shared_ptr<ServedCollections> Served = std::make_shared<ServedCollections>();

  // Sends method to BaseURL + "/api/v1" + path with `in` as the JSON body, up to 1 + MaxRetries attempts.
  // Every request waits for its turn in Pace first, which is no attempt. A 429 slows the whole pace
  // and the request waits for its turn again without using up an attempt, for kMaxPacedWait.
  // Requests that may be repeated (every method but POST) are retried on transport failures, 429 and
  // 5xx. A POST creates, so it is retried only when the service certainly did not act: nothing of it
  // was sent, or it answered 429. Between attempts it waits what the answer's Retry-After asks (at most
  // kMaxRetryWait), else 2 s times the attempt's number. `out` is left as it was when the answer has no
  // body. Cancelling ctx aborts the exchange in flight and every wait. A list answer read in part is not
  // asked for again.
  Result<void, Error> Do(std::stop_token ctx, std::string_view method, std::string_view path,
                         const json::Value* in = nullptr, AnswerTarget out = {}) const;

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  struct CollectionCheck;

  http::Request request(std::string_view method, std::string_view path) const;
  Error notFound(std::stop_token ctx, const http::Request& request, std::string_view path,
                 const http::Response& response, Deadline deadline) const;
  CollectionCheck checkServed(std::stop_token ctx, std::string_view collection, std::string_view id,
                              Deadline deadline) const;
  CollectionCheck readCollection(std::stop_token ctx, std::string_view collection, std::string_view id,
                                 Deadline deadline) const;
};

struct ClientSettings {
  std::chrono::seconds requestTimeout = kDefaultRequestTimeout;
  int maxRetries = kDefaultMaxRetries;
};

// A client with these settings; every trailing "/" of baseURL is dropped.
Client NewClient(std::string_view baseURL, std::string_view token, ClientSettings settings = {});

}  // namespace kelvor::provider
