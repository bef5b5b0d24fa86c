// Number texts: fixed and general formatting, reading a typed number, the
// decimal separator.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "model/Model.h"

namespace {

using model::FormatFixed;
using model::FormatGeneral;
using model::ReadNumber;

struct FixedCase {
  double value;
  int decimals;
  char separator;
  const char* expected;
};

// Range 6's guides as the range page computes them: just above 0.025 and just below 0.975.
const double Range6OffsetGuide = 1638.4 * (1.0 / 65536);
const double Range6GainGuide = 63897.6 * (1.0 / 65536);

// The separator is the numeric locale's, as the program set it from the
// user's environment; the other categories do not count.
TEST(UserDecimalSeparator, IsTheNumericLocales) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const struct {
    int category;
    const char* locale;
    char expected;
  } steps[] = {
      {LC_ALL, "C", '.'},
      {LC_ALL, "de_DE.UTF-8", ','},
      {LC_NUMERIC, "C.UTF-8", '.'},  // the other categories stay German
      {LC_NUMERIC, "de_DE.UTF-8", ','},
      {LC_MONETARY, "C", ','},
  };
  for (const auto& step : steps) {
    ASSERT_NE(std::setlocale(step.category, step.locale), nullptr) << step.locale << " is not installed";
    EXPECT_EQ(model::UserDecimalSeparator(), step.expected) << step.locale;
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(FormatFixed, RoundsTheExactBinaryValueHalfAwayFromZero) {
  const FixedCase cases[] = {
      // exact ties go away from zero (printf would give 0.12, 4.88, 2, -0.12)
      {0.125, 2, '.', "0.13"},
      {4.875, 2, '.', "4.88"},
      {-0.125, 2, '.', "-0.13"},
      {2.5, 0, '.', "3"},
      {-2.5, 0, '.', "-3"},
      {0.5, 0, '.', "1"},
      {0.03125, 4, '.', "0.0313"},
      // near-ties decided by the binary value, not by the decimal literal
      {0.015, 2, '.', "0.01"},
      {2.675, 2, '.', "2.67"},
      {1.005, 2, '.', "1.00"},
      {9.995, 2, '.', "9.99"},
      {0.005, 2, '.', "0.01"},
      {-5e-6, 5, '.', "-0.00001"},
      {Range6OffsetGuide, 2, '.', "0.03"},
      {Range6GainGuide, 2, '.', "0.97"},
      // a minus sign only for a non-zero rounded value
      {-0.000001, 5, '.', "0.00000"},
      {-0.4, 0, '.', "0"},
      {-0.0, 2, '.', "0.00"},
      {0.0, 5, '.', "0.00000"},
      {-4.9e-324, 5, '.', "0.00000"},
      // carries through every digit
      {9.996, 2, '.', "10.00"},
      {-9.999999, 5, '.', "-10.00000"},
      {99999.999999, 5, '.', "100000.00000"},
      // readings and the separator
      {9.999847412109375, 5, '.', "9.99985"},
      {-9.5, 5, ',', "-9,50000"},
      {1.5, 2, ',', "1,50"},
      {1234567.25, 1, '.', "1234567.3"},
      {1e20, 2, '.', "100000000000000000000.00"},
      {0.1, 25, '.', "0.1000000000000000055511151"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.separator), c.expected) << c.value << " with " << c.decimals;
  }
}

TEST(FormatFixed, LargestDoubleHasAllItsDigits) {
  const std::string text = FormatFixed(DBL_MAX, 0, '.');
  EXPECT_EQ(text.size(), 309u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
}

// Away from exact ties, half away from zero and the C library's round-half-even
// agree, so printf is an oracle for values that are not ties.
TEST(FormatFixed, AgreesWithCorrectRoundingOnRandomValues) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> magnitude(-12, 12);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::pow(10.0, magnitude(random)) * (random() & 1 ? -1 : 1);
    for (int decimals : {2, 5}) {
      char exact[400];
      std::snprintf(exact, sizeof exact, "%.*f", decimals + 40, value);
      const std::string tail = std::string(exact).substr(std::string(exact).find('.') + 1 + decimals);
      if (tail.find_first_not_of('0', 1) == std::string::npos && tail[0] == '5') continue;  // an exact tie
      char expected[400];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
      std::string wanted = expected;
      if (wanted.find_first_not_of("-0.") == std::string::npos && wanted[0] == '-') wanted.erase(0, 1);
      ASSERT_EQ(FormatFixed(value, decimals, '.'), wanted) << exact;
    }
  }
}

TEST(FormatFixed, RefusesWhatIsNotANumberAndBadDecimals) {
  for (double value : {model::CalUnset, std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(FormatFixed(value, 2, '.'), model::Error) << value;
  }
  EXPECT_THROW(FormatFixed(1.0, -1, '.'), model::Error);
  EXPECT_THROW(FormatFixed(1.0, model::MaxFixedDecimals + 1, '.'), model::Error);
  EXPECT_NO_THROW(FormatFixed(1.0, model::MaxFixedDecimals, '.'));
}

struct GeneralCase {
  long double value;
  char separator;
  const char* expected;
};

TEST(FormatGeneral, FifteenDigitsAndTheExponentRules) {
  const GeneralCase cases[] = {
      {0.0L, '.', "0"},
      {-0.0L, '.', "0"},
      {1.0L, '.', "1"},
      {-12.3L, '.', "-12.3"},
      {1.5e-7L, '.', "1.5E-7"},
      {-1.5e-7L, '.', "-1.5E-7"},
      {1.5e-7L, ',', "1,5E-7"},
      {1.5L, ',', "1,5"},
      {1.000123L, '.', "1.000123"},
      {3.46L, '.', "3.46"},
      // exponent boundaries
      {0.0001L, '.', "0.0001"},
      {0.00012345L, '.', "0.00012345"},
      {0.00009999L, '.', "9.999E-5"},
      {0.000099999999999999995L, '.', "0.0001"},  // rounds up to the boundary
      {999999999999999.0L, '.', "999999999999999"},
      {100000000000000.0L, '.', "100000000000000"},
      {123456789012345.6L, '.', "123456789012346"},
      {999999999999999.5L, '.', "1E15"},  // rounds up across the boundary
      {1e15L, '.', "1E15"},
      {1234567890123456.0L, '.', "1.23456789012346E15"},
      {1e100L, '.', "1E100"},
      {1.5e-300L, '.', "1.5E-300"},
      // exact ties at the 16th digit go away from zero
      {1234567890123445.0L, '.', "1.23456789012345E15"},
      {12345678901234.25L, '.', "12345678901234.3"},
      {-12345678901234.25L, '.', "-12345678901234.3"},
      // the extended range
      {LDBL_MAX, '.', "1.18973149535723E4932"},
      {LDBL_TRUE_MIN, '.', "3.64519953188247E-4951"},
      {0.1L, '.', "0.1"},
      {1.0L / 3, '.', "0.333333333333333"},
      {2.0L / 3, '.', "0.666666666666667"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGeneral(c.value, c.separator), c.expected) << static_cast<double>(c.value);
  }
}

// The digits must be those of correct rounding to 15 significant digits.
TEST(FormatGeneral, ReadsBackAsTheCorrectlyRoundedValue) {
  std::mt19937_64 random(777);
  std::uniform_real_distribution<long double> magnitude(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const long double value = std::pow(10.0L, magnitude(random)) * (random() & 1 ? -1 : 1);
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.14Le", value);
    const auto back = ReadNumber(FormatGeneral(value, '.'), '.');
    ASSERT_TRUE(back.has_value()) << FormatGeneral(value, '.');
    ASSERT_EQ(*back, std::strtold(rounded, nullptr)) << FormatGeneral(value, '.') << " vs " << rounded;
  }
}

TEST(FormatGeneral, RefusesWhatIsNotANumber) {
  EXPECT_THROW(FormatGeneral(std::numeric_limits<long double>::quiet_NaN(), '.'), model::Error);
  EXPECT_THROW(FormatGeneral(std::numeric_limits<long double>::infinity(), '.'), model::Error);
  EXPECT_THROW(FormatGeneral(model::CalUnset, '.'), model::Error);
}

struct ReadCase {
  const char* text;
  char separator;
  long double expected;
};

TEST(ReadNumber, AcceptsTheGrammar) {
  const ReadCase cases[] = {
      {"1.5", '.', 1.5L},
      {"  1.5  ", '.', 1.5L},
      {"+1.5", '.', 1.5L},
      {"-1.5", '.', -1.5L},
      {"1,5", ',', 1.5L},
      {"-0,26000", ',', -0.26L},
      {"0.26000", '.', 0.26L},  // the nearest extended value, not the nearest double
      {"5.", '.', 5.0L},
      {".5", '.', 0.5L},
      {".", '.', 0.0L},
      {" , ", ',', 0.0L},
      {"-.", '.', 0.0L},
      {"007", '.', 7.0L},
      {"1E", '.', 1.0L},
      {"1e", '.', 1.0L},
      {"1E+", '.', 1.0L},
      {"1E-", '.', 1.0L},
      {"1e3", '.', 1000.0L},
      {"1E+3", '.', 1000.0L},
      {"25E-1", '.', 2.5L},
      {"1.5E-7", '.', 1.5e-7L},
      {".5e1", '.', 5.0L},
      {"1e0000000000000000000000000001", '.', 10.0L},
      {"0.1000000000000000000000000000000000001", '.', 0.1L},
      {"1e-5000", '.', 0.0L},  // below the extended range: zero
      {"0.0e99999999999", '.', 0.0L},
      {"1.18973149535723176502e4932", '.', LDBL_MAX},
  };
  for (const auto& c : cases) {
    const auto value = ReadNumber(c.text, c.separator);
    ASSERT_TRUE(value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(*value, c.expected) << '"' << c.text << '"';
  }
  EXPECT_TRUE(std::signbit(*ReadNumber("-0.00000", '.')));
}

TEST(ReadNumber, RejectsEverythingElse) {
  struct Rejected {
    const char* text;
    char separator;
  };
  const Rejected cases[] = {
      {"", '.'},
      {" ", '.'},
      {"   ", '.'},
      {"abc", '.'},
      {"\t1", '.'},
      {"1\t", '.'},
      {"\n1", '.'},
      {"1\n", '.'},
      {"1\r", '.'},
      {"2,5", '.'},
      {"2.5", ','},
      {"1,000.5", '.'},
      {"1.000,5", ','},
      {"1 000", '.'},
      {"1'000", '.'},
      {"1.2.3", '.'},
      {"..", '.'},
      {"0x1p3", '.'},
      {"0x10", '.'},
      {"nan", '.'},
      {"NaN", '.'},
      {"inf", '.'},
      {"-inf", '.'},
      {"infinity", '.'},
      {"e5", '.'},
      {"E", '.'},
      {"+", '.'},
      {"-", '.'},
      {"--1", '.'},
      {"+-1", '.'},
      {"1e5e", '.'},
      {"1e 5", '.'},
      {"1e+-5", '.'},
      {"1E5.5", '.'},
      {"1.5f", '.'},
      {"1d", '.'},
      {"1_000", '.'},
      {"\xd9\xa1", '.'},
      {"1e5000", '.'},
      {"-1e5000", '.'},
      {"Error 5", '.'},
      {"1 .5", '.'},
      {"- 1", '.'},
      {"1\xb7"
       "5",
       '.'},
      {"\xa0"
       "1",
       '.'},
      {"9e99999999999999999999", '.'},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadNumber(c.text, c.separator).has_value()) << '"' << c.text << "\" with " << c.separator;
  }
  // An embedded NUL ends nothing: the whole view must be a number.
  EXPECT_FALSE(ReadNumber(std::string_view("1\0", 2), '.').has_value());
}

// The shortest text that reads back to the same double, whatever the locale:
// what the companion's volts, the record's audit and the certificate's gain
// are shown as.
TEST(ShortestText, ReadsBackToTheSameDouble) {
  EXPECT_EQ(model::ShortestText(0.1), "0.1");
  EXPECT_EQ(model::ShortestText(-2.5), "-2.5");
  EXPECT_EQ(model::ShortestText(2), "2");
  EXPECT_EQ(model::ShortestText(1e-7), "1e-07");
  EXPECT_EQ(model::ShortestText(1.0020000000000001), "1.002");
  EXPECT_EQ(model::ShortestText(0.1 + 0.2), "0.30000000000000004");
  std::mt19937_64 random(7);
  for (int i = 0; i < 1000; ++i) {
    const double value = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 80) - 60);
    EXPECT_EQ(std::strtod(model::ShortestText(value).c_str(), nullptr), value);
  }
}

}  // namespace
