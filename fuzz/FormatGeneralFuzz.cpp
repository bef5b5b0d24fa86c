// Fuzzes FormatGeneral against the C library. The 15 significant digits come
// from its "%.14Le", which rounds the exact value correctly, to nearest; where
// the exact value lies half-way (its digits, from the C library, end in that
// 5), the model rounds away from zero, which is the C library's rounding upward of the
// magnitude. The layout follows the rule the wizard shows: from 10^15 up and
// below 10^-4 (decided on the rounded value) the exponent form of "%.14Le"
// with "E", no plus sign and no leading zeros in the exponent; otherwise
// "%.*Lf" with the decimals that keep 15 significant digits; trailing zeros
// and a needless separator dropped. No negative zero; a value that is not
// finite is refused.
//
// An input of ten bytes or more starts with an 80-bit long double, one byte
// after it chooses the separator; a shorter one holds a double and that byte.

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "model/NumberText.h"

namespace {

constexpr std::size_t LongDoubleBytes = 10;

// Drops the trailing zeros of a fraction, and the point when none is left.
std::string WithoutTrailingZeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string Expected(long double value, char separator) {
  if (value == 0) return "0";
  const long double magnitude = std::fabs(value);
  const bool tie = fuzz::IsHalfWay("%.*Le", model::GeneralDigits - 1, value);
  const int mode = tie ? FE_UPWARD : FE_TONEAREST;
  const std::string scientific = fuzz::Printf(mode, "%.*Le", model::GeneralDigits - 1, magnitude);
  const std::size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string text;
  if (exponent > model::GeneralMaxFixedExponent || exponent < model::GeneralMinFixedExponent) {
    text = WithoutTrailingZeros(scientific.substr(0, e)) + "E" + std::to_string(exponent);
  } else {
    text = WithoutTrailingZeros(fuzz::Printf(mode, "%.*Lf", model::GeneralDigits - 1 - exponent, magnitude));
  }
  return (std::signbit(value) ? "-" : "") + fuzz::WithSeparator(text, separator);
}

void CheckGeneral(long double value, char separator) {
  if (!std::isfinite(value)) {
    if (!fuzz::ThrowsModelError([&] { model::FormatGeneral(value, separator); })) {
      fuzz::Fail("FormatGeneral refuses what is not a finite number", "", separator, "value " + fuzz::Show(value));
    }
    return;
  }
  const std::string text = model::FormatGeneral(value, separator);
  const std::string want = Expected(value, separator);
  if (text != want) {
    fuzz::Fail("FormatGeneral writes 15 significant digits, half-way away from zero, in its layout", text, separator,
               "value " + fuzz::Show(value) + ", expected " + want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input{data, size};
  const bool extended = size >= LongDoubleBytes;
  const long double value = extended ? fuzz::LongDoubleFrom(input) : fuzz::DoubleFrom(input);
  const std::uint8_t choice = input.Byte(extended ? LongDoubleBytes : sizeof(double));
  CheckGeneral(value, fuzz::Separators[choice & 1]);
  return 0;
}
