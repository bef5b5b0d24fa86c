#pragma once

// A correction that passes exactly through both calibration points. The
// wizard's method finds the offset at gain one and leaves (gain - 1) x the raw
// count there as an error at the offset point; this fit removes it.

#include <string_view>

#include "model/Calibration.h"

namespace model {

// Both observed texts are raw readings in volts, as the Offset page shows
// them (five decimals). With e and r the expected and observed counts of the
// two points: CalGain := (e2 - e1) / (r2 - r1), CalOffset := e1 - CalGain x r1.
// Like ComputeOffset and ComputeGain, every failure (a text that is not a
// number, two points that read the same, an arithmetic error, a result beyond
// GainUsable or OffsetUsable) leaves both values unset and is not reported.
void ComputeTwoPoint(CalState& state, std::string_view offsetExpected, std::string_view offsetObserved,
                     std::string_view gainExpected, std::string_view gainObserved, char decimalSeparator);

}  // namespace model
