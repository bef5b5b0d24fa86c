/*
 * Reduces scans to a mean with its spread and converts volts to counts, working in extended
 * precision and narrowing to double when a figure is stored. The reading text takes its mean from
 * the same summary, so an empty set of counts throws there too. The two ideal-count functions
 * share the zero point and differ in dividing by one scale factor or multiplying by the other.
 */
#include "model/Sampling.h"

#include <cmath>
#include <vector>

#include "model/Error.h"
#include "model/NumberText.h"
#include "model/detail/Counts.h"
#include "model/detail/Extended.h"

namespace model {

SampleStats Summarize(std::span<const double> values) {
  if (values.empty()) throw Error(InvalidOperationText);
  Extended sum = 0;
  // Operand refuses NaN and infinity here, so the second pass can cast the same values unchecked.
  for (const double v : values) sum = Checked(sum + Operand(v));
  const Extended n = static_cast<Extended>(values.size());
  const Extended mean = sum / n;
  SampleStats stats;
  stats.Count = values.size();
  stats.Mean = ToDouble(mean);
  // One value has no spread and would divide by n - 1 = 0. For 1, 2, 3 the squares sum to 2, so
  // Sigma is 1 and StandardError about 0.577.
  if (values.size() > 1) {
    // Two passes: the squares are of deviations, not of the values.
    Extended squares = 0;
    for (const double v : values) {
      // Taken from the extended mean, not from stats.Mean, which is already rounded to double.
      const Extended d = static_cast<Extended>(v) - mean;
      squares = Checked(squares + d * d);
    }
    const Extended sigma = std::sqrt(squares / (n - 1));
    stats.Sigma = ToDouble(sigma);
    stats.StandardError = ToDouble(sigma / std::sqrt(n));
  }
  return stats;
}

std::string MeanReadingText(const CalState& state, std::span<const std::uint16_t> raw, ReadingTarget target,
                            char decimalSeparator) {
  std::vector<double> observed;
  observed.reserve(raw.size());
  for (const std::uint16_t r : raw) observed.push_back(ObservedCounts(state, r, target));
  const double counts = Summarize(observed).Mean;
  return FormatFixed(CountsToVolts(state, counts), 5, decimalSeparator);
}

double IdealCounts(const CalState& state, double volts) {
  const Extended shift = BaseCounts(state);
  const Extended vpc = Operand(state.VoltsPerCount);
  if (!(vpc > 0)) throw Error("No range is selected");
  return ToDouble(Checked(Divide(Operand(volts), vpc) + shift));
}

double RoundedRateIdealCounts(const CalState& state, double volts) {
  const Extended shift = BaseCounts(state);
  return ToDouble(Checked(Checked(Operand(volts) * Operand(state.CountsPerVolt)) + shift));
}

}  // namespace model
