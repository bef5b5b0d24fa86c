#pragma once

// Exact rational arithmetic for deciding a verdict at its limit: a double's
// exact binary value, and the decimal a double was typed as (its shortest
// round-trip text), as fractions of Boost.Multiprecision's integers.

#include <boost/multiprecision/cpp_int.hpp>

namespace model::detail {

using Rational = boost::multiprecision::cpp_rational;

// The exact value of a finite double (a whole number times a power of two).
// Throws Error for a value that is not finite.
Rational BinaryValue(double value);

// The decimal the double's shortest round-trip text states: 0.8 for the
// double nearest 0.8. Every decimal of up to 15 significant digits reads to
// a double whose shortest text is that decimal, so a typed value of up to
// 15 digits comes back as typed. Throws Error for a value that is not finite.
Rational TypedValue(double value);

}  // namespace model::detail
