#include "tfprovider/diagnostics.h"

#include <algorithm>

namespace tfprovider {

void Diagnostics::add(Diagnostic d) {
  if (std::find(items_.begin(), items_.end(), d) == items_.end()) items_.push_back(std::move(d));
}

void Diagnostics::addError(std::string summary, std::string detail) {
  add({Severity::Error, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::addWarning(std::string summary, std::string detail) {
  add({Severity::Warning, std::move(summary), std::move(detail), std::nullopt});
}

void Diagnostics::addAttributeError(Path path, std::string summary, std::string detail) {
  add({Severity::Error, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::addAttributeWarning(Path path, std::string summary, std::string detail) {
  add({Severity::Warning, std::move(summary), std::move(detail), std::move(path)});
}

void Diagnostics::append(const Diagnostics& other) {
  for (const auto& d : other.items_) add(d);
}

bool Diagnostics::hasError() const {
  return std::any_of(items_.begin(), items_.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

}  // namespace tfprovider
