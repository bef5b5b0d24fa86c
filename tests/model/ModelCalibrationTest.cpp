// Ranges and guides, counts to volts and back, offset and gain from the
// texts, the function text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "model/Model.h"

namespace {

using model::CalState;

// Compares the doubles by their bits, because an unset CalOffset or CalGain is a NaN and a NaN
// never equals itself: with == two identical states would differ. The bits also tell -0.0 from
// 0.0. A field added to CalState must be added here too, or a change to it passes unnoticed.
bool SameState(const CalState& a, const CalState& b) {
  return a.HasHardwareCal == b.HasHardwareCal && a.Bipolar == b.Bipolar &&
         std::bit_cast<std::uint64_t>(a.VoltsPerCount) == std::bit_cast<std::uint64_t>(b.VoltsPerCount) &&
         std::bit_cast<std::uint64_t>(a.CountsPerVolt) == std::bit_cast<std::uint64_t>(b.CountsPerVolt) &&
         std::bit_cast<std::uint64_t>(a.CalOffset) == std::bit_cast<std::uint64_t>(b.CalOffset) &&
         std::bit_cast<std::uint64_t>(a.CalGain) == std::bit_cast<std::uint64_t>(b.CalGain) &&
         a.ReadingTarget == b.ReadingTarget;
}

// Leaves offset and gain unset, since SelectRange discards them. The check is not fatal: a bad
// index is reported as a failure, and the state still comes back with its initial values.
CalState OnRange(int index) {
  CalState state;
  EXPECT_TRUE(model::SelectRange(state, index).has_value());
  return state;
}

// Uses range 0 (0-10 V, unipolar, 6553.6 counts per volt). The correction has to be written after
// the range is selected, because SelectRange would unset both values again.
CalState WithCorrection(double gain, double offset) {
  CalState state = OnRange(0);
  state.CalGain = gain;
  state.CalOffset = offset;
  return state;
}

// Unset is one exact bit pattern, not just any NaN. The last two values below are quiet NaNs as
// well, one with the sign bit clear and one with a payload of 1, and neither counts as unset.
TEST(CalUnset, IsTheOneQuietNaNPattern) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(model::CalUnset), 0xFFF8000000000000u);
  EXPECT_TRUE(model::IsUnset(model::CalUnset));
  for (double other : {0.0, -0.0, 1.0, -1.0, std::numeric_limits<double>::infinity(),
                       std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}),
                       std::bit_cast<double>(std::uint64_t{0xFFF8000000000001})}) {
    // Shown as bits, since the decimal text of a NaN does not tell which pattern it was.
    EXPECT_FALSE(model::IsUnset(other)) << std::bit_cast<std::uint64_t>(other);
  }
}

// The scale is zero until a range is selected, so conversions between counts and volts mean
// nothing before that.
TEST(CalState, StartsWithTheInitialValues) {
  const CalState state;
  EXPECT_FALSE(state.HasHardwareCal);
  EXPECT_FALSE(state.Bipolar);
  EXPECT_EQ(state.VoltsPerCount, 0.0);
  EXPECT_EQ(state.CountsPerVolt, 0.0);
  EXPECT_TRUE(model::IsUnset(state.CalOffset));
  EXPECT_TRUE(model::IsUnset(state.CalGain));
  EXPECT_EQ(state.ReadingTarget, model::ReadingTarget::None);
}

// The guides lie 2.5 % of the span inside each end. Range 1 spans 20 V, so they are 0.5 V in from
// -10 V and +10 V; range 2 spans 5 V, giving 0.125 and 4.875 V, shown as 0.13 and 4.88.
TEST(SelectRange, TheEightRangesAndTheirGuides) {
  struct Range {
    bool bipolar;
    int span;
    double countsPerVolt;
    const char* offsetGuide;
    const char* gainGuide;
  };
  // The guides as the range page shows them, with two decimals.
  const Range ranges[model::RangeCount] = {
      {false, 10, 6553.6, "0.25", "9.75"}, {true, 20, 3276.8, "-9.50", "9.50"}, {false, 5, 13107.2, "0.13", "4.88"},
      {true, 10, 6553.6, "-4.75", "4.75"}, {false, 2, 32768, "0.05", "1.95"},   {true, 4, 16384, "-1.90", "1.90"},
      {false, 1, 65536, "0.03", "0.97"},   {true, 2, 32768, "-0.95", "0.95"},
  };
  for (int index = 0; index < model::RangeCount; ++index) {
    SCOPED_TRACE(index);
    CalState state;
    // A new state is already unset, so real values go in first; otherwise the checks below could
    // not tell whether SelectRange cleared them.
    state.CalOffset = 1;
    state.CalGain = 2;
    const auto guides = model::SelectRange(state, index);
    ASSERT_TRUE(guides.has_value());
    EXPECT_EQ(model::RangeSpanVolts(index), ranges[index].span);
    EXPECT_EQ(state.Bipolar, ranges[index].bipolar);
    // Dividing by 65536, a power of two, is exact, so the comparison needs no tolerance.
    EXPECT_EQ(state.VoltsPerCount, ranges[index].span / 65536.0);
    EXPECT_EQ(state.CountsPerVolt, ranges[index].countsPerVolt);
    EXPECT_TRUE(model::IsUnset(state.CalOffset));
    EXPECT_TRUE(model::IsUnset(state.CalGain));
    EXPECT_EQ(model::FormatFixed(guides->OffsetVolts, 2, '.'), ranges[index].offsetGuide);
    EXPECT_EQ(model::FormatFixed(guides->GainVolts, 2, '.'), ranges[index].gainGuide);
  }
  // Computed, not exact decimals: range 6 lies just above 0.025 and just below 0.975.
  CalState state;
  const auto guides = model::SelectRange(state, 6);
  // Twenty decimals make the deviation visible. It decides the two-decimal texts in the table
  // above: just over 0.025 rounds up to 0.03, just under 0.975 rounds down to 0.97.
  EXPECT_EQ(model::FormatFixed(guides->OffsetVolts, 20, '.'), "0.02500000000000000139");
  EXPECT_EQ(model::FormatFixed(guides->GainVolts, 20, '.'), "0.97499999999999997780");
  EXPECT_EQ(model::SelectRange(state, 1)->OffsetVolts, -9.5);
}

// The state is filled with a correction and the hardware flag beforehand, so that a partial write
// by a refused selection shows up. -1 and 8 are the nearest indices outside 0..7.
TEST(SelectRange, NoSelectionChangesNothing) {
  CalState state = OnRange(3);
  state.CalOffset = -12.5;
  state.CalGain = 1.01;
  state.HasHardwareCal = true;
  const CalState before = state;
  for (int index : {-1, 8, 100, std::numeric_limits<int>::min()}) {
    EXPECT_FALSE(model::SelectRange(state, index).has_value()) << index;
    EXPECT_TRUE(SameState(state, before)) << index;
  }
}

// The scale alone keeps a correction (the command line re-sends a range
// around a correction under test); the wizard's choice discards it.
TEST(SelectRange, DiscardsTheCorrectionWhereTheScaleAloneKeepsIt) {
  for (int index = 0; index < model::RangeCount; ++index) {
    // Starts on a different range from the one being set, so that the call has something to
    // change. Ranges 0 and 3 share the same volts per count, but differ in Bipolar.
    CalState scaled = OnRange(index == 0 ? 7 : 0);
    scaled.CalOffset = -12.5;
    scaled.CalGain = 1.01;
    CalState selected = scaled;
    const auto scaleGuides = model::SetRangeScale(scaled, index);
    const auto selectGuides = model::SelectRange(selected, index);
    ASSERT_TRUE(scaleGuides && selectGuides) << index;
    EXPECT_EQ(scaleGuides->OffsetVolts, selectGuides->OffsetVolts) << index;
    EXPECT_EQ(scaleGuides->GainVolts, selectGuides->GainVolts) << index;
    EXPECT_EQ(scaled.CalOffset, -12.5) << index;
    EXPECT_EQ(scaled.CalGain, 1.01) << index;
    EXPECT_TRUE(model::IsUnset(selected.CalOffset) && model::IsUnset(selected.CalGain)) << index;
    // With the correction copied across, the two states must match bit for bit: the correction is
    // the whole difference between the two calls.
    selected.CalOffset = scaled.CalOffset;
    selected.CalGain = scaled.CalGain;
    EXPECT_TRUE(SameState(scaled, selected)) << index;
  }
  CalState state = OnRange(3);
  const CalState before = state;
  EXPECT_FALSE(model::SetRangeScale(state, 8).has_value());
  EXPECT_TRUE(SameState(state, before));
}

// A bipolar range has 0 V at count 32768, which is subtracted before scaling: on range 7, (49152 -
// 32768) x 2 / 65536 = 0.5 V. The top count is one step short of full scale, 10 - 10 / 65536 V on
// range 0. Unset counts throw instead of passing a NaN on.
TEST(CountsToVolts, ConvertsWithTheBipolarShift) {
  EXPECT_EQ(model::CountsToVolts(OnRange(1), 32768), 0.0);
  EXPECT_EQ(model::CountsToVolts(OnRange(1), 0), -10.0);
  EXPECT_EQ(model::CountsToVolts(OnRange(0), 65535), 9.999847412109375);
  EXPECT_EQ(model::CountsToVolts(OnRange(7), 32768 + 16384), 0.5);
  EXPECT_THROW(model::CountsToVolts(OnRange(0), model::CalUnset), model::Error);
}

// Each target applies as much of the correction as is known at that step: nothing for Offset and
// None, the offset for Gain, both for Confirm. The offset is added after the gain and is not
// scaled by it: 1.5 x 1000 - 10.25 = 1489.75.
TEST(ObservedCounts, FollowsTheTarget) {
  CalState state = WithCorrection(1.5, -10.25);
  EXPECT_EQ(model::ObservedCounts(state, 1000, model::ReadingTarget::Offset), 1000.0);
  EXPECT_EQ(model::ObservedCounts(state, 1000, model::ReadingTarget::None), 1000.0);
  EXPECT_EQ(model::ObservedCounts(state, 1000, model::ReadingTarget::Gain), 989.75);
  EXPECT_EQ(model::ObservedCounts(state, 1000, model::ReadingTarget::Confirm), 1489.75);
  // neither rounded to whole counts nor limited to 0..65535
  EXPECT_EQ(model::ObservedCounts(state, 0, model::ReadingTarget::Gain), -10.25);
  EXPECT_EQ(model::ObservedCounts(state, 65535, model::ReadingTarget::Confirm), 98292.25);

  // A target needs just the values it applies. Gain must work while CalGain is still unset,
  // because its reading is what the gain is computed from.
  state.CalGain = model::CalUnset;
  EXPECT_THROW(model::ObservedCounts(state, 5, model::ReadingTarget::Confirm), model::Error);
  state.CalOffset = model::CalUnset;
  EXPECT_THROW(model::ObservedCounts(state, 5, model::ReadingTarget::Gain), model::Error);
  EXPECT_EQ(model::ObservedCounts(state, 5, model::ReadingTarget::Offset), 5.0);
}

// The offset is (expected - observed) x counts per volt: (0.25 - 0.26) x 6553.6 = -65.536 counts.
// The comparison is exact, so the result may be rounded to double only once, at the end.
TEST(ComputeOffset, UsesExtendedPrecision) {
  CalState state = OnRange(0);
  model::ComputeOffset(state, "0.25", "0.26000", '.');
  EXPECT_EQ(state.CalOffset, -65.536);
  // The same formula in plain double arithmetic misses by one unit.
  volatile double e = 0.25, o = 0.26;
  // Here the difference is rounded to double before the multiplication, and that error is scaled
  // along with it. Rewriting the computation in double would therefore break the check above.
  EXPECT_NE((e - o) * 6553.6, -65.536);

  // Spaces around a number are accepted, and the separator passed in decides which decimal
  // character is read.
  model::ComputeOffset(state, " 0,25 ", "0,26000", ',');
  EXPECT_EQ(state.CalOffset, -65.536);
}

TEST(ComputeOffset, EveryFailureLeavesItUnset) {
  struct Failure {
    int range;
    const char* expected;
    const char* observed;
    char separator;
  };
  const Failure failures[] = {
      {0, "abc", "0.26000", '.'},    {0, "", "0.26000", '.'},     {0, "0.25", "", '.'},
      {0, "2,5", "0.26000", '.'},    {0, "0.25", "Error 5", '.'}, {0, "1e4000", "0", '.'},  // beyond the double range
      {0, "1e4932", "-1e4932", '.'},                                                        // beyond the extended range
      {0, "1e15", "0", '.'},  // |offset| * 100 beyond 2^63
      {6, "2e12", "0", '.'},  // 1.3e17 counts: the same
  };
  for (const auto& f : failures) {
    CalState state = OnRange(f.range);
    // A leftover value that must not survive: a failed computation has to unset an earlier offset,
    // not keep it.
    state.CalOffset = 42;
    model::ComputeOffset(state, f.expected, f.observed, f.separator);
    EXPECT_TRUE(model::IsUnset(state.CalOffset)) << f.expected << " / " << f.observed;
  }
  // Just inside the limit it is a value.
  CalState state = OnRange(6);
  // 1e12 V x 65536 = 6.55e16 counts, below the limit of 2^63 / 100, about 9.22e16; the 2e12 V
  // refused above gives 1.31e17.
  model::ComputeOffset(state, "1e12", "0", '.');
  EXPECT_EQ(state.CalOffset, 65536e12);
}

// Runs the wizard's arithmetic from end to end: offset, displayed reading, gain, then the
// corrected count. On range 0 the offset is -0.002 x 6553.6 = -13.1072 and the gain (59975 +
// 13.1072) / 60000, about 0.9998, which brings raw 60000 back to 59975.
TEST(ComputeGain, PassesThroughTheGainPoint) {
  for (int range : {0, 1, 5}) {
    SCOPED_TRACE(range);
    CalState state = OnRange(range);
    const double shift = state.Bipolar ? 32768 : 0;
    model::ComputeOffset(state, "0.01", "0.01200", '.');
    ASSERT_FALSE(model::IsUnset(state.CalOffset));
    // The board shows raw + CalOffset at the gain point; the user typed the volts it should be.
    const std::uint16_t raw = 60000;
    const std::string observed = model::FormatFixed(
        model::CountsToVolts(state, model::ObservedCounts(state, raw, model::ReadingTarget::Gain)), 5, '.');
    // The wanted value is 25 counts below the raw one, so the gain has to differ from 1.
    const double expectedVolts = (raw - 25 - shift) * state.VoltsPerCount;
    model::ComputeGain(state, model::FormatFixed(expectedVolts, 5, '.'), observed, '.');
    ASSERT_FALSE(model::IsUnset(state.CalGain));
    const double corrected = model::ObservedCounts(state, raw, model::ReadingTarget::Confirm);
    // The volts pass through texts of five decimals, which costs up to 0.08 count each on range 5.
    // CalibratedCounts also rounds to a whole count, hence the wider tolerance on the next line.
    EXPECT_NEAR(corrected, raw - 25, 0.5);
    EXPECT_NEAR(model::CalibratedCounts(state, raw), raw - 25, 1);
  }
}

// The gain is the ratio of expected to observed, both taken as counts from the bottom of the range
// with the offset removed. On range 1 that is (16384 + 32758) / (13107.2 + 32758), about 1.071;
// leaving out the 32768 would give about 1.25.
TEST(ComputeGain, UsesTheBipolarBase) {
  CalState state = OnRange(1);
  state.CalOffset = 10;
  model::ComputeGain(state, "5", "4", '.');
  // Long double, so that the expected gain is rounded to double once and can be compared exactly.
  const long double cpv = state.CountsPerVolt;
  const long double expected = (5 * cpv + (32768 - 10.0L)) / (4 * cpv + (32768 - 10.0L));
  EXPECT_EQ(state.CalGain, static_cast<double>(expected));

  state = OnRange(0);
  state.CalOffset = 10;
  model::ComputeGain(state, "5", "4", '.');
  const long double unipolarCpv = state.CountsPerVolt;
  EXPECT_EQ(state.CalGain, static_cast<double>((5 * unipolarCpv - 10) / (4 * unipolarCpv - 10)));
}

// An unset offset is a failure too, so ComputeOffset has to succeed before ComputeGain can. With
// an offset of 0 on a unipolar range the denominator is the observed reading alone, which is how a
// reading of 0 gives a division by zero.
TEST(ComputeGain, EveryFailureLeavesItUnset) {
  struct Failure {
    double offset;
    const char* expected;
    const char* observed;
  };
  const Failure failures[] = {
      {0, "9.75", "0.00000"},  // division by zero
      {0, "0", "0.00000"},     // zero by zero
      {0, "abc", "9.80000"},   // unreadable
      {0, "", "9.80000"},
      {0, "9.75", "Error 3"},
      {0, "9,75", "9.80000"},  // a different decimal character
      {model::CalUnset, "9.75", "9.80000"},
      {0, "1e4000", "1"},    // beyond the double range
      {0, "1e13", "1e-10"},  // gain beyond the limit of its text
  };
  for (const auto& f : failures) {
    CalState state = OnRange(0);
    state.CalOffset = f.offset;
    state.CalGain = 1.25;
    model::ComputeGain(state, f.expected, f.observed, '.');
    EXPECT_TRUE(model::IsUnset(state.CalGain)) << f.expected << " / " << f.observed;
  }
}

// A raw count of 0 at the gain point with a non-zero offset: the displayed
// reading does not cancel the offset exactly, and the gain would come out
// near 10^16 or more instead of failing.
TEST(ComputeGain, TheDisplayResidueGainIsLeftUnset) {
  // Raw 0 with this offset reads -65.536 counts, and x 10 / 65536 that is displayed as -0.01000 V.
  CalState state = OnRange(0);
  model::ComputeOffset(state, "0.25", "0.26000", '.');
  ASSERT_EQ(state.CalOffset, -65.536);
  const std::string observed = model::FormatFixed(
      model::CountsToVolts(state, model::ObservedCounts(state, 0, model::ReadingTarget::Gain)), 5, '.');
  ASSERT_EQ(observed, "-0.01000");
  // The trap: the denominator is a tiny residue, not zero.
  ASSERT_NE(-0.01L * state.CountsPerVolt - state.CalOffset, 0.0L);
  // The numerator is 9.75 x 6553.6 + 65.536, about 63963 counts, so any residue below about 7e-9
  // gives a gain beyond the usable limit of about 9.2e12. A test for a zero denominator alone
  // would let it through.
  model::ComputeGain(state, "9.75", observed, '.');
  EXPECT_TRUE(model::IsUnset(state.CalGain));
}

// The gain is rounded to six decimals and the offset to two, so the limits are 2^63 / 10^6 =
// 9223372036854.78 and 2^63 / 100 = 92233720368547758.08. Doubles near the offset limit are 16
// apart, so the two literals are stored as ...7744 and ...7776, one on each side.
TEST(UsableValues, StopWhereTheScaledRoundingLeaves64Bits) {
  EXPECT_TRUE(model::GainUsable(9223372036854.7));
  EXPECT_FALSE(model::GainUsable(9223372036854.8));
  EXPECT_TRUE(model::GainUsable(-9223372036854.7));
  EXPECT_FALSE(model::GainUsable(-9223372036854.8));
  EXPECT_TRUE(model::OffsetUsable(92233720368547750.0));
  EXPECT_FALSE(model::OffsetUsable(92233720368547770.0));
  EXPECT_TRUE(model::OffsetUsable(0.0));
  EXPECT_FALSE(model::GainUsable(model::CalUnset));
  EXPECT_FALSE(model::OffsetUsable(std::numeric_limits<double>::infinity()));
}

// The value gain x raw + offset is rounded first and limited to 0..65535 afterwards: 65535.5 goes
// to the even 65536 and is then cut to 65535, while 65534.5 goes down to 65534. Converting
// something like 1e300 to an integer before limiting it would be undefined behaviour.
TEST(CalibratedCounts, RoundsTiesToEvenAndLimits) {
  struct Case {
    double gain;
    double offset;
    std::uint16_t raw;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {1, 2.5, 0, 2},
      {1, 3.5, 0, 4},
      {0.5, 0, 5, 2},   // v = 2.5
      {0.5, 0, 7, 4},   // v = 3.5
      {1, -0.5, 0, 0},  // v = -0.5 rounds to -0
      {1, -0.5000001, 0, 0},
      {1, -1e12, 100, 0},
      {-1, 0, 5, 0},
      {1, 0.5, 65535, 65535},  // v = 65535.5
      {1, 0.4999, 65535, 65535},
      {1, 0.5, 65534, 65534},  // v = 65534.5, even
      {1, 0.5, 65533, 65534},
      {1, 1e15, 65535, 65535},
      {1e300, 0, 1, 65535},  // limited before any integer conversion
      {-1e300, 0, 1, 0},
      {1e300, -1e300, 0, 0},
      {1, 0, 12345, 12345},
      // 2.5 + 2^-53 is above the tie; in double arithmetic it would round to 2.5 and then to 2
      {1, 0.5 + 0x1p-53, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::CalibratedCounts(WithCorrection(c.gain, c.offset), c.raw), c.expected)
        << c.gain << " * " << c.raw << " + " << c.offset;
  }
  // Either value unset throws; otherwise the NaN would have to become some count that looks valid.
  EXPECT_THROW(model::CalibratedCounts(WithCorrection(model::CalUnset, 0), 1), model::Error);
  EXPECT_THROW(model::CalibratedCounts(WithCorrection(1, model::CalUnset), 1), model::Error);
}

// The text has a fixed minus sign, so the offset is shown negated: -3.456 appears as "- 3.46" and
// 12.3 as "- -12.3". The gain keeps up to six decimals and the offset two, without trailing zeros.
// A zero never shows a sign, even when it comes from -0.0 or from 0.004 rounded away.
TEST(FunctionText, ShowsTheRoundedCorrection) {
  struct Case {
    double gain;
    double offset;
    char separator;
    const char* expected;
  };
  const Case cases[] = {
      {1.00012345, -3.456, '.', "CalCounts = 1.000123 * RawCounts - 3.46"},
      {1, 12.3, '.', "CalCounts = 1 * RawCounts - -12.3"},
      {1, 0, '.', "CalCounts = 1 * RawCounts - 0"},
      {1, -0.0, '.', "CalCounts = 1 * RawCounts - 0"},
      {1.5, -2.25, ',', "CalCounts = 1,5 * RawCounts - 2,25"},
      {-2, 0.004, '.', "CalCounts = -2 * RawCounts - 0"},
      // both rounds go to even on exact ties (half away would give 0.007813 and 0.13)
      {0.0078125, -0.125, '.', "CalCounts = 0.007812 * RawCounts - 0.12"},
      {1, -0.375, '.', "CalCounts = 1 * RawCounts - 0.38"},
      {0.0000004, 0, '.', "CalCounts = 0 * RawCounts - 0"},
      {0.00002, 0, '.', "CalCounts = 2E-5 * RawCounts - 0"},
      {9e12, -9e16, '.', "CalCounts = 9000000000000 * RawCounts - 9E16"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::FunctionText(WithCorrection(c.gain, c.offset), c.separator), c.expected);
  }
  EXPECT_THROW(model::FunctionText(WithCorrection(model::CalUnset, 0), '.'), model::Error);
  EXPECT_THROW(model::FunctionText(WithCorrection(1, model::CalUnset), '.'), model::Error);
  // These are set values, but past the limits of GainUsable and OffsetUsable, about 9.2e12 and
  // 9.2e16, so they have no text. The last two table rows above lie just inside.
  EXPECT_THROW(model::FunctionText(WithCorrection(1e16, 0), '.'), model::Error);
  EXPECT_THROW(model::FunctionText(WithCorrection(1, 1e17), '.'), model::Error);
}

}  // namespace
