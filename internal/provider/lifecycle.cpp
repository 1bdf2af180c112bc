#include "internal/provider/lifecycle.h"

#include <charconv>
#include <cstdint>
#include <optional>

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

framework::IdentitySchema idIdentity() {
  return {.version = 0,
          .attributes = {{"id",
                          {.type = framework::Type::string(),
                           .requiredForImport = true,
                           .description = "The service's id of the object, as in its `id` attribute."}}}};
}

bool requireClient(const std::shared_ptr<const Client>& c, framework::Diagnostics& diags) {
  if (c) return true;
  diags.addError("Unconfigured Kelvor client",
                 "The provider has not been configured, so there is no API client for this operation. "
                 "This is a bug in the provider or in the program running it.");
  return false;
}

}  // namespace kelvor::provider
