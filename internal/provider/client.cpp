#include "internal/provider/client.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "tfprovider/log.h"
#include "tfprovider/quote.h"
#include "tfprovider/secrets.h"

namespace kelvor::provider {
namespace {

namespace log = tfprovider::log;

const log::Logger kLog("kelvor");

constexpr std::string_view kAPIPrefix = "/api/v1";

// Longer service messages are cut here: a diagnostic that explains, not a copy of a runaway answer.
constexpr std::size_t kMaxDetailBytes = 4096;

bool creates(std::string_view method) {
  return method == "POST";
}

using Exchanged = Result<http::Response, http::Error>;

bool retryable(std::string_view method, const Exchanged& outcome) {
  if (!outcome) return outcome.error().kind == http::Error::Kind::NotSent || !creates(method);
  const long status = outcome->status;
  return status == 429 || (status >= 500 && !creates(method));
}

// FastAPI's validation errors echo the offending value as "input", which may be a password or a
// channel's secret; where and why ("loc", "msg", "type") is what a user needs.
json::Value withoutInput(json::Value detail) {
  if (detail.isArray()) {
    for (json::Value& item : detail.asArray()) {
      if (item.isObject()) item.asObject().erase("input");
    }
  }
  return detail;
}

// The exact member name wins; otherwise any spelling that differs only in letter case counts.
const json::Value* detailMember(const json::Object& o) {
  if (const json::Value* exact = json::find(o, "detail")) return exact;
  const auto it = std::ranges::find_if(o, [](const auto& member) {
    return std::ranges::equal(member.first, std::string_view("detail"), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  });
  return it == o.end() ? nullptr : &it->second;
}

// A validation error list's entries in words, or nothing when any entry lacks a location or a message.
std::vector<FieldError> fieldErrors(const json::Value& detail) {
  if (!detail.isArray() || detail.asArray().empty()) return {};
  std::vector<FieldError> out;
  for (const json::Value& item : detail.asArray()) {
    const json::Value* loc = item.isObject() ? json::find(item.asObject(), "loc") : nullptr;
    const json::Value* msg = item.isObject() ? json::find(item.asObject(), "msg") : nullptr;
    if (loc == nullptr || !loc->isArray() || loc->asArray().empty() || msg == nullptr || !msg->isString()) {
      return {};
    }
    const json::Array& parts = loc->asArray();
    // The body's own name is left out of where: "slo_target", not "body.slo_target".
    const bool inBody = parts.size() >= 2 && parts[0].isString() && parts[0].asString() == "body";
    std::string where;
    for (std::size_t i = inBody ? 1 : 0; i < parts.size(); ++i) {
      if (!where.empty()) where += '.';
      where += parts[i].isString() ? parts[i].asString() : json::encode(parts[i]).value_or("?");
    }
    const std::string member = inBody && parts[1].isString() ? parts[1].asString() : "";
    out.push_back({member, tfprovider::bounded(where + ": " + msg->asString(), kMaxDetailBytes)});
  }
  return out;
}

// What an error answer says, and whether it is in the service's own form: a JSON object with a detail.
struct ErrorBody {
  std::string detail;
  bool fromService = false;
  std::vector<FieldError> fields{};
};

ErrorBody readErrorBody(const std::string& body) {
  Result<json::Value> parsed = json::parse(body);
  if (!parsed || !parsed->isObject()) return {tfprovider::bounded(body, kMaxDetailBytes)};
  const json::Value* detail = detailMember(parsed->asObject());
  if (detail == nullptr || detail->isNull()) return {tfprovider::bounded(body, kMaxDetailBytes)};
  if (detail->isString()) return {tfprovider::bounded(detail->asString(), kMaxDetailBytes), true};
  return {tfprovider::bounded(json::encode(withoutInput(*detail)).value_or(body), kMaxDetailBytes), true,
          fieldErrors(*detail)};
}

// The collection a path lies in: "/channels" for "/channels/7" and "/monitors/7/config".
std::string_view collectionOf(std::string_view path) {
  const auto end = path.find('/', 1);
  return end == std::string_view::npos ? path : path.substr(0, end);
}

// A target is written only when the whole answer decodes.
template <class T>
Result<void> store(Result<T> decoded, T& target) {
  if (!decoded) return Failure{std::move(decoded.error())};
  target = std::move(*decoded);
  return {};
}

Result<void, Error> decodeInto(const std::string& body, const AnswerTarget& out) {
  Result<void> decoded;
  if (json::Object* const* object = std::get_if<json::Object*>(&out); object && *object) {
    decoded = store(json::decodeObject(body), **object);
  } else if (std::vector<json::Object>* const* list = std::get_if<std::vector<json::Object>*>(&out);
             list && *list) {
    decoded = store(json::decodeObjectList(body), **list);
  } else if (const ObjectSink* const* sink = std::get_if<const ObjectSink*>(&out); sink && *sink) {
    decoded = json::forEachObject(body, **sink);
  }
  if (decoded) return {};
  return Failure{Error(Error::Kind::Decoding, "decoding the answer: " + decoded.error(), true)};
}

std::string outcomeText(const Exchanged& outcome) {
  if (!outcome) return outcome.error().message;
  return "status " + std::to_string(outcome->status);
}

// Bodies at TRACE only. An answer's body is held until the operation has learnt every secret it
// holds: a token the service issues is a secret before anything else knows it.
void logExchange(const http::Request& request, std::string_view path, int attempt, const Exchanged& outcome,
                 std::chrono::nanoseconds took) {
  if (!log::enabled(log::Level::Debug)) return;
  log::Fields fields{{"http_method", request.method},
                     {"http_path", path},
                     {"http_attempt", attempt},
                     {"http_duration_ms", std::chrono::duration<double, std::milli>(took).count()},
                     {"http_request_bytes", request.body ? request.body->size() : 0}};
  if (outcome) {
    fields.emplace_back("http_status", outcome->status);
    fields.emplace_back("http_response_bytes", outcome->body.size());
  } else {
    fields.emplace_back("error", outcome.error().message);
  }
  kLog.debug("HTTP request", std::move(fields));
  if (!log::enabled(log::Level::Trace)) return;
  if (request.body) {
    kLog.trace("HTTP request body", {{"http_method", request.method},
                                     {"http_path", path},
                                     {"http_attempt", attempt},
                                     {"http_body", tfprovider::redactedBody(*request.body)}});
  }
  if (outcome) {
    kLog.writeWhenDone(log::Level::Trace, "HTTP response body",
                       {{"http_method", request.method},
                        {"http_path", path},
                        {"http_attempt", attempt},
                        {"http_status", outcome->status},
                        {"http_body", tfprovider::redactedBody(outcome->body)}});
  }
}

}  // namespace

void sleepUnlessStopped(std::chrono::seconds wait, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, wait, [] { return false; });
}

std::string APIError::Error() const {
  return "Kelvor API " + std::to_string(Status) + ": " + Detail;
}

bool IsNotFound(const Result<void, Error>& done) {
  return !done && done.error().gone();
}

Result<void, Error> Client::Do(std::stop_token ctx, std::string_view method, std::string_view path,
                               const json::Value* in, AnswerTarget out) const {
  http::Request request{
      .method = std::string(method),
      .url = BaseURL + std::string(kAPIPrefix) + std::string(path),
      .headers = {{"Authorization", "Bearer " + Token},
                  {"Accept", "application/json"},
                  {"User-Agent", "terraform-provider-kelvor"}},
  };
  if (in != nullptr) request.headers.push_back({"Content-Type", "application/json"});

  const int attempts = 1 + std::max(0, MaxRetries);
  const http::Pace::Clock::time_point pacedUntil = Pace->now() + kMaxPacedWait;
  for (int attempt = 1, sent = 1;; ++sent) {
    if (in != nullptr) {
      Result<std::string> encoded = json::encode(*in);
      if (!encoded)
        return Failure{Error(Error::Kind::Encoding, "encoding the request body: " + encoded.error())};
      request.body = std::move(*encoded);
    }
    // Without a turn the wait was cancelled, and send() answers so without sending.
    const std::optional<http::Pace::Turn> turn = Pace->wait(ctx, pacedUntil);
    const auto start = std::chrono::steady_clock::now();
    const Exchanged outcome = HTTP->send(request, ctx);
    const std::chrono::seconds paused =
        turn ? Pace->done(*turn, outcome ? &*outcome : nullptr) : std::chrono::seconds(0);
    logExchange(request, path, sent, outcome, std::chrono::steady_clock::now() - start);
    if (!outcome && outcome.error().kind == http::Error::Kind::InvalidRequest) {
      return Failure{Error(Error::Kind::Request, outcome.error().message)};
    }
    const bool throttled = outcome && outcome->status == 429;
    if (throttled && !ctx.stop_requested() && Pace->now() < pacedUntil) {
      if (log::enabled(log::Level::Warn)) {
        kLog.warn("Rate limited: every request waits its turn", {{"http_method", method},
                                                                 {"http_path", path},
                                                                 {"http_attempt", sent},
                                                                 {"wait_seconds", paused.count()},
                                                                 {"pace_window", Pace->window()}});
      }
      continue;
    }
    if (retryable(method, outcome) && !ctx.stop_requested() && attempt < attempts) {
      std::chrono::seconds wait(2 * attempt);
      // The service's own estimate, when it gives one, within reason.
      if (outcome) {
        if (const auto asked = http::retryAfter(*outcome)) wait = std::min(*asked, kMaxRetryWait);
      }
      if (log::enabled(log::Level::Warn)) {
        kLog.warn("Retrying HTTP request", {{"http_method", method},
                                            {"http_path", path},
                                            {"http_attempt", sent},
                                            {"reason", outcomeText(outcome)},
                                            {"wait_seconds", wait.count()}});
      }
      Sleep(wait, ctx);
      ++attempt;
      continue;
    }

    if (!outcome) {
      const http::Error& failure = outcome.error();
      return Failure{
          Error(Error::Kind::Transport, failure.message, failure.kind != http::Error::Kind::NotSent)};
    }
    const http::Response& response = *outcome;
    if (response.status < 300) {
      if (response.status >= 200) Answered->store(true);
      if (response.body.empty()) return {};
      return decodeInto(response.body, out);
    }
    if (response.status == 404) return Failure{notFound(ctx, request, path, response)};
    ErrorBody body = readErrorBody(response.body);
    return Failure{
        Error(APIError{static_cast<int>(response.status), std::move(body.detail), std::move(body.fields)})};
  }
}

Error Client::notFound(std::stop_token ctx, const http::Request& request, std::string_view path,
                       const http::Response& response) const {
  ErrorBody body = readErrorBody(response.body);
  // The first 404 before any success: one read of the collection tells whether the base URL is the
  // service's (its answer sets Answered). The collection's own 404 is not checked again.
  const std::string_view collection = collectionOf(path);
  if (body.fromService && !Answered->load() && collection != path) (void)Do(ctx, "GET", collection);
  APIError api{404, std::move(body.detail), std::move(body.fields)};
  if (body.fromService && Answered->load()) {
    Error gone(std::move(api));
    gone.gone_ = true;
    return gone;
  }
  const std::string why = body.fromService ? "the endpoint has not answered any request with a success"
                                           : "its body is not the Kelvor API's JSON error";
  return Error(std::move(api), "This 404 is not taken as the Kelvor API's word that the object is gone (" +
                                   why + "); nothing is changed. " + request.method + " went to " +
                                   http::hostAndPath(request.url) +
                                   ": check the provider's endpoint (or KELVOR_ENDPOINT).");
}

Client NewClient(std::string_view baseURL, std::string_view token, ClientSettings settings) {
  while (baseURL.ends_with('/')) baseURL.remove_suffix(1);
  return Client{
      .BaseURL = std::string(baseURL),
      .Token = std::string(token),
      .HTTP = std::make_shared<const http::Client>(settings.requestTimeout),
      .MaxRetries = settings.maxRetries,
  };
}

}  // namespace kelvor::provider
