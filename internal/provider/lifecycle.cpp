#include "internal/provider/lifecycle.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "tfprovider/quote.h"

namespace kelvor::provider {

std::shared_ptr<const Client> clientFrom(const std::any& providerData) {
  if (const auto* c = std::any_cast<std::shared_ptr<const Client>>(&providerData)) return *c;
  return nullptr;
}

std::string pathSegment(std::string_view id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : id) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

std::string mayExistText(std::string_view noun, std::string_view typeName) {
  const std::string n(noun), t(typeName);
  return "The service may have created the " + n + " even so, and Terraform does not track it. Look for it " +
         "on the service before applying again, which would create a second one; to keep it, import " +
         "its id: terraform import " + t + ".<name> <id> (or an import block), or delete it there.";
}

std::string noID(std::string_view method, std::string_view path, std::string_view problem) {
  return std::string(method) + " /api/v1" + std::string(path) + " returned no id: " + std::string(problem) +
         ".";
}

bool sameID(std::string_view a, std::string_view b) {
  const auto integer = [](std::string_view s) -> std::optional<std::int64_t> {
    if (s.starts_with('+')) s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  const auto x = integer(a), y = integer(b);
  return x && y ? *x == *y : a == b;
}

std::optional<std::string> canonicalID(std::string_view given) {
  std::string_view digits = given.starts_with('+') ? given.substr(1) : given;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
  std::int64_t value = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
    return std::nullopt;
  return std::string(digits);
}

namespace {

// How much of an id a message shows: all of a short one, else what fits in 64 bytes without splitting
// a UTF-8 character; and what it says of the rest.
constexpr std::size_t kShownIDBytes = 64;

std::size_t shownBytes(std::string_view id) {
  if (id.size() <= kShownIDBytes) return id.size();
  std::size_t cut = kShownIDBytes;
  while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string restOf(std::string_view id) {
  return id.size() > kShownIDBytes ? "... (" + std::to_string(id.size()) + " bytes)" : "";
}

}  // namespace

std::string shownID(std::string_view id) {
  return std::string(id.substr(0, shownBytes(id))) + restOf(id);
}

std::string badImportID(std::string_view given) {
  return "An import id, or the id of an import's identity, is the object's numeric id on the Kelvor "
         "service in decimal digits, such as 42; " +
         (given.empty()
              ? std::string("none was given")
              : tfprovider::goQuote(given.substr(0, shownBytes(given))) + restOf(given) + " is not one") +
         ".";
}

void addRequestError(const Error& err, const std::string& summary, const tfprovider::Schema& schema,
                     const std::string& hint, tfprovider::Diagnostics& diags) {
  const std::string tail = hint.empty() ? "" : "\n\n" + hint;
  const APIError* api = err.api();
  if (api == nullptr || api->Fields.empty()) {
    diags.addError(summary, err.text() + tail);
    return;
  }
  for (const FieldError& field : api->Fields) {
    std::string attribute = field.Member;
    if (!attribute.empty() && !schema.attributes.contains(attribute)) attribute += "_json";
    if (!field.Member.empty() && schema.attributes.contains(attribute)) {
      diags.addAttributeError(tfprovider::Path::root(attribute), summary, field.Message + tail);
    } else {
      diags.addError(summary, "Kelvor API " + std::to_string(api->Status) + ": " + field.Message + tail);
    }
  }
}

tfprovider::IdentitySchema idIdentity() {
  return {.version = 0,
          .attributes = {{"id",
                          {.type = tfprovider::Type::string(),
                           .requiredForImport = true,
                           .description = "The service's id of the object, as in its `id` attribute."}}}};
}

namespace {

// Shorter texts would be found in unrelated values by chance, as the masking of secrets reasons too.
constexpr std::size_t kMinWriteOnlyBytes = 4;

void addTexts(const json::Value& v, std::vector<std::string>& out) {
  if (v.isString() && v.asString().size() >= kMinWriteOnlyBytes) {
    out.push_back(v.asString());
  } else if (v.isArray()) {
    for (const json::Value& e : v.asArray()) addTexts(e, out);
  } else if (v.isObject()) {
    for (const auto& [k, e] : v.asObject()) addTexts(e, out);
  }
}

bool holdsAny(const json::Value& v, const std::vector<std::string>& texts) {
  if (v.isString()) {
    return std::ranges::any_of(
        texts, [&](const std::string& t) { return v.asString().find(t) != std::string::npos; });
  }
  if (v.isArray())
    return std::ranges::any_of(v.asArray(), [&](const json::Value& e) { return holdsAny(e, texts); });
  if (v.isObject()) {
    return std::ranges::any_of(v.asObject(),
                               [&](const auto& member) { return holdsAny(member.second, texts); });
  }
  return false;
}

}  // namespace

WriteOnlySent writeOnlySent(json::Object planned, const json::Object& sent) {
  WriteOnlySent out{.planned = std::move(planned)};
  for (const auto& [name, value] : sent) {
    const json::Value* before = json::find(out.planned, name);
    if (before != nullptr && *before == value) continue;
    out.members.insert(name);
    addTexts(value, out.values);
  }
  return out;
}

std::set<std::string, std::less<>> withoutWriteOnly(json::Object& answer, const WriteOnlySent& sent,
                                                     tfprovider::Diagnostics& diags) {
  std::set<std::string, std::less<>> withheld;
  if (sent.values.empty()) return withheld;
  std::string echoed;
  for (auto it = answer.begin(); it != answer.end();) {
    if (!holdsAny(it->second, sent.values)) {
      ++it;
      continue;
    }
    if (!sent.members.contains(it->first)) echoed += (echoed.empty() ? "" : ", ") + it->first;
    if (const json::Value* planned = json::find(sent.planned, it->first)) {
      it->second = *planned;
      ++it;
    } else {
      withheld.insert(it->first);
      it = answer.erase(it);
    }
  }
  if (!echoed.empty()) {
    diags.addWarning("Write-only value in the answer",
                     "The service's answer holds a write-only value under " + echoed +
                         ". It is not stored: each keeps its planned or prior value.");
  }
  return withheld;
}

bool requireClient(const std::shared_ptr<const Client>& c, tfprovider::Diagnostics& diags) {
  if (c) return true;
  diags.addError("Unconfigured Kelvor client",
                 "The provider has not been configured, so there is no API client for this operation. "
                 "This is a bug in the provider or in the program running it.");
  return false;
}

}  // namespace kelvor::provider
