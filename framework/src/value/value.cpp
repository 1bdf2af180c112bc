#include "tfprovider/value/value.h"

#include <algorithm>

namespace tfprovider {

Value Value::list(Type element, std::vector<Value> elements) {
  return Value(Type::list(std::move(element)), State::Known, std::move(elements));
}

Value Value::set(Type element, std::vector<Value> elements) {
  return Value(Type::set(std::move(element)), State::Known, std::move(elements));
}

Value Value::map(Type element, std::map<std::string, Value> entries) {
  return Value(Type::map(std::move(element)), State::Known, std::move(entries));
}

Value Value::tuple(std::vector<Value> elements) {
  std::vector<Type> types;
  for (const auto& e : elements) types.push_back(e.type());
  return Value(Type::tuple(std::move(types)), State::Known, std::move(elements));
}

Value Value::object(Type type, std::map<std::string, Value> attributes) {
  std::map<std::string, Value> all;
  for (const auto& [name, attrType] : type.attributes()) {
    auto it = attributes.find(name);
    all.emplace(name, it != attributes.end() ? std::move(it->second) : Value::null(attrType));
  }
  return Value(std::move(type), State::Known, std::move(all));
}

bool Value::isWhollyKnown() const {
  if (state_ != State::Known) return state_ == State::Null;
  if (const auto* elems = std::get_if<std::vector<Value>>(&data_))
    return std::all_of(elems->begin(), elems->end(), [](const Value& v) { return v.isWhollyKnown(); });
  if (const auto* entries = std::get_if<std::map<std::string, Value>>(&data_))
    return std::all_of(entries->begin(), entries->end(),
                       [](const auto& e) { return e.second.isWhollyKnown(); });
  return true;
}

const Value* Value::attribute(const std::string& name) const {
  if (state_ != State::Known || type_.kind() != Type::Kind::Object) return nullptr;
  const auto& attrs = entries();
  auto it = attrs.find(name);
  return it == attrs.end() ? nullptr : &it->second;
}

namespace {

bool containsEqual(const std::vector<Value>& haystack, const Value& needle) {
  return std::any_of(haystack.begin(), haystack.end(), [&](const Value& v) { return v == needle; });
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.state_ != b.state_ || !(a.type_ == b.type_)) return false;
  if (a.state_ != Value::State::Known) return true;
  switch (a.type_.kind()) {
    case Type::Kind::Set: {
      const auto& ea = a.elements();
      const auto& eb = b.elements();
      return std::all_of(ea.begin(), ea.end(), [&](const Value& v) { return containsEqual(eb, v); }) &&
             std::all_of(eb.begin(), eb.end(), [&](const Value& v) { return containsEqual(ea, v); });
    }
    default:
      return a.data_ == b.data_;
  }
}

std::vector<Value> canonicalSetOrder(std::vector<Value> elements) {
  std::vector<Value> known, unknown, null;
  for (auto& e : elements) {
    (e.isKnown() ? known : e.isUnknown() ? unknown : null).push_back(std::move(e));
  }
  if (!known.empty() && known.front().type().isPrimitive()) {
    std::stable_sort(known.begin(), known.end(), [](const Value& x, const Value& y) {
      switch (x.type().kind()) {
        case Type::Kind::String:
          return x.asString() < y.asString();
        case Type::Kind::Number:
          return Number::compare(x.asNumber(), y.asNumber()) < 0;
        default:
          return !x.asBool() && y.asBool();
      }
    });
  }
  known.insert(known.end(), std::make_move_iterator(unknown.begin()), std::make_move_iterator(unknown.end()));
  known.insert(known.end(), std::make_move_iterator(null.begin()), std::make_move_iterator(null.end()));
  return known;
}

std::vector<Value> mergeSetDuplicates(std::vector<Value> elements) {
  std::vector<Value> out;
  for (auto& e : elements) {
    if (e.isWhollyKnown() && containsEqual(out, e)) continue;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tfprovider
