// Fuzzes FormatFixed against the C library: its "%.*f" rounds the exact
// binary value correctly, to nearest; where the exact value lies half-way
// (its digits, from the C library, end in that 5), the model rounds away from
// zero, which is the C library's rounding upward of the magnitude. The model writes the
// separator asked for, never a negative zero, and refuses what is not a
// finite number and a count of decimals outside 0..MaxFixedDecimals.
//
// The input's first eight bytes are the double; the ninth chooses the
// separator and one more count of decimals beside those the wizard uses.

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "model/NumberText.h"

namespace {

// Decimals of the readings (%.5f) and of the voltages on the range page (%.2f).
constexpr int ReadingDecimals = 5;
constexpr int GuideDecimals = 2;

std::string Expected(double value, int decimals, char separator) {
  const bool tie = fuzz::IsHalfWay("%.*f", decimals, value);
  const std::string magnitude = fuzz::Printf(tie ? FE_UPWARD : FE_TONEAREST, "%.*f", decimals, std::fabs(value));
  const bool zero = magnitude.find_first_not_of("0.") == std::string::npos;
  return (std::signbit(value) && !zero ? "-" : "") + fuzz::WithSeparator(magnitude, separator);
}

void CheckFixed(double value, int decimals, char separator) {
  const bool valid = std::isfinite(value) && decimals >= 0 && decimals <= model::MaxFixedDecimals;
  if (!valid) {
    if (!fuzz::ThrowsModelError([&] { model::FormatFixed(value, decimals, separator); })) {
      fuzz::Fail("FormatFixed refuses a value that is not finite or decimals out of range", "", separator,
                 "value " + fuzz::Show(value) + ", decimals " + std::to_string(decimals));
    }
    return;
  }
  const std::string text = model::FormatFixed(value, decimals, separator);
  const std::string want = Expected(value, decimals, separator);
  if (text != want) {
    fuzz::Fail("FormatFixed rounds the exact value to nearest, half-way away from zero", text, separator,
               "value " + fuzz::Show(value) + ", decimals " + std::to_string(decimals) + ", expected " + want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input input{data, size};
  const double value = fuzz::DoubleFrom(input);
  const std::uint8_t choice = input.Byte(sizeof(double));
  const char separator = fuzz::Separators[choice & 1];
  // -1 .. MaxFixedDecimals + 1, so that the refusals are tried too.
  const int decimals = (choice >> 1) % (model::MaxFixedDecimals + 3) - 1;
  for (const int d : {GuideDecimals, ReadingDecimals, decimals}) CheckFixed(value, d, separator);
  return 0;
}
