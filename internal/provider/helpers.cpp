#include "internal/provider/helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelvor::provider {
namespace {

// Go's %v for a float64: shortest round-trip digits, exponent form when the decimal exponent is
// below -4 or at least 6 (1e+06, 1.234567e+06, 1e-05), with at least two exponent digits.
std::string formatNumber(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return {};
  std::string sci(buf, end);  // e.g. "-1.234567e+06"
  if (!std::isfinite(d)) return sci == "inf" ? "+Inf" : sci == "-inf" ? "-Inf" : "NaN";
  auto e = sci.find('e');
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string mantissa = sci.substr(0, e);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;

  std::string out = negative ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (exp < 0) {
    out += "0." + std::string(-exp - 1, '0') + digits;
  } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
    out += digits + std::string(exp + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
  }
  return out;
}

std::string nested(const json::Value& v) {
  return v.isNull() ? "<nil>" : str(&v);
}

}  // namespace

std::string str(const json::Value* v) {
  if (!v) return {};
  switch (v->kind()) {
    case json::Value::Kind::Null:
      return {};
    case json::Value::Kind::Bool:
      return v->asBool() ? "true" : "false";
    case json::Value::Kind::Int:
    case json::Value::Kind::Double:
      return formatNumber(v->asDouble());
    case json::Value::Kind::String:
      return v->asString();
    case json::Value::Kind::Array: {
      std::string out = "[";
      for (const auto& e : v->asArray()) {
        if (out.size() > 1) out += ' ';
        out += nested(e);
      }
      return out + "]";
    }
    case json::Value::Kind::Object: {
      std::string out = "map[";
      for (const auto& [k, e] : v->asObject()) {
        if (out.size() > 4) out += ' ';
        out += k + ":" + nested(e);
      }
      return out + "]";
    }
  }
  return {};
}

double numOr(const json::Value* v, double fallback) {
  return v && v->isNumber() ? v->asDouble() : fallback;
}

std::int64_t wholeNumber(const json::Value* v) {
  if (std::optional<std::int64_t> exact = v ? v->asInt() : std::nullopt) return *exact;
  double d = std::trunc(numOr(v, 0));
  // Out-of-range ids are not sent by the service; clamp rather than overflow.
  if (!(d > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) {
    return d != d ? 0 : std::numeric_limits<std::int64_t>::min();
  }
  if (d >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(d);
}

bool isIntString(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

json::Value canon(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Object: {
      json::Object o;
      for (const auto& [k, e] : v.asObject()) o.emplace(k, canon(e));
      return o;
    }
    case json::Value::Kind::Array: {
      json::Array a;
      a.reserve(v.asArray().size());
      for (const auto& e : v.asArray()) a.push_back(canon(e));
      return a;
    }
    case json::Value::Kind::String: {
      const std::string& s = v.asString();
      if (!isIntString(s)) return v;
      double d = std::strtod(s.c_str(), nullptr);
      return std::isfinite(d) ? json::Value(d) : v;
    }
    default:
      return v;
  }
}

namespace {

bool sameJSON(const json::Value& a, const json::Value& b) {
  if (a.isNumber() && b.isNumber()) return a.asDouble() == b.asDouble();
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Value::Kind::Array: {
      const auto &x = a.asArray(), &y = b.asArray();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameJSON(x[i], y[i])) return false;
      return true;
    }
    case json::Value::Kind::Object: {
      const auto &x = a.asObject(), &y = b.asObject();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !sameJSON(i->second, j->second)) return false;
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace

bool jsonEqual(std::string_view a, std::string_view b) {
  const Result<json::Value> pa = json::parse(a);
  if (!pa) return a == b;
  const Result<json::Value> pb = json::parse(b);
  if (!pb) return a == b;
  return sameJSON(canon(*pa), canon(*pb));
}

Result<std::string> answerID(const json::Object& answer) {
  const json::Value* id = json::find(answer, "id");
  if (id == nullptr) return Failure{std::string("the answer has no \"id\"")};
  if (std::optional<std::int64_t> exact = id->asInt()) return std::to_string(*exact);
  if (!id->isNumber()) return Failure{std::string("\"id\" is not a number")};
  // A whole double below 2^53 names one integer exactly; past it, neighbouring ids share a double.
  const double d = id->asDouble();
  if (d != std::trunc(d)) return Failure{std::string("\"id\" is not a whole number")};
  if (std::fabs(d) > 9007199254740992.0) return Failure{std::string("\"id\" is out of range")};
  return std::to_string(static_cast<std::int64_t>(d));
}

types::String idFrom(const json::Object& answer) {
  Result<std::string> id = answerID(answer);
  return id ? types::String::known(std::move(*id)) : types::String::null();
}

types::Set<types::String> setOf(const json::Value* v, const types::Set<types::String>& current) {
  if (v && v->isArray()) {
    std::vector<types::String> elements;
    for (const auto& e : v->asArray()) {
      auto s = types::String::known(str(e));
      if (std::find(elements.begin(), elements.end(), s) == elements.end()) elements.push_back(std::move(s));
    }
    return types::Set<types::String>::known(std::move(elements));
  }
  return current.isKnown() ? current : types::Set<types::String>::known({});
}

types::List<types::Int64> intList(const json::Value* v) {
  std::vector<types::Int64> elements;
  if (v && v->isArray()) {
    for (const auto& e : v->asArray()) elements.push_back(types::Int64::known(wholeNumber(&e)));
  }
  return types::List<types::Int64>::known(std::move(elements));
}

types::Float64 floatKnown(double value, const types::Float64& current) {
  return current.isKnown() && current.value() == value ? current : types::Float64::known(value);
}

namespace {

template <class Field>
json::Value knownElements(const std::vector<Field>& elements) {
  json::Array out;
  for (const auto& e : elements) {
    if (!e.isKnown()) return nullptr;
    out.emplace_back(e.value());
  }
  return out;
}

}  // namespace

json::Object stringObject(const types::Map<types::String>& map) {
  json::Object out;
  if (!map.isKnown()) return out;
  for (const auto& [k, v] : map.value()) {
    if (!v.isKnown()) return {};
    out.emplace(k, v.value());
  }
  return out;
}

json::Value stringArray(const types::Set<types::String>& set) {
  return knownElements(set.value());
}
json::Value intArray(const types::List<types::Int64>& list) {
  return knownElements(list.value());
}

types::String jsonTextKeep(const types::String& current, const json::Value& answer) {
  Result<std::string> text = json::encode(answer);
  if (!text) return current;
  if (current.isKnown() && jsonEqual(current.value(), *text)) return current;
  return types::String::known(std::move(*text));
}

types::String jsonCollectionText(const types::String& current, const json::Value* answer,
                                 json::Value::Kind kind) {
  if (!answer) return current.isUnknown() ? types::String::null() : current;
  auto empty = [](const json::Value& v) {
    return v.isNull() || (v.isArray() && v.asArray().empty()) || (v.isObject() && v.asObject().empty());
  };
  if (answer->kind() == kind && !empty(*answer)) return jsonTextKeep(current, *answer);
  if (current.isNull() || (current.isKnown() && current.value().empty())) return current;
  if (current.isKnown()) {
    auto parsed = parseJSONAs(current.value(), kind);
    if (parsed && empty(*parsed)) return current;
  }
  return types::String::null();
}

std::optional<json::Value> parseJSONAs(std::string_view text, json::Value::Kind kind) {
  Result<json::Value> v = json::parse(text);
  if (!v) return std::nullopt;
  if (v->isNull()) return std::move(*v);
  if (v->kind() != kind) return std::nullopt;
  if (v->isArray()) {
    for (const auto& e : v->asArray())
      if (!e.isObject() && !e.isNull()) return std::nullopt;
  }
  return std::move(*v);
}

}  // namespace kelvor::provider
