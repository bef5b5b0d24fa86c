// The pure parts of syscal-cli: reading its arguments and writing numbers.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

#include "cli/Failure.h"
#include "cli/Options.h"
#include "cli/Record.h"
#include "cli/Source.h"

namespace {

using namespace cli;

TEST(CliParts, ReadVoltsTakesCLocaleNumbersOnly) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"-9.5", -9.5},  {"+9.5", 9.5},   {"0", 0.0},   {".5", 0.5}, {"5.", 5.0}, {"1e-3", 1e-3},
               {"1E+2", 100.0}, {"-0", -0.0},    {"-9,5", {}}, {"", {}},    {" 1", {}},  {"1 ", {}},
               {"+-1", {}},     {"--1", {}},     {"1e", {}},   {"inf", {}}, {"nan", {}}, {"0x10", {}},
               {"1e999", {}},   {"\u00B11", {}}, {"1..2", {}}, {"abc", {}}};
  for (const auto& c : cases) {
    const auto got = ReadVolts(QString::fromUtf8(c.text));
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) EXPECT_EQ(*got, *c.value) << c.text;
  }
}

TEST(CliParts, ReadRangeTakesIndicesAndNames) {
  const struct {
    const char* text;
    std::optional<int> range;
  } cases[] = {{"0", 0},          {"7", 7},          {"8", {}},          {"-1", {}},      {"\u00B110 Volts", 1},
               {"+-10 Volts", 1}, {"+-10 volts", 1}, {" 0-1  Volt ", 6}, {"+-1 Volt", 7}, {"0-5 Volts", 2},
               {"+-3 Volts", {}}, {"", {}},          {"10", {}}};
  for (const auto& c : cases) EXPECT_EQ(ReadRange(QString::fromUtf8(c.text)), c.range) << c.text;
}

TEST(CliParts, HexDoubleIsCsPercentA) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "0x1p+0"}, {-100.5, "-0x1.92p+6"}, {0.0, "0x0p+0"}, {-0.0, "-0x0p+0"}, {0.1, "0x1.999999999999ap-4"}};
  for (const auto& c : cases) {
    EXPECT_EQ(HexDouble(c.value).toStdString(), c.text);
    const double back = std::strtod(c.text, nullptr);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    EXPECT_EQ(back, c.value);
  }
}

TEST(CliParts, IsoLocalTimeCarriesItsOffset) {
  const QDateTime summer(QDate(2024, 7, 1), QTime(14, 5, 9), QTimeZone("Europe/Berlin"));
  qputenv("TZ", "Europe/Berlin");
  EXPECT_EQ(IsoLocalTime(summer), QStringLiteral("2024-07-01T14:05:09+02:00"));
  qputenv("TZ", "UTC");
  EXPECT_EQ(IsoLocalTime(summer), QStringLiteral("2024-07-01T12:05:09+00:00"));
  qputenv("TZ", "America/St_Johns");
  EXPECT_EQ(IsoLocalTime(summer), QStringLiteral("2024-07-01T09:35:09-02:30"));
  qunsetenv("TZ");
}

TEST(CliParts, SourceCommandWordsReplaceTheVoltageInEachWord) {
  EXPECT_EQ(SourceCommandWords(QStringLiteral("src {volts}"), -9.5), QStringList({"src", "-9.5"}));
  EXPECT_EQ(SourceCommandWords(QStringLiteral(R"("my source" --set=V{volts} "a b {volts}")"), 0.1),
            QStringList({"my source", "--set=V0.1", "a b 0.1"}));
  EXPECT_EQ(SourceCommandWords(QStringLiteral("src; rm {volts}"), 1), QStringList({"src;", "rm", "1"}));
  EXPECT_TRUE(SourceCommandWords(QStringLiteral("   "), 1).isEmpty());
}

TEST(CliParts, PromptVoltsShowsThreeDecimalsOrWhatIsNeeded) {
  EXPECT_EQ(PromptVolts(-9.5), QStringLiteral("-9.500"));
  EXPECT_EQ(PromptVolts(0), QStringLiteral("0.000"));
  EXPECT_EQ(PromptVolts(0.0125), QStringLiteral("0.0125"));
  EXPECT_EQ(PromptVolts(9.75), QStringLiteral("9.750"));
}

TEST(CliParts, EveryProblemHasOneEntryWithItsCategory) {
  std::set<Problem> seen;
  for (std::size_t i = 0; i < ProblemCount; ++i) {
    EXPECT_TRUE(seen.insert(ProblemTable[i].problem).second) << i;
    EXPECT_NE(ProblemTable[i].exit, Exit::Ok) << i;
    EXPECT_NE(ProblemTable[i].exit, Exit::CheckFailed) << i;
  }
  EXPECT_EQ(Failure(Problem::BadRange, {QStringLiteral("9")}).exit(), Exit::Usage);
  EXPECT_EQ(Failure(Problem::CallFailed, {}).exit(), Exit::Board);
  EXPECT_EQ(Failure(Problem::FileExists, {}).exit(), Exit::File);
  EXPECT_EQ(Failure(Problem::Aborted, {}).exit(), Exit::Aborted);
  // A detail that looks like a placeholder is not replaced again.
  EXPECT_EQ(Failure(Problem::CallFailed, {QStringLiteral("%2"), QStringLiteral("7")}).message(),
            QStringLiteral("%2 failed with status 7"));
}

}  // namespace
