// The checks that refuse a point which cannot give a true correction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/PointCheck.h"

namespace {

using model::PointOrder;
using model::Rail;

TEST(ModelPointCheck, AnySampleAtAnEndIsClipped) {
  const struct {
    std::vector<std::uint16_t> counts;
    Rail rail;
  } cases[] = {
      {{1739}, Rail::None},
      {{1, 65534, 32768}, Rail::None},  // next to the ends is still a reading
      {{}, Rail::None},
      {{0}, Rail::Bottom},
      {{65535}, Rail::Top},
      {{1739, 1740, 0, 1741}, Rail::Bottom},  // one sample of many is enough
      {{63000, 63001, 65535}, Rail::Top},
      {{65535, 0}, Rail::Top},  // the first one found is named
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::ClippedRail(c.counts), c.rail) << ::testing::PrintToString(c.counts);
  }
  EXPECT_EQ(model::RailCount(Rail::Bottom), 0);
  EXPECT_EQ(model::RailCount(Rail::Top), 65535);
}

TEST(ModelPointCheck, DeviationIsAPercentageOfTheSpan) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double applied, read, span, maxPercent;
    double percent;
    bool within;
  } cases[] = {
      // The default board: +23 counts and x0.9975 on +-10 V read 9.48334 V at 9.5 V.
      {9.5, 9.48334, 20, 2, 0.0833, true},
      {-9.5, -9.46930, 20, 2, 0.1535, true},
      // The limit itself passes (exact in binary: 0.5 V of 20 V is 2.5 %).
      {9.5, 9.0, 20, 2.5, 2.5, true},
      {9.5, 10.0, 20, 2.5, 2.5, true},
      {9.5, 8.99, 20, 2.5, 2.55, false},
      // The source never changed: 0 V applied as -9.5 V.
      {-9.5, 0.0, 20, 2, 47.5, false},
      // A board with -3000 counts on +-10 V, at +9.5 V.
      {9.5, 8.58447, 20, 2, 4.5777, false},
      // The span decides: 0.05 V off is 0.5 % of 0-10 V but 5 % of 0-1 V.
      {9.75, 9.7, 10, 2, 0.5, true},
      {0.975, 0.925, 1, 2, 5.0, false},
      {NaN, 1.0, 20, 2, NaN, false},
  };
  for (const auto& c : cases) {
    const double percent = model::DeviationPercent(c.applied, c.read, c.span);
    if (std::isnan(c.percent)) {
      EXPECT_TRUE(std::isnan(percent));
    } else {
      EXPECT_NEAR(percent, c.percent, 1e-3) << c.applied << " " << c.read;
    }
    EXPECT_EQ(model::WithinDeviation(c.applied, c.read, c.span, c.maxPercent), c.within)
        << c.applied << " " << c.read << " " << c.span << " " << c.maxPercent;
  }
}

// The one point-order rule, for both callers, hand-computed. The companion
// asks before anything is applied, with the typed points alone and half the
// span between them; the wizard asks at Confirm, with the typed points and
// the Gain page's reading (the offset applied), and no separation.
TEST(ModelPointCheck, OneRuleForBothCallers) {
  constexpr long double NaN = std::numeric_limits<long double>::quiet_NaN();
  const auto companion = [](long double offset, long double gain, double span) {
    return model::CalPoints{offset, gain, std::nullopt, model::MinSeparationVolts(span)};
  };
  const auto wizard = [](long double offsetTyped, long double gainTyped, long double gainShown) {
    return model::CalPoints{offsetTyped, gainTyped, gainShown, 0};
  };
  // 0.1 and the next long double above it: one double apart from nothing,
  // but two readings the wizard tells apart.
  const long double justAbove = std::nextafter(0.1L, 1.0L);
  const struct {
    const char* caller;
    model::CalPoints points;
    PointOrder order;
  } cases[] = {
      // The companion (cli/commands/Calibrate.cpp, --offset-point and --gain-point).
      {"companion", companion(-9.5, 9.5, 20), PointOrder::Ok},
      {"companion", companion(0.25, 9.75, 10), PointOrder::Ok},
      {"companion", companion(-1.73, 1.2, 4), PointOrder::Ok},        // 2.93 >= 2
      {"companion", companion(0, 10, 20), PointOrder::Ok},            // exactly half the span passes
      {"companion", companion(0, 9.99, 20), PointOrder::TooClose},    // 9.99 < 10
      {"companion", companion(0.4, 0.6, 1), PointOrder::TooClose},    // 0.2 < 0.5
      {"companion", companion(9.5, -9.5, 20), PointOrder::NotBelow},  // reversed
      {"companion", companion(5, 5, 10), PointOrder::NotBelow},       // the same point twice
      {"companion", companion(NaN, 1, 1), PointOrder::NotBelow},
      {"companion", companion(0, NaN, 1), PointOrder::NotBelow},
      // The wizard (the Gain page left with a gain computed).
      {"wizard", wizard(-9.5, 9.5, 9.45264), PointOrder::Ok},     // the default board
      {"wizard", wizard(0.25, 9.75, 9.76996), PointOrder::Ok},    // reading above the typed gain
      {"wizard", wizard(0, 0.1, 0.09), PointOrder::Ok},           // close points: no separation asked
      {"wizard", wizard(0.1L, 1, justAbove), PointOrder::Ok},     // compared at extended precision
      {"wizard", wizard(-9.5, 9.5, -9.5), PointOrder::NotBelow},  // the source never turned
      {"wizard", wizard(-9.5, 9.5, -9.6), PointOrder::NotBelow},  // it turned the wrong way
      {"wizard", wizard(9.5, -9.5, 9.6), PointOrder::NotBelow},   // typed the wrong way round
      {"wizard", wizard(5, 5, 6), PointOrder::NotBelow},          // the same point typed twice
      {"wizard", wizard(-9.5, 9.5, NaN), PointOrder::NotBelow},
  };
  for (const auto& c : cases) {
    const model::CalPoints& p = c.points;
    EXPECT_EQ(model::OrderOfPoints(p), c.order)
        << c.caller << ": " << static_cast<double>(p.OffsetVolts) << " " << static_cast<double>(p.GainVolts) << " "
        << (p.GainReadVolts ? static_cast<double>(*p.GainReadVolts) : 0.0) << " " << p.MinSeparationVolts;
  }
}

}  // namespace
