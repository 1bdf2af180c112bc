#include "tfprovider/value/number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tfprovider {

namespace {

// Exponents beyond this are refused so that writing a number as plain text stays bounded.
constexpr std::int64_t kMaxExponent = 1'000'000;

struct Decimal {
  bool negative = false;
  bool infinite = false;
  std::string digits;
  std::int64_t exponent = 0;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Parses [sign] digits [. digits] [e [sign] digits] (digits on at least one side of the point),
// or [sign] Inf / Infinity, into a normalised decimal.
std::optional<Decimal> parseDecimal(std::string_view s, bool allowInfinity) {
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    d.negative = s[i] == '-';
    ++i;
  }
  const std::string_view rest = s.substr(i);
  if (allowInfinity && (equalsIgnoreCase(rest, "inf") || equalsIgnoreCase(rest, "infinity"))) {
    d.infinite = true;
    return d;
  }
  std::string intDigits, fracDigits;
  while (i < s.size() && isDigit(s[i])) intDigits += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) fracDigits += s[i++];
  }
  if (intDigits.empty() && fracDigits.empty()) return std::nullopt;
  std::int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
    }
    if (i >= s.size()) return std::nullopt;
    while (i < s.size() && isDigit(s[i])) {
      exp = exp * 10 + (s[i++] - '0');
      if (exp > kMaxExponent) return std::nullopt;
    }
    if (expNegative) exp = -exp;
  }
  if (i != s.size()) return std::nullopt;

  d.digits = intDigits + fracDigits;
  d.exponent = static_cast<std::int64_t>(intDigits.size()) + exp;
  const std::size_t firstNonZero = d.digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) {
    d.digits.clear();
    d.exponent = 0;
    d.negative = false;
    return d;
  }
  d.exponent -= static_cast<std::int64_t>(firstNonZero);
  d.digits.erase(0, firstNonZero);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  if (d.exponent > kMaxExponent || d.exponent < -kMaxExponent) return std::nullopt;
  return d;
}

Decimal decimalOfDouble(double v, int precision = -1) {
  Decimal d;
  if (std::isinf(v)) {
    d.infinite = true;
    d.negative = v < 0;
    return d;
  }
  char buf[1200];
  std::to_chars_result res;
  if (precision >= 0) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  } else if (v == std::trunc(v)) {
    // A whole double is that exact integer, as Terraform reads it, not its shortest digits.
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  }
  return *parseDecimal(std::string_view(buf, res.ptr - buf), false);
}

}  // namespace

void Number::normalise() {
  std::optional<Decimal> d;
  switch (form_) {
    case Form::Integer:
      d = parseDecimal(std::to_string(int_), false);
      break;
    case Form::Unsigned:
      d = parseDecimal(std::to_string(uint_), false);
      break;
    case Form::Float:
      d = decimalOfDouble(float_);
      break;
    case Form::Decimal:
      d = parseDecimal(text_, true);
      break;
  }
  negative_ = d->negative;
  infinite_ = d->infinite;
  digits_ = std::move(d->digits);
  exponent_ = d->exponent;
}

Number Number::fromInt64(std::int64_t v) {
  Number n;
  n.form_ = Form::Integer;
  n.int_ = v;
  n.normalise();
  return n;
}

Number Number::fromUInt64(std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fromInt64(static_cast<std::int64_t>(v));
  Number n;
  n.form_ = Form::Unsigned;
  n.uint_ = v;
  n.normalise();
  return n;
}

Number Number::fromDouble(double v) {
  // Whole numbers in the int64 range travel as integers, as Terraform writes them.
  if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
    return fromInt64(static_cast<std::int64_t>(v));
  Number n;
  n.form_ = Form::Float;
  n.float_ = v == 0 ? 0.0 : v;
  n.normalise();
  return n;
}

std::optional<Number> Number::fromDecimalText(std::string_view text) {
  if (!parseDecimal(text, true)) return std::nullopt;
  Number n;
  n.form_ = Form::Decimal;
  n.text_ = std::string(text);
  n.normalise();
  return n;
}

std::optional<Number> Number::parseCanonical(std::string_view text) {
  auto parsed = fromDecimalText(text);
  if (!parsed) return std::nullopt;
  Number& n = *parsed;
  if (n.infinite_) return fromDouble(n.negative_ ? -HUGE_VAL : HUGE_VAL);
  if (auto i = n.toInt64()) return fromInt64(*i);
  if (!n.isInteger()) {
    // A fraction that a double holds exactly travels as a float, any other as decimal text.
    const double d = n.toDouble();
    if (std::isfinite(d)) {
      const Decimal exact = decimalOfDouble(d, 800);
      if (exact.digits == n.digits_ && exact.exponent == n.exponent_) return fromDouble(d);
    }
  }
  n.text_ = n.toString();
  return n;
}

bool Number::isInteger() const {
  return !infinite_ && (digits_.empty() || exponent_ >= static_cast<std::int64_t>(digits_.size()));
}

std::optional<std::int64_t> Number::toInt64() const {
  if (!isInteger()) return std::nullopt;
  if (digits_.empty()) return 0;
  if (exponent_ > 19) return std::nullopt;
  const std::string text = (negative_ ? "-" : "") + digits_ + std::string(exponent_ - digits_.size(), '0');
  std::int64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc()) return std::nullopt;
  return v;
}

double Number::toDouble() const {
  if (infinite_) return negative_ ? -HUGE_VAL : HUGE_VAL;
  if (form_ == Form::Float) return float_;
  if (digits_.empty()) return 0;
  const std::string text = "0." + digits_ + "e" + std::to_string(exponent_);
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) v = exponent_ > 0 ? HUGE_VAL : 0.0;
  return negative_ ? -v : v;
}

std::string Number::toString() const {
  if (infinite_) return negative_ ? "-Inf" : "+Inf";
  if (digits_.empty()) return "0";
  const auto len = static_cast<std::int64_t>(digits_.size());
  const std::string sign = negative_ ? "-" : "";
  // Plain digits unless the exponent form is shorter: "1e999999" must not grow into a million
  // characters wherever the number is written.
  const std::string exponent = "e" + std::to_string(exponent_ - 1);
  const std::int64_t scientificLength = len + (len > 1 ? 1 : 0) + static_cast<std::int64_t>(exponent.size());
  const std::int64_t plainLength =
      exponent_ <= 0 ? 2 - exponent_ + len : (exponent_ >= len ? exponent_ : len + 1);
  if (scientificLength < plainLength) {
    return sign + digits_.substr(0, 1) + (len > 1 ? "." + digits_.substr(1) : "") + exponent;
  }
  if (exponent_ <= 0) return sign + "0." + std::string(-exponent_, '0') + digits_;
  if (exponent_ >= len) return sign + digits_ + std::string(exponent_ - len, '0');
  return sign + digits_.substr(0, exponent_) + "." + digits_.substr(exponent_);
}

int Number::compare(const Number& a, const Number& b) {
  auto sign = [](const Number& n) { return n.digits_.empty() && !n.infinite_ ? 0 : (n.negative_ ? -1 : 1); };
  const int sa = sign(a), sb = sign(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int magnitude;
  if (a.infinite_ || b.infinite_) {
    magnitude = a.infinite_ == b.infinite_ ? 0 : (a.infinite_ ? 1 : -1);
  } else if (a.exponent_ != b.exponent_) {
    magnitude = a.exponent_ < b.exponent_ ? -1 : 1;
  } else {
    const int c = a.digits_.compare(b.digits_);
    magnitude = c == 0 ? 0 : (c < 0 ? -1 : 1);
  }
  return sa < 0 ? -magnitude : magnitude;
}

}  // namespace tfprovider
