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

std::string noTimeToCheck(std::string_view collection) {
  return "no time was left within the request's time limit to read " + std::string(collection) +
         " and check that the endpoint serves it";
}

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

// What an error answer says, and whether it is in the service's own form: a JSON object whose member
// "detail", spelt so, is a message or a list of validation errors.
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
  const bool serviceShape =
      detail == json::find(parsed->asObject(), "detail") && (detail->isString() || detail->isArray());
  if (detail->isString()) return {tfprovider::bounded(detail->asString(), kMaxDetailBytes), serviceShape};
  return {tfprovider::bounded(json::encode(withoutInput(*detail)).value_or(body), kMaxDetailBytes),
          serviceShape, fieldErrors(*detail)};
}

// The collection a path lies in: "/channels" for "/channels/7" and "/monitors/7/config".
std::string_view collectionOf(std::string_view path) {
  const auto end = path.find('/', 1);
  return end == std::string_view::npos ? path : path.substr(0, end);
}

// The object's id in its path: "7" for "/channels/7" and "/monitors/7/config".
std::string_view objectIDOf(std::string_view path) {
  path.remove_prefix(collectionOf(path).size());
  if (path.starts_with('/')) path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

// An id as a listing gives it, in the form a path carries it; empty when it is not a usable one.
std::string listedID(const json::Object& object) {
  const json::Value* id = json::find(object, "id");
  if (id == nullptr) return {};
  if (const std::optional<std::int64_t> n = id->asInt()) return std::to_string(*n);
  return id->isString() ? id->asString() : std::string();
}

// A target is written only when the whole answer decodes.
template <class T>
Result<void> store(Result<T> decoded, T& target) {
  if (!decoded) return Failure{std::move(decoded.error())};
  target = std::move(*decoded);
  return {};
}

Error decodingError(const std::string& why) {
  return Error(Error::Kind::Decoding, "decoding the answer: " + why, true);
}

std::string outcomeText(const Exchanged& outcome) {
  if (!outcome) return outcome.error().message;
  return "status " + std::to_string(outcome->status);
}

// Bodies at TRACE only. An answer's body is held until the operation has learnt every secret it
// holds: a token the service issues is a secret before anything else knows it.
// A list read as it arrived is not kept, so only its size is logged.
void logExchange(const http::Request& request, std::string_view path, int attempt, const Exchanged& outcome,
                 std::chrono::nanoseconds took, std::size_t streamedBytes = 0) {
  if (!log::enabled(log::Level::Debug)) return;
  log::Fields fields{{"http_method", request.method},
                     {"http_path", path},
                     {"http_attempt", attempt},
                     {"http_duration_ms", std::chrono::duration<double, std::milli>(took).count()},
                     {"http_request_bytes", request.body ? request.body->size() : 0}};
  if (outcome) {
    fields.emplace_back("http_status", outcome->status);
    fields.emplace_back("http_response_bytes", outcome->body.size() + streamedBytes);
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
  if (outcome && streamedBytes == 0) {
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

http::Request Client::request(std::string_view method, std::string_view path) const {
  return {
      .method = std::string(method),
      .url = BaseURL + std::string(kAPIPrefix) + std::string(path),
      .headers = {{"Authorization", "Bearer " + Token},
                  {"Accept", "application/json"},
                  {"User-Agent", "terraform-provider-kelvor"}},
  };
}

Result<void, Error> Client::Do(std::stop_token ctx, std::string_view method, std::string_view path,
                               const json::Value* in, AnswerTarget out) const {
  http::Request request = this->request(method, path);
  if (in != nullptr) request.headers.push_back({"Content-Type", "application/json"});

  const int attempts = 1 + std::max(0, MaxRetries);
  // The longest one call may take, as documented: every attempt's exchange and every wait.
  const auto begun = std::chrono::steady_clock::now();
  const Deadline deadline =
      begun + attempts * HTTP->timeout() +
      (attempts - 1) * std::chrono::duration_cast<std::chrono::milliseconds>(kMaxRetryWait);

  // A list is read as it arrives. A list target is written only once the whole answer has been read.
  std::vector<json::Object> listed;
  const ObjectSink* const* sinkTarget = std::get_if<const ObjectSink*>(&out);
  std::vector<json::Object>* const* listTarget = std::get_if<std::vector<json::Object>*>(&out);
  const ObjectSink* sink = sinkTarget ? *sinkTarget : nullptr;
  const bool readsList = sink != nullptr || (listTarget && *listTarget);
  std::size_t handedOn = 0;  // entries given to the caller: an attempt that broke off after one is final
  std::size_t streamed = 0;
  std::optional<json::ListReader> reader;

  const http::Pace::Clock::time_point pacedUntil = Pace->now() + kMaxPacedWait;
  for (int attempt = 1, sent = 1;; ++sent) {
    if (in != nullptr) {
      Result<std::string> encoded = json::encode(*in);
      if (!encoded)
        return Failure{Error(Error::Kind::Encoding, "encoding the request body: " + encoded.error())};
      request.body = std::move(*encoded);
    }
    if (readsList) {
      listed.clear();
      streamed = 0;
      reader.emplace([&](json::Object&& object) {
        ++handedOn;
        if (sink != nullptr) return (*sink)(std::move(object));
        listed.push_back(std::move(object));
        return true;
      });
      request.onBody = [&](std::string_view piece) {
        streamed += piece.size();
        return reader->feed(piece);
      };
    }
    // Without a turn the wait was cancelled, and send() answers so without sending.
    const std::optional<http::Pace::Turn> turn = Pace->wait(ctx, pacedUntil);
    const auto start = std::chrono::steady_clock::now();
    const Exchanged outcome = HTTP->send(request, ctx);
    const std::chrono::seconds paused =
        turn ? Pace->done(*turn, outcome ? &*outcome : nullptr) : std::chrono::seconds(0);
    logExchange(request, path, sent, outcome, std::chrono::steady_clock::now() - start,
                outcome && outcome->status < 300 ? streamed : 0);
    if (!outcome && outcome.error().kind == http::Error::Kind::InvalidRequest) {
      return Failure{Error(Error::Kind::Request, outcome.error().message)};
    }
    const bool throttled = outcome && outcome->status == 429;
    if (throttled && handedOn == 0 && !ctx.stop_requested() && Pace->now() < pacedUntil) {
      if (log::enabled(log::Level::Warn)) {
        kLog.warn("Rate limited: every request waits its turn", {{"http_method", method},
                                                                 {"http_path", path},
                                                                 {"http_attempt", sent},
                                                                 {"wait_seconds", paused.count()},
                                                                 {"pace_window", Pace->window()}});
      }
      continue;
    }
    if (retryable(method, outcome) && handedOn == 0 && !ctx.stop_requested() && attempt < attempts) {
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
      if (readsList) {
        if (streamed == 0) return {};
        if (Result<void> read = reader->finish(); !read) return Failure{decodingError(read.error())};
        if (sink == nullptr) **listTarget = std::move(listed);
        return {};
      }
      if (response.body.empty()) return {};
      json::Object* const* object = std::get_if<json::Object*>(&out);
      if (object == nullptr || *object == nullptr) return {};
      Result<json::Object> decoded = json::decodeObject(response.body);
      if (!decoded) return Failure{decodingError(decoded.error())};
      **object = std::move(*decoded);
      return {};
    }
    if (response.status == 404) {
      // The confirming read may use the time the request has taken so far, up to the pacing allowance
      // the documented bound adds: a request that waited its turn still has time left to confirm.
      const auto excused = std::min<std::chrono::steady_clock::duration>(
          std::chrono::steady_clock::now() - begun, kMaxPacedWait);
      return Failure{notFound(ctx, request, path, response, deadline + excused)};
    }
    ErrorBody body = readErrorBody(response.body);
    return Failure{
        Error(APIError{static_cast<int>(response.status), std::move(body.detail), std::move(body.fields)})};
  }
}

// What a read of a collection showed about the endpoint serving it, in words for a diagnostic.
struct Client::CollectionCheck {
  enum class Outcome {
    Served,       // the Kelvor API's JSON list
    NamesObject,  // its JSON list, naming the very object that answered 404
    NotServed,    // anything else the endpoint answered for certain
    Unknown,      // no answer to judge: a failure, a time-out, a cancellation
  };
  Outcome outcome;
  std::string seen;
};

Error Client::notFound(std::stop_token ctx, const http::Request& request, std::string_view path,
                       const http::Response& response, Deadline deadline) const {
  ErrorBody body = readErrorBody(response.body);
  APIError api{404, std::move(body.detail), std::move(body.fields)};
  const std::string where = request.method + " went to " + http::hostAndPath(request.url) +
                            ": check the provider's endpoint (or KELVOR_ENDPOINT).";
  const auto notTaken = [&](const std::string& why) {
    return Error(std::move(api), "This 404 is not taken as the Kelvor API's word that the object is gone (" +
                                     why + "); nothing is changed. " + where);
  };
  if (!body.fromService) return notTaken("its body is not the Kelvor API's JSON error");
  if (!http::sameOrigin(response.url, request.url)) {
    return notTaken("it came from " + http::hostAndPath(response.url) +
                    ", where a redirect led away from the endpoint");
  }
  const std::string_view collection = collectionOf(path);
  // A listing's own 404 says the endpoint does not serve it; no object is concerned.
  if (collection == path)
    return Error(std::move(api), "The endpoint does not serve this collection. " + where);

  const CollectionCheck check = checkServed(ctx, collection, objectIDOf(path), deadline);
  switch (check.outcome) {
    case CollectionCheck::Outcome::Served: {
      Error gone(std::move(api));
      gone.gone_ = true;
      return gone;
    }
    case CollectionCheck::Outcome::NamesObject:
      return Error(std::move(api), "The object is kept in the state: " + check.seen + ". " + where);
    case CollectionCheck::Outcome::NotServed:
    case CollectionCheck::Outcome::Unknown:
      break;
  }
  return notTaken(check.seen);
}

Client::CollectionCheck Client::checkServed(std::stop_token ctx, std::string_view collection,
                                            std::string_view id, Deadline deadline) const {
  std::unique_lock lock(Served->mutex);
  auto& verdicts = Served->verdicts;
  const auto undecided = [&] {
    const auto it = verdicts.find(collection);
    return it != verdicts.end() && !it->second;
  };
  // Another operation is reading this collection: its verdict holds for this one too.
  if (!Served->changed.wait_until(lock, ctx, deadline, [&] { return !undecided(); })) {
    return {CollectionCheck::Outcome::Unknown,
            ctx.stop_requested() ? "the operation was cancelled while " + std::string(collection) +
                                       " was being read to check that the endpoint serves it"
                                 : noTimeToCheck(collection)};
  }
  if (const auto it = verdicts.find(collection); it != verdicts.end()) {
    return {it->second->served ? CollectionCheck::Outcome::Served : CollectionCheck::Outcome::NotServed,
            it->second->seen};
  }
  verdicts.emplace(std::string(collection), std::nullopt);
  lock.unlock();
  CollectionCheck check = readCollection(ctx, collection, id, deadline);
  lock.lock();
  if (check.outcome == CollectionCheck::Outcome::Unknown) {
    verdicts.erase(verdicts.find(collection));
  } else {
    verdicts.find(collection)->second =
        ServedCollections::Verdict{check.outcome != CollectionCheck::Outcome::NotServed, check.seen};
  }
  Served->changed.notify_all();
  return check;
}

Client::CollectionCheck Client::readCollection(std::stop_token ctx, std::string_view collection,
                                               std::string_view id, Deadline deadline) const {
  using Outcome = CollectionCheck::Outcome;
  http::Request listing = request("GET", collection);
  const std::string read = "GET " + std::string(kAPIPrefix) + std::string(collection) +
                           ", read to check that the endpoint serves it, ";
  const auto timeLeft = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // Its first entry shows that the answer is the Kelvor API's list; nothing more is read.
  bool shaped = false;
  bool named = false;
  std::optional<json::ListReader> reader;
  listing.onBody = [&](std::string_view piece) { return reader->feed(piece); };
  // The read keeps the process's pace like any other request, and waits out a 429 within the time left.
  std::optional<Exchanged> answered;
  for (;;) {
    if (timeLeft() <= std::chrono::milliseconds(0)) return {Outcome::Unknown, noTimeToCheck(collection)};
    shaped = named = false;
    reader.emplace([&](json::Object&& first) {
      const std::string listed = listedID(first);
      shaped = !listed.empty();
      named = shaped && listed == id;
      return false;
    });
    // Without a turn the wait was cancelled, and send() answers so without sending.
    const std::optional<http::Pace::Turn> turn = Pace->wait(ctx, Pace->now() + timeLeft());
    listing.timeout = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(HTTP->timeout()),
                               std::max(timeLeft(), std::chrono::milliseconds(1)));
    const auto start = std::chrono::steady_clock::now();
    const Exchanged& outcome = answered.emplace(HTTP->send(listing, ctx));
    if (turn) Pace->done(*turn, outcome ? &*outcome : nullptr);
    if (log::enabled(log::Level::Debug)) {
      kLog.debug("HTTP request",
                 {{"http_method", "GET"},
                  {"http_path", collection},
                  {"http_purpose", "checking that a 404 is the Kelvor API's"},
                  {"http_duration_ms", std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()},
                  {outcome ? "http_status" : "error", outcomeText(outcome)}});
    }
    if (!outcome || outcome->status != 429 || ctx.stop_requested()) break;
  }
  const Exchanged& outcome = *answered;
  if (!outcome) return {Outcome::Unknown, read + "failed: " + outcome.error().message};
  const long status = outcome->status;
  if (status >= 300) {
    const bool certain = status == 404 || status == 405 || status == 410;
    return {certain ? Outcome::NotServed : Outcome::Unknown,
            read + "answered status " + std::to_string(status)};
  }
  if (!http::sameOrigin(outcome->url, listing.url)) {
    return {Outcome::NotServed,
            read + "was answered by " + http::hostAndPath(outcome->url) + " after a redirect"};
  }
  const Result<void> list = reader->finish();
  if (!list || (!shaped && outcome->stopped)) {
    return {Outcome::NotServed, read + "answered status " + std::to_string(status) +
                                    " with something other than the Kelvor API's JSON list"};
  }
  if (named) return {Outcome::NamesObject, read + "lists the object " + std::string(id)};
  return {Outcome::Served, read + "answered with the Kelvor API's list"};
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
