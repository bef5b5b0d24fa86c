#pragma once

// Reading a correction function text back, for checking a correction that a
// program applies in software.

#include <optional>
#include <string_view>

namespace model {

struct Correction {
  double Gain;
  double Offset;  // counts
};

// The gain and offset of a text of the form FunctionText writes:
// "CalCounts = <gain> * RawCounts - <negated offset>", the numbers as
// ReadNumber reads them with decimalSeparator, spaces allowed around the whole
// text and a line end after it. nullopt for any other text and for values
// FunctionText could not show (GainUsable, OffsetUsable).
std::optional<Correction> ReadFunctionText(std::string_view text, char decimalSeparator);

}  // namespace model
