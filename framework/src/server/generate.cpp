#include "server/server.h"

namespace tfprovider::server {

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

// A default, or an empty collection the service fills in, plans the same from a null configuration;
// the objects of nested attributes and blocks are written the same way.
Value generatedObject(const std::map<std::string, Attribute>& attributes,
                      const std::map<std::string, NestedBlock>& blocks, const Value& object) {
  std::map<std::string, Value> attrs = object.entries();
  for (const auto& [name, attr] : attributes) {
    const Value& v = attrs.at(name);
    const bool computedOnly = attr.computed && !attr.optional;
    const bool isDefault = attr.defaultValue && v == attr.defaultValue->value();
    const bool filledIn = attr.optional && attr.computed && isEmptyCollection(v);
    // A secret is never written into configuration: the person fills it in.
    if (computedOnly || attr.writeOnly || attr.sensitive || isDefault || filledIn) {
      attrs.insert_or_assign(name, Value::null(attr.type));
    } else if (const NestedAttributes* n = attr.nested.get()) {
      attrs.insert_or_assign(name, withEachObject(n->nesting, v, [n](const Value& o) {
                               return generatedObject(n->attributes, noBlocks(), o);
                             }));
    }
  }
  for (const auto& [name, block] : blocks) {
    const NestedBlock& b = block;
    attrs.insert_or_assign(name, withEachObject(b.nesting, attrs.at(name), [&b](const Value& o) {
                             return generatedObject(b.attributes, b.blocks, o);
                           }));
  }
  return Value::object(object.type(), std::move(attrs));
}

}  // namespace

Value Server::GenerateResourceConfig(const ResourceType& type, const Value& state) {
  return generatedObject(type.schema->attributes, type.schema->blocks, state);
}

}  // namespace tfprovider::server
