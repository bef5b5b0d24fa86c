#pragma once

// How an uncertainty and the result it belongs to are written on a
// certificate: U with at most two significant digits, never lowered by its
// rounding by more than 5 %, and the result rounded to U's last digit. The
// record keeps the exact figures; these are for the page and the tables.

#include <string>

namespace model {

// Significant digits U is stated with unless a caller asks for one.
inline constexpr int UncertaintySignificantDigits = 2;
// Rounding may lower U by at most this part of it; beyond, it rounds up.
inline constexpr double UncertaintyMaxLowering = 0.05;

// A figure rounded to a whole number of units of 10^LastDigitExponent.
struct RoundedFigure {
  double Value = 0;           // the nearest double to the rounded decimal
  int LastDigitExponent = 0;  // the last digit shown counts 10^this
  std::string Text;           // fixed text (no exponent), that digit last
};

// U (> 0, finite) rounded to `significantDigits` (1 or 2) significant
// digits: to nearest, half away from zero, decided on the exact binary
// value; and up instead when that lowers U by more than 5 % of it. With two
// digits ordinary rounding lowers U by at most 0.5 in 10.5 (4.8 %), so only a
// one-digit statement ever rounds up. The text keeps trailing zeros that are
// significant (1.0) and writes whole tens as zeros (120). Throws Error for
// a U that is not above 0 and finite, a digit count other than 1 or 2, and a
// rounded U beyond the double range.
RoundedFigure RoundExpandedUncertainty(double expanded, char decimalSeparator,
                                       int significantDigits = UncertaintySignificantDigits);

// value rounded to a whole number of 10^lastDigitExponent (U's last digit):
// to nearest, half away from zero on the exact binary value; a minus sign
// only when the rounded value is not zero. Throws Error for a value that is
// not finite or whose rounding leaves the double range.
RoundedFigure RoundToLastDigit(double value, int lastDigitExponent, char decimalSeparator);

}  // namespace model
