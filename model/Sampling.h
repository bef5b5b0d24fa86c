#pragma once

// Several scans of one point: their mean and spread, the reading text the
// wizard would show for their mean, and the count a voltage should read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/Calibration.h"

namespace model {

// The most scans averaged for one reading (--samples, a procedure's
// samples): a million scans at 1 ms take 17 minutes for one point.
inline constexpr unsigned MaxSamples = 1000000;
// The longest wait after a voltage is applied before it is measured
// (--settle, a procedure's settle_seconds): an hour.
inline constexpr unsigned MaxSettleMs = 3600000;

struct SampleStats {
  std::size_t Count = 0;
  double Mean = 0;
  double Sigma = 0;  // sample standard deviation (n - 1); 0 for one value
  // Sigma / sqrt(Count): how far the mean may be from the true value.
  double StandardError = 0;
};

// Mean and spread at extended precision. Throws Error for no values or a
// value that is not finite.
SampleStats Summarize(std::span<const double> values);

// The mean of ObservedCounts over the raw counts for the target, in volts as
// fixed text with five decimals: for one raw count exactly the live
// reading's text. Throws Error for no counts or a value the target needs
// that is unset.
std::string MeanReadingText(const CalState& state, std::span<const std::uint16_t> raw, ReadingTarget target,
                            char decimalSeparator);

// The count an ideal board reads for volts on the selected range, not
// rounded: B + volts / VoltsPerCount. VoltsPerCount is exact (a span over
// 2^16), CountsPerVolt is not on the 10 V and 5 V spans: through it, a count
// such as 8192 at -7.5 V came out a few 1e-12 low, and an error of exactly
// the tolerance failed there while it passed at +7.5 V. Throws Error when no
// range is selected or volts is not finite. The wizard's offset and gain
// calculations keep CountsPerVolt: they are the wizard's.
double IdealCounts(const CalState& state, double volts);

// The ideal count as it was computed before, through the rounded
// CountsPerVolt: volts x CountsPerVolt + B. Only for recomputing a record
// written so (before IdealCounts divided); every new figure uses IdealCounts.
double RoundedRateIdealCounts(const CalState& state, double volts);

}  // namespace model
