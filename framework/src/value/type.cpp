#include "tfprovider/value/type.h"

#include <nlohmann/json.hpp>

namespace tfprovider {

struct Type::Detail {
  // The element of a list, set or map, or the elements of a tuple.
  std::vector<Type> elements;
  std::map<std::string, Type> attributes;
};

namespace {

// Type JSON also arrives inside dynamic values, so its nesting is bounded.
constexpr int kMaxTypeDepth = 64;

const char* primitiveName(Type::Kind kind) {
  switch (kind) {
    case Type::Kind::String:
      return "string";
    case Type::Kind::Number:
      return "number";
    case Type::Kind::Bool:
      return "bool";
    default:
      return "dynamic";
  }
}

const char* collectionName(Type::Kind kind) {
  switch (kind) {
    case Type::Kind::List:
      return "list";
    case Type::Kind::Set:
      return "set";
    default:
      return "map";
  }
}

nlohmann::json toJSONValue(const Type& t) {
  switch (t.kind()) {
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Map:
      return nlohmann::json::array({collectionName(t.kind()), toJSONValue(t.element())});
    case Type::Kind::Object: {
      nlohmann::json attrs = nlohmann::json::object();
      for (const auto& [name, type] : t.attributes()) attrs[name] = toJSONValue(type);
      return nlohmann::json::array({"object", attrs});
    }
    case Type::Kind::Tuple: {
      nlohmann::json elems = nlohmann::json::array();
      for (const auto& e : t.tupleElements()) elems.push_back(toJSONValue(e));
      return nlohmann::json::array({"tuple", elems});
    }
    default:
      return primitiveName(t.kind());
  }
}

std::optional<Type> fromJSONValue(const nlohmann::json& j, int depth, std::string& error) {
  if (depth > kMaxTypeDepth) {
    error = "type nesting is too deep";
    return std::nullopt;
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "string") return Type::string();
    if (s == "number") return Type::number();
    if (s == "bool") return Type::boolean();
    if (s == "dynamic") return Type::dynamic();
    error = "invalid primitive type name \"" + s + "\"";
    return std::nullopt;
  }
  if (!j.is_array() || j.size() < 2 || !j[0].is_string()) {
    error = "invalid type specification";
    return std::nullopt;
  }
  const auto& kind = j[0].get_ref<const std::string&>();
  if (kind == "list" || kind == "set" || kind == "map") {
    if (j.size() != 2) {
      error = "invalid " + kind + " type specification";
      return std::nullopt;
    }
    auto element = fromJSONValue(j[1], depth + 1, error);
    if (!element) return std::nullopt;
    if (kind == "list") return Type::list(*element);
    if (kind == "set") return Type::set(*element);
    return Type::map(*element);
  }
  if (kind == "object") {
    // A third element lists optional attributes; it only matters for type constraints.
    if (j.size() > 3 || !j[1].is_object()) {
      error = "invalid object type specification";
      return std::nullopt;
    }
    std::map<std::string, Type> attrs;
    for (const auto& [name, spec] : j[1].items()) {
      auto t = fromJSONValue(spec, depth + 1, error);
      if (!t) return std::nullopt;
      attrs.emplace(name, *t);
    }
    return Type::object(std::move(attrs));
  }
  if (kind == "tuple") {
    if (j.size() != 2 || !j[1].is_array()) {
      error = "invalid tuple type specification";
      return std::nullopt;
    }
    std::vector<Type> elems;
    for (const auto& spec : j[1]) {
      auto t = fromJSONValue(spec, depth + 1, error);
      if (!t) return std::nullopt;
      elems.push_back(*t);
    }
    return Type::tuple(std::move(elems));
  }
  error = "invalid complex type kind \"" + kind + "\"";
  return std::nullopt;
}

}  // namespace

Type Type::string() {
  return Type(Kind::String);
}
Type Type::number() {
  return Type(Kind::Number);
}
Type Type::boolean() {
  return Type(Kind::Bool);
}
Type Type::dynamic() {
  return Type(Kind::Dynamic);
}

Type Type::list(Type element) {
  return Type(Kind::List, std::make_shared<const Detail>(Detail{{std::move(element)}, {}}));
}
Type Type::set(Type element) {
  return Type(Kind::Set, std::make_shared<const Detail>(Detail{{std::move(element)}, {}}));
}
Type Type::map(Type element) {
  return Type(Kind::Map, std::make_shared<const Detail>(Detail{{std::move(element)}, {}}));
}
Type Type::object(std::map<std::string, Type> attributes) {
  return Type(Kind::Object, std::make_shared<const Detail>(Detail{{}, std::move(attributes)}));
}
Type Type::tuple(std::vector<Type> elements) {
  return Type(Kind::Tuple, std::make_shared<const Detail>(Detail{std::move(elements), {}}));
}

std::optional<Type> Type::fromJSON(std::string_view text, std::string* error) {
  std::string message;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  std::optional<Type> t;
  if (j.is_discarded()) {
    message = "type specification is not valid JSON";
  } else {
    t = fromJSONValue(j, 0, message);
  }
  if (!t && error != nullptr) *error = message;
  return t;
}

const Type& Type::element() const {
  return detail_->elements.front();
}

const std::map<std::string, Type>& Type::attributes() const {
  static const std::map<std::string, Type> none;
  return kind_ == Kind::Object ? detail_->attributes : none;
}

const std::vector<Type>& Type::tupleElements() const {
  static const std::vector<Type> none;
  return kind_ == Kind::Tuple ? detail_->elements : none;
}

std::string Type::toJSON() const {
  return toJSONValue(*this).dump();
}

std::string Type::describe() const {
  switch (kind_) {
    case Kind::String:
      return "tftypes.String";
    case Kind::Number:
      return "tftypes.Number";
    case Kind::Bool:
      return "tftypes.Bool";
    case Kind::Dynamic:
      return "tftypes.DynamicPseudoType";
    case Kind::List:
      return "tftypes.List[" + element().describe() + "]";
    case Kind::Set:
      return "tftypes.Set[" + element().describe() + "]";
    case Kind::Map:
      return "tftypes.Map[" + element().describe() + "]";
    case Kind::Object: {
      std::string s = "tftypes.Object[";
      bool first = true;
      for (const auto& [name, type] : attributes()) {
        s += (first ? "\"" : ", \"") + name + "\":" + type.describe();
        first = false;
      }
      return s + "]";
    }
    case Kind::Tuple: {
      std::string s = "tftypes.Tuple[";
      bool first = true;
      for (const auto& e : tupleElements()) {
        s += (first ? "" : ", ") + e.describe();
        first = false;
      }
      return s + "]";
    }
  }
  return "";
}

bool operator==(const Type& a, const Type& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.detail_ == b.detail_) return true;
  if (!a.detail_ || !b.detail_) return false;
  return a.detail_->elements == b.detail_->elements && a.detail_->attributes == b.detail_->attributes;
}

}  // namespace tfprovider
