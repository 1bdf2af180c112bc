// Byte strings written as hex text, for tests that compare exact encodings.
#pragma once

#include <string>
#include <string_view>

namespace tfprovider::fixtures {

// "84 a2 69 64" -> the four bytes; spaces are ignored.
inline std::string bytes(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

inline std::string hex(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Hex of a text, to splice readable strings into byte sequences.
inline std::string hexOf(std::string_view text) {
  return hex(text);
}

}  // namespace tfprovider::fixtures
