#include "internal/provider/client.h"

#include <algorithm>

namespace kelvor::provider {
namespace {

constexpr int kAttempts = 3;
constexpr std::string_view kAPIPrefix = "/api/v1";

// Longer service messages are cut here: a diagnostic that explains, not a copy of a runaway answer.
constexpr std::size_t kMaxDetailBytes = 4096;

bool creates(std::string_view method) {
  return method == "POST";
}

bool retryable(std::string_view method, const std::variant<http::Response, http::Error>& outcome) {
  if (const auto* failure = std::get_if<http::Error>(&outcome)) {
    return failure->kind == http::Error::Kind::NotSent || !creates(method);
  }
  const long status = std::get<http::Response>(outcome).status;
  return status == 429 || status == 503 || (status >= 500 && !creates(method));
}

// At most kMaxDetailBytes, cut before a UTF-8 continuation byte so no character is split.
std::string bounded(std::string text) {
  if (text.size() <= kMaxDetailBytes) return text;
  std::size_t cut = kMaxDetailBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t dropped = text.size() - cut;
  text.resize(cut);
  return text + "... (" + std::to_string(dropped) + " more bytes)";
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

std::string detailOf(const std::string& body) {
  std::optional<json::Value> parsed = json::parse(body);
  if (!parsed || !parsed->isObject()) return bounded(body);
  const json::Value* detail = detailMember(parsed->asObject());
  if (detail == nullptr || detail->isNull()) return bounded(body);
  if (detail->isString()) return bounded(detail->asString());
  return bounded(json::encode(withoutInput(*detail)).value_or(body));
}

std::optional<Error> decodeInto(const std::string& body, const AnswerTarget& out) {
  std::string error;
  bool ok = true;
  if (json::Object* const* object = std::get_if<json::Object*>(&out); object && *object) {
    ok = json::decodeObject(body, **object, &error);
  } else if (std::vector<json::Object>* const* list = std::get_if<std::vector<json::Object>*>(&out);
             list && *list) {
    ok = json::decodeObjectList(body, **list, &error);
  }
  if (ok) return std::nullopt;
  return Error(Error::Kind::Decoding, "decoding the answer: " + error, true);
}

}  // namespace

std::string APIError::Error() const {
  return "Kelvor API " + std::to_string(Status) + ": " + Detail;
}

bool IsNotFound(const std::optional<Error>& err) {
  return err && err->api() != nullptr && err->api()->Status == 404;
}

std::optional<Error> Client::Do(std::stop_token ctx, std::string_view method, std::string_view path,
                                const json::Value* in, AnswerTarget out) const {
  http::Request request{
      .method = std::string(method),
      .url = BaseURL + std::string(kAPIPrefix) + std::string(path),
      .headers = {{"Authorization", "Bearer " + Token},
                  {"Accept", "application/json"},
                  {"User-Agent", "terraform-provider-kelvor"}},
  };
  if (in != nullptr) request.headers.push_back({"Content-Type", "application/json"});

  std::variant<http::Response, http::Error> outcome;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (in != nullptr) {
      std::string error;
      request.body = json::encode(*in, &error);
      if (!request.body) return Error(Error::Kind::Encoding, "encoding the request body: " + error);
    }
    outcome = HTTP->send(request, ctx);
    if (const auto* failure = std::get_if<http::Error>(&outcome);
        failure != nullptr && failure->kind == http::Error::Kind::InvalidRequest) {
      return Error(Error::Kind::Request, failure->message);
    }
    if (!retryable(method, outcome)) break;
    if (attempt < kAttempts) Sleep(std::chrono::seconds(2 * attempt));
  }

  if (const auto* failure = std::get_if<http::Error>(&outcome)) {
    return Error(Error::Kind::Transport, failure->message, failure->kind != http::Error::Kind::NotSent);
  }
  const http::Response& response = std::get<http::Response>(outcome);
  if (response.status < 300) {
    if (response.body.empty()) return std::nullopt;
    return decodeInto(response.body, out);
  }
  return Error(APIError{static_cast<int>(response.status), detailOf(response.body)});
}

Client NewClient(std::string_view baseURL, std::string_view token) {
  while (baseURL.ends_with('/')) baseURL.remove_suffix(1);
  return Client{
      .BaseURL = std::string(baseURL),
      .Token = std::string(token),
      .HTTP = std::make_shared<const http::Client>(std::chrono::seconds(60)),
  };
}

}  // namespace kelvor::provider
