#pragma once

// Numbers as the user reads and types them: locale-free, with the user's
// decimal separator passed in, and rounding decided on the exact binary value.
// UserDecimalSeparator is the one place that separator is taken from.
// printf and strtod are not used: they round half to even and follow the
// process locale, which only UserDecimalSeparator reads.

#include <optional>
#include <string>
#include <string_view>

namespace model {

// Significant digits of the general text.
inline constexpr int GeneralDigits = 15;
// General text switches to exponent form from 10^15 up and below 10^-4.
inline constexpr int GeneralMaxFixedExponent = 14;
inline constexpr int GeneralMinFixedExponent = -4;
// Largest number of decimals FormatFixed accepts.
inline constexpr int MaxFixedDecimals = 100;

// The user's decimal separator, for every front end: that of the C
// library's numeric locale, which a program takes from the user's
// environment (LC_ALL, LC_NUMERIC, LANG) as it starts (QCoreApplication does,
// on Unix) and which Qt's default locale (QLocale::setDefault) never changes.
// '.' when it is not one ASCII character.
char UserDecimalSeparator();

// Exactly `decimals` decimals, the last rounded half away from zero; a minus
// sign only when the rounded value is not zero. Throws Error for a NaN, an
// infinity or a number of decimals outside 0..MaxFixedDecimals.
std::string FormatFixed(double value, int decimals, char decimalSeparator);

// The shortest C-locale text that reads back to the same double (C++'s
// std::to_chars): "0.1", "-2.5", "1e-07". What a record's figures, the
// certificate's gain and the companion's volts are shown as.
std::string ShortestText(double value);

// At most 15 significant digits, the last rounded half away from zero,
// trailing zeros and a needless separator dropped; exponent form (1.5E-7,
// 1E15) for magnitudes of 10^15 and above or below 0.0001. Throws Error for a
// NaN or an infinity.
std::string FormatGeneral(long double value, char decimalSeparator);

// Reads optional spaces, an optional sign, digits with at most one decimal
// separator (a lone separator reads as 0), an optional exponent (E or e, an
// optional sign, digits; a letter without digits is ignored) and optional
// spaces. Anything else, and a value beyond the extended range, is not a
// number (nullopt). A value too small for the extended range reads as zero.
std::optional<long double> ReadNumber(std::string_view text, char decimalSeparator);

}  // namespace model
