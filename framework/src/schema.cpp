#include "tfprovider/schema.h"

namespace tfprovider {

namespace {

Type objectOf(const std::map<std::string, Attribute>& attributes) {
  std::map<std::string, Type> types;
  for (const auto& [name, attr] : attributes) types.emplace(name, attr.type);
  return Type::object(std::move(types));
}

Type objectOf(const std::map<std::string, Attribute>& attributes,
              const std::map<std::string, NestedBlock>& blocks) {
  std::map<std::string, Type> types = objectOf(attributes).attributes();
  for (const auto& [name, block] : blocks) types.emplace(name, block.type());
  return Type::object(std::move(types));
}

Type nestedType(NestingMode nesting, const Type& objectType) {
  switch (nesting) {
    case NestingMode::List:
      return Type::list(objectType);
    case NestingMode::Set:
      return Type::set(objectType);
    case NestingMode::Map:
      return Type::map(objectType);
    default:
      return objectType;
  }
}

}  // namespace

Type NestedAttributes::objectType() const {
  return objectOf(attributes);
}

Type NestedAttributes::type() const {
  return nestedType(nesting, objectType());
}

Attribute nestedAttribute(NestingMode nesting, std::map<std::string, Attribute> attributes,
                          Attribute attribute) {
  auto nested = std::make_shared<NestedAttributes>(NestedAttributes{nesting, std::move(attributes)});
  attribute.type = nested->type();
  attribute.nested = std::move(nested);
  return attribute;
}

Type NestedBlock::objectType() const {
  return objectOf(attributes, blocks);
}

Type NestedBlock::type() const {
  return nestedType(nesting, objectType());
}

Type Schema::type() const {
  return objectOf(attributes, blocks);
}

const Attribute* Schema::attribute(const std::string& name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

const std::map<std::string, NestedBlock>& noBlocks() {
  static const std::map<std::string, NestedBlock> none;
  return none;
}

void forEachObject(NestingMode nesting, const Value& value, const Path& path,
                   const std::function<void(const Value& object, const Path& at)>& visit) {
  if (!value.isKnown()) return;
  auto one = [&](const Value& object, const Path& at) {
    if (object.isKnown()) visit(object, at);
  };
  switch (nesting) {
    case NestingMode::List:
      for (std::size_t i = 0; i < value.elements().size(); ++i)
        one(value.elements()[i], path.index(static_cast<std::int64_t>(i)));
      break;
    case NestingMode::Set:
      for (const Value& object : value.elements()) one(object, path);
      break;
    case NestingMode::Map:
      for (const auto& [key, object] : value.entries()) one(object, path.key(key));
      break;
    default:
      one(value, path);
  }
}

Value withEachObject(NestingMode nesting, const Value& value,
                     const std::function<Value(const Value&)>& change) {
  if (!value.isKnown()) return value;
  auto one = [&](const Value& object) { return object.isKnown() ? change(object) : object; };
  const Type& type = value.type();
  switch (nesting) {
    case NestingMode::List:
    case NestingMode::Set: {
      std::vector<Value> objects;
      for (const Value& object : value.elements()) objects.push_back(one(object));
      return nesting == NestingMode::List ? Value::list(type.element(), std::move(objects))
                                          : Value::set(type.element(), std::move(objects));
    }
    case NestingMode::Map: {
      std::map<std::string, Value> objects;
      for (const auto& [key, object] : value.entries()) objects.emplace(key, one(object));
      return Value::map(type.element(), std::move(objects));
    }
    default:
      return one(value);
  }
}

}  // namespace tfprovider
