// Scan statistics and the reading text of their mean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/Sampling.h"

namespace {

using model::CalState;
using model::ReadingTarget;

// Checks that a set of scans is reduced to a mean with its spread, and that the mean is turned
// into the same five-decimal voltage text as a single live reading. The path is raw counts, their
// mean, the calibration offset for the Gain target, volts by the selected range, then text.
// IdealCounts is checked as the way back from volts to counts. A state needs a selected range
// before any conversion, so each such test starts from this helper, which leaves CalOffset unset.
CalState OnRange(int index) {
  CalState state;
  EXPECT_TRUE(model::SelectRange(state, index).has_value());
  return state;
}

struct StatsCase {
  std::vector<double> values;
  double mean;
  double sigma;
};

class SummarizeCases : public ::testing::TestWithParam<StatsCase> {};

// The standard error is sigma over the root of the number of values, so a single value gives 0 for
// both.
TEST_P(SummarizeCases, MeanSpreadAndStandardError) {
  const StatsCase& c = GetParam();
  const model::SampleStats s = model::Summarize(c.values);
  EXPECT_EQ(s.Count, c.values.size());
  EXPECT_DOUBLE_EQ(s.Mean, c.mean);
  EXPECT_NEAR(s.Sigma, c.sigma, 1e-12);
  EXPECT_NEAR(s.StandardError, c.sigma / std::sqrt(static_cast<double>(c.values.size())), 1e-12);
}

// Sigma divides by n - 1: the squared distances of 1, 2, 3, 4 from 2.5 sum to 5, hence sqrt(5 /
// 3). One value would make that divisor zero, and its sigma is defined as 0.
INSTANTIATE_TEST_SUITE_P(Values, SummarizeCases,
                         ::testing::Values(StatsCase{{1661.0}, 1661.0, 0.0},
                                           StatsCase{{1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3.0)},
                                           // Large counts with a small spread lose nothing to cancellation.
                                           StatsCase{{65534, 65535, 65534, 65535}, 65534.5, std::sqrt(1.0 / 3.0)},
                                           StatsCase{{7, 7, 7}, 7.0, 0.0}));

TEST(Summarize, RefusesNothingAndNonNumbers) {
  EXPECT_THROW(model::Summarize({}), model::Error);
  const std::vector<double> nan{1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(model::Summarize(nan), model::Error);
  const std::vector<double> unset{model::CalUnset};
  EXPECT_THROW(model::Summarize(unset), model::Error);
}

struct ReadingCase {
  int range;
  double offset;  // CalOffset, for the Gain target
  ReadingTarget target;
  std::vector<std::uint16_t> raw;
  const char* text;
};

class MeanReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(MeanReading, IsTheLiveReadingOfTheMean) {
  const ReadingCase& c = GetParam();
  CalState state = OnRange(c.range);
  // Set for both targets, so the Offset cases also prove that the offset is left out there.
  state.CalOffset = c.offset;
  EXPECT_EQ(model::MeanReadingText(state, c.raw, c.target, '.'), c.text);
  // One scan gives exactly the live reading's text.
  if (c.raw.size() == 1) {
    const double counts = model::ObservedCounts(state, c.raw[0], c.target);
    EXPECT_EQ(c.text, model::FormatFixed(model::CountsToVolts(state, counts), 5, '.'));
  }
}

// Range 0 has 6553.6 counts per volt, so 655.36 counts of offset are 0.1 V: raw 32768 reads 5.1 V
// for Gain but 5.0 V for Offset. In the case with -1.5, the mean 32769.5 comes back to mid-scale,
// 32768, which is 0 V on the bipolar range 1.
INSTANTIATE_TEST_SUITE_P(Cases, MeanReading,
                         ::testing::Values(ReadingCase{1, 0, ReadingTarget::Offset, {49152}, "5.00000"},
                                           ReadingCase{0, 0, ReadingTarget::Offset, {49152}, "7.50000"},
                                           ReadingCase{0, 655.36, ReadingTarget::Gain, {32768}, "5.10000"},
                                           ReadingCase{0, 655.36, ReadingTarget::Offset, {32768}, "5.00000"},
                                           // Half a count above mid-scale on +-10 V is 0.000153 V.
                                           ReadingCase{1, 0, ReadingTarget::Offset, {32768, 32769}, "0.00015"},
                                           ReadingCase{
                                               1, -1.5, ReadingTarget::Gain, {32768, 32769, 32770, 32771}, "0.00000"},
                                           ReadingCase{6, 0, ReadingTarget::Offset, {0, 0, 0}, "0.00000"}));

TEST(MeanReading, RefusesNoScansAndAnUnsetOffset) {
  const CalState state = OnRange(1);
  EXPECT_THROW(model::MeanReadingText(state, {}, ReadingTarget::Offset, '.'), model::Error);
  const std::vector<std::uint16_t> one{100};
  // The Gain target adds CalOffset, which is still unset here, so there is no reading to show.
  EXPECT_THROW(model::MeanReadingText(state, one, ReadingTarget::Gain, '.'), model::Error);
}

// Bipolar ranges count from 32768: -9.5 V on range 1 is 32768 - 9.5 x 3276.8 = 1638.4. The result
// stays fractional, as rounding it would break the way back to volts.
TEST(IdealCounts, InvertsCountsToVolts) {
  const struct {
    int range;
    double volts;
    double counts;
  } cases[] = {{1, -9.5, 1638.4}, {1, 0, 32768}, {0, 5, 32768}, {0, 9.75, 63897.6}, {7, 0.95, 63897.6}};
  for (const auto& c : cases) {
    const CalState state = OnRange(c.range);
    EXPECT_NEAR(model::IdealCounts(state, c.volts), c.counts, 1e-9) << c.range << " " << c.volts;
    EXPECT_NEAR(model::CountsToVolts(state, model::IdealCounts(state, c.volts)), c.volts, 1e-12);
  }
  EXPECT_THROW(model::IdealCounts(OnRange(1), std::numeric_limits<double>::infinity()), model::Error);
}

}  // namespace
