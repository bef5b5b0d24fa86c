#pragma once

// Whether a measured point can give a true correction: no sample at either
// end of the counts, a reading near the voltage that was applied, and the two
// points of a calibration in order and far enough apart.

#include <cstdint>
#include <optional>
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

enum class PointOrder {
  Ok,
  NotBelow,    // the offset point is not below the gain point (a NaN is not below)
  TooClose,    // below, but by less than the separation asked for
  NotANumber,  // never from OrderOfPoints: for callers that read the points
               // from texts and find one that is no number
};

// The two points of an offset-first calibration, as one rule sees them.
struct CalPoints {
  // The offset point and the gain point, in volts, as typed or applied.
  long double OffsetVolts = 0;
  long double GainVolts = 0;
  // The gain point's reading with the offset applied (the Gain page's
  // reading), when it has been read: the offset applied moves the offset
  // point's reading onto OffsetVolts, so the gain point reads higher than the
  // offset point exactly when this lies above OffsetVolts. Compared so, no
  // rounding of the offset can make two equal readings differ.
  std::optional<long double> GainReadVolts;
  // How far apart, in volts, the typed points must lie at least: 0 asks only
  // for the order (the wizard); MinPointSeparation x span (the companion,
  // before anything is applied).
  double MinSeparationVolts = 0;
};

// THE point-order rule, for both front ends: NotBelow unless OffsetVolts <
// GainVolts and, when read, OffsetVolts < GainReadVolts (comparisons that a
// NaN fails); then, when MinSeparationVolts > 0, TooClose unless
// GainVolts - OffsetVolts, taken in double as the companion always took it
// from its doubles, is at least MinSeparationVolts (the limit itself passes);
// else Ok. A caller asking for a separation passes values that fit a double.
PointOrder OrderOfPoints(const CalPoints& points);

// The minimum separation of the companion's points on a range of spanVolts.
double MinSeparationVolts(double spanVolts);

}  // namespace model
