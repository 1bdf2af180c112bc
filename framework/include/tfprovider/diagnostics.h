// Diagnostics: the errors and warnings every operation returns instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tfprovider/path.h"

namespace tfprovider {

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity severity = Severity::Error;
  std::string summary;
  std::string detail;
  std::optional<Path> attribute;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// An ordered collection that never holds two identical diagnostics. Never dropped unread: a call
// that returns one may have failed.
class [[nodiscard]] Diagnostics {
 public:
  void add(Diagnostic d);
  void addError(std::string summary, std::string detail);
  void addWarning(std::string summary, std::string detail);
  void addAttributeError(Path path, std::string summary, std::string detail);
  void addAttributeWarning(Path path, std::string summary, std::string detail);
  void append(const Diagnostics& other);

  bool hasError() const;
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const Diagnostic& operator[](std::size_t i) const { return items_[i]; }
  std::vector<Diagnostic>::const_iterator begin() const { return items_.begin(); }
  std::vector<Diagnostic>::const_iterator end() const { return items_.end(); }

 private:
  std::vector<Diagnostic> items_;
};

}  // namespace tfprovider
