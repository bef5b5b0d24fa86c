// The tolerance of a check point from a maker's accuracy figures (ppm of
// reading + ppm of range + counts), against hand-computed tables, and its
// limits decided exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "model/Model.h"

namespace {

using model::Accuracy;
using model::CheckConditions;
using model::CheckPoint;
using model::DecisionRule;
using model::Verdict;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

model::CalState OnRange(int index) {
  model::CalState state;
  EXPECT_TRUE(model::SelectRange(state, index).has_value());
  return state;
}

TEST(FullScaleVolts, ThePositiveEndOfEveryRange) {
  const double expected[model::RangeCount] = {10, 10, 5, 5, 2, 2, 1, 1};
  for (int range = 0; range < model::RangeCount; ++range)
    EXPECT_EQ(model::FullScaleVolts(range), expected[range]) << model::RangeTexts[range];
  EXPECT_THROW(model::FullScaleVolts(-1), model::Error);
  EXPECT_THROW(model::FullScaleVolts(8), model::Error);
}

struct ToleranceCase {
  int range;
  Accuracy accuracy;
  double volts;
  double tolerance;  // by hand
};

// T(V) = (ppm_of_reading x |V| + ppm_of_range x full scale) x 1e-6 x counts
// per volt + counts, the counts per volt 65536 / span.
TEST(ToleranceCountsAt, MatchesTheHandComputation) {
  const Accuracy typical{300, 150, 2};
  const Accuracy fine{50, 20, 0.5};
  const ToleranceCase cases[] = {
      // +-10 V, 3276.8 counts per volt, full scale 10 V:
      // (300 x 9.5 + 150 x 10) x 1e-6 = 4.35e-3 V = 14.25408 counts, + 2.
      {1, typical, 9.5, 16.25408},
      {1, typical, -9.5, 16.25408},
      // Only the range's part at 0 V: 1.5e-3 V = 4.9152 counts, + 2.
      {1, typical, 0, 6.9152},
      // 3e-3 V = 9.8304 counts, + 2.
      {1, typical, -5, 11.8304},
      // 0-10 V, 6553.6 counts per volt, the same full scale of 10 V:
      // 1.5e-3 V = 9.8304 counts at 0 V; 4.5e-3 V = 29.4912 at 10 V.
      {0, typical, 0, 11.8304},
      {0, typical, 10, 31.4912},
      {0, typical, 5, 21.6608},
      // 0-5 V, 13107.2 counts per volt, full scale 5 V: (50 + 50) x 1e-6 V = 1.31072.
      {2, {20, 10, 0}, 2.5, 1.31072},
      // +-5 V, 6553.6 counts per volt: of reading only, 4e-4 V = 2.62144 counts.
      {3, {100, 0, 0}, -4, 2.62144},
      // 0-2 V, 32768 counts per volt, full scale 2 V: (75 + 40) x 1e-6 V = 3.76832, + 0.5.
      {4, fine, 1.5, 4.26832},
      // +-2 V, 16384 counts per volt, full scale 2 V: (100 + 40) x 1e-6 V = 2.29376, + 0.5.
      {5, fine, -2, 2.79376},
      // 0-1 V, 65536 counts per volt: (10 + 5) x 1e-6 V = 0.98304, + 1.
      {6, {10, 5, 1}, 1, 1.98304},
      // +-1 V, 32768 counts per volt, full scale 1 V: (37.5 + 20) x 1e-6 V = 1.88416, + 0.5.
      {7, fine, -0.75, 2.38416},
      {7, fine, 0, 1.15536},
      // Counts alone, and nothing at all.
      {5, {0, 0, 3}, 1.25, 3},
      {0, {0, 0, 0}, 7, 0},
  };
  for (const ToleranceCase& c : cases)
    EXPECT_NEAR(model::ToleranceCountsAt(c.accuracy, c.range, c.volts), c.tolerance, c.tolerance * 1e-15)
        << model::RangeTexts[c.range] << " at " << c.volts << " V";
}

TEST(ToleranceCountsAt, RefusesFiguresThatCannotBeRight) {
  for (const double bad : {-1.0, -1e-300, NaN, Inf, -Inf}) {
    EXPECT_THROW(model::ToleranceCountsAt({bad, 150, 2}, 1, 5), model::Error) << bad;
    EXPECT_THROW(model::ToleranceCountsAt({300, bad, 2}, 1, 5), model::Error) << bad;
    EXPECT_THROW(model::ToleranceCountsAt({300, 150, bad}, 1, 5), model::Error) << bad;
  }
  for (const double bad : {NaN, Inf, -Inf}) EXPECT_THROW(model::ToleranceCountsAt({300, 150, 2}, 1, bad), model::Error);
  EXPECT_THROW(model::ToleranceCountsAt({300, 150, 2}, -1, 5), model::Error);
  EXPECT_THROW(model::ToleranceCountsAt({300, 150, 2}, 8, 5), model::Error);
  // Finite figures whose tolerance is beyond any number.
  EXPECT_THROW(model::ToleranceCountsAt({1e308, 0, 1.79e308}, 6, 1), model::Error);
}

// Count samples of whole counts summing to Sum, as a board returns them.
std::vector<double> SamplesSumming(std::uint64_t sum, std::uint64_t count) {
  const std::uint64_t whole = sum / count;
  std::vector<double> samples(count, static_cast<double>(whole));
  for (std::uint64_t i = 0; i < sum % count; ++i) samples[i] += 1;
  return samples;
}

TEST(EvaluateCheckPoint, EachPointIsJudgedByTheAccuracyAtItsVoltage) {
  const model::CalState range = OnRange(1);
  CheckConditions conditions{DecisionRule::Simple, 1, {}};
  const std::vector<double> samples{32770, 32770, 32770};
  // Without an accuracy the one tolerance of the conditions, stated on the point.
  const CheckPoint constant = model::EvaluateCheckPoint(range, 0, samples, false, conditions);
  EXPECT_EQ(constant.ToleranceCounts, 1);
  EXPECT_EQ(constant.Verdict, Verdict::Fail);
  conditions.Accuracy = Accuracy{300, 150, 2};
  for (const double volts : {-9.5, 0.0, 5.0}) {
    const CheckPoint p = model::EvaluateCheckPoint(range, volts, samples, false, conditions);
    EXPECT_EQ(p.ToleranceCounts, model::ToleranceCountsAt(*conditions.Accuracy, 1, volts)) << volts;
    ASSERT_TRUE(p.ExpandedCounts.has_value());
    EXPECT_EQ(*p.Tur, p.ToleranceCounts / *p.ExpandedCounts) << volts;
  }
  // At 0 V T = 6.9152 counts: an error of 2 passes where T = 1 failed it.
  EXPECT_EQ(model::EvaluateCheckPoint(range, 0, samples, false, conditions).Verdict, Verdict::Pass);
  // The summary alone gives the same point.
  const CheckPoint fromSummary =
      model::EvaluateCheckPointFrom(range, 0, model::Summarize(samples), false, conditions, std::nullopt);
  EXPECT_EQ(fromSummary.ToleranceCounts, 6.9152);
  EXPECT_EQ(fromSummary.Verdict, Verdict::Pass);
}

TEST(EvaluateCheckPoint, RefusesAnAccuracyThatCannotBeRight) {
  const model::CalState range = OnRange(1);
  const std::vector<double> samples{32768, 32768};
  for (const Accuracy& bad : {Accuracy{-300, 150, 2}, Accuracy{300, NaN, 2}, Accuracy{300, 150, Inf}}) {
    CheckConditions conditions{DecisionRule::Simple, 1, {}};
    conditions.Accuracy = bad;
    EXPECT_THROW(model::EvaluateCheckPoint(range, 0, samples, false, conditions), model::Error);
    conditions.Judging = model::Judging::Floating;
    EXPECT_THROW(model::EvaluateCheckPoint(range, 0, samples, false, conditions), model::Error);
  }
  // A scale that is none of the board's ranges has no full scale to take ppm of.
  model::CalState handMade = range;
  handMade.VoltsPerCount = 1e-4;
  CheckConditions conditions{DecisionRule::Simple, 1, {}};
  conditions.Accuracy = Accuracy{300, 150, 2};
  EXPECT_THROW(model::EvaluateCheckPoint(handMade, 0, samples, false, conditions), model::Error);
}

// On +-10 V at 0 V the accuracy {300, 150, 2} gives T = 6.9152 = 4322 / 625
// counts, no binary fraction: 625 readings summing to 625 x 32768 + 4322 have
// an error of exactly T. The CMC, 1 count (3.0517578125e-4 V), sets U = 1
// exactly, so the guarded limits T - U and T + U are exact too.
TEST(EvaluateCheckPoint, AnErrorOfExactlyTheAccuracysToleranceIsOnTheLimit) {
  const model::CalState range = OnRange(1);
  constexpr std::uint64_t N = 625;
  constexpr std::uint64_t AtIdeal = N * 32768;
  constexpr std::uint64_t T = 4322;  // T x N
  constexpr std::uint64_t U = N;     // U x N
  struct Case {
    DecisionRule rule;
    std::uint64_t sum;
    Verdict verdict;
  };
  constexpr DecisionRule S = DecisionRule::Simple;
  constexpr DecisionRule G = DecisionRule::Guarded;
  // Each limit, and one count more in one of the readings.
  const Case cases[] = {
      {S, AtIdeal + T, Verdict::Pass},
      {S, AtIdeal + T + 1, Verdict::Fail},
      {S, AtIdeal - T, Verdict::Pass},
      {S, AtIdeal - T - 1, Verdict::Fail},
      {G, AtIdeal + T - U, Verdict::Pass},
      {G, AtIdeal + T - U + 1, Verdict::ConditionalPass},
      {G, AtIdeal - T + U, Verdict::Pass},
      {G, AtIdeal - T + U - 1, Verdict::ConditionalPass},
      {G, AtIdeal + T, Verdict::ConditionalPass},
      {G, AtIdeal + T + 1, Verdict::ConditionalFail},
      {G, AtIdeal + T + U, Verdict::ConditionalFail},
      {G, AtIdeal + T + U + 1, Verdict::Fail},
  };
  for (const Case& c : cases) {
    CheckConditions conditions{c.rule, 1, {}};
    conditions.Accuracy = Accuracy{300, 150, 2};
    conditions.Cmc = model::Cmc{3.0517578125e-4, 0};
    const std::vector<double> samples = SamplesSumming(c.sum, N);
    const CheckPoint p = model::EvaluateCheckPoint(range, 0, samples, false, conditions, model::ExactCounts{c.sum, N});
    const auto offBy = static_cast<long long>(c.sum) - static_cast<long long>(AtIdeal);
    ASSERT_TRUE(p.RaisedToCmc) << offBy;
    ASSERT_EQ(p.ExpandedCounts, 1.0) << offBy;
    EXPECT_EQ(p.ToleranceCounts, 6.9152) << offBy;
    EXPECT_EQ(p.Verdict, c.verdict) << model::DecisionRuleText(c.rule) << ", sum " << offBy << " off the ideal";
  }
}

}  // namespace
