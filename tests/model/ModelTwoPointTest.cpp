// The two-point fit, from the reading texts and from the raw means.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/Sampling.h"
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

// n1 samples of `low` and n2 of low + 1.
std::vector<std::uint16_t> Samples(std::uint16_t low, std::size_t n1, std::size_t n2) {
  std::vector<std::uint16_t> raw(n1, low);
  raw.insert(raw.end(), n2, static_cast<std::uint16_t>(low + 1));
  return raw;
}

// On 0-1 V a reading text's last digit (10 uV) is 0.65536 counts, coarser
// than the mean of 1000 samples. Offset point 0.025 V (e1 = 1638.4): 600
// samples read 1650 and 400 read 1651, mean r1 = 1650.4, whose text
// 0.02518 V is 1650.19648 counts. Gain point 0.975 V (e2 = 63897.6): 700 read
// 63880 and 300 read 63881, r2 = 63880.3, text 0.97474 V = 63880.56064.
// From the means: gain = 62259.2 / 62229.9 = 1.0004708347594966, offset =
// 1638.4 - gain x 1650.4 = -12.777065687073256, and the line meets both
// points. From the texts: gain = 62259.2 / 62230.36416 = 1.0004633725093728,
// offset = -12.5611356838957, which at the means is +0.2036 counts off at
// the first point and -0.2608 at the second.
TEST(TwoPointFromCounts, KeepsWhatAveragingGainedWhereTheTextsLoseIt) {
  const std::vector<std::uint16_t> first = Samples(1650, 600, 400);
  const std::vector<std::uint16_t> second = Samples(63880, 700, 300);
  ASSERT_EQ(first.size(), 1000u);
  ASSERT_EQ(second.size(), 1000u);
  const double r1 = 1650.4, r2 = 63880.3, e1 = 1638.4, e2 = 63897.6;

  CalState counts = OnRange(6);
  model::ComputeTwoPointFromCounts(counts, "0.02500", first, "0.97500", second, '.');
  EXPECT_NEAR(counts.CalGain, 1.0004708347594966, 1e-15);
  EXPECT_NEAR(counts.CalOffset, -12.777065687073256, 1e-11);
  EXPECT_NEAR(counts.CalGain * r1 + counts.CalOffset, e1, 1e-9);
  EXPECT_NEAR(counts.CalGain * r2 + counts.CalOffset, e2, 1e-9);

  CalState texts = OnRange(6);
  const std::string firstText = model::MeanReadingText(texts, first, model::ReadingTarget::Offset, '.');
  const std::string secondText = model::MeanReadingText(texts, second, model::ReadingTarget::Offset, '.');
  ASSERT_EQ(firstText, "0.02518");
  ASSERT_EQ(secondText, "0.97474");
  model::ComputeTwoPoint(texts, "0.02500", firstText, "0.97500", secondText, '.');
  EXPECT_NEAR(texts.CalGain, 1.0004633725093728, 1e-15);
  EXPECT_NEAR(texts.CalOffset, -12.5611356838957, 1e-11);
  EXPECT_NEAR(texts.CalGain * r1 + texts.CalOffset - e1, 0.20361430557310756, 1e-9);
  EXPECT_NEAR(texts.CalGain * r2 + texts.CalOffset - e2, -0.2607607734108429, 1e-9);

  // The user's decimal separator is the one the expected texts are read with.
  CalState comma = OnRange(6);
  model::ComputeTwoPointFromCounts(comma, "0,02500", first, "0,97500", second, ',');
  EXPECT_EQ(comma.CalGain, counts.CalGain);
  EXPECT_EQ(comma.CalOffset, counts.CalOffset);
}

TEST(TwoPointFromCounts, ExpectedCountsAreTheIdealCounts) {
  // +-10 V: -7.5 V is 8192 counts and 7.5 V 57344 exactly (B + V / vpc). A
  // board reading them so is left as it is: gain 1, offset 0.
  CalState state = OnRange(1);
  const std::vector<std::uint16_t> low(3, 8192), high(3, 57344);
  model::ComputeTwoPointFromCounts(state, "-7.5", low, "7.5", high, '.');
  EXPECT_EQ(state.CalGain, 1);
  EXPECT_EQ(state.CalOffset, 0);
}

TEST(TwoPointFromCounts, FailuresLeaveBothValuesUnset) {
  const std::vector<std::uint16_t> a(4, 1000), b(4, 60000), none;
  const auto fails = [](CalState state, const char* e1, const std::vector<std::uint16_t>& r1, const char* e2,
                        const std::vector<std::uint16_t>& r2) {
    state.CalGain = 1.5;  // a former correction is not kept half-updated
    state.CalOffset = 12;
    model::ComputeTwoPointFromCounts(state, e1, r1, e2, r2, '.');
    return model::IsUnset(state.CalGain) && model::IsUnset(state.CalOffset);
  };
  EXPECT_TRUE(fails(OnRange(1), "abc", a, "9.5", b));
  EXPECT_TRUE(fails(OnRange(1), "-9.5", a, "9,5", b));
  EXPECT_TRUE(fails(OnRange(1), "-9.5", none, "9.5", b));
  EXPECT_TRUE(fails(OnRange(1), "-9.5", a, "9.5", none));
  EXPECT_TRUE(fails(OnRange(1), "-9.5", a, "9.5", a));   // the same mean twice
  EXPECT_TRUE(fails(OnRange(1), "-9.5", a, "1E20", b));  // a gain beyond its text
  EXPECT_TRUE(fails(CalState{}, "0.25", a, "9.75", b));  // no range selected
  EXPECT_FALSE(fails(OnRange(1), "-9.5", a, "9.5", b));
}

}  // namespace
