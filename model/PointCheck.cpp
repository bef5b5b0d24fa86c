#include "model/PointCheck.h"

#include <cmath>

#include "model/Calibration.h"

namespace model {

Rail ClippedRail(std::span<const std::uint16_t> counts) {
  for (const std::uint16_t c : counts) {
    if (c == 0) return Rail::Bottom;
    if (c == MaxCount) return Rail::Top;
  }
  return Rail::None;
}

std::uint16_t RailCount(Rail rail) { return rail == Rail::Top ? MaxCount : 0; }

double DeviationPercent(double appliedVolts, double readVolts, double spanVolts) {
  return std::fabs(readVolts - appliedVolts) * 100 / spanVolts;
}

bool WithinDeviation(double appliedVolts, double readVolts, double spanVolts, double maxPercent) {
  // Multiplied out rather than divided, so a deviation exactly at the limit
  // is not pushed over it by rounding.
  return std::fabs(readVolts - appliedVolts) * 100 <= maxPercent * spanVolts;
}

PointOrder OrderOfPoints(const CalPoints& points) {
  if (!(points.OffsetVolts < points.GainVolts)) return PointOrder::NotBelow;
  if (points.GainReadVolts && !(points.OffsetVolts < *points.GainReadVolts)) return PointOrder::NotBelow;
  if (!(points.MinSeparationVolts > 0)) return PointOrder::Ok;
  // In double, as the companion has always measured it: typed doubles give
  // the same separation they always gave.
  const double separation = static_cast<double>(points.GainVolts) - static_cast<double>(points.OffsetVolts);
  if (!(separation >= points.MinSeparationVolts)) return PointOrder::TooClose;
  return PointOrder::Ok;
}

double MinSeparationVolts(double spanVolts) { return spanVolts * MinPointSeparation; }

}  // namespace model
