// Exact C hex-float texts, the record's numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "model/Model.h"

namespace {

// Covers both letter cases, zero, and the ends of the double range, where the smallest subnormal
// is given in two spellings that must read alike.
TEST(HexFloat, ReadsWhatCWrites) {
  struct Case {
    const char* text;
    double value;
  };
  // Texts as printf("%a") writes them, with their values.
  const Case cases[] = {
      {"0x1.009f4df7d360ep+0", 1.0024307947200017},
      {"-0x1.92641b328b6d9p+6", -100.59776000000001},
      {"0x1p+1", 2.0},
      {"0x0p+0", 0.0},
      {"0x1.8p-1", 0.75},
      {"0X1.8P-1", 0.75},
      {"0x1.fffffffffffffp+1023", std::numeric_limits<double>::max()},
      {"0x0.0000000000001p-1022", std::numeric_limits<double>::denorm_min()},
      {"0x1p-1074", std::numeric_limits<double>::denorm_min()},
  };
  for (const Case& c : cases) {
    const std::optional<double> read = model::ReadHexFloat(c.text);
    // Stops before the dereference below when a text is refused.
    ASSERT_TRUE(read.has_value()) << c.text;
    // Comparing bit patterns leaves no rounding tolerance and also tells 0.0 from -0.0, which ==
    // treats as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  // Since -0.0 == 0 holds for either zero, the sign bit has to be checked separately.
  const std::optional<double> negativeZero = model::ReadHexFloat("-0x0p+0");
  ASSERT_TRUE(negativeZero.has_value());
  EXPECT_TRUE(*negativeZero == 0 && std::signbit(*negativeZero));
}

// The whole text must match: spaces, a leading plus, a missing exponent and a decimal comma are
// refused. So are values out of range, such as 0x1p+1024, just past the largest double, and
// 0x1p-1075, half the smallest subnormal.
TEST(HexFloat, RefusesOtherTexts) {
  for (const char* text : {"",          "0x",        "1.8p-1",
                           "0x1.8",     "0x1.8p",    "0x1.8p+",
                           "0x.8p0",    "0x1.p0",    "--0x1p0",
                           "+0x1p0",    "-+0x1p0",   "0x-1p0",
                           "0x1p0 ",    " 0x1p0",    "0x1p0x",
                           "0xinf",     "0xnan",     "inf",
                           "0x1.gp0",   "0x1.8e1",   "0x1.0000000000000fp0" /* 60 fraction bits */,
                           "0x1p+1024", "0x1p-1075", "0x1p+99999999999999999999",
                           "0x1,8p0"}) {
    EXPECT_EQ(model::ReadHexFloat(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(HexFloat, WritesCsTextAndReadsItBackToTheBit) {
  EXPECT_EQ(model::HexFloatText(1.0024307947200017), "0x1.009f4df7d360ep+0");
  // The exponent is a power of two in decimal: about 1.5718 times 2^6 (64) gives 100.59776.
  EXPECT_EQ(model::HexFloatText(-100.59776000000001), "-0x1.92641b328b6d9p+6");
  EXPECT_EQ(model::HexFloatText(0.0), "0x0p+0");
  EXPECT_EQ(model::HexFloatText(-0.0), "-0x0p+0");
  // Includes fractions with no exact binary form, the smallest subnormal and the most negative
  // finite double.
  for (const double v : {1.0 / 3, -2.5e-300, 6.02214076e23, 4.9e-324, -1.7976931348623157e308, 0.1}) {
    const std::optional<double> back = model::ReadHexFloat(model::HexFloatText(v));
    ASSERT_TRUE(back.has_value()) << v;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(v));
  }
  // Infinity and the CalUnset marker have no text here; writing them throws.
  EXPECT_THROW(model::HexFloatText(std::numeric_limits<double>::infinity()), model::Error);
  EXPECT_THROW(model::HexFloatText(model::CalUnset), model::Error);
}

}  // namespace
