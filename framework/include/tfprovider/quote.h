// Texts inside diagnostics and log lines: quoted the way Terraform's Go libraries quote them, kept
// valid UTF-8, and bounded.
#pragma once

#include <string>
#include <string_view>

namespace tfprovider {

// Go's %q: double quotes, backslash escapes, printable UTF-8 kept, invalid bytes as \x.. escapes.
std::string goQuote(std::string_view text);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD, for protocol
// fields that must hold valid UTF-8.
std::string validUTF8(std::string_view text);

// Text that leaves the process for a person's terminal (a diagnostic, a log line, a display name):
// valid UTF-8 as validUTF8 makes it, with every control character but tab and newline (C0, DEL and
// C1) written as an escape, \x1b for ESC, so that no text from the service can move the cursor,
// clear the screen or set the window title.
std::string displayable(std::string_view text);

// At most maxBytes of text, cut before a UTF-8 continuation byte so no character is split, followed by
// how many bytes were left out.
std::string bounded(std::string text, std::size_t maxBytes);

}  // namespace tfprovider
