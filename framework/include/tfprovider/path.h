// Attribute paths: where in a value a diagnostic or a replacement applies.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tfprovider {

struct AttributeNameStep {
  std::string name;
  friend bool operator==(const AttributeNameStep&, const AttributeNameStep&) = default;
};
struct ElementKeyStringStep {
  std::string key;
  friend bool operator==(const ElementKeyStringStep&, const ElementKeyStringStep&) = default;
};
struct ElementKeyIntStep {
  std::int64_t index;
  friend bool operator==(const ElementKeyIntStep&, const ElementKeyIntStep&) = default;
};
using PathStep = std::variant<AttributeNameStep, ElementKeyStringStep, ElementKeyIntStep>;

class Path {
 public:
  Path() = default;
  // A path to a top-level attribute.
  static Path root(std::string name) { return Path().attribute(std::move(name)); }

  Path attribute(std::string name) const;
  Path key(std::string key) const;
  Path index(std::int64_t index) const;
  // The path without its last step.
  Path parent() const;

  const std::vector<PathStep>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }

  // `name`, `a.b`, `a[0]`, `a["key"]`: the form diagnostics print.
  std::string text() const;
  // AttributeName("a").ElementKeyInt(0): the form Terraform's Go libraries use in value errors.
  std::string describe() const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<PathStep> steps_;
};

}  // namespace tfprovider
