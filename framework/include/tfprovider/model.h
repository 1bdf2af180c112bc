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
//
// A field of type types::Object<N>, or a List, Set or Map of them, holds objects of N's fields:
// declared with field() it is a nested attribute, with block() a block.
//
// A field's AttributeSpec::api says how it travels in the service's JSON (its key, how an answer sets
// it, when a request body carries it); forEachApiField walks the fields that say so.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "tfprovider/diagnostics.h"
#include "tfprovider/schema.h"
#include "tfprovider/types.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

// How an answer from the service sets a field.
enum class ReadPolicy {
  // Not by the mapping: no answer holds it, or the provider's own code reads it.
  None,
  // The answer's value; one missing or of another kind gives the fallback, else the type's empty value.
  Replace,
  // The answer's value; a missing one keeps what the field holds, except that a value not known yet
  // does not stay unknown.
  KeepPrior,
  // The answer's text; null when it is missing or empty.
  NonEmpty,
  // A JSON list or object carried as text: the body holds the document, and an answer that says the
  // same as the field's text keeps the text as the user wrote it.
  JsonList,
  JsonObject,
};

// When a request body carries a field.
enum class SendPolicy {
  Never,
  // When known.
  Known,
  // When known, and as "none" when null (null, or the empty list or object for JSON text), so that
  // an attribute removed from the configuration is cleared on the service rather than left as it was.
  Configured,
};

// A field's member of the service's JSON objects. forEachApiField hands the mapped fields to the
// provider, which reads and writes its JSON in one place.
struct ApiMapping {
  // The field's name when empty.
  std::string_view key;
  ReadPolicy read = ReadPolicy::None;
  SendPolicy send = SendPolicy::Never;
  // For ReadPolicy::Replace, a value of the field's type.
  std::optional<Value> fallback;
};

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
  ApiMapping api;
};

// A block as a model field declares it.
struct BlockSpec {
  std::int64_t minItems = 0;
  std::int64_t maxItems = 0;
  std::string description;
  std::string markdownDescription;
};

template <class M, class T>
struct FieldBinding {
  std::string_view name;
  T M::*member;
  AttributeSpec attribute;
};

template <class M, class T>
struct BlockBinding {
  std::string_view name;
  T M::*member;
  BlockSpec block;
};

template <class M, class T>
FieldBinding<M, T> field(std::string_view name, T M::*member, AttributeSpec attribute = {}) {
  return {name, member, std::move(attribute)};
}

template <class M, class T>
BlockBinding<M, T> block(std::string_view name, T M::*member, BlockSpec spec = {}) {
  return {name, member, std::move(spec)};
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

namespace types {

// An object of the model M's fields.
template <Model M>
class Object : public detail::Field<Object<M>, M> {
 public:
  static Type terraformType();
  static std::string typeName() {
    return "types::Object<" + tfprovider::detail::demangledName(typeid(M)) + ">";
  }
  static Object fromTerraform(const Value& v, const Path& path, Diagnostics& diags);
  Value toTerraform(const Path& path, Diagnostics& diags) const;
};

}  // namespace types

namespace detail {

// What a field type holds when it holds objects of a model.
template <class T>
struct NestedObjects {};
template <class M, NestingMode N>
struct ObjectsOf {
  using Model = M;
  static constexpr NestingMode nesting = N;
};
template <class M>
struct NestedObjects<types::Object<M>> : ObjectsOf<M, NestingMode::Single> {};
template <class M>
struct NestedObjects<types::List<types::Object<M>>> : ObjectsOf<M, NestingMode::List> {};
template <class M>
struct NestedObjects<types::Set<types::Object<M>>> : ObjectsOf<M, NestingMode::Set> {};
template <class M>
struct NestedObjects<types::Map<types::Object<M>>> : ObjectsOf<M, NestingMode::Map> {};

template <class T>
concept HoldsObjects = requires {
  typename NestedObjects<T>::Model;
};

template <class B>
struct IsBlockBinding : std::false_type {};
template <class M, class T>
struct IsBlockBinding<BlockBinding<M, T>> : std::true_type {};

template <class Tuple>
struct HasBlocks;
template <class... Bindings>
struct HasBlocks<std::tuple<Bindings...>> : std::bool_constant<(IsBlockBinding<Bindings>::value || ...)> {};

template <class M, class B>
using MemberOf = std::remove_cvref_t<decltype(std::declval<M&>().*(std::declval<const B&>().member))>;

template <Model M>
void addFields(std::map<std::string, Attribute>& attributes, std::map<std::string, NestedBlock>& blocks);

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
              .planModifiers = spec.planModifiers,
              .apiFallback = spec.api.fallback};
  if constexpr (types::HasTypeValidation<T>) a.typeValidation = &T::validateTerraform;
  if constexpr (HoldsObjects<T>) {
    using N = typename NestedObjects<T>::Model;
    static_assert(!HasBlocks<decltype(N::fields())>::value,
                  "the objects of a nested attribute hold no blocks");
    std::map<std::string, Attribute> attributes;
    std::map<std::string, NestedBlock> none;
    addFields<N>(attributes, none);
    a = nestedAttribute(NestedObjects<T>::nesting, std::move(attributes), std::move(a));
  }
  return a;
}

template <class T>
NestedBlock blockOf(const BlockSpec& spec) {
  static_assert(HoldsObjects<T>, "a block field holds types::Object values");
  NestedBlock b{.nesting = NestedObjects<T>::nesting,
                .minItems = spec.minItems,
                .maxItems = spec.maxItems,
                .description = spec.description,
                .markdownDescription = spec.markdownDescription};
  addFields<typename NestedObjects<T>::Model>(b.attributes, b.blocks);
  return b;
}

// The model's attributes and blocks, as its fields declare them.
template <Model M>
void addFields(std::map<std::string, Attribute>& attributes, std::map<std::string, NestedBlock>& blocks) {
  std::apply(
      [&](const auto&... f) {
        auto add = [&]<class B>(const B& binding) {
          using T = MemberOf<M, B>;
          if constexpr (IsBlockBinding<B>::value) {
            blocks.emplace(std::string(binding.name), blockOf<T>(binding.block));
          } else {
            attributes.emplace(std::string(binding.name), attributeOf<T>(binding.attribute));
          }
        };
        (add(f), ...);
      },
      fieldsOf<M>());
}

// Reads the fields of a known object whose field names match; the object is at `parent`.
template <Model M>
void readFields(const Value& object, M& model, const Path& parent, Diagnostics& diags) {
  std::apply(
      [&](const auto&... f) {
        auto readOne = [&]<class B>(const B& binding) {
          if (diags.hasError()) return;
          using T = MemberOf<M, B>;
          const std::string name(binding.name);
          const Value& v = object.entries().at(name);
          const Path path = parent.attribute(name);
          if (!(v.type() == T::terraformType())) {
            addTypeMismatch(diags, path, T::typeName(), v.type());
            return;
          }
          model.*(binding.member) = T::fromTerraform(v, path, diags);
        };
        (readOne(f), ...);
      },
      fieldsOf<M>());
}

// The object of type `objectType`, whose field names match, holding the model's fields.
template <Model M>
Value writeFields(const M& model, const Type& objectType, const Path& parent, Diagnostics& diags) {
  std::map<std::string, Value> attributes;
  std::apply(
      [&](const auto&... f) {
        auto writeOne = [&]<class B>(const B& binding) {
          using T = MemberOf<M, B>;
          const std::string name(binding.name);
          const Type& schemaType = objectType.attributes().at(name);
          const Path path = parent.attribute(name);
          if (!(schemaType == T::terraformType())) {
            addTypeMismatch(diags, path, T::typeName(), schemaType);
            return;
          }
          attributes.emplace(name, (model.*(binding.member)).toTerraform(path, diags));
        };
        (writeOne(f), ...);
      },
      fieldsOf<M>());
  return Value::object(objectType, std::move(attributes));
}

}  // namespace detail

namespace detail {

// The paths of the fields of M, and of the models nested in it, that repeat an earlier field's name.
template <Model M>
void addRepeatedNames(const Path& parent, std::vector<Path>& out) {
  std::set<std::string> seen;
  std::apply(
      [&](const auto&... f) {
        auto visit = [&]<class B>(const B& binding) {
          using T = MemberOf<M, B>;
          const Path path = parent.attribute(std::string(binding.name));
          if (!seen.insert(std::string(binding.name)).second) out.push_back(path);
          if constexpr (HoldsObjects<T>) addRepeatedNames<typename NestedObjects<T>::Model>(path, out);
        };
        (visit(f), ...);
      },
      fieldsOf<M>());
}

}  // namespace detail

// The schema whose attributes and blocks are the model's fields.
template <Model M>
Schema schemaOf(std::string description) {
  Schema schema;
  schema.description = std::move(description);
  detail::addFields<M>(schema.attributes, schema.blocks);
  detail::addRepeatedNames<M>(Path(), schema.repeatedNames);
  return schema;
}

namespace types {

template <Model M>
Type Object<M>::terraformType() {
  static const Type type = schemaOf<M>("").type();
  return type;
}

template <Model M>
Object<M> Object<M>::fromTerraform(const Value& v, const Path& path, Diagnostics& diags) {
  if (v.isNull()) return Object::null();
  if (v.isUnknown()) return Object::unknown();
  M model;
  tfprovider::detail::readFields(v, model, path, diags);
  return Object::known(std::move(model));
}

template <Model M>
Value Object<M>::toTerraform(const Path& path, Diagnostics& diags) const {
  if (this->isNull()) return Value::null(terraformType());
  if (this->isUnknown()) return Value::unknown(terraformType());
  return tfprovider::detail::writeFields(this->value_, terraformType(), path, diags);
}

}  // namespace types

// Calls visit(key, mapping, member) for each attribute field with an API mapping, in the order of
// M::fields(). With a const model the members are const.
template <class M, class Visit>
requires Model<std::remove_const_t<M>>
void forEachApiField(M& model, Visit&& visit) {
  std::apply(
      [&](const auto&... f) {
        auto visitOne = [&]<class B>(const B& binding) {
          if constexpr (!detail::IsBlockBinding<B>::value) {
            const ApiMapping& api = binding.attribute.api;
            if (api.read == ReadPolicy::None && api.send == SendPolicy::Never) return;
            visit(api.key.empty() ? binding.name : api.key, api, model.*(binding.member));
          }
        };
        (visitOne(f), ...);
      },
      fieldsOf<std::remove_const_t<M>>());
}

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
  if (detail::checkFieldNames<M>(object.type(), diags, true))
    detail::readFields(object, model, Path(), diags);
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
  return detail::writeFields(model, objectType, Path(), diags);
}

}  // namespace tfprovider
