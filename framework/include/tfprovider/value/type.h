// Terraform's type system as the plugin protocol describes it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tfprovider {

// An immutable Terraform type. Copies share their element and attribute descriptions.
class Type {
 public:
  enum class Kind { String, Number, Bool, List, Set, Map, Object, Tuple, Dynamic };

  static Type string();
  static Type number();
  static Type boolean();
  // The "dynamic" pseudo-type: a value whose concrete type travels with it.
  static Type dynamic();
  static Type list(Type element);
  static Type set(Type element);
  static Type map(Type element);
  static Type object(std::map<std::string, Type> attributes);
  static Type tuple(std::vector<Type> elements);

  // Parses the type-JSON text (`"string"`, `["list","number"]`, `["object",{...}]`); nullopt and a
  // message in `error` when the text is not a type.
  static std::optional<Type> fromJSON(std::string_view text, std::string* error = nullptr);

  Kind kind() const { return kind_; }
  bool isPrimitive() const { return kind_ == Kind::String || kind_ == Kind::Number || kind_ == Kind::Bool; }
  bool isCollection() const { return kind_ == Kind::List || kind_ == Kind::Set || kind_ == Kind::Map; }

  // The element type of a list, set or map.
  const Type& element() const;
  // The attribute types of an object, by name in ascending byte order.
  const std::map<std::string, Type>& attributes() const;
  // The element types of a tuple.
  const std::vector<Type>& tupleElements() const;

  // Compact type JSON with object attributes in ascending name order, as Terraform writes it.
  std::string toJSON() const;
  // The name terraform-plugin-go gives the type in messages: tftypes.String, tftypes.List[tftypes.Number].
  std::string describe() const;

  friend bool operator==(const Type& a, const Type& b);

 private:
  struct Detail;
  explicit Type(Kind kind, std::shared_ptr<const Detail> detail = nullptr)
      : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::shared_ptr<const Detail> detail_;
};

}  // namespace tfprovider
