// The service's JSON wire format: a dynamic value, a reader and an exact writer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "internal/result.h"

namespace kelvor::json {

class Value;
using Array = std::vector<Value>;
// std::string compares by unsigned byte value, which is the writer's member order; std::less<> lets
// members be looked up by string_view.
using Object = std::map<std::string, Value, std::less<>>;

// A decoded or to-be-encoded JSON value. The reader keeps a number written as an integer that fits in
// 64 bits as Int, exactly; every other number becomes a Double. The writer prints Int in plain decimal.
class Value {
 public:
  enum class Kind { Null, Bool, Int, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  // Any other pointer would silently become a boolean (json::find's result, say).
  template <class T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) Value(T*)
  = delete;
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Double; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }

  // Accessors require the matching kind.
  bool asBool() const { return std::get<bool>(v_); }
  // Either numeric kind, as a double.
  double asDouble() const;
  const std::string& asString() const { return std::get<std::string>(v_); }
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Object& asObject() const { return std::get<Object>(v_); }
  Object& asObject() { return std::get<Object>(v_); }
  std::optional<std::int64_t> asInt() const;  // only for Kind::Int

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> v_;
};

// Looks a member up; nullptr when the key is absent (a present JSON null gives a Null value).
const Value* find(const Object& o, std::string_view key);

// Compact encoding: members in ascending key order, <, >, &, U+2028 and U+2029 escaped as \uXXXX,
// invalid UTF-8 replaced by U+FFFD, integers in plain decimal, doubles in the shortest form that
// reads back. A non-finite double cannot be written: the error says why.
Result<std::string> encode(const Value& v);

// Parses one standard JSON document (white space around it allowed, nothing else after it).
// Integers within 64 bits stay exact, other numbers become doubles, invalid UTF-8 in strings becomes
// U+FFFD, a later duplicate key wins. An error says where and what kind, never the text read there.
Result<Value> parse(std::string_view text);

// Decoding into a typed target, as the API client does with an answer body.
// JSON null gives an empty target; any other kind than the target's is an error.
Result<Object> decodeObject(std::string_view text);
// A list of objects: JSON null gives an empty list, a null element an empty object.
Result<std::vector<Object>> decodeObjectList(std::string_view text);
// The same list handed to `each` one object at a time, as each is read, so that no more than one is
// held; reading stops early, without error, when `each` returns false.
Result<void> forEachObject(std::string_view text, const std::function<bool(Object&&)>& each);

// forEachObject for a text that arrives in pieces of any size, as an answer's body does: only the
// entry being read is held, and each is parsed on its own once complete.
class ListReader {
 public:
  explicit ListReader(std::function<bool(Object&&)> each);
  // Reads the next piece. False once nothing more is wanted: `each` asked to stop, or the text is not a
  // list of objects (finish says why).
  bool feed(std::string_view piece);
  // After the last piece: whether the text read was a whole list of objects, or one `each` stopped.
  Result<void> finish();

 private:
  enum class State { Start, Entries, End, Other, Stopped, Failed };
  bool entryDone(bool last);
  bool fail(std::string why);

  std::function<bool(Object&&)> each_;
  State state_ = State::Start;
  std::string entry_;  // the entry being read; for a text that is not a list, all of it
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  std::size_t entries_ = 0;
  std::size_t read_ = 0;
  std::string error_;
};

}  // namespace kelvor::json
