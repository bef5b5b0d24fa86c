#include "model/NumberText.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/Error.h"

namespace model {
namespace {

// The exact decimal expansion of |value|: integer digits and fraction digits,
// without sign or separator. Any trailing digits beyond the exact ones are zeros.
struct Expansion {
  bool negative = false;
  std::string integer;
  std::string fraction;
};

template <typename Float>
Expansion Expand(Float value) {
  Expansion out;
  out.negative = std::signbit(value);
  int exponent = 0;
  std::frexp(value, &exponent);  // |value| = f * 2^exponent, 0.5 <= f < 1
  // value is a multiple of 2^(exponent - digits), which needs that many decimals.
  const int precision = std::max(0, std::numeric_limits<Float>::digits - exponent);
  const std::size_t integerDigits = exponent > 0 ? static_cast<std::size_t>(exponent * 0.30103) + 2 : 1;
  std::string text(integerDigits + static_cast<std::size_t>(precision) + 3, '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), std::abs(value), std::chars_format::fixed, precision);
  if (result.ec != std::errc()) throw Error(InvalidOperationText);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  const std::size_t point = text.find('.');
  if (point == std::string::npos) {
    out.integer = std::move(text);
  } else {
    out.integer = text.substr(0, point);
    out.fraction = text.substr(point + 1);
  }
  return out;
}

// Adds one unit in the last place of a string of decimal digits; returns
// true when the carry ran out of the front (all nines became zeros).
bool IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char UserDecimalSeparator() {
  constexpr unsigned char FirstNonAscii = 0x80;
  const std::lconv* numeric = std::localeconv();
  const char* point = numeric != nullptr ? numeric->decimal_point : nullptr;
  if (point == nullptr || point[0] == '\0' || point[1] != '\0') return '.';
  return static_cast<unsigned char>(point[0]) < FirstNonAscii ? point[0] : '.';
}

std::string ShortestText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals, char decimalSeparator) {
  if (!std::isfinite(value)) throw Error(InvalidOperationText);
  if (decimals < 0 || decimals > MaxFixedDecimals) throw Error("Invalid number of decimals");
  const Expansion exact = Expand(value);
  const auto kept = static_cast<std::size_t>(decimals);

  std::string digits = exact.integer + exact.fraction.substr(0, kept);
  digits.append(kept - std::min(kept, exact.fraction.size()), '0');
  std::size_t integerLength = exact.integer.size();
  // The first dropped digit decides: 5 or more is at least half a unit, and
  // half and above round away from zero.
  if (exact.fraction.size() > kept && exact.fraction[kept] >= '5' && IncrementDigits(digits)) {
    digits.insert(digits.begin(), '1');
    ++integerLength;
  }

  std::string text;
  const bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
  if (exact.negative && !zero) text += '-';
  text.append(digits, 0, integerLength);
  if (decimals > 0) {
    text += decimalSeparator;
    text.append(digits, integerLength);
  }
  return text;
}

std::string FormatGeneral(long double value, char decimalSeparator) {
  if (!std::isfinite(value)) throw Error(InvalidOperationText);
  if (value == 0) return "0";
  const Expansion exact = Expand(value);

  // Significant digits and the decimal exponent of the first one.
  const std::string all = exact.integer + exact.fraction;
  const std::size_t first = all.find_first_not_of('0');
  std::string digits = all.substr(first);
  int exponent = static_cast<int>(exact.integer.size()) - static_cast<int>(first) - 1;
  if (digits.size() > static_cast<std::size_t>(GeneralDigits)) {
    const bool up = digits[GeneralDigits] >= '5';
    digits.resize(GeneralDigits);
    if (up && IncrementDigits(digits)) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  digits.erase(digits.find_last_not_of('0') + 1);

  std::string text = exact.negative ? "-" : "";
  if (exponent > GeneralMaxFixedExponent || exponent < GeneralMinFixedExponent) {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimalSeparator;
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent >= 0) {
    const auto integerLength = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerLength) {
      text += digits;
      text.append(integerLength - digits.size(), '0');
    } else {
      text.append(digits, 0, integerLength);
      text += decimalSeparator;
      text.append(digits, integerLength);
    }
  } else {
    text += '0';
    text += decimalSeparator;
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  }
  return text;
}

std::optional<long double> ReadNumber(std::string_view text, char decimalSeparator) {
  std::size_t pos = 0;
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  const auto digitsFrom = [&](std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return text.substr(start, end - start);
  };

  while (at(pos) == ' ') ++pos;
  bool negative = false;
  if (at(pos) == '+' || at(pos) == '-') negative = text[pos++] == '-';
  const std::string_view integer = digitsFrom(pos);
  pos += integer.size();
  std::string_view fraction;
  bool separator = false;
  if (pos < text.size() && text[pos] == decimalSeparator) {
    separator = true;
    fraction = digitsFrom(++pos);
    pos += fraction.size();
  }
  if (integer.empty() && fraction.empty() && !separator) return std::nullopt;

  bool exponentNegative = false;
  std::string_view exponent;
  if (at(pos) == 'E' || at(pos) == 'e') {
    ++pos;
    if (at(pos) == '+' || at(pos) == '-') exponentNegative = text[pos++] == '-';
    exponent = digitsFrom(pos);
    pos += exponent.size();
  }
  while (at(pos) == ' ') ++pos;
  if (pos != text.size()) return std::nullopt;

  // A normalised copy in the one form from_chars reads, whatever the separator.
  std::string normal;
  normal.reserve(integer.size() + fraction.size() + exponent.size() + 4);
  normal.append(integer.empty() ? std::string_view("0") : integer);
  if (!fraction.empty()) {
    normal += '.';
    normal.append(fraction);
  }
  if (!exponent.empty()) {
    normal += exponentNegative ? "e-" : "e";
    normal.append(exponent);
  }
  long double value = 0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (result.ptr != normal.data() + normal.size()) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range either way: too large is not a number, too small is zero.
    // The two limits lie near 10^4932 and 10^-4951, so the position of the
    // first significant digit and the written exponent tell them apart.
    long long magnitude = 0;
    if (const std::size_t first = integer.find_first_not_of('0'); first != std::string_view::npos) {
      magnitude = static_cast<long long>(integer.size() - first);
    } else {
      magnitude = -static_cast<long long>(fraction.find_first_not_of('0'));
    }
    // The written exponent, saturated: it only has to be large.
    long long written = 0;
    for (char c : exponent) written = std::min(written * 10 + (c - '0'), 1'000'000'000LL);
    magnitude += exponentNegative ? -written : written;
    if (magnitude > 0) return std::nullopt;
    value = 0;
  } else if (result.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace model
