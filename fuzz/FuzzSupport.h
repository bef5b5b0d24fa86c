#pragma once

// What the number-text fuzz targets share: reporting a broken property, the
// numbers made from the input bytes, and the C library as the oracle: its
// formatting rounds the exact binary value correctly in the current rounding
// mode, so it also tells where the exact digits end.

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "model/Error.h"

static_assert(LDBL_MANT_DIG == 64, "the long double of the input bytes is the x87 80-bit format");

namespace fuzz {

inline constexpr char Separators[] = {'.', ','};

inline std::string Show(long double value) {
  char text[96];
  std::snprintf(text, sizeof text, "%.21Lg (%La)", value, value);
  return text;
}

[[noreturn]] inline void Fail(const char* property, std::string_view text, char separator, const std::string& detail) {
  std::fprintf(stderr, "\nProperty failed: %s\n  text: \"", property);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", byte);
    }
  }
  std::fprintf(stderr, "\"\n  separator: '%c'\n  %s\n", separator, detail.c_str());
  std::abort();
}

template <typename Call>
bool ThrowsModelError(Call call) {
  try {
    call();
  } catch (const model::Error&) {
    return true;
  }
  return false;
}

// The C library's printf in the given rounding mode; the model's own code
// always runs in the default mode, which is restored before returning.
template <typename... Args>
std::string Printf(int roundingMode, const char* format, Args... args) {
  std::fesetround(roundingMode);
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length < 0) std::abort();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  std::fesetround(FE_TONEAREST);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// True when |value| lies exactly half-way between its two roundings to
// `kept` digits of the format ("%.*f": decimals, "%.*Le": digits after the
// first). It does when its exact expansion ends in a 5 one digit further:
// then the C library writes the same text rounding down and up there.
template <typename Number>
bool IsHalfWay(const char* format, int kept, Number value) {
  const std::string down = Printf(FE_DOWNWARD, format, kept + 1, std::fabs(value));
  if (down != Printf(FE_UPWARD, format, kept + 1, std::fabs(value))) return false;
  const std::size_t last = down.find('e');
  return down[(last == std::string::npos ? down.size() : last) - 1] == '5';
}

// Values far out of the range the wizard shows take hundreds or thousands of
// digits to write, and the fuzzer runs many times fewer inputs with them; one
// input in eight takes its number's binary exponent as it comes, the others
// bring it within -128..127. Zeros, subnormals, infinities and NaNs stay.
template <typename Bits>
Bits FoldExponent(Bits bits, int exponentShift, Bits exponentMask, bool wide) {
  const Bits exponent = (bits >> exponentShift) & exponentMask;
  if (wide || exponent == 0 || exponent == exponentMask) return bits;
  const Bits bias = exponentMask >> 1;
  const Bits folded = bias - 128 + (exponent & 0xFF);
  return (bits & ~(exponentMask << exponentShift)) | (folded << exponentShift);
}

// The input's first bytes (zeros past its end) as a number, and the byte
// after them, which the targets use for their other choices.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte(std::size_t index) const { return index < size ? data[index] : 0; }
  bool Wide() const { return (Byte(0) & 7) == 0; }
};

inline double DoubleFrom(const Input& input) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof bits; ++i) bits |= std::uint64_t{input.Byte(i)} << (8 * i);
  bits = FoldExponent<std::uint64_t>(bits, DBL_MANT_DIG - 1, 0x7FF, input.Wide());
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A long double from ten bytes, with the explicit integer bit made to agree
// with the exponent so that every encoding is a valid one.
inline long double LongDoubleFrom(const Input& input) {
  std::uint64_t significand = 0;
  for (std::size_t i = 0; i < sizeof significand; ++i) significand |= std::uint64_t{input.Byte(i)} << (8 * i);
  auto signAndExponent = static_cast<std::uint16_t>(input.Byte(8) | (input.Byte(9) << 8));
  signAndExponent = FoldExponent<std::uint16_t>(signAndExponent, 0, 0x7FFF, input.Wide());
  constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;
  significand = (signAndExponent & 0x7FFF) == 0 ? significand & ~IntegerBit : significand | IntegerBit;
  long double value = 0;
  std::memcpy(&value, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof significand, &signAndExponent, sizeof signAndExponent);
  return value;
}

// The C library writes a point; the model the separator asked for.
inline std::string WithSeparator(std::string text, char separator) {
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text[point] = separator;
  return text;
}

}  // namespace fuzz
