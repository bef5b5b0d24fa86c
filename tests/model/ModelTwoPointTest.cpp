#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/Model.h"
#include "model/TwoPoint.h"

namespace {

using model::CalState;

CalState OnRange(int index) {
  CalState state;
  EXPECT_TRUE(model::SelectRange(state, index).has_value());
  return state;
}

// The reading text of a raw count on the Offset page.
std::string RawText(const CalState& state, double counts) {
  return model::FormatFixed(model::CountsToVolts(state, counts), 5, '.');
}

double Shift(const CalState& state) { return state.Bipolar ? model::BipolarShift : 0; }

struct BoardCase {
  int range;
  double gain;    // of the board: raw = B + gain x (ideal - B) + offset
  double offset;  // counts
};

class TwoPointOnBoards : public ::testing::TestWithParam<BoardCase> {};

// On every range, a board with gain and offset errors is corrected so the
// line meets both points to within what the five-decimal texts carry, where
// the offset-first method is off by (gain - 1) x the raw count at the offset.
TEST_P(TwoPointOnBoards, MeetsBothPointsWhereOffsetFirstMissesTheFirst) {
  const BoardCase c = GetParam();
  CalState state = OnRange(c.range);
  const auto guides = model::SelectRange(state, c.range);
  ASSERT_TRUE(guides);
  const double shift = Shift(state);
  const auto ideal = [&](double volts) { return volts * state.CountsPerVolt + shift; };
  const auto raw = [&](double volts) { return shift + c.gain * (ideal(volts) - shift) + c.offset; };
  const double v1 = guides->OffsetVolts;
  const double v2 = guides->GainVolts;
  const std::string e1 = model::FormatFixed(v1, 5, '.');
  const std::string e2 = model::FormatFixed(v2, 5, '.');

  model::ComputeTwoPoint(state, e1, RawText(state, raw(v1)), e2, RawText(state, raw(v2)), '.');
  ASSERT_FALSE(model::IsUnset(state.CalGain));
  ASSERT_FALSE(model::IsUnset(state.CalOffset));
  // One digit of a reading text, in counts, on each side.
  const double slack = 2e-5 * state.CountsPerVolt;
  const auto e1Counts = static_cast<double>(*model::ReadNumber(e1, '.')) * state.CountsPerVolt + shift;
  const auto e2Counts = static_cast<double>(*model::ReadNumber(e2, '.')) * state.CountsPerVolt + shift;
  EXPECT_NEAR(state.CalGain * raw(v1) + state.CalOffset, e1Counts, slack);
  EXPECT_NEAR(state.CalGain * raw(v2) + state.CalOffset, e2Counts, slack);
  EXPECT_NEAR(state.CalGain, 1 / c.gain, 1e-4);

  // The wizard's method on the same readings.
  CalState wizard = OnRange(c.range);
  model::ComputeOffset(wizard, e1, RawText(wizard, raw(v1)), '.');
  model::ComputeGain(wizard, e2, RawText(wizard, raw(v2) + wizard.CalOffset), '.');
  ASSERT_FALSE(model::IsUnset(wizard.CalGain));
  const double leftOver = (wizard.CalGain - 1) * raw(v1);
  EXPECT_NEAR(wizard.CalGain * raw(v1) + wizard.CalOffset - e1Counts, leftOver, slack);
  EXPECT_NEAR(wizard.CalGain * raw(v2) + wizard.CalOffset, e2Counts, slack);
}

INSTANTIATE_TEST_SUITE_P(Ranges, TwoPointOnBoards,
                         ::testing::Values(BoardCase{1, 0.9975, 23}, BoardCase{0, 0.9975, 23}, BoardCase{3, 1.002, -40},
                                           BoardCase{5, 0.999, 7}, BoardCase{6, 1.0005, 12}, BoardCase{7, 0.9975, -3}));

TEST(TwoPoint, ExactTextsGiveTheLineThroughBothPoints) {
  // Range 0, 6553.6 counts per volt: 0.25 V reads 0.26, 9.75 V reads 9.70.
  CalState state = OnRange(0);
  model::ComputeTwoPoint(state, "0.25", "0.26", "9.75", "9.70", '.');
  const double e1 = 1638.4, r1 = 1703.936, e2 = 63897.6, r2 = 63569.92;
  EXPECT_NEAR(state.CalGain, (e2 - e1) / (r2 - r1), 1e-12);
  EXPECT_NEAR(state.CalGain * r1 + state.CalOffset, e1, 1e-9);
  EXPECT_NEAR(state.CalGain * r2 + state.CalOffset, e2, 1e-9);
  // The user's decimal separator is the one read.
  CalState comma = OnRange(0);
  model::ComputeTwoPoint(comma, "0,25", "0,26", "9,75", "9,70", ',');
  EXPECT_EQ(comma.CalGain, state.CalGain);
  EXPECT_EQ(comma.CalOffset, state.CalOffset);
}

struct FailCase {
  const char* name;
  const char* e1;
  const char* o1;
  const char* e2;
  const char* o2;
};

class TwoPointFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(TwoPointFailures, LeaveBothValuesUnset) {
  const FailCase c = GetParam();
  CalState state = OnRange(1);
  state.CalGain = 1.5;  // a former correction is not kept half-updated
  state.CalOffset = 12;
  model::ComputeTwoPoint(state, c.e1, c.o1, c.e2, c.o2, '.');
  EXPECT_TRUE(model::IsUnset(state.CalGain)) << c.name;
  EXPECT_TRUE(model::IsUnset(state.CalOffset)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoPointFailures,
                         ::testing::Values(FailCase{"offset expected", "abc", "-9.49", "9.5", "9.48"},
                                           FailCase{"offset observed", "-9.5", "Error 7", "9.5", "9.48"},
                                           FailCase{"gain expected", "-9.5", "-9.49", "", "9.48"},
                                           FailCase{"gain observed", "-9.5", "-9.49", "9.5", "9,48"},
                                           FailCase{"same reading twice", "-9.5", "1.00000", "9.5", "1.00000"},
                                           FailCase{"gain beyond its text", "-9.5", "0.00000", "1E20", "0.00001"},
                                           FailCase{"offset beyond its text", "1E17", "1.00000", "1E17", "2.00000"}),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST(TwoPoint, NoRangeSelectedIsAFailure) {
  CalState state;  // CountsPerVolt 0: both points read zero counts
  model::ComputeTwoPoint(state, "0.25", "0.26", "9.75", "9.70", '.');
  EXPECT_TRUE(model::IsUnset(state.CalGain));
  EXPECT_TRUE(model::IsUnset(state.CalOffset));
}

}  // namespace
