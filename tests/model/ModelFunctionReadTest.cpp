// Reading a correction back from its function text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/FunctionRead.h"
#include "model/Model.h"

namespace {

// A case pairs a text and its decimal separator with the correction that must come back; an empty
// `expected` means the text has to be refused.
struct ReadCase {
  const char* text;
  char separator;
  // The text subtracts its last number, so Offset carries the opposite sign: "- 3.46" is an Offset
  // of -3.46, and "- -100.6" is 100.6.
  std::optional<model::Correction> expected;
};

class FunctionTextRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FunctionTextRead, GivesTheCorrectionOrNothing) {
  const ReadCase c = GetParam();
  const auto got = model::ReadFunctionText(c.text, c.separator);
  // Presence is compared first and a mismatch ends the test, so once `got` holds a value,
  // `expected` is known to hold one too when it is dereferenced below.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
  // A text refused as expected has no numbers to compare.
  if (!got) return;
  // The comparison is exact: the number read must be the same double the compiler makes of the
  // literal in the case.
  EXPECT_EQ(got->Gain, c.expected->Gain) << c.text;
  EXPECT_EQ(got->Offset, c.expected->Offset) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FunctionTextRead,
    ::testing::Values(ReadCase{"CalCounts = 1.000123 * RawCounts - 3.46", '.', model::Correction{1.000123, -3.46}},
                      ReadCase{"CalCounts = 1.002513 * RawCounts - -100.6", '.', model::Correction{1.002513, 100.6}},
                      ReadCase{"CalCounts = 1 * RawCounts - 0", '.', model::Correction{1, 0}},
                      ReadCase{"CalCounts = 1,5 * RawCounts - -2,25", ',', model::Correction{1.5, 2.25}},
                      ReadCase{"  CalCounts = 1 * RawCounts - 0\r\n", '.', model::Correction{1, 0}},
                      ReadCase{"CalCounts = 1.5E-7 * RawCounts - 1E15", '.', model::Correction{1.5e-7, -1e15}},
                      // Not the text the Save page shows.
                      ReadCase{"", '.', std::nullopt}, ReadCase{"CalCounts = 1 * RawCounts", '.', std::nullopt},
                      ReadCase{"calcounts = 1 * RawCounts - 0", '.', std::nullopt},
                      ReadCase{"CalCounts = 1 * RawCounts + 0", '.', std::nullopt},
                      ReadCase{"CalCounts =  1 * RawCounts - 0", '.', std::nullopt},
                      ReadCase{"CalCounts = 1 * RawCounts - 0 extra", '.', std::nullopt},
                      ReadCase{"CalCounts = 1,5 * RawCounts - 0", '.', std::nullopt},
                      ReadCase{"CalCounts = abc * RawCounts - 0", '.', std::nullopt},
                      ReadCase{"CalCounts = 1 * RawCounts - ", '.', std::nullopt},
                      // Values the text could never have shown.
                      ReadCase{"CalCounts = 1E13 * RawCounts - 0", '.', std::nullopt},
                      ReadCase{"CalCounts = 1 * RawCounts - 1E17", '.', std::nullopt},
                      ReadCase{"CalCounts = 1E400 * RawCounts - 0", '.', std::nullopt}));

// What the Save page shows reads back to the rounded correction, whose text
// is the same again.
TEST(FunctionTextRead, RoundTripsTheSavePageText) {
  // These start from unrounded state values, unlike the cases above, and include a zero offset,
  // both offset signs and magnitudes from 2.5e-7 to 1e12.
  const struct {
    double gain;
    double offset;
  } cases[] = {{1.00012345, -3.456}, {1, 0}, {0.9975123456, 23.004}, {1.002513, 100.6}, {2.5e-7, -1e12}};
  for (const auto& c : cases) {
    model::CalState state;
    state.CalGain = c.gain;
    state.CalOffset = c.offset;
    // Writing and reading must agree on the separator, since "1,5" read with '.' is refused.
    for (char separator : {'.', ','}) {
      const std::string text = model::FunctionText(state, separator);
      const auto read = model::ReadFunctionText(text, separator);
      ASSERT_TRUE(read) << text;
      // The tolerances are half a unit of the sixth decimal for the gain and of the second for the
      // offset: -3.456 may come back as -3.46, 0.004 away.
      EXPECT_NEAR(read->Gain, c.gain, 5e-7) << text;
      EXPECT_NEAR(read->Offset, c.offset, 5e-3) << text;
      model::CalState again;
      again.CalGain = read->Gain;
      again.CalOffset = read->Offset;
      // Rounding may change the values once, but writing the rounded ones must not move the text
      // again.
      EXPECT_EQ(model::FunctionText(again, separator), text);
    }
  }
}

}  // namespace
