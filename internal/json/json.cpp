#include "internal/json/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

namespace kelvor::json {
namespace {

// Deeper documents are refused rather than risking the stack in the recursive writer and destructor.
constexpr std::size_t kMaxDepth = 10000;

// Length of the well-formed UTF-8 sequence that starts at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto inRange = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (inRange(b0, 0xC2, 0xDF)) return inRange(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (inRange(b0, 0xE0, 0xEF)) {
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return inRange(byte(1), lo, hi) && inRange(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (inRange(b0, 0xF0, 0xF4)) {
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return inRange(byte(1), lo, hi) && inRange(byte(2), 0x80, 0xBF) && inRange(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::optional<unsigned> hex4(std::string_view s, std::size_t at) {
  unsigned unit = 0;
  if (at + 4 > s.size()) return std::nullopt;
  const auto res = std::from_chars(s.data() + at, s.data() + at + 4, unit, 16);
  if (res.ec != std::errc() || res.ptr != s.data() + at + 4) return std::nullopt;
  return unit;
}

bool isHighSurrogate(unsigned u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(unsigned u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// The text with every byte that does not start a well-formed UTF-8 sequence, and every \u escape of an
// unpaired UTF-16 surrogate, replaced by U+FFFD: the parser would refuse either, yet both can come
// from a service that passes user text through. Nothing when the text needs no change, so that a
// well-formed answer is parsed where it lies rather than copied first.
std::optional<std::string> repaired(std::string_view s) {
  std::optional<std::string> out;
  std::size_t kept = 0;  // s up to here is in `out`, or needs none of it
  const auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
    if (!out) out.emplace().reserve(s.size() + with.size());
    out->append(s.substr(kept, at - kept)).append(with);
    kept = at + length;
  };
  bool inString = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8Length(s, i);
    if (n == 0) {
      replace(i, 1, kReplacement);
      ++i;
      continue;
    }
    if (s[i] == '"') {
      inString = !inString;
    } else if (inString && s[i] == '\\' && i + 1 < s.size()) {
      std::size_t escape = 2;  // an escaped quote must not end the string
      if (s[i + 1] == 'u') {
        const std::optional<unsigned> unit = hex4(s, i + 2);
        if (unit && isHighSurrogate(*unit) && s.substr(i + 6, 2) == "\\u" && hex4(s, i + 8) &&
            isLowSurrogate(*hex4(s, i + 8))) {
          escape = 12;
        } else if (unit && (isHighSurrogate(*unit) || isLowSurrogate(*unit))) {
          replace(i, 6, "\\ufffd");
          i += 6;
          continue;
        }
      }
      i += escape;
      continue;
    }
    i += n;
  }
  if (out) out->append(s.substr(std::min(kept, s.size())));
  return out;
}

void writeString(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = utf8Length(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          // Angle brackets and ampersands are escaped so the text is safe to embed in HTML.
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
    } else if (n == 3 && c == 0xE2 && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      // U+2028 and U+2029 end a line in JavaScript.
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  out += '"';
}

// The shortest digits that read back to d, laid out without an exponent for magnitudes in
// [1e-6, 1e21) and with a minimal signed exponent otherwise.
void writeDouble(double d, std::string& out) {
  std::array<char, 64> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  std::string_view sci(buf.data(), res.ptr - buf.data());
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t ePos = sci.find('e');
  std::string digits(sci.substr(0, ePos));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  int exponent = 0;
  std::string_view expText = sci.substr(ePos + 1);
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

  const double magnitude = std::fabs(d);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    const int pointAt = exponent + 1;  // digits before the decimal point
    if (pointAt <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-pointAt), '0');
      out += digits;
    } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
      out += digits;
      out.append(pointAt - digits.size(), '0');
    } else {
      out.append(digits, 0, pointAt);
      out += '.';
      out.append(digits, pointAt);
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(exponent));
}

Result<void> write(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return {};
    case Value::Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return {};
    case Value::Kind::Int:
      out += std::to_string(*v.asInt());
      return {};
    case Value::Kind::Double: {
      const double d = v.asDouble();
      if (!std::isfinite(d)) {
        return Failure{std::string("unsupported value: ") + (std::isnan(d) ? "NaN"
                                                             : d > 0       ? "+Inf"
                                                                           : "-Inf")};
      }
      writeDouble(d, out);
      return {};
    }
    case Value::Kind::String:
      writeString(v.asString(), out);
      return {};
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.asArray()) {
        if (!first) out += ',';
        first = false;
        if (Result<void> written = write(item, out); !written) return written;
      }
      out += ']';
      return {};
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.asObject()) {
        if (!first) out += ',';
        first = false;
        writeString(key, out);
        out += ':';
        if (Result<void> written = write(item, out); !written) return written;
      }
      out += '}';
      return {};
    }
  }
  return {};
}

// The library's message says where and what went wrong, and quotes the text it last read, which may
// be part of a secret (a token in an answer, a password echoed back). Only the kind of fault and the
// token it expected are kept.
std::string withoutInput(std::string_view message) {
  // "[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing
  // value - invalid literal; last read: '...'; expected end of input"
  if (const auto tag = message.find("] "); message.starts_with("[json.exception") && tag != message.npos) {
    message.remove_prefix(tag + 2);
  }
  if (const auto at = message.find(": "); message.starts_with("parse error at") && at != message.npos) {
    message.remove_prefix(at + 2);
  }
  const auto quoted = message.find("; last read: '");
  if (quoted == message.npos) return std::string(message);
  std::string out(message.substr(0, quoted));
  static constexpr std::string_view kExpected[] = {"true literal",
                                                   "false literal",
                                                   "null literal",
                                                   "string literal",
                                                   "number literal",
                                                   "'['",
                                                   "'{'",
                                                   "']'",
                                                   "'}'",
                                                   "':'",
                                                   "','",
                                                   "end of input",
                                                   "'[', '{', or a literal"};
  for (std::string_view token : kExpected) {
    const std::string tail = "; expected " + std::string(token);
    if (message.ends_with(tail)) return out + tail;
  }
  return out;
}

// Builds a Value from the library's parse events; containers are kept on an explicit stack so the
// depth of the document is bounded by kMaxDepth, not by the call stack.
class Builder {
 public:
  using Json = nlohmann::json;

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  // Integers keep every digit: a service id above 2^53 would otherwise name another object.
  bool number_integer(Json::number_integer_t n) { return put(static_cast<std::int64_t>(n)); }
  bool number_unsigned(Json::number_unsigned_t n) {
    if (n <= static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return put(static_cast<std::int64_t>(n));
    }
    return put(static_cast<double>(n));
  }
  bool number_float(Json::number_float_t n, const std::string&) { return put(n); }
  bool string(std::string& s) { return put(std::move(s)); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Object{}); }
  bool key(std::string& k) {
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Array{}); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_ = "at byte " + std::to_string(position) + ": " + withoutInput(e.what());
    return false;
  }

  std::optional<Value>& result() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().isArray()) {
      stack_.back().asArray().push_back(std::move(v));
    } else {
      // A later duplicate key replaces the earlier member.
      stack_.back().asObject().insert_or_assign(std::move(keys_.back()), std::move(v));
    }
    return true;
  }
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }

  std::vector<Value> stack_;
  std::vector<std::string> keys_;  // pending member name of each open container
  std::optional<Value> root_;
  std::string error_;
};

const char* kindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "a boolean";
    case Value::Kind::Int:
    case Value::Kind::Double:
      return "a number";
    case Value::Kind::String:
      return "a string";
    case Value::Kind::Array:
      return "an array";
    case Value::Kind::Object:
      return "an object";
  }
  return "";
}

}  // namespace

double Value::asDouble() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  return std::get<double>(v_);
}

std::optional<std::int64_t> Value::asInt() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  return std::nullopt;
}

const Value* find(const Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

Result<std::string> encode(const Value& v) {
  std::string out;
  if (Result<void> written = write(v, out); !written) return Failure{std::move(written.error())};
  return out;
}

Result<Value> parse(std::string_view text) {
  const std::optional<std::string> fixed = repaired(text);
  const std::string_view input = fixed ? std::string_view(*fixed) : text;
  Builder builder;
  if (!nlohmann::json::sax_parse(input.begin(), input.end(), &builder)) return Failure{builder.error()};
  // Assigned rather than moved into the Result: g++ 12 takes that move of a Value for a read of
  // uninitialised memory.
  Result<Value> parsed{nullptr};
  parsed.value() = std::move(*builder.result());
  return parsed;
}

Result<Object> decodeObject(std::string_view text) {
  Result<Value> v = parse(text);
  if (!v) return Failure{std::move(v.error())};
  if (v->isNull()) return Object{};
  if (!v->isObject()) return Failure{std::string("expected a JSON object, got ") + kindName(v->kind())};
  return std::move(v->asObject());
}

namespace {

// "null" and the white space a writer may put after it.
constexpr std::size_t kNullTextLimit = 64;

std::string notAList(char first, std::size_t at) {
  const char* kind = first == '{'                                     ? "an object"
                     : first == '"'                                   ? "a string"
                     : first == 't' || first == 'f'                   ? "a boolean"
                     : first == '-' || (first >= '0' && first <= '9') ? "a number"
                                                                      : nullptr;
  if (kind == nullptr) return "at byte " + std::to_string(at) + ": not JSON";
  return std::string("expected a JSON array of objects, got ") + kind;
}

}  // namespace

ListReader::ListReader(std::function<bool(Object&&)> each) : each_(std::move(each)) {}

bool ListReader::fail(std::string why) {
  error_ = std::move(why);
  state_ = State::Failed;
  return false;
}

bool ListReader::feed(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    switch (state_) {
      case State::Start:
        if (space) break;
        if (c == '[') {
          state_ = State::Entries;
          break;
        }
        // JSON null counts as an empty list; anything else is refused at its first byte, so that a page
        // of HTML is not read to its end.
        if (c != 'n') return fail(notAList(c, read_ + i));
        state_ = State::Other;
        [[fallthrough]];
      case State::Other:
        entry_.append(piece.substr(i));
        if (entry_.size() > kNullTextLimit) return fail(notAList('n', read_));
        read_ += piece.size();
        return true;
      case State::Entries:
        if (entry_.empty() && space) break;
        if (!inString_ && depth_ == 0 && (c == ',' || c == ']')) {
          if (!entryDone(c == ']')) return false;
          break;
        }
        entry_ += c;
        if (inString_) {
          if (escaped_) {
            escaped_ = false;
          } else if (c == '\\') {
            escaped_ = true;
          } else if (c == '"') {
            inString_ = false;
          }
        } else if (c == '"') {
          inString_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          if (depth_-- == 0) return fail("at byte " + std::to_string(read_ + i) + ": unbalanced '" + c + "'");
        }
        break;
      case State::End:
        if (!space) return fail("at byte " + std::to_string(read_ + i) + ": text after the list");
        break;
      case State::Stopped:
      case State::Failed:
        return false;
    }
  }
  read_ += piece.size();
  return state_ != State::Stopped && state_ != State::Failed;
}

bool ListReader::entryDone(bool last) {
  if (entry_.empty()) {
    // "[]" is an empty list; an entry left out ("[,", "[1,]") is not JSON.
    if (last && entries_ == 0) {
      state_ = State::End;
      return true;
    }
    return fail("an entry of the list is missing");
  }
  Result<Value> item = parse(entry_);
  entry_.clear();
  ++entries_;
  if (!item) return fail("in entry " + std::to_string(entries_) + " of the list: " + item.error());
  if (!item->isNull() && !item->isObject()) {
    return fail(std::string("expected a JSON object in the array, got ") + kindName(item->kind()));
  }
  if (!each_(item->isNull() ? Object{} : std::move(item->asObject()))) {
    state_ = State::Stopped;
    return false;
  }
  if (last) state_ = State::End;
  return true;
}

Result<void> ListReader::finish() {
  switch (state_) {
    case State::End:
    case State::Stopped:
      return {};
    case State::Failed:
      return Failure{error_};
    case State::Start:
      return Failure{std::string("the answer is empty where a JSON list was expected")};
    case State::Entries:
      return Failure{std::string("the list ends before its closing ']'")};
    case State::Other:
      break;
  }
  Result<Value> whole = parse(entry_);
  if (!whole) return Failure{std::move(whole.error())};
  if (whole->isNull()) return {};
  return Failure{std::string("expected a JSON array of objects, got ") + kindName(whole->kind())};
}

Result<void> forEachObject(std::string_view text, const std::function<bool(Object&&)>& each) {
  ListReader reader(each);
  reader.feed(text);
  return reader.finish();
}

Result<std::vector<Object>> decodeObjectList(std::string_view text) {
  std::vector<Object> list;
  Result<void> read = forEachObject(text, [&](Object&& o) {
    list.push_back(std::move(o));
    return true;
  });
  if (!read) return Failure{std::move(read.error())};
  return list;
}

}  // namespace kelvor::json
