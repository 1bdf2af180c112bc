#include "tfprovider/value/json_codec.h"

#include <nlohmann/json.hpp>

#include "tfprovider/path.h"
#include "tfprovider/quote.h"

namespace tfprovider {

namespace {

constexpr std::size_t kMaxDepth = 1000;

struct Member;

// A parsed JSON document that keeps every number's literal text.
struct Node {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's content or a number's literal text.
  std::string text;
  std::vector<Node> elements;
  // A pair would need Node complete here, which the standard does not promise.
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Node value;
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(Node& root) : root_(root) {}

  bool null() override { return put(Node{}); }
  bool boolean(bool b) override {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = b;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
  bool number_float(number_float_t, const string_t& literal) override { return number(literal); }
  bool string(string_t& s) override {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(s);
    return put(std::move(n));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Node n;
    n.kind = Node::Kind::Object;
    return open(std::move(n));
  }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Node n;
    n.kind = Node::Kind::Array;
    return open(std::move(n));
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool number(std::string literal) {
    Node n;
    n.kind = Node::Kind::Number;
    n.text = std::move(literal);
    return put(std::move(n));
  }

  Node* put(Node n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      return &root_;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Node::Kind::Array) {
      parent.elements.push_back(std::move(n));
      return &parent.elements.back();
    }
    parent.members.push_back(Member{std::move(key_), std::move(n)});
    return &parent.members.back().value;
  }

  bool open(Node n) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "JSON nesting is too deep";
      return false;
    }
    stack_.push_back(put(std::move(n)));
    return true;
  }

  Node& root_;
  std::vector<Node*> stack_;
  std::string key_;
  std::string error_;
};

struct DecodeError {
  std::string message;
};

[[noreturn]] void fail(const Path& path, const std::string& message) {
  throw DecodeError{path.empty() ? message : path.describe() + ": " + message};
}

const char* goTokenType(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Bool:
      return "bool";
    case Node::Kind::Number:
      return "json.Number";
    case Node::Kind::String:
      return "string";
    default:
      return "json.Delim";
  }
}

[[noreturn]] void unsupported(const Node& n, const Type& type, const Path& path) {
  fail(path, std::string("unsupported type ") + goTokenType(n) + " sent as " + type.describe());
}

class Decoder {
 public:
  explicit Decoder(const JSONDecodeOptions& options) : options_(options) {}

  Value decode(const Node& n, const Type& type, const Path& path) const {
    if (n.kind == Node::Kind::Null) return Value::null(type);
    switch (type.kind()) {
      case Type::Kind::Dynamic:
        return decodeDynamic(n, path);
      case Type::Kind::String:
        if (n.kind == Node::Kind::String || n.kind == Node::Kind::Number) return Value::string(n.text);
        if (n.kind == Node::Kind::Bool) return Value::string(n.boolean ? "true" : "false");
        unsupported(n, type, path);
      case Type::Kind::Number:
        if (n.kind == Node::Kind::Number || n.kind == Node::Kind::String) {
          if (auto num = Number::parseCanonical(n.text)) return Value::number(*num);
          fail(path, "could not parse " + goQuote(n.text) + " as a number");
        }
        unsupported(n, type, path);
      case Type::Kind::Bool:
        return Value::boolean(decodeBool(n, type, path));
      case Type::Kind::List:
      case Type::Kind::Set:
      case Type::Kind::Tuple:
        return decodeSequence(n, type, path);
      case Type::Kind::Map: {
        if (n.kind != Node::Kind::Object) unsupported(n, type, path);
        std::map<std::string, Value> entries;
        for (const auto& [k, v] : n.members)
          entries.insert_or_assign(k, decode(v, type.element(), path.key(k)));
        return Value::map(type.element(), std::move(entries));
      }
      case Type::Kind::Object: {
        if (n.kind != Node::Kind::Object) unsupported(n, type, path);
        std::map<std::string, Value> attrs;
        for (const auto& [k, v] : n.members) {
          auto attr = type.attributes().find(k);
          if (attr == type.attributes().end()) {
            if (options_.ignoreUndefinedAttributes) continue;
            fail(path, "unsupported attribute " + goQuote(k));
          }
          attrs.insert_or_assign(k, decode(v, attr->second, path.attribute(k)));
        }
        return Value::object(type, std::move(attrs));
      }
    }
    unsupported(n, type, path);
  }

 private:
  bool decodeBool(const Node& n, const Type& type, const Path& path) const {
    if (n.kind == Node::Kind::Bool) return n.boolean;
    if (n.kind == Node::Kind::String) {
      if (n.text == "true" || n.text == "1") return true;
      if (n.text == "false" || n.text == "0") return false;
      fail(path, "could not parse " + goQuote(n.text) + " as a bool");
    }
    if (n.kind == Node::Kind::Number) {
      if (auto num = Number::fromDecimalText(n.text)) {
        if (*num == Number::fromInt64(1)) return true;
        if (*num == Number::fromInt64(0)) return false;
      }
      fail(path, "could not parse " + n.text + " as a bool");
    }
    unsupported(n, type, path);
  }

  Value decodeSequence(const Node& n, const Type& type, const Path& path) const {
    if (n.kind != Node::Kind::Array) unsupported(n, type, path);
    const bool tuple = type.kind() == Type::Kind::Tuple;
    if (tuple && n.elements.size() != type.tupleElements().size())
      fail(path, "a tuple of " + std::to_string(type.tupleElements().size()) + " elements is required");
    std::vector<Value> elems;
    for (std::size_t i = 0; i < n.elements.size(); ++i)
      elems.push_back(decode(n.elements[i], tuple ? type.tupleElements()[i] : type.element(),
                             path.index(static_cast<std::int64_t>(i))));
    if (tuple) return Value::tuple(std::move(elems));
    if (type.kind() == Type::Kind::List) return Value::list(type.element(), std::move(elems));
    return Value::set(type.element(), mergeSetDuplicates(std::move(elems)));
  }

  Value decodeDynamic(const Node& n, const Path& path) const {
    const Node* value = nullptr;
    const Node* typeSpec = nullptr;
    if (n.kind == Node::Kind::Object) {
      for (const auto& [k, v] : n.members) {
        if (k == "value") value = &v;
        if (k == "type") typeSpec = &v;
      }
    }
    if (value == nullptr || typeSpec == nullptr) fail(path, "dynamic value must hold \"value\" and \"type\"");
    std::string error;
    auto type = Type::fromJSON(toJSONText(*typeSpec), &error);
    if (!type) fail(path, "invalid type of dynamic value: " + error);
    if (type->kind() == Type::Kind::Dynamic) fail(path, "dynamic value of dynamic type");
    return decode(*value, *type, path);
  }

  static std::string toJSONText(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Null:
        return "null";
      case Node::Kind::Bool:
        return n.boolean ? "true" : "false";
      case Node::Kind::Number:
        return n.text;
      case Node::Kind::String:
        return nlohmann::json(n.text).dump();
      case Node::Kind::Array: {
        std::string s = "[";
        for (std::size_t i = 0; i < n.elements.size(); ++i) s += (i ? "," : "") + toJSONText(n.elements[i]);
        return s + "]";
      }
      case Node::Kind::Object: {
        std::string s = "{";
        for (std::size_t i = 0; i < n.members.size(); ++i)
          s +=
              (i ? "," : "") + nlohmann::json(n.members[i].key).dump() + ":" + toJSONText(n.members[i].value);
        return s + "}";
      }
    }
    return "null";
  }

  const JSONDecodeOptions& options_;
};

}  // namespace

bool decodeJSON(std::string_view text, const Type& type, const JSONDecodeOptions& options, Value& out,
                std::string& error) {
  Node root;
  TreeBuilder builder(root);
  const bool parsed =
      nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
  if (!parsed) {
    error = builder.error().empty() ? "invalid JSON" : builder.error();
    return false;
  }
  try {
    out = Decoder(options).decode(root, type, Path());
    return true;
  } catch (const DecodeError& e) {
    error = e.message;
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

}  // namespace tfprovider
