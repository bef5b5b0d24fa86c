// The simulated board's reading model, its source voltage file and its
// calibration table, all seen through the six library calls.
#include <clocale>
#include <cmath>
#include <numeric>

#include "SimTestSupport.h"
#include "device/sim/SourceFile.h"

namespace {

using namespace simtest;
using orvexsim::StatusBadCalSource;
using orvexsim::StatusBadConfigSize;
using orvexsim::StatusNoHardwareTable;
using orvexsim::StatusNullPointer;
using orvexsim::StatusOk;
using orvexsim::StatusSourceUnreadable;

// One noiseless board at index 0 with the given gain and offset.
std::string ExactBoard(double gain, double offsetCounts, bool hardwareTable = true) {
  // The classic locale keeps the decimal point a point whatever locale the program runs under, as
  // JSON needs, and 17 significant digits bring a double such as 0.9975 back from its text
  // unchanged.
  std::ostringstream json;
  json.imbue(std::locale::classic());
  json.precision(17);
  json << R"({"boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": )"
       << (hardwareTable ? "true" : "false") << R"(, "gain": )" << gain << R"(, "offset_counts": )" << offsetCounts
       << "}]}";
  return json.str();
}

using SimReadingTest = SimTest;

// The ideal count is 65536 * volts / span, plus 32768 on the ranges that go below zero. The gain
// scales the distance from the 0 V count, not the whole count, and the offset is added after it.
// So 9.5 V on +-10 V lies 65536 * 9.5 / 20 = 31129.6 counts above 32768, and gain 0.9975 with
// offset 23 makes that 63842.776, read as 63843.
TEST_F(SimReadingTest, ReadingFollowsRangeGainOffsetAndRoundsTiesToEven) {
  struct Case {
    std::uint8_t rangeByte;
    // Text as it goes into the source file, so each row also passes through the board's number
    // parser.
    const char* volts;
    double gain;
    double offset;
    std::uint16_t expected;  // worked out by hand
  };
  // In the last six rows the input is 0 V and the offset alone puts the result exactly halfway
  // between two counts: 0.5 must give 0, and both 1.5 and 2.5 must give 2. Rounding halves up
  // would give 1, 2 and 3 instead.
  const Case cases[] = {
      {1, "-9.5", 1, 0, 1638},                                  // +-10 V: 32768 - 31129.6
      {1, "9.5", 0.9975, 23, 63843},                            // 32768 + 0.9975 * 31129.6 + 23 = 63842.776
      {1 | orvex::ConfigDifferentialFlag, "-9.5", 1, 0, 1638},  // differential: same scale
      {0, "0.25", 1, 0, 1638},                                  // 0-10 V: 1638.4
      {0, "9.75", 0.9975, 23, 63761},                           // 0.9975 * 63897.6 + 23 = 63760.856
      {2, "2.5", 1, 0, 32768},                                  // 0-5 V
      {3, "-4.75", 1.001, -5, 1602},                            // +-5 V: 32768 - 1.001 * 31129.6 - 5 = 1602.2704
      {4, "1.95", 1, 0.5, 63898},                               // 0-2 V: 63897.6 + 0.5
      {5, "-1.9", 1, 0, 1638},                                  // +-2 V
      {6, "0.5", 1.001, -5, 32796},                             // 0-1 V: 32768 * 1.001 - 5 = 32795.768
      {7, "0.95", 1, 0, 63898},                                 // +-1 V: 32768 + 31129.6
      {0, "-1", 1, 0, 0},                                       // below the range
      {1, "10", 1, 0, 65535},                                   // 65536 saturates
      {1, "1e300", 1, 0, 65535},
      {1, "-1e300", 1, 0, 0},
      {0, "0", 1, 0.5, 0},  // ties go to the even count
      {0, "0", 1, 1.5, 2},
      {0, "0", 1, 2.5, 2},
      {0, "0", 1, -0.5, 0},
      {0, "0", 1, 65534.5, 65534},
      {0, "0", 1, 65533.5, 65534},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range byte " << int(c.rangeByte) << ", " << c.volts << " V, gain " << c.gain
                                      << ", offset " << c.offset);
    // Gain and offset belong to the scenario, so every row loads its own, then sets the range,
    // then the voltage. The scan comes last because it depends on all three.
    UseScenario(ExactBoard(c.gain, c.offset));
    ASSERT_EQ(SetRange(0, c.rangeByte), StatusOk);
    SetSource(c.volts);
    const ScanResult scan = Scan();
    ASSERT_EQ(scan.status, StatusOk);
    EXPECT_EQ(scan.count, c.expected);
  }
}

// Each range and input mode may have an offset and gain of its own; the bow
// over the scale is the board's, zero at both ends and inl_counts midway.
TEST_F(SimReadingTest, RangesAndModesHaveTheirOwnErrorsAndTheScaleABow) {
  // Range 1 gets separate figures for single-ended and differential input. The differential entry
  // names no gain, and ranges without an entry fall back to the board's own figures, which here
  // are just the bow.
  UseScenario(R"({"boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", "inl_counts": 8,)"
              R"( "range_errors": [{"range": 1, "offset_counts": 10, "gain": 1.001},)"
              R"( {"range": 1, "differential": true, "offset_counts": -4}]}]})");
  // The bow is taken at the ideal count, before gain and offset, and the 9.5 V row on range 1 can
  // tell the difference. At 63897.6 the bow is 0.7795 and the sum 63939.509 rounds to 63940. Taken
  // after the gain, at 63928.73, it would be 0.765, and 63939.495 would round to 63939.
  const struct {
    std::uint8_t rangeByte;
    const char* volts;
    std::uint16_t expected;  // worked out by hand; bow(c) = 8 * 4c(65535 - c) / 65535^2
  } cases[] = {
      {1, "0", 32786},                                  // 32768 + 10 + 7.99999999998 at mid-scale
      {1 | orvex::ConfigDifferentialFlag, "0", 32772},  // its own offset, the board's gain
      {0, "5", 32776},                                  // the board's figures: 32768 + the bow
      {1, "9.5", 63940},                                // 32768 + 1.001 * 31129.6 + 10 + 0.7795 = 63939.509
      {7, "0.95", 63898},                               // 63897.6 + 0.7795 = 63898.380
      {0, "9.99984741210938", 65535},                   // the top end: no bow
      {0, "0.000152587890625", 1},                      // ideal count 1: a bow of 0.0005
  };
  // One scenario serves all rows, so the board moves between ranges with and without figures of
  // their own. An error kept from the previous range would show in the next count.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range byte " << int(c.rangeByte) << ", " << c.volts << " V");
    ASSERT_EQ(SetRange(0, c.rangeByte), StatusOk);
    SetSource(c.volts);
    const ScanResult scan = Scan();
    ASSERT_EQ(scan.status, StatusOk);
    EXPECT_EQ(scan.count, c.expected);
  }
}

TEST_F(SimReadingTest, BeforeAnyConfigurationTheBoardIsOnRangeZero) {
  UseScenario(ExactBoard(1, 0));
  SetSource("5");
  EXPECT_EQ(Scan().count, 32768);  // 0-10 V; on +-10 V it would be 49152
  // The same 5 V now reads 32768 + 65536 * 5 / 20 = 49152, which proves that the first scan was
  // not on range 1 already.
  ASSERT_EQ(SetRange(0, 1), StatusOk);
  EXPECT_EQ(Scan().count, 49152);
}

TEST_F(SimReadingTest, RejectedConfigurationLeavesTheRangeAsItWas) {
  UseScenario(ExactBoard(1, 0));
  SetSource("5");
  ASSERT_EQ(SetRange(0, 1), StatusOk);
  // The buffer is longer than a configuration, so the row that claims one byte too many still
  // points at memory that exists.
  std::array<std::uint8_t, orvex::ADCConfigSize + 8> config{};  // range 0 if it were taken
  struct Case {
    std::uint8_t* config;
    // No value means that a null size pointer is passed, which is a different error from a size of
    // 0.
    std::optional<std::uint32_t> size;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {config.data(), orvex::ADCConfigSize - 1, StatusBadConfigSize},
      {config.data(), orvex::ADCConfigSize + 1, StatusBadConfigSize},
      {config.data(), 0, StatusBadConfigSize},
      {nullptr, orvex::ADCConfigSize, StatusNullPointer},
      {config.data(), std::nullopt, StatusNullPointer},
  };
  for (const Case& c : cases) {
    // A fresh variable per row, since the call gets a pointer to it. The 0 put in for a missing
    // size never reaches the board, because that row passes null.
    std::uint32_t size = c.size.value_or(0);
    EXPECT_EQ(ADC_SetConfig(0, c.config, c.size ? &size : nullptr), c.expected);
    EXPECT_EQ(Scan().count, 49152) << "the +-10 V range must still be in force";
  }
}

TEST_F(SimReadingTest, SourceFileIsReadOnEveryScanInCLocaleNotation) {
  UseScenario(ExactBoard(1, 0));
  ASSERT_EQ(SetRange(0, 1), StatusOk);
  EXPECT_EQ(Scan().count, 32768) << "no file: 0 V";
  const struct {
    const char* text;
    std::uint16_t expected;
  } cases[] = {
      {"-9.5", 1638}, {"  -9.5\n", 1638}, {"+9.5\r\n", 63898}, {"-95e-1", 1638}, {".5", 34406}, {"0", 32768},
  };
  // Neither the scenario nor the range is set again in this loop, so a changed count can come only
  // from the file being read anew. For example ".5" gives 32768 + 1638.4, read as 34406.
  for (const auto& c : cases) {
    SetSource(c.text);
    const ScanResult scan = Scan();
    EXPECT_EQ(scan.status, StatusOk) << c.text;
    EXPECT_EQ(scan.count, c.expected) << c.text;
  }
  // The program runs under the user's locale; a comma locale changes nothing.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    // This part runs only where the German locale is installed, as setlocale returns null
    // otherwise. Both directions matter: the point must still be understood, and the comma must
    // not become acceptable.
    SetSource("-9.5");
    EXPECT_EQ(Scan().count, 1638);
    SetSource("-9,5");
    EXPECT_EQ(Scan().status, StatusSourceUnreadable);
    // The locale holds for the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECT, not ASSERT, so a failure there still reaches this line.
    std::setlocale(LC_ALL, "C");
  }
}

TEST_F(SimReadingTest, UnusableSourceFileFailsScansAndIsReportedOnce) {
  UseScenario(ExactBoard(1, 0));
  const char* bad[] = {"abc", "", "1,5", "nan", "inf", "-inf", "1e999", "-9.5 V", "0x10", "+-1", "1 2"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // A good scan before each bad text ends the previous problem. Without it the next bad text
    // could count as the same lasting problem and go unreported.
    SetSource("1");
    ASSERT_EQ(Scan().status, StatusOk);
    StderrCapture capture(Dir() / "stderr");
    SetSource(text);
    // Two failing scans in a row, so that the single line expected below shows the second one
    // stayed silent.
    EXPECT_EQ(Scan().status, StatusSourceUnreadable);
    EXPECT_EQ(Scan().status, StatusSourceUnreadable);
    const std::vector<std::string> lines = Lines(capture.Text());
    ASSERT_EQ(lines.size(), 1u) << "one report for a lasting problem";
    EXPECT_NE(lines[0].find((Dir() / "source").string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("status " + std::to_string(StatusSourceUnreadable)), std::string::npos) << lines[0];
  }
  // A directory, and a file too large to be one number.
  fs::remove(Dir() / "source");
  // The path exists but cannot be read as a file. That must fail the scan, unlike a missing file,
  // which means 0 V.
  fs::create_directory(Dir() / "source");
  EXPECT_EQ(Scan().status, StatusSourceUnreadable);
  fs::remove(Dir() / "source");
  // Leading blanks are accepted elsewhere, as in "  -9.5", so it is the length that makes this
  // text fail.
  SetSource(std::string(orvexsim::MaxSourceBytes + 1, ' ') + "1");
  EXPECT_EQ(Scan().status, StatusSourceUnreadable);
  fs::remove(Dir() / "source");
  EXPECT_EQ(Scan().status, StatusOk);
}

TEST_F(SimReadingTest, NoiseHasTheScenarioRmsAndIsReproducible) {
  // The default world: offset +23 counts, noise 0.6 counts rms.
  ASSERT_EQ(SetRange(0, 1), StatusOk);
  // No source is set, so the input is 0 V, where gain has no effect. Over 4000 scans the mean
  // strays by about 0.67 / sqrt(4000) = 0.011 counts, well inside the 0.1 allowed below.
  constexpr int Samples = 4000;
  std::vector<double> counts;
  counts.reserve(Samples);
  for (int i = 0; i < Samples; ++i) counts.push_back(Scan().count);
  const double mean = std::accumulate(counts.begin(), counts.end(), 0.0) / Samples;
  double squares = 0;
  for (double c : counts) squares += (c - mean) * (c - mean);
  const double rms = std::sqrt(squares / (Samples - 1));
  EXPECT_NEAR(mean, 32768 + 23, 0.1);
  // 0.6 counts of noise, widened a little by rounding to whole counts.
  EXPECT_GT(rms, 0.55);
  // Rounding to whole counts adds a variance of about 1/12, so the expected figure is sqrt(0.36 +
  // 0.083) = 0.67, between the two limits.
  EXPECT_LT(rms, 0.8);

  auto firstScans = [] {
    EXPECT_EQ(SetRange(0, 1), StatusOk);
    constexpr int Scans = 50;
    std::vector<std::uint16_t> scans;
    scans.reserve(Scans);
    for (int i = 0; i < Scans; ++i) scans.push_back(Scan().count);
    return scans;
  };
  // Loading the world again restarts the noise from its seed. Without this before each series, the
  // second would continue the sequence where the first stopped and the two would differ.
  UseDefaultWorld();
  const std::vector<std::uint16_t> first = firstScans();
  UseDefaultWorld();
  EXPECT_EQ(firstScans(), first) << "the same seed gives the same noise";
  // Offset and noise equal the default world's, so the seed is what has to make the difference.
  // 32832 is 0x8040 written as a plain number.
  UseScenario(R"({"seed": 2, "boards": [{"index": 0, "product_id": 32832, "noise_counts": 0.6, "offset_counts": 23,
                  "gain": 0.9975}]})");
  EXPECT_NE(firstScans(), first) << "another seed gives other noise";
}

TEST_F(SimReadingTest, CalibrationTablesLoadOnlyWhenWhole) {
  UseScenario(ExactBoard(1, 0));
  SetSource("0.152587890625");  // exactly raw count 1000 on 0-10 V
  ASSERT_EQ(Scan().count, 1000);

  ASSERT_EQ(ADC_QueryCal(0), StatusOk);
  EXPECT_EQ(ADC_SetCal(0, orvex::OneToOneSource), StatusOk);
  EXPECT_EQ(Scan().count, 1000);

  // A reversed table, little-endian: byte order mistakes show (64535 = 0xFC17).
  std::string inverted;
  // Entry number raw holds the count reported for it, low byte first. Raw 1000 maps to 64535,
  // stored as 17 FC in hex; read with the bytes swapped it would be 0x17FC = 6140.
  for (std::uint32_t raw = 0; raw < orvex::CalTableEntries; ++raw) {
    const std::uint32_t count = 65535 - raw;
    inverted.push_back(static_cast<char>(count & 0xFF));
    inverted.push_back(static_cast<char>(count >> 8));
  }
  const fs::path table = Dir() / "table.bin";
  WriteFile(table, inverted);
  ASSERT_EQ(ADC_SetCal(0, table.c_str()), StatusOk);
  EXPECT_EQ(Scan().count, 64535);
  // Raw count 0 checks the first entry of the table. Its 65535 has two equal bytes, so the byte
  // order is proved by the scan above, not by this one.
  SetSource("0");
  EXPECT_EQ(Scan().count, 65535);
  SetSource("0.152587890625");

  const fs::path shortFile = Dir() / "short.bin";
  // One byte short and one byte long: a table is taken only at its exact size. Both files hold
  // zeros, so a partly loaded table would show as count 0.
  WriteFile(shortFile, std::string(orvex::CalTableBytes - 1, '\0'));
  const fs::path longFile = Dir() / "long.bin";
  WriteFile(longFile, std::string(orvex::CalTableBytes + 1, '\0'));
  const fs::path emptyFile = Dir() / "empty.bin";
  WriteFile(emptyFile, "");
  const std::string badSources[] = {shortFile.string(),
                                    longFile.string(),
                                    emptyFile.string(),
                                    (Dir() / "missing.bin").string(),
                                    Dir().string(),
                                    "",
                                    ":1to1:"};
  for (const std::string& source : badSources) {
    EXPECT_EQ(ADC_SetCal(0, source.c_str()), StatusBadCalSource) << source;
    // 64535 comes from the reversed table. A failed load that fell back to one-to-one would show
    // the raw 1000 here.
    EXPECT_EQ(Scan().count, 64535) << "the loaded table stays after " << source;
  }
  EXPECT_EQ(ADC_SetCal(0, nullptr), StatusNullPointer);
  EXPECT_EQ(Scan().count, 64535);

  // Going back to one-to-one must replace the loaded table, so the raw count shows again.
  ASSERT_EQ(ADC_SetCal(0, orvex::OneToOneSource), StatusOk);
  EXPECT_EQ(Scan().count, 1000);
}

TEST_F(SimReadingTest, BoardWithoutHardwareTableRefusesTables) {
  UseScenario(ExactBoard(1, 0, false));
  SetSource("0.152587890625");
  // Both calibration calls refuse with the same status, even for the one-to-one source, while
  // scans go on giving the raw count.
  EXPECT_EQ(ADC_QueryCal(0), StatusNoHardwareTable);
  EXPECT_EQ(ADC_SetCal(0, orvex::OneToOneSource), StatusNoHardwareTable);
  EXPECT_EQ(Scan().count, 1000);
}

TEST(SourceVoltsText, ParsesOnlyFiniteCLocaleNumbers) {
  EXPECT_EQ(orvexsim::ParseVolts(" -9.5\n"), -9.5);
  EXPECT_EQ(orvexsim::ParseVolts("+1.25e-3"), 1.25e-3);
  EXPECT_EQ(orvexsim::ParseVolts("7"), 7.0);
  // C's strtod would take "nan", "inf" and "0x1p3", and would stop quietly at the comma in "1,5".
  // The parser must refuse them, and also "1e400", which no double can hold.
  for (const char* bad : {"", "  ", "+", "-", ".", "e5", "1e", "1,5", "nan", "inf", "1e400", "0x1p3", "--1", "1 V"}) {
    EXPECT_FALSE(orvexsim::ParseVolts(bad).has_value()) << '"' << bad << '"';
  }
  // The values are compared exactly. Numbers such as 0.1 and 1.0 / 3 have no finite binary form,
  // so the text must carry enough digits to lead back to the same double.
  for (double volts : {-9.5, 0.1, 1.0 / 3, -1e-300, 123456789.125}) {
    EXPECT_EQ(orvexsim::ParseVolts(orvexsim::FormatVolts(volts)), volts) << "round trip of " << volts;
  }
}

}  // namespace
