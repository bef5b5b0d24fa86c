#pragma once

// A correction that passes exactly through both calibration points. The
// wizard's method finds the offset at gain one and leaves (gain - 1) x the raw
// count there as an error at the offset point; this fit removes it.

#include <cstdint>
#include <span>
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

// The same fit from the raw counts read at each point, not from their
// five-decimal texts: a text step is 0.66 counts on 0-1 V, which throws away
// what averaging many samples gained. The expected texts are the typed
// voltages; e = B + V / VoltsPerCount (as IdealCounts) and r = the mean of
// the point's raw counts, at extended precision. Failures (an expected text
// that is not a number, a point without counts, two points whose means are
// equal, no range selected, an arithmetic error, a result beyond GainUsable
// or OffsetUsable) leave both values unset and are not reported.
void ComputeTwoPointFromCounts(CalState& state, std::string_view offsetExpected,
                               std::span<const std::uint16_t> offsetRaw, std::string_view gainExpected,
                               std::span<const std::uint16_t> gainRaw, char decimalSeparator);

}  // namespace model
