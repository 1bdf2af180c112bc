/*
 * Derives the object types that values of a schema must have. Attributes contribute their own
 * type, and each block adds one more attribute whose type depends on its nesting mode.
 */
#include "internal/framework/schema.h"

namespace kelvor::framework {

namespace {

Type objectOf(const std::map<std::string, Attribute>& attributes) {
  std::map<std::string, Type> types;
  for (const auto& [name, attr] : attributes) types.emplace(name, attr.type);
  return Type::object(std::move(types));
}

}  // namespace

Type NestedBlock::objectType() const {
  return objectOf(attributes);
}

Type NestedBlock::type() const {
  switch (nesting) {
    case NestingMode::List:
      return Type::list(objectType());
    case NestingMode::Set:
      return Type::set(objectType());
    case NestingMode::Map:
      return Type::map(objectType());
    // Single and Group hold one object, so there is no collection around it.
    default:
      return objectType();
  }
}

Type Schema::type() const {
  std::map<std::string, Type> types = objectOf(attributes).attributes();
  for (const auto& [name, block] : blocks) types.emplace(name, block.type());
  return Type::object(std::move(types));
}

// Finds attributes only, so a block's name gives nullptr. The pointer refers into this schema's
// map and must not outlive it.
const Attribute* Schema::attribute(const std::string& name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

}  // namespace kelvor::framework
