#pragma once

// Extended-precision arithmetic in which invalid operations, division by zero
// and overflow are raised as errors instead of producing NaNs or infinities.
// Every result is tested explicitly, which keeps working under optimisation
// (floating-point exception flags are not reliable once the compiler may
// reorder or fold operations).

#include <cfloat>
#include <cmath>

#include "model/Error.h"

namespace model {

static_assert(LDBL_MANT_DIG == 64, "the calculations need a 64-bit significand (x87 extended long double)");

using Extended = long double;

// A stored double used as an operand: NaNs (the unset marker among them) and
// infinities are not numbers to compute with.
inline Extended Operand(double value) {
  if (!std::isfinite(value)) throw Error(InvalidOperationText);
  return value;
}

// Checks the result of one extended operation on finite operands.
inline Extended Checked(Extended result) {
  if (std::isnan(result)) throw Error(InvalidOperationText);
  if (std::isinf(result)) throw Error(OverflowText);
  return result;
}

inline Extended Divide(Extended numerator, Extended denominator) {
  if (denominator == 0) throw Error(numerator == 0 ? InvalidOperationText : DivisionByZeroText);
  return Checked(numerator / denominator);
}

// Stores an extended result as a double; a value beyond the double range is an overflow.
inline double ToDouble(Extended value) {
  const double stored = static_cast<double>(Checked(value));
  if (std::isinf(stored)) throw Error(OverflowText);
  return stored;
}

// Nearest integer, ties to even (the floating-point environment's default rounding).
inline Extended RoundHalfEven(Extended value) { return std::rint(value); }

}  // namespace model
