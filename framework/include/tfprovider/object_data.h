// Configuration, plan and state as resources see them: an object value of the schema's type,
// read into and written from model records.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tfprovider/diagnostics.h"
#include "tfprovider/model.h"
#include "tfprovider/schema.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

class ObjectData {
 public:
  ObjectData() = default;
  ObjectData(std::shared_ptr<const Schema> schema, Value raw)
      : schema_(std::move(schema)), raw_(std::move(raw)) {}

  const Value& raw() const { return raw_; }
  const Schema& schema() const { return *schema_; }
  bool isNull() const { return raw_.isNull(); }

  // Reads the whole object into `model`.
  template <Model M>
  Diagnostics get(M& model) const {
    return readModel(raw_, model);
  }

  // Reads one top-level attribute into a field (types::String and friends).
  template <class T>
  Diagnostics getAttribute(const std::string& name, T& out) const {
    Diagnostics diags;
    if (const std::optional<Value> v = attributeValue(name, diags)) {
      if (!(v->type() == T::terraformType())) {
        detail::addTypeMismatch(diags, Path::root(name), T::typeName(), v->type());
      } else {
        out = T::fromTerraform(*v, Path::root(name), diags);
      }
    }
    return diags;
  }

 protected:
  // The attribute's value, or nullopt with an error when the schema has no such attribute. A null
  // object yields a null attribute.
  std::optional<Value> attributeValue(const std::string& name, Diagnostics& diags) const;
  // Replaces one attribute; a null object first becomes an object whose attributes are all null.
  void replaceAttribute(const std::string& name, Value v);
  static void addMissingAttribute(const std::string& name, Diagnostics& diags);

  std::shared_ptr<const Schema> schema_ = std::make_shared<const Schema>();
  Value raw_ = Value::null(Type::object({}));
};

// Configuration is read-only.
class Config : public ObjectData {
 public:
  using ObjectData::ObjectData;
};

class WritableObjectData : public ObjectData {
 public:
  using ObjectData::ObjectData;

  // Replaces the whole object with `model`; on error the object keeps its previous content.
  template <Model M>
  Diagnostics set(const M& model) {
    Diagnostics diags;
    Value v = writeModel(model, schema_->type(), diags);
    if (!diags.hasError()) raw_ = std::move(v);
    return diags;
  }

  // Sets one top-level attribute or block from a field.
  template <class T>
  Diagnostics setAttribute(const std::string& name, const T& field) {
    Diagnostics diags;
    const Path path = Path::root(name);
    const Type objectType = schema_->type();
    auto type = objectType.attributes().find(name);
    if (type == objectType.attributes().end()) {
      addMissingAttribute(name, diags);
      return diags;
    }
    if (!(type->second == T::terraformType())) {
      detail::addTypeMismatch(diags, path, T::typeName(), type->second);
      return diags;
    }
    Value v = field.toTerraform(path, diags);
    if (!diags.hasError()) replaceAttribute(name, std::move(v));
    return diags;
  }

  void setRaw(Value v) { raw_ = std::move(v); }
};

class Plan : public WritableObjectData {
 public:
  using WritableObjectData::WritableObjectData;
};

class State : public WritableObjectData {
 public:
  using WritableObjectData::WritableObjectData;

  // Makes the state the null object: the resource no longer exists.
  void removeResource() { raw_ = Value::null(schema_->type()); }
};

}  // namespace tfprovider
