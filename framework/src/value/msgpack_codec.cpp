#include "tfprovider/value/msgpack_codec.h"

#include <bit>
#include <cmath>
#include <msgpack.hpp>

#include "tfprovider/path.h"

namespace tfprovider {

namespace {

struct Out {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> pk{buffer};
};

constexpr std::size_t kMaxRefinementPayload = 1024;
constexpr std::size_t kMaxDepth = 1000;
constexpr std::int8_t kUnknownExtension = 0;
constexpr std::int8_t kRefinementExtension = 12;

void encode(Out& out, const Value& v, const Type& type);

// msgpack-cxx writes whole doubles as integers; a float Terraform sent must come back as a float.
void packFloat64(Out& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  char buf[9] = {static_cast<char>(0xcb)};
  for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
  out.buffer.write(buf, sizeof buf);
}

void encodeNumber(Out& out, const Number& n) {
  switch (n.form()) {
    case Number::Form::Integer:
      out.pk.pack_int64(n.intValue());
      break;
    case Number::Form::Unsigned:
      out.pk.pack_uint64(n.uintValue());
      break;
    case Number::Form::Float:
      packFloat64(out, n.floatValue());
      break;
    case Number::Form::Decimal:
      out.pk.pack_str(static_cast<std::uint32_t>(n.decimalText().size()));
      out.pk.pack_str_body(n.decimalText().data(), static_cast<std::uint32_t>(n.decimalText().size()));
      break;
  }
}

void encodeString(Out& out, const std::string& s) {
  out.pk.pack_str(static_cast<std::uint32_t>(s.size()));
  out.pk.pack_str_body(s.data(), static_cast<std::uint32_t>(s.size()));
}

void encodeKnown(Out& out, const Value& v, const Type& type) {
  switch (type.kind()) {
    case Type::Kind::String:
      encodeString(out, v.asString());
      break;
    case Type::Kind::Number:
      encodeNumber(out, v.asNumber());
      break;
    case Type::Kind::Bool:
      v.asBool() ? out.pk.pack_true() : out.pk.pack_false();
      break;
    case Type::Kind::List:
      out.pk.pack_array(static_cast<std::uint32_t>(v.elements().size()));
      for (const auto& e : v.elements()) encode(out, e, type.element());
      break;
    case Type::Kind::Set: {
      const auto ordered = canonicalSetOrder(v.elements());
      out.pk.pack_array(static_cast<std::uint32_t>(ordered.size()));
      for (const auto& e : ordered) encode(out, e, type.element());
      break;
    }
    case Type::Kind::Tuple:
      out.pk.pack_array(static_cast<std::uint32_t>(v.elements().size()));
      for (std::size_t i = 0; i < v.elements().size(); ++i)
        encode(out, v.elements()[i], type.tupleElements()[i]);
      break;
    case Type::Kind::Map:
      out.pk.pack_map(static_cast<std::uint32_t>(v.entries().size()));
      for (const auto& [k, e] : v.entries()) {
        encodeString(out, k);
        encode(out, e, type.element());
      }
      break;
    case Type::Kind::Object:
      out.pk.pack_map(static_cast<std::uint32_t>(type.attributes().size()));
      for (const auto& [name, attrType] : type.attributes()) {
        encodeString(out, name);
        const Value* attr = v.attribute(name);
        encode(out, attr != nullptr ? *attr : Value::null(attrType), attrType);
      }
      break;
    case Type::Kind::Dynamic:
      break;
  }
}

void encode(Out& out, const Value& v, const Type& type) {
  if (type.kind() == Type::Kind::Dynamic && v.type().kind() != Type::Kind::Dynamic) {
    // A value of a dynamic attribute travels with its concrete type.
    const std::string typeJSON = v.type().toJSON();
    out.pk.pack_array(2);
    out.pk.pack_bin(static_cast<std::uint32_t>(typeJSON.size()));
    out.pk.pack_bin_body(typeJSON.data(), static_cast<std::uint32_t>(typeJSON.size()));
    encode(out, v, v.type());
    return;
  }
  if (v.isNull()) {
    out.pk.pack_nil();
  } else if (v.isUnknown()) {
    const char zero = 0;
    out.pk.pack_ext(1, 0);
    out.pk.pack_ext_body(&zero, 1);
  } else {
    encodeKnown(out, v, type);
  }
}

struct DecodeError {
  std::string message;
};

[[noreturn]] void fail(const Path& path, const std::string& message) {
  throw DecodeError{path.empty() ? message : path.describe() + ": " + message};
}

bool isString(const msgpack::object& o) {
  return o.type == msgpack::type::STR || o.type == msgpack::type::BIN;
}

std::string stringOf(const msgpack::object& o) {
  return o.type == msgpack::type::STR ? std::string(o.via.str.ptr, o.via.str.size)
                                      : std::string(o.via.bin.ptr, o.via.bin.size);
}

[[noreturn]] void unsupportedExtension(const msgpack::object& ext, const Path& path) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "unsupported extension type 0x%02x with len %u",
                static_cast<unsigned>(static_cast<std::uint8_t>(ext.via.ext.type())), ext.via.ext.size);
  fail(path, buf);
}

// Every declared length and the depth are bounded by the payload, so a few bytes cannot make
// the library reserve memory for elements that are not there.
msgpack::unpack_limit limitFor(std::size_t n) {
  return msgpack::unpack_limit(n, n, n, n, n, kMaxDepth);
}

// Refinements only narrow what an unknown value may become; they are checked and dropped.
void checkRefinements(const msgpack::object& ext, const Type& type, const Path& path) {
  const auto size = ext.via.ext.size;
  if (ext.via.ext.type() != kRefinementExtension) unsupportedExtension(ext, path);
  if (size > kMaxRefinementPayload) fail(path, "oversize unknown value refinement");
  if (type.kind() == Type::Kind::Dynamic) return;
  msgpack::object_handle handle;
  try {
    std::size_t offset = 0;
    handle = msgpack::unpack(ext.via.ext.data(), size, offset, nullptr, nullptr, limitFor(size));
  } catch (const std::exception& e) {
    fail(path, std::string("invalid unknown value refinement: ") + e.what());
  }
  const msgpack::object& refinements = handle.get();
  if (refinements.type != msgpack::type::MAP) fail(path, "invalid unknown value refinement: not a map");
  for (std::uint32_t i = 0; i < refinements.via.map.size; ++i) {
    const auto& kv = refinements.via.map.ptr[i];
    if (kv.key.type != msgpack::type::POSITIVE_INTEGER) continue;
    switch (kv.key.via.u64) {
      case 1:
        if (kv.val.type != msgpack::type::BOOLEAN) fail(path, "invalid nullness refinement");
        break;
      case 2:
        if (type.kind() != Type::Kind::String || kv.val.type != msgpack::type::STR)
          fail(path, "string prefix refinement is only valid for a string");
        break;
      case 3:
      case 4:
        if (type.kind() != Type::Kind::Number || kv.val.type != msgpack::type::ARRAY ||
            kv.val.via.array.size != 2)
          fail(path, "number bound refinement is only valid for a number");
        break;
      case 5:
      case 6:
        if (!type.isCollection() || kv.val.type != msgpack::type::POSITIVE_INTEGER)
          fail(path, "length bound refinement is only valid for a collection");
        break;
      default:
        break;
    }
  }
}

Value decode(const msgpack::object& o, const Type& type, const Path& path);

Number decodeNumber(const msgpack::object& o, const Path& path) {
  switch (o.type) {
    case msgpack::type::POSITIVE_INTEGER:
      return Number::fromUInt64(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
      return Number::fromInt64(o.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      if (std::isnan(o.via.f64)) fail(path, "number is required");
      return Number::fromDouble(o.via.f64);
    case msgpack::type::STR:
    case msgpack::type::BIN:
      if (auto n = Number::fromDecimalText(stringOf(o))) return *n;
      fail(path, "number is required");
    default:
      fail(path, "number is required");
  }
}

Value decodeDynamic(const msgpack::object& o, const Path& path) {
  if (o.type != msgpack::type::ARRAY || o.via.array.size != 2 || !isString(o.via.array.ptr[0]))
    fail(path, "dynamic value must be an array of type and value");
  std::string error;
  auto type = Type::fromJSON(stringOf(o.via.array.ptr[0]), &error);
  if (!type) fail(path, "invalid type of dynamic value: " + error);
  if (type->kind() == Type::Kind::Dynamic) fail(path, "dynamic value of dynamic type");
  return decode(o.via.array.ptr[1], *type, path);
}

Value decode(const msgpack::object& o, const Type& type, const Path& path) {
  if (o.type == msgpack::type::NIL) return Value::null(type);
  if (o.type == msgpack::type::EXT) {
    // Terraform writes no other extension; reading an unexpected one as unknown would let
    // arbitrary bytes pass for a value still to be decided.
    const auto extType = o.via.ext.type();
    if (extType != kUnknownExtension && extType != kRefinementExtension) unsupportedExtension(o, path);
    if (o.via.ext.size > 1) checkRefinements(o, type, path);
    return Value::unknown(type);
  }
  switch (type.kind()) {
    case Type::Kind::Dynamic:
      return decodeDynamic(o, path);
    case Type::Kind::String:
      if (!isString(o)) fail(path, "string is required");
      return Value::string(stringOf(o));
    case Type::Kind::Number:
      return Value::number(decodeNumber(o, path));
    case Type::Kind::Bool:
      if (o.type != msgpack::type::BOOLEAN) fail(path, "bool is required");
      return Value::boolean(o.via.boolean);
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple: {
      if (o.type != msgpack::type::ARRAY) fail(path, "array is required");
      const auto& arr = o.via.array;
      if (type.kind() == Type::Kind::Tuple && arr.size != type.tupleElements().size())
        fail(path, "a tuple of " + std::to_string(type.tupleElements().size()) + " elements is required");
      std::vector<Value> elems;
      elems.reserve(arr.size);
      for (std::uint32_t i = 0; i < arr.size; ++i) {
        const Type& elemType = type.kind() == Type::Kind::Tuple ? type.tupleElements()[i] : type.element();
        elems.push_back(decode(arr.ptr[i], elemType, path.index(i)));
      }
      if (type.kind() == Type::Kind::List) return Value::list(type.element(), std::move(elems));
      if (type.kind() == Type::Kind::Set)
        return Value::set(type.element(), mergeSetDuplicates(std::move(elems)));
      return Value::tuple(std::move(elems));
    }
    case Type::Kind::Map: {
      if (o.type != msgpack::type::MAP) fail(path, "map is required");
      std::map<std::string, Value> entries;
      for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
        const auto& kv = o.via.map.ptr[i];
        if (!isString(kv.key)) fail(path, "map keys must be strings");
        std::string key = stringOf(kv.key);
        Value v = decode(kv.val, type.element(), path.key(key));
        entries.insert_or_assign(std::move(key), std::move(v));
      }
      return Value::map(type.element(), std::move(entries));
    }
    case Type::Kind::Object: {
      if (o.type != msgpack::type::MAP) fail(path, "object is required");
      const auto& attrs = type.attributes();
      if (o.via.map.size != attrs.size())
        fail(path, "an object with " + std::to_string(attrs.size()) + " attributes is required (" +
                       std::to_string(o.via.map.size) + " given)");
      std::map<std::string, Value> values;
      for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
        const auto& kv = o.via.map.ptr[i];
        if (!isString(kv.key)) fail(path, "object attribute names must be strings");
        std::string name = stringOf(kv.key);
        auto attr = attrs.find(name);
        if (attr == attrs.end()) fail(path.attribute(name), "unsupported attribute");
        values.insert_or_assign(name, decode(kv.val, attr->second, path.attribute(name)));
      }
      for (const auto& [name, attrType] : attrs)
        if (!values.contains(name)) fail(path.attribute(name), "attribute is missing");
      return Value::object(type, std::move(values));
    }
  }
  fail(path, "unsupported type");
}

}  // namespace

std::string encodeMsgpack(const Value& v, const Type& type) {
  Out out;
  encode(out, v, type);
  return std::string(out.buffer.data(), out.buffer.size());
}

bool decodeMsgpack(std::string_view bytes, const Type& type, Value& out, std::string& error) {
  const std::size_t n = bytes.size();
  try {
    std::size_t offset = 0;
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), n, offset, nullptr, nullptr, limitFor(n));
    if (offset != n) {
      error = "unexpected bytes after the value";
      return false;
    }
    out = decode(handle.get(), type, Path());
    return true;
  } catch (const DecodeError& e) {
    error = e.message;
  } catch (const std::exception& e) {
    error = std::string("invalid msgpack: ") + e.what();
  }
  return false;
}

}  // namespace tfprovider
