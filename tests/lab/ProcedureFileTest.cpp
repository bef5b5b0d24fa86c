// The procedure file's reader: the examples read in full (the test points in
// volts, the SHA-256 of the bytes as sha256sum gives it), the checks only
// the reader makes (points a check cannot read, the adjustment's points, a
// range and mode twice, keys given twice), what an error repeats, and the
// file rules (a FIFO, a link, a huge file). The checks the schema makes too
// are broken one by one in procedure_schema_cases.py, against both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lab/ProcedureFile.h"

namespace {

// The tests feed procedure texts to the reader and compare the structure it returns, or the
// message it throws, with values written out here. Most texts start from the example issue.json:
// Changed sets one value in the parsed form, and faults that parsed JSON cannot hold are edited
// into the raw text. A table of bad texts becomes one test per row. The shipped procedures are
// read from their own folder, and a fixture with a temporary folder covers what depends on the
// file itself, such as its kind and its size.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string Examples = PROCEDURE_EXAMPLES;
// Needs Examples, which is initialised first only because it is defined above. A missing file
// leaves this empty and shows later as a parse error.
const std::string Issue = Slurp(Examples + "/issue.json");

// The reader's message for text, or "accepted".
std::string Refusal(const std::string& text) {
  try {
    lab::ReadProcedure(text, "p.json");
  } catch (const lab::ProcedureError& e) {
    return e.what();
  }
  // None of the expected messages is part of this word, so a bad text that is accepted fails its
  // test.
  return "accepted";
}

TEST(ProcedureReader, ReadsTheExampleAsAUserWritesIt) {
  const lab::ProcedureFile p = lab::ReadProcedure(Issue, "issue.json");
  EXPECT_EQ(p.id, "SYSCAL-VR3040-DC");
  EXPECT_EQ(p.revision, "1");
  EXPECT_EQ(p.title, "DC voltage input, all ranges, both input modes");
  EXPECT_EQ(p.accuracyReference, "");
  EXPECT_EQ(p.note, "");
  // Product ids are kept as numbers, however the file writes them: 0x8040 is the same id as 32832.
  EXPECT_EQ(p.productIds, std::vector<std::uint32_t>{0x8040});
  EXPECT_TRUE(p.Covers(0x8040));
  EXPECT_FALSE(p.Covers(0x8140));
  EXPECT_EQ(p.adjust.range, 1);
  EXPECT_FALSE(p.adjust.differential);
  EXPECT_EQ(p.adjust.offsetPoint, -9.5);
  EXPECT_EQ(p.adjust.gainPoint, 9.5);
  EXPECT_EQ(p.adjust.fit, "two-point");
  EXPECT_EQ(p.adjust.samples, 32u);
  // Asserted because c below refers to the first check, which has to exist.
  ASSERT_EQ(p.checks.size(), 1u);
  const lab::RangeCheck& c = p.checks[0];
  EXPECT_EQ(c.range, 1);
  EXPECT_FALSE(c.differential);
  EXPECT_EQ(c.percent, (std::vector<double>{-95, -50, 0, 50, 95}));
  // Both forms are kept for points given in percent: -95 % of 10 V is -9.5 V. The order of the
  // file is kept too.
  EXPECT_EQ(c.volts, (std::vector<double>{-9.5, -5, 0, 5, 9.5}));
  EXPECT_EQ(c.samples, 32u);
  EXPECT_EQ(c.settleSeconds, 0.5);
  EXPECT_EQ(c.accuracy, (model::Accuracy{300, 150, 2}));
  EXPECT_EQ(p.decision, model::DecisionRule::Guarded);
  // As sha256sum prints it for the file's bytes.
  EXPECT_EQ(p.sha256, "228360d1104b8aeb8a6ee9b6c6dc6d5bbaf39992c047671a44c463bec5cc2e4a");
  // One byte more, another digest.
  EXPECT_NE(lab::ReadProcedure(Issue + " ", "issue.json").sha256, p.sha256);
}

TEST(ProcedureReader, ReadsPointsInVoltsTheOtherFitAndTheOptionalTexts) {
  const lab::ProcedureFile p = lab::ReadProcedureFile(Examples + "/volts.json", "volts.json");
  EXPECT_EQ(p.revision, "2027-01 b");
  EXPECT_EQ(p.accuracyReference, "VR-3060 data sheet, DC accuracy, 1 year, 23 °C ± 5 K");
  EXPECT_EQ(p.note, "Taken from the lab's own method sheet.\nPoints in volts.");
  // 33088 is 0x8140; one id is compared in decimal and the other in hexadecimal, and the order of
  // the file is kept.
  EXPECT_EQ(p.productIds, (std::vector<std::uint32_t>{33088, 0x8041}));
  EXPECT_EQ(p.adjust.fit, "offset-first");
  EXPECT_TRUE(p.adjust.differential);
  EXPECT_EQ(p.adjust.offsetPoint, 0.05);
  ASSERT_EQ(p.checks.size(), 4u);
  EXPECT_EQ(p.checks[0].volts, (std::vector<double>{0.1, 1, 1.9}));
  // Points given in volts are not turned back into percent, so code that uses percent has to
  // expect an empty list.
  EXPECT_TRUE(p.checks[0].percent.empty());
  // The decimals written, not a rounding's neighbour: -33.3 x 5 / 100 in
  // doubles is -1.6649999999999998.
  EXPECT_EQ(p.checks[1].volts, (std::vector<double>{-1.665, 0.025, 4.995}));
  // 3600 seconds is the longest settling allowed, so the bound itself is accepted; the table of
  // bad files has 3600.5 refused.
  EXPECT_EQ(p.checks[1].settleSeconds, 3600);
  EXPECT_EQ(p.checks[1].accuracy, (model::Accuracy{10000, 10000, 1000}));
  EXPECT_FALSE(p.checks[2].differential);
  EXPECT_EQ(p.checks[3].volts, (std::vector<double>{0.5, 5}));
  // The largest number of samples allowed; one more is refused in the table below.
  EXPECT_EQ(p.checks[3].samples, 1000000u);
  EXPECT_EQ(p.decision, model::DecisionRule::Simple);
  EXPECT_EQ(p.sha256, "1c109ae17ad9bfa313addecd4da4da1f57b6c92857807a6712a6939f8a36a5e3");
}

// The issue's example with one change at a JSON pointer.
std::string Changed(const char* pointer, const nlohmann::json& value) {
  nlohmann::json p = nlohmann::json::parse(Issue);
  p[nlohmann::json::json_pointer(pointer)] = value;
  return p.dump();
}

// Percent of the full scale on each kind of range, as exact decimals
// (Python's Decimal gives the products; the doubles' products differ).
TEST(ProcedureReader, PercentIsOfTheRangesPositiveEndInExactDecimals) {
  struct Case {
    int range;
    double percent;
    double volts;
  };
  // Range numbers come in pairs of one span, the even one from zero and the odd one with both
  // signs: 2 is 0-5 V and 3 is +-5 V. Percent is taken of the positive end and not of the whole
  // span, so 33.3 % is 1.665 V on range 3.
  const Case cases[] = {
      {5, -99.9, -1.998},  // +-2 V: -99.9 x 2 / 100 is -1.9980000000000002 in doubles
      {7, 99.9, 0.999},    // +-1 V
      {3, 33.3, 1.665},    // +-5 V
      {2, 12.3, 0.615},    // 0-5 V
      {0, 0.0016, 0.00016}, {6, 95, 0.95}, {1, -0.5, -0.05}, {1, -0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    nlohmann::json p = nlohmann::json::parse(Issue);
    p["checks"][0]["range"] = c.range;
    // The braces matter: a list of one number becomes a JSON array, while the bare number would be
    // stored as a number.
    p["checks"][0]["points_percent"] = {c.percent};
    const lab::ProcedureFile read = lab::ReadProcedure(p.dump(), "p.json");
    // Compared exactly, since a result that is off by one rounding is the very fault looked for.
    EXPECT_EQ(read.checks[0].volts, std::vector<double>{c.volts});
    EXPECT_EQ(read.checks[0].percent, std::vector<double>{c.percent});
    // No "-0" reaches a record.
    EXPECT_EQ(std::signbit(read.checks[0].volts[0]), c.volts < 0);
    // -0.0 equals 0.0 under ==, so the comparisons above cannot tell them apart and the sign bit
    // is checked. For the last case c.percent < 0 is false, so the reader has to have dropped the
    // sign.
    EXPECT_EQ(std::signbit(read.checks[0].percent[0]), c.percent < 0);
  }
}

// Whole numbers the schema's "integer" takes (32.0) are whole numbers here.
TEST(ProcedureReader, AWholeNumberWrittenWithAFractionIsWhole) {
  nlohmann::json p = nlohmann::json::parse(Issue);
  // A double is written as 32.0 and not as 32, so the reader really meets a number with a fraction
  // part.
  p["checks"][0]["samples"] = 32.0;
  p["adjust"]["range"] = 1.0;
  p["product_ids"] = {32832.0};
  const lab::ProcedureFile read = lab::ReadProcedure(p.dump(), "p.json");
  EXPECT_EQ(read.checks[0].samples, 32u);
  EXPECT_TRUE(read.Covers(0x8040));
}

// text is owned by the case, while name and says are pointers and are given literals in the table.
struct Bad {
  const char* name;
  std::string text;
  const char* says;
};

// Lets gtest name the case when it fails instead of printing the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Bad& c) { return out << c.name; }

// What the schema cannot tell, and a few it can whose words matter.
std::vector<Bad> BadFiles() {
  nlohmann::json noPoints = nlohmann::json::parse(Issue);
  // Changed can only set a value, so the key is removed by hand.
  noPoints["checks"][0].erase("points_percent");
  std::string latin1 = Changed("/title", "x");
  // The byte goes in after the JSON is written, because dump throws on a string that is not UTF-8.
  // The title was set to x to have a short text to find; the 3 counts the letter and its two
  // quotes.
  latin1.replace(latin1.find("\"x\""), 3, "\"\xb1\"");
  std::string twice = Issue;
  twice.replace(twice.find("\"title\""), 0, "\"revision\": \"2\", ");
  std::string twiceInCheck = Issue;
  // The adjustment has 32 samples too, so the search runs on into "settle", which picks the
  // check's key. If the example's spacing changed, find would give npos and replace would throw.
  twiceInCheck.replace(twiceInCheck.find("\"samples\": 32, \"settle"), 0, "\"samples\": 1, ");
  const nlohmann::json check = nlohmann::json::parse(Issue)["checks"][0];
  nlohmann::json otherMode = check;
  // The same range in the other mode is no repetition. In the case that uses this, the error must
  // name checks[2] and not checks[1].
  otherMode["differential"] = true;
  nlohmann::json clipsLow = check;
  clipsLow["points_percent"] = {-100};
  // On +-10 V one step is 20 V / 65536 = 0.00030517578125 V. A check may go from one step above
  // -10 V to two steps below 10 V, while an adjustment's point may lie anywhere from -10 V to one
  // step below 10 V. The adjustment's points must also be half the span apart: from -9.5 V to 0.49
  // V is 9.99 V, just short of 10 V. 4294967296 is 2 to the power 32, the first number that no
  // longer fits a 32-bit id.
  return {
      {"-100 % of +-10 V", Changed("/checks/0/points_percent/0", -100),
       "procedure file p.json: checks[0].points_percent[0]: -100 % of +-10 Volts is -10 V, which no check can read "
       "(it clips): on +-10 Volts checks read from -9.99969482421875 V to 9.9993896484375 V"},
      {"100 % of +-10 V", Changed("/checks/0/points_percent/4", 100),
       "checks[0].points_percent[4]: 100 % of +-10 Volts is 10 V, which no check can read (it clips)"},
      {"a negative percent on 0-10 V", Changed("/checks/0/range", 0),
       "checks[0].points_percent[0]: -95 is not a percent from 0 to 100 of 0-10 Volts's full scale"},
      {"0 % of 0-1 V",
       Changed("/checks/0", {{"range", 6},
                             {"differential", true},
                             {"points_percent", {50, 0}},
                             {"samples", 2},
                             {"settle_seconds", 0},
                             {"accuracy", check["accuracy"]}}),
       "checks[0].points_percent[1]: 0 % of 0-1 Volt is 0 V, which no check can read (it clips): on 0-1 Volt checks "
       "read from 1.52587890625e-05 V to"},
      {"150 %", Changed("/checks/0/points_percent/0", 150),
       "checks[0].points_percent[0]: 150 is not a percent from -100 to 100 of +-10 Volts's full scale"},
      {"a volt beyond +-1 V",
       Changed("/checks/0", {{"range", 7},
                             {"differential", false},
                             {"points_volts", {0, 1.5}},
                             {"samples", 2},
                             {"settle_seconds", 0},
                             {"accuracy", check["accuracy"]}}),
       "checks[0].points_volts[1]: 1.5 V on +-1 Volt, which no check can read (it clips)"},
      {"both kinds of points", Changed("/checks/0/points_volts", {1}),
       "checks[0]: gives both points_percent and points_volts"},
      {"neither kind of points", noPoints.dump(), "checks[0]: gives neither points_percent nor points_volts"},
      {"a range and mode twice", Changed("/checks", {check, otherMode, check}),
       "checks[2]: checks +-10 Volts single-ended as an earlier check does"},
      {"one sample under the guarded rule", Changed("/checks/0/samples", 1),
       "checks[0].samples: 1 sample cannot give the uncertainty the guarded decision weighs"},
      {"a tolerance of nothing",
       Changed("/checks/0/accuracy", {{"ppm_of_reading", 0}, {"ppm_of_range", 0}, {"counts", 0}}),
       "checks[0].accuracy: all 0"},
      {"an adjustment's points reversed", Changed("/adjust/offset_point", 9.5),
       "adjust: the offset point 9.5 V must lie below the gain point 9.5 V by half the span of +-10 Volts (10 V)"},
      {"an adjustment's points too close", Changed("/adjust/gain_point", 0.49),
       "adjust: the offset point -9.5 V must lie below the gain point 0.49 V"},
      {"an adjustment's point off its range", Changed("/adjust/gain_point", 10),
       "adjust.gain_point: 10 V is not on +-10 Volts (-10 V to 9.99969482421875 V)"},
      {"an offset point off 0-10 V", Changed("/adjust/range", 0), "adjust.offset_point: -9.5 V is not on 0-10 Volts"},
      {"a product id twice", Changed("/product_ids", {"0x8040", 32832}),
       "product_ids[1]: 32832 names an earlier product id too"},
      {"a product id of nine digits", Changed("/product_ids/0", "0x180400000"),
       "product_ids[0]: '0x180400000' is not a product id"},
      {"a product id of a sign", Changed("/product_ids/0", "0x+8040"), "product_ids[0]: '0x+8040' is not"},
      {"a product id beyond 32 bits", Changed("/product_ids/0", 4294967296.0), "product_ids[0]: 4294967296.0 is not"},
      {"a fraction of a sample", Changed("/adjust/samples", 2.5), "adjust.samples: 2.5 is not a number of samples"},
      {"a million and one samples", Changed("/checks/0/samples", 1000001),
       "checks[0].samples: 1000001 is not a number of samples from 1 to 1000000"},
      {"a settling of over an hour", Changed("/checks/0/settle_seconds", 3600.5),
       "checks[0].settle_seconds: 3600.5 is not a number of seconds from 0 to 3600"},
      {"another fit", Changed("/adjust/fit", "least-squares"), "adjust.fit: \"least-squares\" is not \"two-point\""},
      {"another decision", Changed("/decision", "shared"), "decision: \"shared\" is not \"simple\" or \"guarded\""},
      {"another schema", Changed("/schema", 2), "schema: 2 is not 1"},
      {"an id with a space", Changed("/id", "SYSCAL VR3040"), "id: 'SYSCAL VR3040' holds a space"},
      {"an id with a no-break space", Changed("/id", "SYSCAL\u00A0VR3040"),
       "id: 'SYSCAL<U+00A0>VR3040' holds a character that shows as another or as nothing"},
      {"an id with a lookalike of '-'", Changed("/id", "SYSCAL\u2011VR3040"), "id: 'SYSCAL<U+2011>VR3040' holds"},
      {"a revision with a bidi control", Changed("/revision", "1\u202E2"), "revision: '1<U+202E>2' holds"},
      {"a revision with a zero-width space", Changed("/revision", "1\u200B"), "revision: '1<U+200B>' holds"},
      {"a title of two lines", Changed("/title", "DC\nAC"), "title: holds a line break"},
      {"a note with an escape", Changed("/note", "Example\x1b[2J"), "note: holds a control character"},
      {"a blank revision", Changed("/revision", " "), "revision: empty"},
      {"a key given twice", twice, "procedure file p.json: revision: given twice"},
      {"a check's key given twice", twiceInCheck, "samples: given twice"},
      {"not JSON", Issue.substr(0, Issue.size() / 2), "procedure file p.json: not JSON: parse error"},
      {"nested too deeply", std::string(100, '[') + std::string(100, ']'), "not JSON we read: nested more than 64"},
      {"a list at the top", "[]", "procedure file p.json: not an object"},
      {"empty", "", "procedure file p.json: not JSON"},
      {"a Latin-1 byte", latin1, "not JSON"},
  };
}

class ProcedureBadFile : public testing::TestWithParam<Bad> {};

TEST_P(ProcedureBadFile, IsRefusedInOneLineNamingTheFileAndTheKey) {
  const Bad& c = GetParam();
  const std::string said = Refusal(c.text);
  // Part of the message is enough, so a case can leave out wording that does not matter to it.
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  // Checked for each case, since many of the expected texts leave out the beginning with the
  // file's name.
  EXPECT_EQ(said.rfind("procedure file p.json: ", 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), std::string::npos) << said;
}

// The generator is called while gtest registers its tests, before any of them runs. An exception
// in BadFiles would therefore not show as one failed case.
INSTANTIATE_TEST_SUITE_P(Table, ProcedureBadFile, testing::ValuesIn(BadFiles()),
                         [](const testing::TestParamInfo<Bad>& info) {
                           std::string name;
                           // Each character that is not a letter or digit becomes an underscore:
                           // "-100 % of +-10 V" gives _100___of___10_V, and the index 0 is added
                           // at the end.
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_" + std::to_string(info.index);
                         });

// What an error repeats of the file is shown safely and bounded.
TEST(ProcedureReader, AnErrorRepeatsAValueSafelyAndBriefly) {
  const std::string huge(900'000, 'Q');
  // The value is JSON and not a string, because the case with the unknown key gives it a number.
  const struct {
    const char* pointer;
    nlohmann::json value;
    const char* says;
  } cases[] = {
      {"/id", "SYS\u202E CAL", "id: 'SYS<U+202E> CAL' holds a space"},
      {"/decision", huge, "decision: \"QQQ"},
      {"/product_ids/0", "0x\x1b[2J", "product_ids[0]: '0x<ESC>[2J' is not"},
      {"/\x1b]0;owned\x07", 1, "<ESC>]0;owned<BEL>: unknown key"},
      {"/adjust/fit", huge, "adjust.fit: \"QQQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string said = Refusal(Changed(c.pointer, c.value));
    // Only the start is printed, so that a message that did repeat the huge value would not flood
    // the output.
    EXPECT_NE(said.find(c.says), std::string::npos) << said.substr(0, 300);
    EXPECT_LT(said.size(), 300u) << said.substr(0, 300);
    // The bell is looked for as well as the escape, since the unknown key holds both.
    EXPECT_EQ(said.find_first_of("\x1b\x07\n\r"), std::string::npos) << said;
    EXPECT_EQ(said.find("\u202E"), std::string::npos) << said;
  }
}

// One procedure per board model, every range in both modes at 5 points,
// adjusted once on +-10 V single-ended; its figures marked as examples.
TEST(ShippedProcedures, EachModelsReadsAndCoversEveryRangeAndMode) {
  const struct {
    const char* file;
    std::uint32_t productId;
  } models[] = {{"vr3040.json", 0x8040}, {"vr3060.json", 0x8140}};
  std::size_t shipped = 0;
  // Adds 1 for each regular file directly in the folder. A new procedure therefore fails the count
  // until it is listed in models, and a listed one that is gone fails it too.
  for (const auto& entry : std::filesystem::directory_iterator(SHIPPED_PROCEDURES)) shipped += entry.is_regular_file();
  EXPECT_EQ(shipped, std::size(models)) << "a shipped procedure this test does not read";
  for (const auto& m : models) {
    SCOPED_TRACE(m.file);
    const lab::ProcedureFile p = lab::ReadProcedureFile(std::string(SHIPPED_PROCEDURES) + "/" + m.file, m.file);
    EXPECT_EQ(p.productIds, std::vector<std::uint32_t>{m.productId});
    EXPECT_NE(p.title.find("EXAMPLE"), std::string::npos);
    EXPECT_EQ(p.accuracyReference.rfind("EXAMPLE figures, not the maker's", 0), 0u) << p.accuracyReference;
    EXPECT_EQ(p.adjust.range, 1);
    EXPECT_FALSE(p.adjust.differential);
    EXPECT_EQ(p.adjust.offsetPoint, -9.5);
    EXPECT_EQ(p.adjust.gainPoint, 9.5);
    // Uses the reader's constant, while the example's test above spells the text out; together
    // they tie the constant to "two-point".
    EXPECT_EQ(p.adjust.fit, lab::FitTwoPoint);
    EXPECT_EQ(p.decision, model::DecisionRule::Guarded);
    // 8 ranges in 2 modes. As each of the 16 pairs is looked for below, this count also rules out
    // a check given twice or one for another range.
    ASSERT_EQ(p.checks.size(), 16u);
    for (int range = 0; range < 8; ++range) {
      for (const bool differential : {false, true}) {
        const auto c = std::find_if(p.checks.begin(), p.checks.end(), [&](const lab::RangeCheck& c) {
          return c.range == range && c.differential == differential;
        });
        // Asserted because the iterator is dereferenced below. The range and mode are printed as
        // the trace names only the file.
        ASSERT_NE(c, p.checks.end()) << range << " " << differential;
        // Ranges 0 and 1 end at 10 V, 2 and 3 at 5 V, 4 and 5 at 2 V, and 6 and 7 at 1 V.
        const double scale = range == 0 || range == 1 ? 10 : range < 4 ? 5 : range < 6 ? 2 : 1;
        // Odd ranges take both signs. Even ones start at zero, where a reading clips, so their
        // lowest point is 5 % and not 0 %.
        const std::vector<double> percent =
            range % 2 ? std::vector<double>{-95, -50, 0, 50, 95} : std::vector<double>{5, 25, 50, 75, 95};
        EXPECT_EQ(c->percent, percent) << range;
        std::vector<double> volts(percent.size());
        // Plain doubles may be compared exactly here because the percents are whole: -95 x 2 is
        // exactly -190, and the division by 100 rounds once, to the double nearest -1.9. A percent
        // such as -99.9 is already rounded before the product and can end one double off, so this
        // formula would not do for such points.
        std::transform(percent.begin(), percent.end(), volts.begin(), [&](double x) { return x * scale / 100; });
        EXPECT_EQ(c->volts, volts) << range;
      }
    }
  }
}

// gtest makes a new fixture for each test and runs TearDown even after a failed ASSERT, so the
// folder goes away with whatever the test left in it.
class ProcedureFileOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("procedure-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string At(const char* name) const { return (dir_ / name).string(); }
  // Like Refusal, but by path, so that the checks made on the file itself are run as well as those
  // on its text.
  static std::string Refused(const std::string& path, const char* name) {
    try {
      lab::ReadProcedureFile(path, name);
    } catch (const lab::ProcedureError& e) {
      return e.what();
    }
    return "accepted";
  }
  std::filesystem::path dir_;
};

TEST_F(ProcedureFileOnDisk, OnlyARegularFileOfAtMostAMebibyteIsRead) {
  // copy_file throws if the target exists, so the test relies on a folder without an earlier
  // p.json.
  std::filesystem::copy_file(Examples + "/issue.json", At("p.json"));
  std::filesystem::create_symlink(At("p.json"), At("link.json"));
  // A link is followed: the digest is of its target's bytes.
  EXPECT_EQ(lab::ReadProcedureFile(At("link.json"), "link.json").sha256, lab::ReadProcedure(Issue, "p.json").sha256);
  // The whole message is compared. A missing procedure is an error, whereas a missing lab file is
  // just an empty result.
  EXPECT_EQ(Refused(At("none.json"), "none.json"), "procedure file none.json: there is no such file");
  EXPECT_EQ(Refused(dir_.string(), "dir").rfind("procedure file dir: ", 0), 0u);
  // A FIFO is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until something opens it for writing. If the reader
  // did that, this test would hang rather than fail.
  EXPECT_EQ(Refused(At("fifo"), "fifo").rfind("procedure file fifo: ", 0), 0u);
  {
    std::ofstream huge(At("huge.json"));
    // One byte over the bound. The size has to be the reason given, since spaces alone would be
    // refused as not JSON.
    huge << std::string(lab::MaxProcedureBytes + 1, ' ');
  }
  EXPECT_NE(Refused(At("huge.json"), "huge.json").find("huge.json: larger than"), std::string::npos);
  // Just within the bound is read.
  {
    std::ofstream big(At("big.json"));
    // The spaces bring the file to exactly MaxProcedureBytes, so the bound itself is allowed. They
    // stand after the object, where JSON ignores them. The subtraction is unsigned and needs the
    // example to be shorter than the bound.
    big << Issue << std::string(lab::MaxProcedureBytes - Issue.size(), ' ');
  }
  EXPECT_EQ(lab::ReadProcedureFile(At("big.json"), "big.json").id, "SYSCAL-VR3040-DC");
}

}  // namespace
