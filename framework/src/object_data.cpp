#include "tfprovider/object_data.h"

#include "tfprovider/quote.h"

namespace tfprovider {

void ObjectData::addMissingAttribute(const std::string& name, Diagnostics& diags) {
  diags.addAttributeError(Path::root(name), "Invalid Attribute Path",
                          "The schema has no attribute named " + goQuote(name) +
                              ". This is always an error in the provider. Please report this to the provider "
                              "developer.");
}

std::optional<Value> ObjectData::attributeValue(const std::string& name, Diagnostics& diags) const {
  const auto& types = raw_.type().attributes();
  auto type = types.find(name);
  if (type == types.end()) {
    addMissingAttribute(name, diags);
    return std::nullopt;
  }
  if (!raw_.isKnown()) return Value::null(type->second);
  return *raw_.attribute(name);
}

void ObjectData::replaceAttribute(const std::string& name, Value v) {
  std::map<std::string, Value> attributes;
  if (raw_.isKnown()) attributes = raw_.entries();
  attributes.insert_or_assign(name, std::move(v));
  raw_ = Value::object(raw_.type(), std::move(attributes));
}

}  // namespace tfprovider
