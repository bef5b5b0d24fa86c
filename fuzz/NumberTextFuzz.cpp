// Fuzzes the model's number text.
//
// ReadNumber never crashes, accepts exactly its grammar (spaces, a sign, digits
// with at most one separator, an exponent letter with an optional sign and
// digits, spaces) and reads the value the C library's strtold reads from the
// same number. FormatFixed and FormatGeneral give the digits of the exact
// binary value rounded half away from zero (compared with glibc's exact
// expansion), write only the separator asked for and never a negative zero,
// and their text reads back through ReadNumber within half a unit of its last
// digit.
//
// The input is the text, read with both separators; its first bytes are also a
// double to format and its last ten an 80-bit long double, and every number
// read from the text is formatted too.

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/Error.h"
#include "model/NumberText.h"

static_assert(LDBL_MANT_DIG == 64, "the long double of the input bytes is the x87 80-bit format");

namespace {

constexpr char Separators[] = {'.', ','};
// Decimals of the readings (%.5f) and of the voltages on the range page (%.2f).
constexpr int ReadingDecimals = 5;
constexpr int GuideDecimals = 2;
// Room for the exact expansion of any double: 309 integer digits, or up to
// 53 + 1073 decimals for the smallest subnormal.
constexpr std::size_t ExactTextSize = 1600;

char OtherSeparator(char separator) { return separator == '.' ? ',' : '.'; }

std::string Show(long double value) {
  char text[96];
  std::snprintf(text, sizeof text, "%.21Lg (%La)", value, value);
  return text;
}

[[noreturn]] void Fail(const char* property, std::string_view text, char separator, const std::string& detail) {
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reading grammar as a state machine, written apart from the model's
// parser. On a match, `normal` holds the same number in the form strtold reads.
bool MatchGrammar(std::string_view text, char separator, std::string& normal) {
  enum class State { Lead, Sign, Integer, Fraction, Exponent, ExponentSign, ExponentDigits, Trail };
  State state = State::Lead;
  bool negative = false;
  bool exponentNegative = false;
  std::string mantissa;
  std::string exponent;
  for (const char c : text) {
    const bool digit = IsDigit(c);
    const bool space = c == ' ';
    const bool sign = c == '+' || c == '-';
    switch (state) {
      case State::Lead:
        if (space) break;
        if (sign) {
          negative = c == '-';
          state = State::Sign;
          break;
        }
        [[fallthrough]];
      case State::Sign:
        if (digit) {
          mantissa += c;
          state = State::Integer;
        } else if (c == separator) {
          mantissa += '.';
          state = State::Fraction;
        } else {
          return false;
        }
        break;
      case State::Integer:
      case State::Fraction:
        if (digit) {
          mantissa += c;
        } else if (c == separator && state == State::Integer) {
          mantissa += '.';
          state = State::Fraction;
        } else if (c == 'E' || c == 'e') {
          state = State::Exponent;
        } else if (space) {
          state = State::Trail;
        } else {
          return false;
        }
        break;
      case State::Exponent:
        if (sign) {
          exponentNegative = c == '-';
          state = State::ExponentSign;
          break;
        }
        [[fallthrough]];
      case State::ExponentSign:
      case State::ExponentDigits:
        if (digit) {
          exponent += c;
          state = State::ExponentDigits;
        } else if (space) {
          state = State::Trail;
        } else {
          return false;
        }
        break;
      case State::Trail:
        if (!space) return false;
        break;
    }
  }
  if (state == State::Lead || state == State::Sign) return false;
  normal = negative ? "-0" : "0";  // a lone separator reads as 0
  normal += mantissa;
  if (!exponent.empty()) {
    normal += exponentNegative ? "e-" : "e";
    normal += exponent;
  }
  return true;
}

std::optional<long double> CheckRead(std::string_view text, char separator) {
  const std::optional<long double> got = model::ReadNumber(text, separator);
  if (got && text.find_first_not_of(std::string(" +-0123456789Ee") + separator) != std::string_view::npos) {
    // Tabs, nan, inf, hex floats, thousands separators, the other separator.
    Fail("ReadNumber reads only spaces, signs, digits, E and the separator", text, separator, "read " + Show(*got));
  }
  std::string normal;
  if (!MatchGrammar(text, separator, normal)) {
    if (got) Fail("ReadNumber accepts only its grammar", text, separator, "read " + Show(*got));
    return got;
  }
  char* end = nullptr;
  errno = 0;
  const long double want = std::strtold(normal.c_str(), &end);
  if (end != normal.c_str() + normal.size()) Fail("strtold reads the normal form", text, separator, normal);
  if (std::isinf(want)) {
    if (got) Fail("ReadNumber refuses a value beyond the extended range", text, separator, "read " + Show(*got));
  } else if (!got) {
    Fail("ReadNumber reads every text of its grammar", text, separator, "expected " + Show(want));
  } else if (std::fabs(want) < LDBL_MIN) {
    // Below the normal extended range the model reads zero.
    if (*got != 0 && *got != want) {
      Fail("ReadNumber reads a tiny value as zero", text, separator, "read " + Show(*got) + ", strtold " + Show(want));
    }
  } else if (*got != want) {
    Fail("ReadNumber reads the correctly rounded value", text, separator,
         "read " + Show(*got) + ", strtold " + Show(want));
  }
  return got;
}

// Checks the properties every formatted text shares.
void CheckShape(const char* function, const std::string& text, char separator, long double value) {
  if (text.find(OtherSeparator(separator)) != std::string::npos) {
    Fail("formatting never writes the other separator", text, separator, std::string(function) + " of " + Show(value));
  }
  if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos) {
    Fail("formatting never writes a negative zero", text, separator, std::string(function) + " of " + Show(value));
  }
}

// Adds one unit in the last place; returns true when the carry ran out of the front.
bool Increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// |value| written out exactly by the C library, split at the point.
struct ExactFixed {
  std::string integer;
  std::string fraction;
};

ExactFixed Expand(double value) {
  // A double with binary exponent e is a multiple of 2^(e - 53), which has
  // 53 - e decimals; one more than the most FormatFixed writes decides its rounding.
  int binaryExponent = 0;
  std::frexp(value, &binaryExponent);
  const int decimals = std::max(DBL_MANT_DIG - binaryExponent, model::MaxFixedDecimals + 1);
  char text[ExactTextSize];
  const int length = std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) std::abort();
  const std::string_view all(text, static_cast<std::size_t>(length));
  const std::size_t point = all.find('.');
  return {std::string(all.substr(0, point)), std::string(all.substr(point + 1))};
}

std::string ExpectedFixed(const ExactFixed& exact, bool negative, int decimals, char separator) {
  const auto kept = static_cast<std::size_t>(decimals);
  std::string digits = exact.integer + exact.fraction.substr(0, kept);
  std::size_t integerLength = exact.integer.size();
  // The first dropped digit is 5 or more exactly when the rest is at least half a unit.
  if (exact.fraction[kept] >= '5' && Increment(digits)) {
    digits.insert(digits.begin(), '1');
    ++integerLength;
  }
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string text = negative && !zero ? "-" : "";
  text += digits.substr(0, integerLength);
  if (decimals > 0) {
    text += separator;
    text += digits.substr(integerLength);
  }
  return text;
}

void CheckFixed(double value, const ExactFixed& exact, int decimals, char separator) {
  const std::string text = model::FormatFixed(value, decimals, separator);
  CheckShape("FormatFixed", text, separator, value);
  const std::string want = ExpectedFixed(exact, std::signbit(value), decimals, separator);
  if (text != want) {
    Fail("FormatFixed rounds the exact value half away from zero", text, separator,
         "value " + Show(value) + ", decimals " + std::to_string(decimals) + ", expected " + want);
  }
  const std::optional<long double> back = model::ReadNumber(text, separator);
  if (!back) Fail("FormatFixed's text reads back", text, separator, "value " + Show(value));
  // Half a unit of the last decimal, plus the rounding of the text to extended.
  const long double half = 0.5L * std::pow(10.0L, -decimals);
  const long double allowed = half * (1 + 1e-15L) + std::fabs(static_cast<long double>(value)) * LDBL_EPSILON;
  if (std::fabs(*back - value) > allowed) {
    Fail("FormatFixed's text reads back within half a unit of its last decimal", text, separator,
         "value " + Show(value) + ", read " + Show(*back));
  }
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

void CheckFixedAll(double value, char separator, int extraDecimals) {
  if (!std::isfinite(value)) {
    if (!ThrowsModelError([&] { model::FormatFixed(value, ReadingDecimals, separator); })) {
      Fail("FormatFixed refuses what is not a finite number", "", separator, "value " + Show(value));
    }
    return;
  }
  const ExactFixed exact = Expand(value);
  for (const int decimals : {GuideDecimals, ReadingDecimals, extraDecimals}) {
    CheckFixed(value, exact, decimals, separator);
  }
}

// The significant digits of |value| rounded half away from zero to
// GeneralDigits, without trailing zeros, and the decimal exponent of the
// first, before and after rounding.
struct Significant {
  std::string digits;
  int exactExponent = 0;
  int exponent = 0;
};

Significant RoundToGeneralDigits(long double value) {
  int binaryExponent = 0;
  std::frexp(value, &binaryExponent);
  // Enough digits after the first for every exact digit of a 64-bit significand.
  const int precision =
      (binaryExponent < 64 ? 64 - binaryExponent : 0) + (binaryExponent > 0 ? binaryExponent * 31 / 100 : 0) + 24;
  std::string text(static_cast<std::size_t>(precision) + 32, '\0');
  const int length = std::snprintf(text.data(), text.size(), "%.*Le", precision, std::fabs(value));
  text.resize(static_cast<std::size_t>(length));
  const std::size_t e = text.find('e');
  Significant out;
  out.digits = text.substr(0, 1) + text.substr(2, e - 2);
  out.exactExponent = std::atoi(text.c_str() + e + 1);
  out.exponent = out.exactExponent;
  const auto kept = static_cast<std::size_t>(model::GeneralDigits);
  if (out.digits.size() > kept) {
    const bool up = out.digits[kept] >= '5';
    out.digits.resize(kept);
    if (up && Increment(out.digits)) {
      out.digits = "1";
      ++out.exponent;
    }
  }
  out.digits.erase(out.digits.find_last_not_of('0') + 1);
  return out;
}

std::string ExpectedGeneral(long double value, const Significant& s, char separator) {
  if (value == 0) return "0";
  std::string text = std::signbit(value) ? "-" : "";
  if (s.exponent > model::GeneralMaxFixedExponent || s.exponent < model::GeneralMinFixedExponent) {
    text += s.digits[0];
    if (s.digits.size() > 1) {
      text += separator;
      text += s.digits.substr(1);
    }
    text += 'E';
    text += std::to_string(s.exponent);
  } else if (s.exponent >= 0) {
    const auto integerLength = static_cast<std::size_t>(s.exponent) + 1;
    if (s.digits.size() <= integerLength) {
      text += s.digits + std::string(integerLength - s.digits.size(), '0');
    } else {
      text += s.digits.substr(0, integerLength) + separator + s.digits.substr(integerLength);
    }
  } else {
    text += '0';
    text += separator;
    text += std::string(static_cast<std::size_t>(-s.exponent - 1), '0') + s.digits;
  }
  return text;
}

void CheckGeneral(long double value, char separator) {
  if (!std::isfinite(value)) {
    if (!ThrowsModelError([&] { model::FormatGeneral(value, separator); })) {
      Fail("FormatGeneral refuses what is not a finite number", "", separator, "value " + Show(value));
    }
    return;
  }
  const Significant rounded = value == 0 ? Significant{} : RoundToGeneralDigits(value);
  const std::string text = model::FormatGeneral(value, separator);
  CheckShape("FormatGeneral", text, separator, value);
  const std::string want = ExpectedGeneral(value, rounded, separator);
  if (text != want) {
    Fail("FormatGeneral writes 15 significant digits rounded half away from zero", text, separator,
         "value " + Show(value) + ", expected " + want);
  }
  const std::optional<long double> back = model::ReadNumber(text, separator);
  if (!back) Fail("FormatGeneral's text reads back", text, separator, "value " + Show(value));
  // Texts of values at the low end of the extended range read as zero.
  if (*back == 0 && std::fabs(value) < 2 * LDBL_MIN) return;
  const long double half = 0.5L * std::pow(10.0L, rounded.exactExponent + 1 - model::GeneralDigits);
  const long double allowed = half * (1 + 1e-15L) + std::fabs(value) * LDBL_EPSILON + LDBL_TRUE_MIN;
  if (std::fabs(*back - value) > allowed) {
    Fail("FormatGeneral's text reads back within half a unit of its 15th digit", text, separator,
         "value " + Show(value) + ", read " + Show(*back));
  }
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

double DoubleFrom(const std::uint8_t* bytes, bool wide) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes, sizeof bits);
  bits = FoldExponent<std::uint64_t>(bits, DBL_MANT_DIG - 1, 0x7FF, wide);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A long double from ten bytes, with the explicit integer bit made to agree
// with the exponent so that every encoding is a valid one.
long double LongDoubleFrom(const std::uint8_t* bytes, bool wide) {
  std::uint64_t significand = 0;
  std::uint16_t signAndExponent = 0;
  std::memcpy(&significand, bytes, sizeof significand);
  std::memcpy(&signAndExponent, bytes + sizeof significand, sizeof signAndExponent);
  signAndExponent = FoldExponent<std::uint16_t>(signAndExponent, 0, 0x7FFF, wide);
  constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;
  significand = (signAndExponent & 0x7FFF) == 0 ? significand & ~IntegerBit : significand | IntegerBit;
  long double value = 0;
  std::memcpy(&value, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof significand, &signAndExponent, sizeof signAndExponent);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The last byte chooses the separator and one more number of decimals for
  // the numbers of the bytes; the first, whether their exponents go wide.
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  const char separator = Separators[choice & 1];
  const int extraDecimals = (choice >> 1) % (model::MaxFixedDecimals + 1);
  const bool wide = size > 0 && (data[0] & 7) == 0;

  // Numbers read from the text are written back with the same separator.
  for (const char textSeparator : Separators) {
    const std::optional<long double> value = CheckRead(text, textSeparator);
    if (!value) continue;
    CheckGeneral(*value, textSeparator);
    if (std::fabs(*value) <= DBL_MAX) CheckFixedAll(static_cast<double>(*value), textSeparator, extraDecimals);
  }

  if (size >= sizeof(double)) {
    const double number = DoubleFrom(data, wide);
    CheckFixedAll(number, separator, extraDecimals);
    CheckGeneral(number, separator);
  }
  constexpr std::size_t LongDoubleBytes = 10;
  if (size >= LongDoubleBytes) CheckGeneral(LongDoubleFrom(data + size - LongDoubleBytes, wide), separator);
  return 0;
}
