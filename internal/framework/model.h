// Model binding: a model record lists its fields once, each with its attribute, and the framework
// derives the schema's attributes from that list (the Terraform type from the member's type), reads
// any object value into the record and writes it back.
//
//   struct channelModel {
//     types::String ID;
//     types::Map<types::String> Config;
//     static auto fields() {
//       return std::make_tuple(
//           field("id", &channelModel::ID, {.computed = true}),
//           field("config", &channelModel::Config, {.required = true, .sensitive = true}));
//     }
//   };
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <utility>

#include "internal/framework/diagnostics.h"
#include "internal/framework/schema.h"
#include "internal/framework/types.h"
#include "internal/framework/value/value.h"

namespace kelvor::framework {

// An attribute as a model field declares it: everything but the type, which the member gives.
struct AttributeSpec {
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  bool writeOnly = false;
  std::string description;
  std::string markdownDescription;
  std::vector<std::shared_ptr<const Validator>> validators;
  std::optional<Default> defaultValue;
  std::vector<std::shared_ptr<const PlanModifier>> planModifiers;
};

template <class M, class T>
struct FieldBinding {
  std::string_view name;
  T M::*member;
  AttributeSpec attribute;
};

template <class M, class T>
FieldBinding<M, T> field(std::string_view name, T M::*member, AttributeSpec attribute = {}) {
  return {name, member, std::move(attribute)};
}

template <class M>
concept Model = requires {
  M::fields();
};

// The field list of a model, made once.
template <Model M>
const auto& fieldsOf() {
  static const auto fields = M::fields();
  return fields;
}

// The schema attribute of a field of type T.
template <class T>
Attribute attributeOf(const AttributeSpec& spec) {
  Attribute a{.type = T::terraformType(),
              .required = spec.required,
              .optional = spec.optional,
              .computed = spec.computed,
              .sensitive = spec.sensitive,
              .writeOnly = spec.writeOnly,
              .description = spec.description,
              .markdownDescription = spec.markdownDescription,
              .validators = spec.validators,
              .defaultValue = spec.defaultValue,
              .planModifiers = spec.planModifiers};
  if constexpr (types::HasTypeValidation<T>) a.typeValidation = &T::validateTerraform;
  return a;
}

// The schema whose attributes are the model's fields.
template <Model M>
Schema schemaOf(std::string description) {
  Schema schema;
  schema.description = std::move(description);
  std::apply(
      [&](const auto&... f) {
        auto add = [&](const auto& binding) {
          using T = std::remove_cvref_t<decltype(std::declval<M&>().*(binding.member))>;
          schema.attributes.emplace(std::string(binding.name), attributeOf<T>(binding.attribute));
        };
        (add(f), ...);
      },
      fieldsOf<M>());
  return schema;
}

namespace detail {

std::string demangledName(const std::type_info& type);

// The "Value Conversion Error" texts.
void addTypeMismatch(Diagnostics& diags, const Path& path, const std::string& fieldType,
                     const Type& schemaType);
void addFieldMismatch(Diagnostics& diags, const std::string& from, const std::string& into,
                      const std::vector<std::string>& onlyInRecord,
                      const std::vector<std::string>& onlyInObject);
void addWholeObjectNotKnown(Diagnostics& diags, const Value& object, const std::string& recordType);
void addNotAnObject(Diagnostics& diags, const Type& type, const std::string& recordType);

// Names present on one side only, in ascending order.
template <class M>
bool checkFieldNames(const Type& objectType, Diagnostics& diags, bool reading) {
  std::set<std::string> names;
  std::apply([&](const auto&... f) { (names.insert(std::string(f.name)), ...); }, fieldsOf<M>());
  std::vector<std::string> onlyInRecord, onlyInObject;
  for (const auto& n : names)
    if (!objectType.attributes().contains(n)) onlyInRecord.push_back(n);
  for (const auto& [n, t] : objectType.attributes())
    if (!names.contains(n)) onlyInObject.push_back(n);
  if (onlyInRecord.empty() && onlyInObject.empty()) return true;
  const std::string record = demangledName(typeid(M));
  const std::string object = objectType.describe();
  addFieldMismatch(diags, reading ? object : record, reading ? record : object, onlyInRecord, onlyInObject);
  return false;
}

}  // namespace detail

// Reads a known object into `model`. Stops at the first error.
template <Model M>
Diagnostics readModel(const Value& object, M& model) {
  Diagnostics diags;
  if (object.type().kind() != Type::Kind::Object) {
    detail::addNotAnObject(diags, object.type(), detail::demangledName(typeid(M)));
    return diags;
  }
  if (!object.isKnown()) {
    detail::addWholeObjectNotKnown(diags, object, detail::demangledName(typeid(M)));
    return diags;
  }
  if (!detail::checkFieldNames<M>(object.type(), diags, true)) return diags;
  std::apply(
      [&](const auto&... f) {
        auto readOne = [&](const auto& binding) {
          if (diags.hasError()) return;
          using T = std::remove_reference_t<decltype(model.*(binding.member))>;
          const std::string name(binding.name);
          const Value& v = object.entries().at(name);
          const Path path = Path::root(name);
          if (!(v.type() == T::terraformType())) {
            detail::addTypeMismatch(diags, path, T::typeName(), v.type());
            return;
          }
          model.*(binding.member) = T::fromTerraform(v, path, diags);
        };
        (readOne(f), ...);
      },
      fieldsOf<M>());
  return diags;
}

// Builds the object value of type `objectType` from `model`. On error the returned value must not
// be used.
template <Model M>
Value writeModel(const M& model, const Type& objectType, Diagnostics& diags) {
  if (objectType.kind() != Type::Kind::Object) {
    detail::addNotAnObject(diags, objectType, detail::demangledName(typeid(M)));
    return Value::null(objectType);
  }
  if (!detail::checkFieldNames<M>(objectType, diags, false)) return Value::null(objectType);
  std::map<std::string, Value> attributes;
  std::apply(
      [&](const auto&... f) {
        auto writeOne = [&](const auto& binding) {
          using T = std::remove_cvref_t<decltype(model.*(binding.member))>;
          const std::string name(binding.name);
          const Type& schemaType = objectType.attributes().at(name);
          const Path path = Path::root(name);
          if (!(schemaType == T::terraformType())) {
            detail::addTypeMismatch(diags, path, T::typeName(), schemaType);
            return;
          }
          attributes.emplace(name, (model.*(binding.member)).toTerraform(path, diags));
        };
        (writeOne(f), ...);
      },
      fieldsOf<M>());
  return Value::object(objectType, std::move(attributes));
}

}  // namespace kelvor::framework
