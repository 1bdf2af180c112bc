// Texts inside diagnostic details and log lines: quoted the way Terraform's Go libraries quote them,
// and bounded.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::framework {

// Go's %q: double quotes, backslash escapes, printable UTF-8 kept, invalid bytes as \x.. escapes.
std::string goQuote(std::string_view text);

// At most maxBytes of text, cut before a UTF-8 continuation byte so no character is split, followed by
// how many bytes were left out.
std::string bounded(std::string text, std::size_t maxBytes);

}  // namespace kelvor::framework
