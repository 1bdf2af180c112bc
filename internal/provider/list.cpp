#include "internal/provider/list.h"

#include <algorithm>
#include <cctype>

namespace kelvor::provider {

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end() || part.empty();
}

std::string filterText(const tfprovider::Config& config, const std::string& name,
                       tfprovider::Diagnostics& diags) {
  types::String value;
  diags.append(config.getAttribute(name, value));
  return value.isKnown() ? value.value() : "";
}

}  // namespace kelvor::provider
