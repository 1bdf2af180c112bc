// Typed model fields: the C++ side of a schema attribute. Each holds null, unknown or a known value,
// so the difference cannot be forgotten; value() of a null or unknown field is the empty value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tfprovider/diagnostics.h"
#include "tfprovider/path.h"
#include "tfprovider/value/value.h"

namespace tfprovider {

// The tftypes-style rendering Terraform's libraries use in messages: tftypes.String<"a">.
std::string describeValue(const Value& v);

namespace types {
namespace detail {

template <class Derived, class Native>
class Field {
 public:
  using NativeType = Native;

  static Derived null() { return Derived(); }
  static Derived unknown() {
    Derived d;
    d.state_ = Value::State::Unknown;
    return d;
  }
  static Derived known(Native v) {
    Derived d;
    d.state_ = Value::State::Known;
    d.value_ = std::move(v);
    return d;
  }

  bool isNull() const { return state_ == Value::State::Null; }
  bool isUnknown() const { return state_ == Value::State::Unknown; }
  bool isKnown() const { return state_ == Value::State::Known; }
  const Native& value() const { return value_; }

  friend bool operator==(const Derived& a, const Derived& b) {
    return a.state_ == b.state_ && a.value_ == b.value_;
  }

 protected:
  Value::State state_ = Value::State::Null;
  Native value_{};
};

}  // namespace detail

// Field types whose values Terraform's type does not fully describe check them at validation.
template <class T>
concept HasTypeValidation = requires(const Value& v, const Path& p, Diagnostics& d) {
  T::validateTerraform(v, p, d);
};

// Every field type offers, besides the constructors and accessors above:
//   static Type terraformType();        the attribute type it binds to
//   static std::string typeName();      its name in conversion messages
//   static X fromTerraform(const Value&, const Path&, Diagnostics&);  for a value of terraformType()
//   Value toTerraform(const Path&, Diagnostics&) const;
// and, where Terraform's type admits values the field cannot hold,
//   static void validateTerraform(const Value&, const Path&, Diagnostics&);

class String : public detail::Field<String, std::string> {
 public:
  static Type terraformType() { return Type::string(); }
  static std::string typeName() { return "types::String"; }
  static String fromTerraform(const Value& v, const Path& path, Diagnostics& diags);
  Value toTerraform(const Path& path, Diagnostics& diags) const;
};

class Bool : public detail::Field<Bool, bool> {
 public:
  static Type terraformType() { return Type::boolean(); }
  static std::string typeName() { return "types::Bool"; }
  static Bool fromTerraform(const Value& v, const Path& path, Diagnostics& diags);
  Value toTerraform(const Path& path, Diagnostics& diags) const;
};

class Int64 : public detail::Field<Int64, std::int64_t> {
 public:
  static Type terraformType() { return Type::number(); }
  static std::string typeName() { return "types::Int64"; }
  // A number that is not a whole number in the 64-bit range gives a conversion error.
  static Int64 fromTerraform(const Value& v, const Path& path, Diagnostics& diags);
  // The same numbers, refused as the user's mistake they are when they come from a configuration.
  static void validateTerraform(const Value& v, const Path& path, Diagnostics& diags);
  Value toTerraform(const Path& path, Diagnostics& diags) const;
};

// Remembers the number it was read from, so a value read from a plan and written back unchanged
// keeps Terraform's exact digits (0.1 stays the decimal 0.1, not the nearest double).
class Float64 : public detail::Field<Float64, double> {
 public:
  static Type terraformType() { return Type::number(); }
  static std::string typeName() { return "types::Float64"; }
  static Float64 fromTerraform(const Value& v, const Path& path, Diagnostics& diags);
  // NaN is not a Terraform number and gives a conversion error.
  Value toTerraform(const Path& path, Diagnostics& diags) const;

 private:
  Number origin_;
  bool hasOrigin_ = false;
};

template <class T>
class List : public detail::Field<List<T>, std::vector<T>> {
 public:
  static List knownOf(const std::vector<typename T::NativeType>& values) {
    std::vector<T> elements;
    for (const auto& v : values) elements.push_back(T::known(v));
    return List::known(std::move(elements));
  }
  static Type terraformType() { return Type::list(T::terraformType()); }
  static std::string typeName() { return "types::List<" + T::typeName() + ">"; }
  static List fromTerraform(const Value& v, const Path& path, Diagnostics& diags) {
    if (v.isNull()) return List::null();
    if (v.isUnknown()) return List::unknown();
    std::vector<T> elements;
    for (std::size_t i = 0; i < v.elements().size(); ++i)
      elements.push_back(T::fromTerraform(v.elements()[i], path.index(static_cast<std::int64_t>(i)), diags));
    return List::known(std::move(elements));
  }
  static void validateTerraform(const Value& v, const Path& path,
                                Diagnostics& diags) requires HasTypeValidation<T> {
    if (!v.isKnown()) return;
    for (std::size_t i = 0; i < v.elements().size(); ++i)
      T::validateTerraform(v.elements()[i], path.index(static_cast<std::int64_t>(i)), diags);
  }
  Value toTerraform(const Path& path, Diagnostics& diags) const {
    if (this->isNull()) return Value::null(terraformType());
    if (this->isUnknown()) return Value::unknown(terraformType());
    std::vector<Value> elements;
    for (std::size_t i = 0; i < this->value_.size(); ++i)
      elements.push_back(this->value_[i].toTerraform(path.index(static_cast<std::int64_t>(i)), diags));
    return Value::list(T::terraformType(), std::move(elements));
  }
};

// Writing a set that holds two equal elements is refused with a "Duplicate Set Element" error.
template <class T>
class Set : public detail::Field<Set<T>, std::vector<T>> {
 public:
  static Set knownOf(const std::vector<typename T::NativeType>& values) {
    std::vector<T> elements;
    for (const auto& v : values) elements.push_back(T::known(v));
    return Set::known(std::move(elements));
  }
  static Type terraformType() { return Type::set(T::terraformType()); }
  static std::string typeName() { return "types::Set<" + T::typeName() + ">"; }
  static Set fromTerraform(const Value& v, const Path& path, Diagnostics& diags) {
    if (v.isNull()) return Set::null();
    if (v.isUnknown()) return Set::unknown();
    std::vector<T> elements;
    for (const Value& e : v.elements()) elements.push_back(T::fromTerraform(e, path, diags));
    return Set::known(std::move(elements));
  }
  static void validateTerraform(const Value& v, const Path& path,
                                Diagnostics& diags) requires HasTypeValidation<T> {
    if (!v.isKnown()) return;
    for (const Value& e : v.elements()) T::validateTerraform(e, path, diags);
  }
  Value toTerraform(const Path& path, Diagnostics& diags) const;
};

template <class T>
class Map : public detail::Field<Map<T>, std::map<std::string, T>> {
 public:
  static Map knownOf(const std::map<std::string, typename T::NativeType>& values) {
    std::map<std::string, T> entries;
    for (const auto& [k, v] : values) entries.emplace(k, T::known(v));
    return Map::known(std::move(entries));
  }
  static Type terraformType() { return Type::map(T::terraformType()); }
  static std::string typeName() { return "types::Map<" + T::typeName() + ">"; }
  static Map fromTerraform(const Value& v, const Path& path, Diagnostics& diags) {
    if (v.isNull()) return Map::null();
    if (v.isUnknown()) return Map::unknown();
    std::map<std::string, T> entries;
    for (const auto& [k, e] : v.entries()) entries.emplace(k, T::fromTerraform(e, path.key(k), diags));
    return Map::known(std::move(entries));
  }
  static void validateTerraform(const Value& v, const Path& path,
                                Diagnostics& diags) requires HasTypeValidation<T> {
    if (!v.isKnown()) return;
    for (const auto& [k, e] : v.entries()) T::validateTerraform(e, path.key(k), diags);
  }
  Value toTerraform(const Path& path, Diagnostics& diags) const {
    if (this->isNull()) return Value::null(terraformType());
    if (this->isUnknown()) return Value::unknown(terraformType());
    std::map<std::string, Value> entries;
    for (const auto& [k, e] : this->value_) entries.emplace(k, e.toTerraform(path.key(k), diags));
    return Value::map(T::terraformType(), std::move(entries));
  }
};

// Adds one "Duplicate Set Element" error per distinct known element that occurs more than once.
void checkSetDuplicates(const std::vector<Value>& elements, const Path& path, Diagnostics& diags);

template <class T>
Value Set<T>::toTerraform(const Path& path, Diagnostics& diags) const {
  if (this->isNull()) return Value::null(terraformType());
  if (this->isUnknown()) return Value::unknown(terraformType());
  std::vector<Value> elements;
  for (const T& e : this->value_) elements.push_back(e.toTerraform(path, diags));
  checkSetDuplicates(elements, path, diags);
  return Value::set(T::terraformType(), std::move(elements));
}

}  // namespace types
}  // namespace tfprovider
