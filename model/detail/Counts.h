#pragma once

// What the calculations of a correction share: where a range's 0 V lies in
// counts, and a number typed by the user read at extended precision.

#include <string_view>

#include "model/Calibration.h"
#include "model/Error.h"
#include "model/NumberText.h"
#include "model/detail/Extended.h"

namespace model {

// The count 0 V reads: mid-scale on a bipolar range, 0 on a unipolar one.
inline Extended BaseCounts(const CalState& state) { return state.Bipolar ? BipolarShift : 0; }

// Throws Error("Not a number") for text that is not one.
inline Extended ReadOrThrow(std::string_view text, char decimalSeparator) {
  const auto value = ReadNumber(text, decimalSeparator);
  if (!value) throw Error("Not a number");
  return *value;
}

}  // namespace model
