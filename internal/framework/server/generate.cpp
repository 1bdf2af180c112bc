/*
 * Turns a resource's state into a configuration by setting to null the top-level attributes that a
 * configuration cannot or need not set. Blocks and other values stay as they are in the state.
 */
#include "internal/framework/server/server.h"

namespace kelvor::framework::server {

namespace {

bool isEmptyCollection(const Value& v) {
  if (!v.isKnown()) return false;
  switch (v.type().kind()) {
    case Type::Kind::List:
    case Type::Kind::Set:
      return v.elements().empty();
    case Type::Kind::Map:
      return v.entries().empty();
    default:
      return false;
  }
}

}  // namespace

// A default, or an empty collection the service fills in, plans the same from a null configuration.
Value Server::GenerateResourceConfig(const ResourceType& type, const Value& state) {
  std::map<std::string, Value> attrs = state.entries();
  for (const auto& [name, attr] : type.schema->attributes) {
    // at() throws when the state lacks a schema attribute, so the state has to be a complete
    // object of this schema.
    const Value& v = attrs.at(name);
    const bool computedOnly = attr.computed && !attr.optional;
    const bool isDefault = attr.defaultValue && v == attr.defaultValue->value();
    // An empty list on an attribute that is optional but not computed is kept.
    const bool filledIn = attr.optional && attr.computed && isEmptyCollection(v);
    if (computedOnly || attr.writeOnly || isDefault || filledIn)
      attrs.insert_or_assign(name, Value::null(attr.type));
  }
  return Value::object(state.type(), std::move(attrs));
}

}  // namespace kelvor::framework::server
