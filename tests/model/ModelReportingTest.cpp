// Reporting precision of a result and its uncertainty.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/Error.h"
#include "model/Reporting.h"

namespace {

using model::RoundedFigure;

struct UncertaintyCase {
  double expanded;
  int digits;
  char separator;
  double value;
  int lastDigit;
  const char* text;
};

// Each case by the rule: round to the digits (half away from zero on the
// exact binary value); if that lowers U by more than 5 % of it, one unit up.
const std::vector<UncertaintyCase> UncertaintyCases{
    // 0.0123: two digits are 0.012 (the next digit 3 rounds down), lowered by
    // 0.0003 / 0.0123 = 2.4 %: 0.012 stands, not 0.013.
    {0.0123, 2, '.', 0.012, -3, "0.012"},
    {0.0123, 2, ',', 0.012, -3, "0,012"},
    // 0.1049: 0.10, lowered by 0.0049 / 0.1049 = 4.67 %, within 5 %: 0.10,
    // its trailing zero significant.
    {0.1049, 2, '.', 0.10, -2, "0.10"},
    // 0.1051: 0.11, rounded up anyway.
    {0.1051, 2, '.', 0.11, -2, "0.11"},
    // 0.105 is 0.1049999999999999961 in binary: below the half, 0.10
    // (lowered 4.76 %). 0.125 is exact, a true half: away from zero, 0.13.
    {0.105, 2, '.', 0.10, -2, "0.10"},
    {0.125, 2, '.', 0.13, -2, "0.13"},
    // 10.4999: 10, lowered by 0.4999 / 10.4999 = 4.76 %, the most two digits
    // can ever lower (0.5 in 10.5), so two digits never round up.
    {10.4999, 2, '.', 10, 0, "10"},
    // 9.96: 99.6 tenths round to 100: two digits are 10, the last a unit.
    {9.96, 2, '.', 10, 0, "10"},
    // 1.0: exactly two digits, 1.0.
    {1.0, 2, '.', 1.0, -1, "1.0"},
    // 123.4: 12 tens (the next digit 3), lowered by 3.4 / 123.4 = 2.8 %: 120.
    {123.4, 2, '.', 120, 1, "120"},
    // 0.00034: 0.00034 exactly, in volts as the tables show U.
    {3.40047434134633e-4, 2, '.', 0.00034, -5, "0.00034"},
    // Huge: 1.2345e300 is 1.2e300, the last digit 10^299.
    {1.2345e300, 2, '.', 1.2e300, 299, nullptr},
    // Tiny: 1.234e-300 is 1.2e-300, the last digit 10^-301.
    {1.234e-300, 2, '.', 1.2e-300, -301, nullptr},
    // The least subnormal, 4.94065645841246544e-324: 4.9e-324, whose nearest
    // double is that number itself.
    {std::numeric_limits<double>::denorm_min(), 2, '.', std::numeric_limits<double>::denorm_min(), -325, nullptr},
    // One digit. 0.52: 0.5, lowered 3.8 %: 0.5.
    {0.52, 1, '.', 0.5, -1, "0.5"},
    // 0.34: 0.3 would lower it by 0.04 / 0.34 = 11.8 %: up to 0.4.
    {0.34, 1, '.', 0.4, -1, "0.4"},
    // The 5 % bound lies at 0.3 / 0.95 = 0.315789...: 0.3157 is lowered
    // 4.97 % and stays 0.3, 0.3158 would be lowered 5.003 % and is 0.4.
    {0.3157, 1, '.', 0.3, -1, "0.3"},
    {0.3158, 1, '.', 0.4, -1, "0.4"},
    // 9.47: 9, lowered 4.96 %; 9.48: 9 would lower it by 5.06 %, and 9 up is
    // 10, one digit whose last place is the tens.
    {9.47, 1, '.', 9, 0, "9"},
    {9.48, 1, '.', 10, 1, "10"},
    // 0.96: 1, the digit a decade up.
    {0.96, 1, '.', 1, 0, "1"},
};

TEST(RoundExpandedUncertainty, AtMostTwoDigitsNeverLoweredByMoreThanFivePercent) {
  for (const UncertaintyCase& c : UncertaintyCases) {
    const RoundedFigure r = model::RoundExpandedUncertainty(c.expanded, c.separator, c.digits);
    EXPECT_EQ(r.Value, c.value) << c.expanded << " to " << c.digits;
    EXPECT_EQ(r.LastDigitExponent, c.lastDigit) << c.expanded << " to " << c.digits;
    if (c.text != nullptr) {
      EXPECT_EQ(r.Text, c.text) << c.expanded << " to " << c.digits;
    }
    // Never more than 5 % below U.
    EXPECT_GE(r.Value, 0.95 * c.expanded) << c.expanded;
  }
  // The fixed texts of the extremes, written out.
  EXPECT_EQ(model::RoundExpandedUncertainty(1.2345e300, '.').Text, "12" + std::string(299, '0'));
  EXPECT_EQ(model::RoundExpandedUncertainty(1.234e-300, ',').Text, "0," + std::string(299, '0') + "12");
  EXPECT_EQ(model::RoundExpandedUncertainty(std::numeric_limits<double>::denorm_min(), '.').Text,
            "0." + std::string(323, '0') + "49");
  // Two digits are the default.
  EXPECT_EQ(model::RoundExpandedUncertainty(0.0123, '.').Text, "0.012");
}

TEST(RoundExpandedUncertainty, RefusesWhatHasNoDigitsToReport) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double u : {0.0, -0.0, -1.0, nan, inf})
    EXPECT_THROW(model::RoundExpandedUncertainty(u, '.'), model::Error) << u;
  for (const int digits : {0, 3, -1}) EXPECT_THROW(model::RoundExpandedUncertainty(1.0, '.', digits), model::Error);
  // The largest double to two digits is 1.8e308, beyond the range.
  EXPECT_THROW(model::RoundExpandedUncertainty(std::numeric_limits<double>::max(), '.'), model::Error);
}

struct ResultCase {
  double value;
  int lastDigit;
  char separator;
  double rounded;
  const char* text;
};

TEST(RoundToLastDigit, TheResultEndsWhereUDoes) {
  const std::vector<ResultCase> cases{
      // U = 0.012 (last digit 10^-3): 0.0123456 is 0.012.
      {0.0123456, -3, '.', 0.012, "0.012"},
      {0.0123456, -3, ',', 0.012, "0,012"},
      // -0.0125 is -0.01250000000000000069 in binary: beyond the half, -0.013.
      {-0.0125, -3, '.', -0.013, "-0.013"},
      // 0.0005 is 0.000500000000000000010 in binary: up to 0.001; 0.00049999 down.
      {0.0005, -3, '.', 0.001, "0.001"},
      {0.00049999, -3, '.', 0, "0.000"},
      // A result that rounds to zero shows no sign.
      {-0.0004, -3, '.', 0, "0.000"},
      {0, -2, '.', 0, "0.00"},
      // U = 120 (tens): 1234.5 is 123.45 tens, 123: 1230; -6 is -0.6 tens, -1: -10.
      {1234.5, 1, '.', 1230, "1230"},
      {-6, 1, '.', -10, "-10"},
      // U = 10 (units): 0.96 is 1; 2.5, an exact half, goes away from zero: 3.
      {0.96, 0, '.', 1, "1"},
      {2.5, 0, '.', 3, "3"},
      {-2.5, 0, '.', -3, "-3"},
      // More places than the value has: zeros.
      {123.456, -5, '.', 123.456, "123.45600"},
      {1e20, 19, '.', 1e20, "100000000000000000000"},
      // The error of a point far below U's last digit is 0.
      {1e-10, -3, '.', 0, "0.000"},
  };
  for (const ResultCase& c : cases) {
    const RoundedFigure r = model::RoundToLastDigit(c.value, c.lastDigit, c.separator);
    EXPECT_EQ(r.Value, c.rounded) << c.value << " at 10^" << c.lastDigit;
    EXPECT_EQ(r.LastDigitExponent, c.lastDigit);
    EXPECT_EQ(r.Text, c.text) << c.value << " at 10^" << c.lastDigit;
  }
  EXPECT_THROW(model::RoundToLastDigit(std::numeric_limits<double>::quiet_NaN(), -3, '.'), model::Error);
  EXPECT_THROW(model::RoundToLastDigit(std::numeric_limits<double>::infinity(), -3, '.'), model::Error);
  // 1.797e308 to the nearest 10^308 is 2e308, beyond the range.
  EXPECT_THROW(model::RoundToLastDigit(std::numeric_limits<double>::max(), 308, '.'), model::Error);
}

TEST(RoundToLastDigit, FollowsTheRoundedUncertainty) {
  // A point with U = 0.0123 and an error of 0.0456789 is stated 0.046 +- 0.012;
  // with U = 123.4, an error of -1234.5 is -1230 +- 120.
  const RoundedFigure u = model::RoundExpandedUncertainty(0.0123, '.');
  EXPECT_EQ(model::RoundToLastDigit(0.0456789, u.LastDigitExponent, '.').Text, "0.046");
  const RoundedFigure big = model::RoundExpandedUncertainty(123.4, '.');
  EXPECT_EQ(model::RoundToLastDigit(-1234.5, big.LastDigitExponent, '.').Text, "-1230");
}

}  // namespace
