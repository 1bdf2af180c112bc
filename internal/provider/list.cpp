#include "internal/provider/list.h"

#include <algorithm>
#include <cctype>

namespace kelvor::provider {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  const auto lower = [](unsigned char ch) { return std::tolower(ch); };
  return std::ranges::search(text, part, {}, lower, lower).begin() != text.end() || part.empty();
}

std::string filterText(const framework::Config& config, const std::string& name,
                       framework::Diagnostics& diags) {
  types::String value;
  diags.append(config.getAttribute(name, value));
  return value.isKnown() ? value.value() : "";
}

}  // namespace kelvor::provider
