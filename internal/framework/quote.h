// Quoting of texts inside diagnostic details, the way Terraform's Go libraries quote them.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::framework {

// Go's %q: double quotes, backslash escapes, printable UTF-8 kept, invalid bytes as \x.. escapes.
std::string goQuote(std::string_view text);

}  // namespace kelvor::framework
