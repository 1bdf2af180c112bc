// Terraform numbers: arbitrary-precision decimals that must survive a round trip unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tfprovider {

// A number together with the form it travels in. A number decoded from msgpack is written back in
// the same form (integer, float or decimal text), so a value Terraform planned comes back
// byte-identical; a number made by the provider takes the form Terraform itself would choose.
class Number {
 public:
  enum class Form { Integer, Unsigned, Float, Decimal };

  // Zero.
  Number() = default;
  static Number fromInt64(std::int64_t v);
  static Number fromUInt64(std::uint64_t v);
  // NaN is not a Terraform number; callers must refuse it before building one.
  static Number fromDouble(double v);
  // Decimal text as msgpack strings carry it: optional sign, digits with an optional fraction and
  // exponent, or Inf/Infinity. The text is kept for writing back. nullopt when it is not a number.
  static std::optional<Number> fromDecimalText(std::string_view text);
  // Decimal text from a JSON document; encoded afterwards in Terraform's own choice of form.
  static std::optional<Number> parseCanonical(std::string_view text);

  Form form() const { return form_; }
  bool isInfinite() const { return infinite_; }
  bool isInteger() const;

  // The value as int64 when it is a whole number in range.
  std::optional<std::int64_t> toInt64() const;
  // The nearest double.
  double toDouble() const;

  // The raw payload of the form: valid for Integer, Unsigned, Float and Decimal respectively.
  std::int64_t intValue() const { return int_; }
  std::uint64_t uintValue() const { return uint_; }
  double floatValue() const { return float_; }
  const std::string& decimalText() const { return text_; }

  // The shortest exact decimal text: plain digits ("0.1", "-3", "12345678901234567890123") unless
  // the exponent form is shorter ("1e20", "2.5e-12"); "+Inf"/"-Inf".
  std::string toString() const;

  // Numeric comparison: 1 equals 1.0 and the float nearest 0.1 equals the decimal 0.1, as in
  // Terraform, which compares the shortest decimal forms.
  friend bool operator==(const Number& a, const Number& b) { return compare(a, b) == 0; }
  static int compare(const Number& a, const Number& b);

 private:
  void normalise();

  Form form_ = Form::Integer;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0;
  std::string text_;
  // Normalised value: (-1)^negative_ * 0.digits_ * 10^exponent_, digits_ without leading or
  // trailing zeros; zero has empty digits_ and is never negative.
  bool negative_ = false;
  bool infinite_ = false;
  std::string digits_;
  std::int64_t exponent_ = 0;
};

}  // namespace tfprovider
