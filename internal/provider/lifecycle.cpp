#include "internal/provider/lifecycle.h"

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

bool requireClient(const std::shared_ptr<const Client>& c, framework::Diagnostics& diags) {
  if (c) return true;
  diags.addError("Unconfigured Kelvor client",
                 "The provider has not been configured, so there is no API client for this operation. "
                 "This is a bug in the provider or in the program running it.");
  return false;
}

}  // namespace kelvor::provider
