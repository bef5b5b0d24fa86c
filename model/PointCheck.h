#pragma once

// Whether a measured point can give a true correction: no sample at either
// end of the counts, a reading near the voltage that was applied, and the two
// points of a calibration in order and far enough apart.

#include <cstdint>
#include <span>

namespace model {

// An end of the counts. A sample there may stand for any input at or beyond
// it, so the true reading of that point is unknown.
enum class Rail { None, Bottom, Top };

// The rail of the first sample at 0 or MaxCount; Rail::None when no sample is
// at either.
Rail ClippedRail(std::span<const std::uint16_t> counts);

// The count a rail stands at: 0 or MaxCount (0 for Rail::None).
std::uint16_t RailCount(Rail rail);

// How far a reading may lie from the applied voltage, in percent of the
// range's span, unless the user chooses otherwise.
inline constexpr double DefaultMaxDeviationPercent = 2.0;

// |read - applied| as a percentage of the span.
double DeviationPercent(double appliedVolts, double readVolts, double spanVolts);

// True when read lies at most maxPercent of the span from applied (the limit
// itself passes); false for values that are not numbers.
bool WithinDeviation(double appliedVolts, double readVolts, double spanVolts, double maxPercent);

// The offset point lies below the gain point by at least this part of the
// span: closer points multiply every count's error into the gain.
inline constexpr double MinPointSeparation = 0.5;

enum class PointOrder { Ok, NotBelow, TooClose };

PointOrder CheckPointOrder(double offsetVolts, double gainVolts, double spanVolts);

}  // namespace model
