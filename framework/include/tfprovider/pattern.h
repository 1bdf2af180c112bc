// Regular expressions in RE2 syntax (the syntax of Terraform's own regex function), matched in time
// linear in the text and without recursion: safe for patterns a user writes and texts a service
// sends, whatever their length.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tfprovider {

class Pattern {
 public:
  // Longer patterns, or groups nested deeper, are refused: a user's filter never needs them, and
  // they would cost memory on every match.
  static constexpr std::size_t kMaxBytes = 1024;
  static constexpr std::size_t kMaxNesting = 32;

  explicit Pattern(std::string_view text);

  // Empty when the text is a usable pattern, else why it is not.
  const std::string& problem() const { return problem_; }
  bool ok() const { return problem_.empty(); }
  // Whether the pattern matches somewhere in `text` (^ and $ anchor it to the whole text); false for
  // a pattern that is not ok().
  bool search(std::string_view text) const;

 private:
  std::shared_ptr<const re2::RE2> re_;
  std::string problem_;
};

}  // namespace tfprovider
