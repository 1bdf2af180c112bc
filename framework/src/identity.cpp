#include "tfprovider/identity.h"

namespace tfprovider {

Type IdentitySchema::type() const {
  std::map<std::string, Type> types;
  for (const auto& [name, attr] : attributes) types.emplace(name, attr.type);
  return Type::object(std::move(types));
}

Value IdentitySchema::of(const Value& state) const {
  std::map<std::string, Value> values;
  for (const auto& [name, attr] : attributes) {
    const Value* v = state.attribute(name);
    values.emplace(name, v != nullptr        ? *v
                         : state.isUnknown() ? Value::unknown(attr.type)
                                             : Value::null(attr.type));
  }
  return Value::object(type(), std::move(values));
}

}  // namespace tfprovider
