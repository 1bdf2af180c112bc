#include "tools/kelvor-sandbox/controls.h"

#include <openssl/evp.h>

#include "tools/kelvor-sandbox/validation.h"

namespace kelvor::sandbox {
namespace {

const std::vector<Field> kFaultFields = {
    {.name = "method", .type = FieldType::String, .defaultValue = "*", .nonEmpty = true},
    {.name = "path", .type = FieldType::String, .required = true, .nonEmpty = true},
    {.name = "times", .type = FieldType::Integer, .defaultValue = 1, .minimum = 1},
    {.name = "delay_ms", .type = FieldType::Integer, .defaultValue = 0, .minimum = 0},
    {.name = "drop", .type = FieldType::Boolean, .defaultValue = false},
    {.name = "status", .type = FieldType::Integer, .defaultValue = nullptr, .nullable = true, .minimum = 100},
    {.name = "body", .type = FieldType::String, .defaultValue = nullptr, .nullable = true},
    {.name = "content_type", .type = FieldType::String, .defaultValue = "application/json", .nonEmpty = true},
    {.name = "truncate", .type = FieldType::Boolean, .defaultValue = false},
    {.name = "carry_out", .type = FieldType::Boolean, .defaultValue = false},
    {.name = "retry_after", .type = FieldType::String, .defaultValue = nullptr, .nullable = true},
};

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Json faultJson(const Fault& fault) {
  return {{"method", fault.method},
          {"path", fault.pathPattern},
          {"times", fault.remaining},
          {"delay_ms", fault.delayMs},
          {"drop", fault.drop},
          {"status", fault.status ? Json(*fault.status) : Json()},
          {"body", fault.body},
          {"content_type", fault.contentType},
          {"truncate", fault.truncate},
          {"carry_out", fault.carryOut},
          {"retry_after", fault.retryAfter ? Json(*fault.retryAfter) : Json()}};
}

Reply noContent() {
  return Reply{204, ""};
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void FaultQueue::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::optional<Fault> FaultQueue::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if ((it->method != "*" && it->method != method) || !globMatch(it->pathPattern, path)) continue;
    Fault taken = *it;
    if (--it->remaining == 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

Json FaultQueue::list() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const Fault& fault : faults_) out.push_back(faultJson(fault));
  return out;
}

void FaultQueue::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::uint64_t Journal::record(JournalEntry entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  return firstSequence_ + entries_.size() - 1;
}

void Journal::finish(std::uint64_t sequence, int status) {
  std::lock_guard lock(mutex_);
  // An entry recorded before the last clear() is gone.
  if (sequence >= firstSequence_ && sequence - firstSequence_ < entries_.size()) {
    entries_[sequence - firstSequence_].status = status;
  }
}

Json Journal::list() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const JournalEntry& entry : entries_) {
    out.push_back({{"method", entry.method},
                   {"path", entry.target},
                   {"headers", entry.headers},
                   {"body", entry.body},
                   {"body_base64", base64(entry.body)},
                   {"status", entry.status}});
  }
  return out;
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  firstSequence_ += entries_.size();
  entries_.clear();
}

Reply Controls::handle(Api& api, std::string_view method, std::string_view path, std::string_view body) {
  const auto notAllowed = [] { return detailReply(405, "Method Not Allowed"); };
  if (path == "/reset") {
    if (method != "POST") return notAllowed();
    Reply reply = api.reset();
    if (reply.status >= 300) return reply;
    journal.clear();
    faults.clear();
    connectionsOpened = 0;
    return noContent();
  }
  if (path == "/journal") {
    if (method == "GET") return jsonReply(200, journal.list());
    if (method != "DELETE") return notAllowed();
    journal.clear();
    return noContent();
  }
  if (path == "/faults") {
    if (method == "GET") return jsonReply(200, faults.list());
    if (method == "POST") return addFault(body);
    if (method != "DELETE") return notAllowed();
    faults.clear();
    return noContent();
  }
  if (path == "/connections") {
    return method == "GET" ? jsonReply(200, {{"opened", connectionsOpened.load()}}) : notAllowed();
  }
  constexpr std::string_view kNextId = "/next-id/";
  if (path.starts_with(kNextId)) {
    return method == "PUT" ? api.setNextId(path.substr(kNextId.size()), body) : notAllowed();
  }
  constexpr std::string_view kMinimums = "/minimums/";
  if (path.starts_with(kMinimums)) {
    return method == "PUT" ? api.setMinimums(path.substr(kMinimums.size()), body) : notAllowed();
  }
  constexpr std::string_view kObjects = "/objects/";
  if (path.starts_with(kObjects)) {
    const std::string_view rest = path.substr(kObjects.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return detailReply(404, "Not Found");
    const std::string_view collection = rest.substr(0, slash);
    const std::string_view id = rest.substr(slash + 1);
    if (method == "DELETE") return api.removeObject(collection, id);
    if (method == "PATCH") return api.patchObject(collection, id, body);
    return notAllowed();
  }
  return detailReply(404, "Not Found");
}

Reply Controls::addFault(std::string_view body) {
  FieldErrors errors;
  const auto parsed = parseBody(body, errors);
  if (!parsed) return jsonReply(422, {{"detail", errors.list()}});
  Json spec = fieldDefaults(kFaultFields);
  spec.update(checkFields(*parsed, kFaultFields, errors));
  if (spec["status"].is_number_integer() && spec["status"].get<std::int64_t>() > 599) {
    errors.addBody("status", "Input should be less than or equal to 599", "less_than_equal");
  }
  if (!errors.empty()) return jsonReply(422, {{"detail", errors.list()}});

  Fault fault{
      .method = spec["method"],
      .pathPattern = spec["path"],
      .remaining = spec["times"],
      .delayMs = spec["delay_ms"],
      .drop = spec["drop"],
      .status = std::nullopt,
      .body = spec["body"].is_string() ? spec["body"].get<std::string>() : R"({"detail":"Injected fault"})",
      .contentType = spec["content_type"],
      .truncate = spec["truncate"],
      .carryOut = spec["carry_out"],
      .retryAfter = std::nullopt};
  if (spec["status"].is_number_integer()) fault.status = spec["status"].get<int>();
  if (spec["retry_after"].is_string()) fault.retryAfter = spec["retry_after"].get<std::string>();
  Reply reply = jsonReply(201, faultJson(fault));
  faults.add(std::move(fault));
  return reply;
}

}  // namespace kelvor::sandbox
