#include "tfprovider/pattern.h"

#include <re2/re2.h>

#include <algorithm>

namespace tfprovider {
namespace {

// How deep parentheses nest, outside character classes and escapes.
std::size_t groupNesting(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
      // A ] right after [ or [^ is a member, not the end of the class.
      if (i + 1 < text.size() && text[i + 1] == '^') ++i;
      if (i + 1 < text.size() && text[i + 1] == ']') ++i;
    } else if (c == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Pattern::Pattern(std::string_view text) {
  if (text.size() > kMaxBytes) {
    problem_ = "longer than " + std::to_string(kMaxBytes) + " bytes";
    return;
  }
  if (groupNesting(text) > kMaxNesting) {
    problem_ = "groups nested more than " + std::to_string(kMaxNesting) + " deep";
    return;
  }
  RE2::Options options;
  options.set_log_errors(false);
  // Bounds the compiled program (and so the memory of each match) whatever repetitions ask for.
  options.set_max_mem(1 << 20);
  auto re = std::make_shared<const RE2>(re2::StringPiece(text.data(), text.size()), options);
  if (!re->ok()) {
    problem_ = re->error();
    return;
  }
  re_ = std::move(re);
}

bool Pattern::search(std::string_view text) const {
  return re_ && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace tfprovider
