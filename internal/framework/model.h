// Model binding: a model record lists its fields once, as (attribute name, member) pairs, and the
// framework reads any object value into it and writes it back.
//
//   struct channelModel {
//     types::String ID;
//     types::Map<types::String> Config;
//     static auto fields() {
//       return std::make_tuple(field("id", &channelModel::ID), field("config", &channelModel::Config));
//     }
//   };
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>

#include "internal/framework/diagnostics.h"
#include "internal/framework/types.h"
#include "internal/framework/value/value.h"

namespace kelvor::framework {

template <class M, class T>
struct FieldBinding {
  std::string_view name;
  T M::*member;
};

template <class M, class T>
constexpr FieldBinding<M, T> field(std::string_view name, T M::*member) {
  return {name, member};
}

template <class M>
concept Model = requires {
  M::fields();
};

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
  std::apply([&](const auto&... f) { (names.insert(std::string(f.name)), ...); }, M::fields());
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
      M::fields());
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
      M::fields());
  return Value::object(objectType, std::move(attributes));
}

}  // namespace kelvor::framework
