#pragma once

// The exact binary value of a double as text, the way C's "%a" writes it
// ("0x1.009f4df7d360ep+0", "-0x1.92641b328b6d9p+6"): a record keeps the gain
// and offset so, and an audit reads them back to the last bit.

#include <optional>
#include <string>
#include <string_view>

namespace model {

// "0x" or "-0x", hex digits with a point, "p" and the binary exponent; the
// shortest text that reads back to the same bits, whatever the locale.
// Throws Error for a NaN or an infinity.
std::string HexFloatText(double value);

// Exactly: an optional '-', "0x" or "0X", one hex digit, optionally a point
// and 1 to 13 hex digits, then "p" or "P", an optional sign and decimal
// digits; upper or lower case. The whole text must be used; no spaces.
// nullopt for anything else and for a value beyond the doubles or below the
// smallest of them.
std::optional<double> ReadHexFloat(std::string_view text);

}  // namespace model
