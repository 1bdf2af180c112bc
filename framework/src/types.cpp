/*
 * Converts between protocol values and the typed wrappers that provider code works with, and words
 * the errors for values that do not fit. In both directions null and unknown are settled first, so
 * the content is read only from values that have some. Conversions that can fail report through
 * the diagnostics and return null, so callers must check the diagnostics to tell a failure from a
 * real null. The file also renders values as text, which the duplicate check for sets uses in its
 * message.
 */
#include "tfprovider/types.h"

#include <cmath>

#include "tfprovider/quote.h"

namespace tfprovider {

// Writes the type's text followed by the content in angle brackets, recursing into elements. With
// L and B for the texts of a list and a bool type, a list of true and false reads L<B<true>,
// B<false>>.
std::string describeValue(const Value& v) {
  const Type& type = v.type();
  std::string s = type.describe() + "<";
  if (v.isNull()) return s + "null>";
  if (v.isUnknown()) return s + "unknown>";
  switch (type.kind()) {
    case Type::Kind::String:
      s += goQuote(v.asString());
      break;
    case Type::Kind::Number:
      s += v.asNumber().toString();
      break;
    case Type::Kind::Bool:
      s += v.asBool() ? "true" : "false";
      break;
    case Type::Kind::List:
    case Type::Kind::Set:
    case Type::Kind::Tuple:
      for (std::size_t i = 0; i < v.elements().size(); ++i)
        s += (i ? ", " : "") + describeValue(v.elements()[i]);
      break;
    case Type::Kind::Map:
    case Type::Kind::Object: {
      bool first = true;
      for (const auto& [k, e] : v.entries()) {
        s += (first ? "" : ", ") + goQuote(k) + ":" + describeValue(e);
        first = false;
      }
      break;
    }
    // A value that still has the dynamic type has no content to read here, so its brackets stay
    // empty.
    case Type::Kind::Dynamic:
      break;
  }
  return s + ">";
}

namespace types {

namespace {

// Shares one wording among the number conversions; callers supply the target type and the specific
// problem.
void addNumberError(Diagnostics& diags, const Path& path, const std::string& into,
                    const std::string& problem) {
  diags.addAttributeError(path, "Value Conversion Error",
                          "An unexpected error was encountered trying to convert tftypes.Value into " + into +
                              ". This is always an error in the provider. Please report the following to the "
                              "provider developer:\n\n" +
                              problem);
}

}  // namespace

// The path and diagnostics go unnamed because this conversion reports no errors.
String String::fromTerraform(const Value& v, const Path&, Diagnostics&) {
  if (v.isNull()) return null();
  if (v.isUnknown()) return unknown();
  return known(v.asString());
}

Value String::toTerraform(const Path&, Diagnostics&) const {
  if (isNull()) return Value::null(terraformType());
  if (isUnknown()) return Value::unknown(terraformType());
  return Value::string(value_);
}

Bool Bool::fromTerraform(const Value& v, const Path&, Diagnostics&) {
  if (v.isNull()) return null();
  if (v.isUnknown()) return unknown();
  return known(v.asBool());
}

Value Bool::toTerraform(const Path&, Diagnostics&) const {
  if (isNull()) return Value::null(terraformType());
  if (isUnknown()) return Value::unknown(terraformType());
  return Value::boolean(value_);
}

// A number outside the 64-bit range, such as 9223372036854775808, one above the maximum, adds an
// error and yields null.
Int64 Int64::fromTerraform(const Value& v, const Path& path, Diagnostics& diags) {
  if (v.isNull()) return null();
  if (v.isUnknown()) return unknown();
  if (auto i = v.asNumber().toInt64()) return known(*i);
  addNumberError(diags, path, typeName(),
                 "Value " + v.asNumber().toString() + " cannot be represented as a 64-bit integer.");
  return null();
}

// Null and unknown values have nothing to validate yet. Testing for an integer first gives 1.5 the
// "not an integer" message, and leaves the range message for whole numbers that are too large or
// too small.
void Int64::validateTerraform(const Value& v, const Path& path, Diagnostics& diags) {
  if (!v.isKnown()) return;
  const Number& n = v.asNumber();
  if (!n.isInteger()) {
    diags.addAttributeError(path, "Int64 Type Validation Error",
                            "Value " + n.toString() + " is not an integer.");
  } else if (!n.toInt64()) {
    diags.addAttributeError(path, "Int64 Type Validation Error",
                            "Value " + n.toString() + " cannot be represented as a 64-bit integer.");
  }
}

Value Int64::toTerraform(const Path&, Diagnostics&) const {
  if (isNull()) return Value::null(terraformType());
  if (isUnknown()) return Value::unknown(terraformType());
  return Value::number(Number::fromInt64(value_));
}

Float64 Float64::fromTerraform(const Value& v, const Path& path, Diagnostics& diags) {
  if (v.isNull()) return null();
  if (v.isUnknown()) return unknown();
  const Number& n = v.asNumber();
  const double d = n.toDouble();
  // An infinite double from a finite number means overflow: 1e400 is beyond the largest double,
  // about 1.8e308. A number that was infinite already passes through, and mere rounding is not an
  // error.
  if (std::isinf(d) && !n.isInfinite()) {
    addNumberError(diags, path, typeName(),
                   "Value " + n.toString() + " cannot be represented as a 64-bit floating point.");
    return null();
  }
  // Keeps the exact number beside its rounded double. No double equals 0.1 exactly, so toTerraform
  // needs the original to send back the same number it received.
  Float64 f = known(d);
  f.origin_ = n;
  f.hasOrigin_ = true;
  return f;
}

Value Float64::toTerraform(const Path& path, Diagnostics& diags) const {
  if (isNull()) return Value::null(terraformType());
  if (isUnknown()) return Value::unknown(terraformType());
  // Has to come before the comparison below: NaN equals nothing, itself included, so it would end
  // up in Number::fromDouble.
  if (std::isnan(value_)) {
    addNumberError(diags, path, "tftypes.Number", "NaN is not a valid number.");
    return Value::null(terraformType());
  }
  // The original is sent only while it still stands for value_. Comparing the sign bits as well
  // separates 0.0 from -0.0, which compare equal.
  const bool unchanged =
      hasOrigin_ && origin_.toDouble() == value_ && std::signbit(origin_.toDouble()) == std::signbit(value_);
  return Value::number(unchanged ? origin_ : Number::fromDouble(value_));
}

// Compares each element with those after it, so the work grows with the square of the set's size.
// Errors are placed on the set's path, not on an element.
void checkSetDuplicates(const std::vector<Value>& elements, const Path& path, Diagnostics& diags) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // An element with unknown parts may still turn out different from the others, so it is not
    // reported as a duplicate.
    if (!elements[i].isWhollyKnown()) continue;
    for (std::size_t j = i + 1; j < elements.size(); ++j) {
      if (elements[j] == elements[i]) {
        diags.addAttributeError(path, "Duplicate Set Element",
                                "This attribute contains duplicate values of: " + describeValue(elements[i]));
        // Stops at the first match, giving at most one error per starting element: three equal
        // elements produce two errors, from the first and the second.
        break;
      }
    }
  }
}

}  // namespace types
}  // namespace tfprovider
