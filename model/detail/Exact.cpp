/*
 * Turns a double into an exact fraction in two ways: BinaryValue takes the number its bits hold,
 * TypedValue the decimal its shortest text spells. Both refuse NaNs and infinities first, then
 * build a whole number and scale it by a power of two or of ten. A negative exponent becomes a
 * division, as PowerOf takes only unsigned ones.
 */
#include "model/detail/Exact.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "model/Error.h"

namespace model::detail {

namespace {

using boost::multiprecision::cpp_int;

cpp_int PowerOf(unsigned base, unsigned exponent) {
  cpp_int result = 1;
  for (unsigned i = 0; i < exponent; ++i) result *= base;
  return result;
}

void CheckFinite(double value) {
  if (!std::isfinite(value)) throw Error(InvalidOperationText);
}

}  // namespace

Rational BinaryValue(double value) {
  CheckFinite(value);
  int exponent = 0;
  // value = fraction x 2^exponent, 0.5 <= |fraction| < 1: 53 bits of it
  // scaled to a whole number are exact.
  const double fraction = std::frexp(value, &exponent);
  const auto whole = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  // For 0.75 the whole number is 0.75 x 2^53 and the exponent 0 - 53, which reduces to 3/4.
  exponent -= 53;
  Rational r = cpp_int(whole);
  if (exponent >= 0) return r * PowerOf(2, static_cast<unsigned>(exponent));
  return r / PowerOf(2, static_cast<unsigned>(-exponent));
}

Rational TypedValue(double value) {
  CheckFinite(value);
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) throw Error(InvalidOperationText);
  // The shortest text: [-]digits[.digits][e[+-]digits].
  const std::string s(text, end);
  cpp_int digits = 0;
  int scale = 0;  // value = digits x 10^scale
  bool negative = false;
  bool afterPoint = false;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  for (; i < s.size() && s[i] != 'e'; ++i) {
    if (s[i] == '.') {
      afterPoint = true;
      continue;
    }
    digits = digits * 10 + (s[i] - '0');
    if (afterPoint) --scale;
  }
  // The written exponent adds to the decimals already counted: 1.5e-07 has digits 15 and scale -1
  // - 7 = -8.
  if (i < s.size()) scale += std::stoi(s.substr(i + 1));
  Rational r = digits;
  if (negative) r = -r;
  if (scale >= 0) return r * PowerOf(10, static_cast<unsigned>(scale));
  return r / PowerOf(10, static_cast<unsigned>(-scale));
}

}  // namespace model::detail
