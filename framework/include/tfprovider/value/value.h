// Terraform values: every value is null, unknown or known, and carries its type.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "tfprovider/value/number.h"
#include "tfprovider/value/type.h"

namespace tfprovider {

class Value {
 public:
  enum class State { Null, Unknown, Known };

  // A null dynamic value.
  Value() : Value(Type::dynamic(), State::Null, {}) {}

  static Value null(Type type) { return Value(std::move(type), State::Null, {}); }
  static Value unknown(Type type) { return Value(std::move(type), State::Unknown, {}); }
  static Value string(std::string s) { return Value(Type::string(), State::Known, std::move(s)); }
  static Value number(Number n) { return Value(Type::number(), State::Known, std::move(n)); }
  static Value boolean(bool b) { return Value(Type::boolean(), State::Known, b); }
  static Value list(Type element, std::vector<Value> elements);
  // Elements are kept as given, duplicates included; writers decide what to do with duplicates.
  static Value set(Type element, std::vector<Value> elements);
  static Value map(Type element, std::map<std::string, Value> entries);
  static Value tuple(std::vector<Value> elements);
  // `type` must be an object type; attributes it lists and `attributes` lacks are null.
  static Value object(Type type, std::map<std::string, Value> attributes);

  const Type& type() const { return type_; }
  State state() const { return state_; }
  bool isNull() const { return state_ == State::Null; }
  bool isUnknown() const { return state_ == State::Unknown; }
  bool isKnown() const { return state_ == State::Known; }
  // Holds no unknown value at any depth (null counts as known).
  bool isWhollyKnown() const;

  // Accessors for known values of the matching kind.
  const std::string& asString() const { return std::get<std::string>(data_); }
  const Number& asNumber() const { return std::get<Number>(data_); }
  bool asBool() const { return std::get<bool>(data_); }
  // Elements of a list, set or tuple.
  const std::vector<Value>& elements() const { return std::get<std::vector<Value>>(data_); }
  // Entries of a map, attributes of an object.
  const std::map<std::string, Value>& entries() const {
    return std::get<std::map<std::string, Value>>(data_);
  }

  // The attribute of a known object; nullptr when the value is not a known object or lacks it.
  const Value* attribute(const std::string& name) const;

  // Deep equality: equal types, unknown equals only unknown, null only null, numbers by value,
  // sets by membership.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Data = std::variant<std::monostate, std::string, Number, bool, std::vector<Value>,
                            std::map<std::string, Value>>;
  Value(Type type, State state, Data data) : type_(std::move(type)), state_(state), data_(std::move(data)) {}

  Type type_;
  State state_;
  Data data_;
};

// Orders set elements as Terraform writes them: known strings, numbers and bools ascending, other
// known elements in their given order, then unknown elements, then nulls. Stable.
std::vector<Value> canonicalSetOrder(std::vector<Value> elements);

// Removes later copies of wholly known elements that equal an earlier one, as Terraform does when
// it reads a set.
std::vector<Value> mergeSetDuplicates(std::vector<Value> elements);

}  // namespace tfprovider
