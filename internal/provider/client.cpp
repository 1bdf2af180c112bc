#include "internal/provider/client.h"

#include <algorithm>

namespace kelvor::provider {
namespace {

constexpr int kAttempts = 3;
constexpr std::string_view kAPIPrefix = "/api/v1";

bool retryable(long status) {
  return status == 429 || status >= 500;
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
  if (!parsed || !parsed->isObject()) return body;
  const json::Value* detail = detailMember(parsed->asObject());
  if (detail == nullptr || detail->isNull()) return body;
  if (detail->isString()) return detail->asString();
  return json::encode(*detail).value_or(body);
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
  return Error(Error::Kind::Decoding, "decoding the answer: " + error);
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
    const auto* response = std::get_if<http::Response>(&outcome);
    if (response != nullptr && !retryable(response->status)) break;
    if (attempt < kAttempts) Sleep(std::chrono::seconds(2 * attempt));
  }

  if (const auto* failure = std::get_if<http::Error>(&outcome)) {
    return Error(Error::Kind::Transport, failure->message);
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
