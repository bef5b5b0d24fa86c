// The audit against a schema-3 calibration made from its readings: it holds
// as written, and each edit an auditor must find is found; schema 2 records
// still hold; a chain of records breaks where one is removed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/FunctionRead.h"
#include "model/Metrology.h"
#include "model/Sampling.h"
#include "model/ShownText.h"
#include "model/TwoPoint.h"
#include "record/Audit.h"
#include "record/Reader.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace {

using Json = nlohmann::ordered_json;
using Counts = std::vector<std::uint16_t>;

// Index into model::RangeTexts. Every hand-worked count below rests on this range: one count is
// 20/65536 V and 0 V is 32768, so -5 V is 16384, 5 V is 49152 and 9.9 V is 65208.32.
constexpr int Range = 1;  // +-10 V

// Hashes a record's exact text, byte for byte, which is what the next record of a chain names.
// Even a changed space gives another digest.
std::string Sha256(const std::string& bytes) {
  return sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A folder of its own for the table files.
std::filesystem::path Folder() {
  // The folder is named after the running test, so tests run side by side do not overwrite each
  // other's cal.bin. It must be called from inside a test: current_test_info() is null elsewhere.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / (std::string("record-audit-") + info->name());
  // Succeeds when the folder is left from an earlier run. It is not removed afterwards, and the
  // table file is written over.
  std::filesystem::create_directories(dir);
  return dir;
}

// What a test varies in the calibration that Calibration() makes. The defaults give a schema 3,
// offset-first record that the audit accepts.
struct Plan {
  // 3 and up adds the start and end times, the serial, the library, the readings and Student's
  // coverage; 2 leaves them all out.
  int schema = 3;
  // Mean 1661.375 at -9.5 V, where the ideal is 1638.4: about 23 counts high.
  Counts offsetCounts{1661, 1662, 1661, 1660, 1662, 1661, 1663, 1661};
  // Mean 63813.875 at 9.5 V, where the ideal is 63897.6: about 84 counts low. With the offset
  // point this asks for a gain slightly above 1.
  Counts gainCounts{63813, 63814, 63815, 63813, 63814, 63814, 63813, 63815};
  // Two different calibrations in one folder need different names: the second would write over the
  // first's table, whose SHA-256 would then no longer match its record.
  std::string tableName = "cal.bin";
  bool twoPoint = false;
  // Mean 16384.1667, one count over six readings above the ideal 16384. The first test works this
  // point's uncertainty out by hand, so a change here changes its figures too.
  Counts asLeftAtMinus5{16384, 16385, 16383, 16384, 16385, 16384};
};

// A fresh state on each call, so the correction fitted in Calibration() never reaches the check
// points: the counts they judge are already corrected, or are meant to be judged raw.
model::CalState OnRange() {
  model::CalState state;
  model::SelectRange(state, Range);
  return state;
}

// One check point from its counts. The rails are the count values that mean the input was beyond
// the scale; they depend on whether the counts came raw or through a loaded table, so the caller
// gives them.
record::CheckResult Point(double volts, const Counts& counts, const std::vector<std::uint16_t>& rails,
                          const model::CheckConditions& conditions, bool keepReadings) {
  const model::CheckCounts judged = model::BoardCheckCounts(counts, rails);
  record::CheckResult c;
  // The raw figures cover the counts as the board returned them, clipped ones included; the judged
  // figures below come from what BoardCheckCounts makes of them.
  c.raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
  c.point = model::EvaluateCheckPoint(OnRange(), volts, judged.Counts, judged.Clipped, conditions);
  if (keepReadings) c.readings = record::ReadingsOf(counts);
  return c;
}

record::Series SeriesOf(std::vector<record::CheckResult> points) {
  // The verdicts are gathered before the return moves the points away. The run's verdict is that
  // of its worst point, so one failing point fails the series.
  std::vector<model::Verdict> verdicts;
  verdicts.reserve(points.size());
  for (const auto& p : points) verdicts.push_back(p.point.Verdict);
  const model::Verdict verdict = model::RunVerdict(verdicts);
  return {std::move(points), verdict, std::nullopt};
}

// A calibration of a board with a hardware table as calibrate makes it:
// offset-first from the adjustment points' texts, the table written, checked
// at -5, 5 and 9.9 V before (raw; 9.9 V clips) and after (through the table).
record::Record Calibration(const Plan& plan, const std::filesystem::path& folder) {
  // Decides in one place which of the later schema's keys are filled in; a schema 2 record holding
  // one of them would be refused as having an unknown key.
  const bool three = plan.schema >= 3;
  record::Record r;
  r.schema = plan.schema;
  r.command = "calibrate";
  r.programVersion = "1.0.0";
  r.time = "2026-12-15T10:01:24+01:00";
  if (three) {
    // The record's time must lie within the run: the audit compares end_time with time, and one of
    // the edits below moves time a day past the end.
    r.startTime = "2026-12-15T09:58:02+01:00";
    r.endTime = "2026-12-15T10:03:40+01:00";
    r.serial = "SN 0042";
    r.library = record::Library{"liborvexsim.so", true};
  }
  r.boardIndex = 0;
  r.productId = 0x8040;
  r.boardName = "VR-3040";
  r.hardwareTable = true;
  r.range = Range;
  r.rangeText = model::RangeTexts[Range];
  r.fit = plan.twoPoint ? "two-point" : "offset-first";
  record::Conditions& c = r.conditions.emplace();
  c.rule = model::DecisionRule::Simple;
  // Wide enough for the as-left errors, all below 0.2 counts, and far too narrow for the as-found
  // ones: 16448.5 at -5 V is 64.5 counts off.
  c.toleranceCounts = 4;
  c.coverageFactor = model::CoverageFactor;
  c.operatorName = "J. Rivera";
  c.referenceUncertaintyVolts = 50e-6;
  c.referencePpm = 10;

  // One state carries the whole adjustment: the fit writes its gain and offset into it, and the
  // recorded correction, the function text and the table are all taken from it afterwards.
  model::CalState state = OnRange();
  // Captures state by reference, so a point's text is made from the state as it stands at the
  // call. This is why the order of the calls to it and to the fit matters.
  const auto reading = [&](const char* role, double volts, const Counts& counts, model::ReadingTarget target) {
    record::Reading p;
    p.role = role;
    p.appliedVolts = volts;
    p.raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
    p.readingText = model::MeanReadingText(state, counts, target, '.');
    // Without these a schema 2 record leaves the audit nothing to recompute the means from, only
    // the texts.
    if (three) p.readings = record::ReadingsOf(counts);
    return p;
  };
  r.points.push_back(reading("offset", -9.5, plan.offsetCounts, model::ReadingTarget::Offset));
  if (plan.twoPoint) {
    // Both points are read before anything is fitted, so the second one also takes the Offset
    // target. The fit then works from the counts themselves and not from the two texts.
    r.points.push_back(reading("gain", 9.5, plan.gainCounts, model::ReadingTarget::Offset));
    model::ComputeTwoPointFromCounts(state, "-9.5", plan.offsetCounts, "9.5", plan.gainCounts, '.');
  } else {
    // Offset first: the gain point's text has to be made after ComputeOffset has changed the
    // state, and ComputeGain then works from that text. Reading both points up front would give
    // another gain text and another correction.
    model::ComputeOffset(state, "-9.5", r.points[0].readingText, '.');
    r.points.push_back(reading("gain", 9.5, plan.gainCounts, model::ReadingTarget::Gain));
    model::ComputeGain(state, "9.5", r.points[1].readingText, '.');
  }
  // Taken only after both steps of the fit; the gain, the offset and the function's text must all
  // describe the same finished state.
  r.correction = record::CorrectionOf(state.CalGain, state.CalOffset, model::FunctionText(state, '.'));

  const std::vector<std::uint8_t> table = model::CalFileBytes(state);
  const std::filesystem::path path = folder / plan.tableName;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the audit opens it by its path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  // The digest is of the bytes in memory, which are those just written; the audit reads the file
  // at this path again, so it must stay in place until the test is done.
  r.table = record::Table{path.string(), sign::Sha256Hex(table)};

  // Must repeat the conditions recorded above, the reference's 50e-6 V and 10 ppm included: the
  // audit recomputes each point from the recorded ones, so a difference between the two would show
  // up as an edit.
  const model::CheckConditions judged{
      c.rule, c.toleranceCounts, {50e-6, 10}, three ? model::Coverage::Student : model::Coverage::FixedTwo};
  const std::vector<std::uint16_t> raw{0, 65535};
  // With the table loaded the board returns corrected counts, so an input beyond the scale shows
  // as the table's entry for 0 or 65535 and no longer as 0 or 65535 itself. Both forms count as
  // clipped.
  const std::vector<std::uint16_t> loaded{0, 65535, model::CalTableEntry(table, 0), model::CalTableEntry(table, 65535)};
  // The first two points fail on their error (about 64.5 counts high and 17.7 low), and the third
  // holds 65535, a rail, so it is clipped.
  r.asFound = SeriesOf({Point(-5, {16450, 16448, 16449, 16447, 16449, 16448}, raw, judged, three),
                        Point(5, {49134, 49133, 49135, 49134, 49136, 49134}, raw, judged, three),
                        Point(9.9, {65535, 65534, 65535, 65535, 65533, 65535}, raw, judged, three)});
  // Set after SeriesOf, which leaves it empty. The as-found counts are raw, so the default Through
  // stands.
  if (three) r.asFound->through = record::Through{};
  r.asLeft = SeriesOf({Point(-5, plan.asLeftAtMinus5, loaded, judged, three),
                       Point(5, {49152, 49153, 49152, 49151, 49152, 49153}, loaded, judged, three),
                       Point(9.9, {65208, 65209, 65208, 65207, 65209, 65208}, loaded, judged, three)});
  return r;
}

std::string Text(const record::Record& r) { return record::JsonText(record::RecordJson(r)); }

TEST(RecordAudit, ACalibrationFromItsReadingsHolds) {
  const record::Record r = Calibration({}, Folder());
  const std::string text = Text(r);
  // No difference means the audit recomputed the whole record and found each figure as written.
  EXPECT_EQ(record::FirstDifference(text), std::nullopt);
  const record::Record read = record::ReadRecord(std::string_view(text));
  EXPECT_EQ(read.schema, 3);
  ASSERT_TRUE(read.asLeft && read.asLeft->points[0].readings);
  EXPECT_EQ(read.asLeft->points[0].readings->counts, (Counts{16384, 16385, 16383, 16384, 16385, 16384}));
  // As left at -5 V, by hand: mean 16384.1667, s^2 = 0.8333/5, u_A = s/sqrt 6,
  // u_ref = (50e-6 + 10e-6 x 5) V / (2 x 20/65536 V) = 0.16384, u_res = 1/sqrt 12,
  // u_c^2 = 0.0944444 + 0.0833333 + 0.0268435, nu_eff = u_c^4 / (u_A^4 / 5).
  const model::CheckPoint& p = read.asLeft->points[0].point;
  EXPECT_NEAR(p.CorrectedCounts, 16384.166666666667, 1e-9);
  EXPECT_NEAR(*p.SigmaCounts, 0.752772652709081, 1e-12);
  EXPECT_NEAR(*p.UaCounts, 0.30731814857642957, 1e-12);
  EXPECT_NEAR(p.UrefCounts, 0.16384, 1e-12);
  EXPECT_NEAR(*p.UcCounts, 0.4523508852404047, 1e-12);
  EXPECT_NEAR(*p.NuEff, 23.470316709001537, 1e-9);
  // Student's t for 95.45 % between GUM G.2's 2.13 at 20 and 2.05 at 50.
  EXPECT_GT(*p.StudentCoverageFactor, 2.05);
  EXPECT_LT(*p.StudentCoverageFactor, 2.13);
  // Compared exactly, not with a tolerance: the figures read back from the text must be the very
  // doubles that were multiplied, so the text has to keep enough digits.
  EXPECT_EQ(*p.ExpandedCounts, *p.StudentCoverageFactor * *p.UcCounts);
}

// Each edit, and whether the audit finds it without a signature. Those not
// found change nothing that follows from the readings (who, when within the
// run, a point or series removed from both series alike, whitespace): only
// the record's signature binds them.
TEST(RecordAudit, FindsEveryEditOfAFigureThatNoLongerFollowsFromTheReadings) {
  const std::filesystem::path folder = Folder();
  const record::Record r = Calibration({}, folder);
  Plan other;
  // Each count is 10 above the default, so the fit gives another offset and gain while the record
  // stays consistent in itself.
  other.offsetCounts = {1671, 1672, 1671, 1670, 1672, 1671, 1673, 1671};
  other.tableName = "other.bin";
  const Json another = record::RecordJson(Calibration(other, folder));
  // An edit works on the parsed record. An empty one marks the two cases that can only be made in
  // the text, which the loop tells apart by name.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    const char* says;  // the start of the difference; nullptr: not found without a signature
  };
  // The audit stops at its first difference, so the expected path shows where it first meets the
  // edit, which is often not the edited key: a changed reading is reported at the mean that
  // follows from it, and a changed reference at u_ref.
  const Case cases[] = {
      {"an as-left error and its verdict", [](Json& j) { j["as_left"]["points"][0]["error_counts"] = 0.1; },
       "as_left.points[0].error_counts: 0.1, but the readings give 0.16666666666"},
      {"U", [](Json& j) { j["as_left"]["points"][1]["expanded_u_counts"] = 0.5; },
       "as_left.points[1].expanded_u_counts: 0.5, but the readings give"},
      {"u_A", [](Json& j) { j["as_found"]["points"][0]["u_a_counts"] = 0.1; },
       "as_found.points[0].u_a_counts: 0.1, but the readings give"},
      {"s", [](Json& j) { j["as_left"]["points"][0]["sigma_counts"] = 0.5; },
       "as_left.points[0].sigma_counts: 0.5, but the readings give"},
      {"a reading", [](Json& j) { j["as_left"]["points"][2]["readings"][3] = 65210; },
       "as_left.points[2].raw_mean: 65208.166666666664, but the readings give 65208.66666666666"},
      {"a reading and every figure after it",
       [](Json& j) {
         // The fourth reading goes from 65207 to 65210, which moves the mean from 65208.1667 to
         // 65208.6667. With the mean made to follow, the scatter is the next figure that no longer
         // fits.
         j["as_left"]["points"][2]["readings"][3] = 65210;
         j["as_left"]["points"][2]["raw_mean"] = 65208.666666666664;
       },
       "as_left.points[2].raw_sigma"},
      {"an adjustment reading", [](Json& j) { j["points"][0]["readings"][0] = 1700; }, "points[0].raw_mean"},
      {"an adjustment text", [](Json& j) { j["points"][1]["reading_text"] = "9.45000"; },
       "points[1].reading_text: \"9.45000\", but the readings show"},
      // What the default fit leaves at the adjustment points follows from the correction.
      // (schema 4: the fixture is of schema 3, which does not say it).
      {"what the fit leaves",
       [](Json& j) {
         // Schema 4 requires left_counts, so the fixture is raised to it first; the next case
         // raises the schema alone and is found by the missing figure.
         j["schema"] = 4;
         j["points"][0]["left_counts"] = 0.0;
       },
       "points[0].left_counts: 0, but the correction and the point's mean give"},
      {"what the fit leaves, not said", [](Json& j) { j["schema"] = 4; }, "points[0].left_counts: "},
      {"a point deleted from one series", [](Json& j) { j["as_left"]["points"].erase(1); },
       "as_left.points: checked at -5, 9.9 V, but as found at -5, 5, 9.9 V"},
      {"a point deleted from both series",
       [](Json& j) {
         j["as_found"]["points"].erase(1);
         j["as_left"]["points"].erase(1);
       },
       nullptr},
      {"the as-found series removed", [](Json& j) { j["as_found"] = nullptr; },
       "as_found: null, but as_left holds a check"},
      {"the as-found series' key removed", [](Json& j) { j.erase("as_found"); }, "as_found: missing"},
      {"an unflagged clip",
       [](Json& j) {
         // The verdict is changed along with the flag so that the record looks consistent; the
         // 65535s in the readings still contradict it.
         j["as_found"]["points"][2]["clipped"] = false;
         j["as_found"]["points"][2]["verdict"] = "pass";
       },
       "as_found.points[2].clipped: false, but the readings are clipped"},
      {"a pass over a failing run", [](Json& j) { j["as_found"]["verdict"] = "pass"; },
       "as_found.verdict: pass, but the worst point is fail"},
      {"the operator", [](Json& j) { j["operator"] = "Someone Else"; }, nullptr},
      {"the time, within the run", [](Json& j) { j["time"] = "2026-12-15T10:02:00+01:00"; }, nullptr},
      {"the time, after the run's end", [](Json& j) { j["time"] = "2026-12-16T10:01:24+01:00"; },
       "end_time: \"2026-12-15T10:03:40+01:00\" is before time"},
      {"the range",
       [](Json& j) {
         // Index 3 is +-5 V, where -5 V is the bottom of the scale instead of 16384, so the ideal
         // counts of the first check point no longer fit.
         j["range"] = {{"index", 3}, {"text", "\u00b15 Volts"}, {"differential", false}};
       },
       "as_found.points[0].ideal_counts"},
      {"the range text", [](Json& j) { j["range"]["text"] = "\u00b15 Volts"; }, "range.text"},
      {"the reference", [](Json& j) { j["reference_ppm"] = 1; }, "as_found.points[0].u_ref_counts"},
      {"another calibration's table and correction",
       [&another](Json& j) {
         // The correction and the table fit each other and the table's file exists with the right
         // digest. Only the adjustment readings, refitted, show that they come from another run.
         j["correction"] = another["correction"];
         j["table"] = another["table"];
       },
       "correction.gain"},
      {"a key given twice", {}, "the key \"operator\" stands twice in one object"},
      {"a number beyond double range", {}, "not JSON"},
      {"a key the schema does not know", [](Json& j) { j["as_left"]["points"][0]["note"] = "ok"; },
       "as_left.points[0].note: not a key of the record"},
  };
  const std::string text = Text(r);
  for (const Case& c : cases) {
    std::string edited;
    if (c.edit) {
      Json json = Json::parse(text);
      c.edit(json);
      edited = record::JsonText(json);
    } else if (std::string(c.name) == "a key given twice") {
      edited = text;
      // Made in the text because a parsed object holds a key only once: after a round trip through
      // Json the duplicate would be gone and there would be nothing to find.
      edited.insert(edited.find("\"operator\""), "\"operator\": \"X\",\n  ");
    } else {
      edited = text;
      // 23 is the length of the text searched for, 4.0 included. 1e999 overflows a double, so the
      // parser refuses it, and it could not be set through Json as a number either.
      edited.replace(edited.find("\"tolerance_counts\": 4.0"), 23, "\"tolerance_counts\": 1e999");
    }
    const std::optional<std::string> difference = record::FirstDifference(edited);
    if (c.says == nullptr) {
      EXPECT_EQ(difference, std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(difference.has_value()) << c.name;
      // rfind from position 0 matches only at the start, so says may be a prefix; the digits after
      // it need not be spelled out.
      EXPECT_EQ(difference->rfind(c.says, 0), 0u) << c.name << "\n" << *difference;
      // A difference has to stay on one line, whatever text of the record it quotes.
      EXPECT_EQ(difference->find('\n'), std::string::npos) << c.name;
    }
  }
  // One byte of whitespace: the same record to every reader.
  std::string spaced = text;
  spaced.insert(1, " ");
  EXPECT_EQ(record::FirstDifference(spaced), std::nullopt);
}

// The two-point fit is recomputed from the adjustment points' raw counts,
// not their texts: a count changed and its figures made to follow is found
// in the correction.
TEST(RecordAudit, TheTwoPointFitFollowsFromTheRawCounts) {
  Plan plan;
  plan.twoPoint = true;
  const std::string text = Text(Calibration(plan, Folder()));
  EXPECT_EQ(record::FirstDifference(text), std::nullopt);
  // A count changed, and its point's mean, s and text made to follow.
  Json json = Json::parse(text);
  // One reading up by one count moves the mean from 63813.875 to 63814. The edits then follow the
  // audit's order: mean and scatter, then text, then correction.
  json["points"][1]["readings"][1] = 63815;
  const auto counts = json["points"][1]["readings"].get<std::vector<double>>();
  const model::SampleStats moved = model::Summarize(counts);
  json["points"][1]["raw_mean"] = moved.Mean;
  json["points"][1]["raw_sigma"] = moved.Sigma;
  EXPECT_EQ(record::FirstDifference(record::JsonText(json)).value_or("").rfind("points[1].reading_text", 0), 0u);
  // The text now follows as well, so the point agrees with itself and only the fit is left to
  // contradict the readings.
  json["points"][1]["reading_text"] =
      model::MeanReadingText(OnRange(), json["points"][1]["readings"].get<Counts>(), model::ReadingTarget::Offset, '.');
  EXPECT_EQ(record::FirstDifference(record::JsonText(json)).value_or("").rfind("correction.gain: ", 0), 0u);
}

// Beyond ReadingsKept only the sums are kept: the figures still follow from
// them, to a relative 1e-12, and an edited one is still found.
TEST(RecordAudit, BeyondTheBoundTheSumsStand) {
  Plan plan;
  // One reading more than is kept. Every third one is then raised by a count, so the scatter taken
  // from the sums is not zero.
  plan.asLeftAtMinus5.assign(record::ReadingsKept + 1, 16384);
  for (std::size_t i = 0; i < plan.asLeftAtMinus5.size(); i += 3) plan.asLeftAtMinus5[i] = 16385;
  const std::string text = Text(Calibration(plan, Folder()));
  Json json = Json::parse(text);
  ASSERT_TRUE(json["as_left"]["points"][0].contains("reading_sums"));
  ASSERT_FALSE(json["as_left"]["points"][0].contains("readings"));
  EXPECT_EQ(record::FirstDifference(text), std::nullopt);
  json["as_left"]["points"][0]["reading_sums"]["sum"] =
      json["as_left"]["points"][0]["reading_sums"]["sum"].get<std::uint64_t>() + 1;
  EXPECT_EQ(record::FirstDifference(record::JsonText(json)).value_or("").rfind("as_left.points[0].raw_mean", 0), 0u);
}

// A verification through a correction function: its counts are corrected
// in software as verify does, a corrected value beyond the scale clips.
TEST(RecordAudit, AVerificationThroughAFunctionIsRecomputedThroughIt) {
  const std::string text = "CalCounts = 1.01 * RawCounts - 100.5";
  // Worked through: 16321 becomes 1.01 x 16321 - 100.5 = 16383.71, within the tolerance of 16384,
  // while 65400 becomes 65953.5, beyond 65535.
  const model::Correction function = model::ReadFunctionText(text, '.').value();
  record::Record r;
  r.command = "verify";
  r.programVersion = "1.0.0";
  r.time = "2026-12-15T10:04:51+01:00";
  r.productId = 0x8040;
  r.boardName = "VR-3040";
  r.range = Range;
  r.rangeText = model::RangeTexts[Range];
  // No reference uncertainty is given, and the conditions judged below leave it at its default
  // too; the two have to agree.
  r.conditions.emplace().toleranceCounts = 4;
  r.correction = record::CorrectionOf(function.Gain, function.Offset, text);
  const model::CheckConditions judged{model::DecisionRule::Simple, 4, {}, model::Coverage::Student};
  const auto point = [&](double volts, const Counts& counts) {
    const model::CheckCounts corrected = model::FunctionCheckCounts(counts, function.Gain, function.Offset);
    record::CheckResult c;
    c.raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
    c.point = model::EvaluateCheckPoint(OnRange(), volts, corrected.Counts, corrected.Clipped, judged);
    c.readings = record::ReadingsOf(counts);
    return c;
  };
  // At 9.99 V the correction takes 65400 beyond 65535.
  r.checks = SeriesOf({point(-5, {16321, 16322, 16321, 16320}), point(9.99, {65400, 65401, 65400, 65399})});
  ASSERT_FALSE(r.checks->points[0].point.Clipped);
  ASSERT_TRUE(r.checks->points[1].point.Clipped);
  const std::string written = Text(r);
  EXPECT_EQ(record::FirstDifference(written), std::nullopt);
  Json json = Json::parse(written);
  // A verification writes its check points and verdict at the top level, where a calibration has
  // its adjustment points. All three values are changed together, so only the readings give the
  // edit away.
  json["points"][1]["clipped"] = false;
  json["points"][1]["verdict"] = "pass";
  json["verdict"] = "pass";
  EXPECT_EQ(record::FirstDifference(record::JsonText(json)).value_or(""),
            "points[1].clipped: false, but the readings are clipped");
  // The raw counts as if they had been corrected.
  json = Json::parse(written);
  // Puts 16321 in place of 16383.71, which the recorded function does not give from these
  // readings.
  json["points"][0]["corrected_counts"] = json["points"][0]["raw_mean"];
  EXPECT_EQ(record::FirstDifference(record::JsonText(json)).value_or("").rfind("points[0].corrected_counts", 0), 0u);
}

TEST(RecordAudit, TheLabsBudgetIsRecomputedAndNoUIsBelowItsCmc) {
  record::Record r;
  r.command = "verify";
  r.programVersion = "1.0.0";
  r.time = "2026-12-15T10:04:51+01:00";
  r.productId = 0x8040;
  r.boardName = "VR-3040";
  r.range = Range;
  r.rangeText = model::RangeTexts[Range];
  record::Conditions& conditions = r.conditions.emplace();
  conditions.toleranceCounts = 8;
  record::Budget& budget = conditions.budget.emplace();
  budget.cmc = model::Cmc{4e-4, 10};  // at 5 V 4.5e-4 V = 1.47456 counts
  budget.repeatability = model::Repeatability{0.6, 10};
  budget.contributions = {{"drift", {3e-6, 2, model::Distribution::Rectangular}},
                          {"thermal EMF", {2e-6, 0, model::Distribution::Normal, 2, 12}}};
  // Schema 4 is the first to allow a budget, so the points are judged by its rules.
  const model::CheckConditions judged = record::JudgedBy(4, conditions);
  const auto point = [&](double volts, const Counts& counts) {
    record::CheckResult c;
    c.raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
    c.point =
        model::EvaluateCheckPoint(OnRange(), volts, std::vector<double>(counts.begin(), counts.end()), false, judged);
    c.readings = record::ReadingsOf(counts);
    return c;
  };
  // Four readings: the repeatability stands in (3 < 10 degrees); twelve: their own (11 >= 10).
  Counts many(12, 49152);
  // Alternating counts give the twelve readings a scatter of their own to use in place of the
  // repeatability.
  for (std::size_t i = 0; i < many.size(); i += 2) many[i] = 49153;
  r.checks = SeriesOf({point(5, {49152, 49153, 49152, 49153}), point(5, many), point(-5, {16384})});
  const model::CheckPoint& few = r.checks->points[0].point;
  ASSERT_TRUE(few.UaPooled);
  ASSERT_FALSE(r.checks->points[1].point.UaPooled);
  ASSERT_TRUE(few.RaisedToCmc);
  ASSERT_EQ(*few.ExpandedCounts, 1.47456);
  const std::string written = Text(r);
  // The message is evaluated only when the assertion fails, and then there is a difference to
  // dereference.
  ASSERT_EQ(record::FirstDifference(written), std::nullopt) << *record::FirstDifference(written);
  const record::Record back = record::ReadRecord(std::string_view(written));
  ASSERT_TRUE(back.conditions->budget);
  EXPECT_EQ(back.conditions->budget->contributions[1].name, "thermal EMF");
  EXPECT_EQ(back.conditions->budget->contributions[1].value.DegreesOfFreedom, 12);
  // A contribution that gives no degrees of freedom counts as known exactly, so it does not lower
  // nu_eff.
  EXPECT_TRUE(std::isinf(back.conditions->budget->contributions[0].value.DegreesOfFreedom));
  EXPECT_TRUE(back.checks->points[0].point.RaisedToCmc);
  EXPECT_EQ(back.checks->points[0].point.ULabCounts, few.ULabCounts);

  struct Edit {
    const char* name;
    std::function<void(Json&)> change;
    const char* says;  // the start of the audit's line
  };
  // The U this point would have without the CMC as its floor; being raised means it is below
  // 1.47456.
  const double kuc = *few.StudentCoverageFactor * *few.UcCounts;
  // An edit to the budget itself is reported at the first point figure that follows from it. With
  // 1e-5 V the CMC at 5 V becomes 6e-5 V, or 0.196608 counts, against the 1.47456 recorded.
  const Edit edits[] = {
      {"U put back below the CMC", [&](Json& j) { j["points"][0]["expanded_u_counts"] = kuc; },
       "points[0].expanded_u_counts"},
      {"the raise denied", [](Json& j) { j["points"][0]["raised_to_cmc"] = false; }, "points[0].raised_to_cmc"},
      {"a smaller CMC", [](Json& j) { j["budget"]["cmc"]["volts"] = 1e-5; }, "points[0].cmc_u_counts"},
      {"the readings' scatter claimed", [](Json& j) { j["points"][0]["u_a_from"] = "readings"; }, "points[0].u_a_from"},
      {"a smaller repeatability", [](Json& j) { j["budget"]["repeatability"]["sigma_counts"] = 0.3; },
       "points[0].u_a_counts"},
      {"a term made smaller", [](Json& j) { j["points"][0]["u_lab_counts"][0] = 0.001; }, "points[0].u_lab_counts[0]"},
      {"a contribution now triangular", [](Json& j) { j["budget"]["contributions"][0]["distribution"] = "triangular"; },
       "points[0].u_lab_counts[0]"},
      {"a contribution's degrees removed", [](Json& j) { j["budget"]["contributions"][1].erase("degrees_of_freedom"); },
       "points[0].nu_eff"},
      {"a term left out", [](Json& j) { j["points"][1]["u_lab_counts"].erase(1); }, "points[1].u_lab_counts"},
      {"a budget in schema 3", [](Json& j) { j["schema"] = 3; }, "budget: a key of schema 4 on"},
  };
  for (const Edit& e : edits) {
    Json json = Json::parse(written);
    e.change(json);
    const std::string said = record::FirstDifference(record::JsonText(json)).value_or("holds");
    EXPECT_EQ(said.rfind(e.says, 0), 0u) << e.name << ": " << said;
  }
}

TEST(RecordAudit, SchemaTwoRecordsStillHold) {
  Plan plan;
  plan.schema = 2;
  const record::Record r = Calibration(plan, Folder());
  const std::string text = Text(r);
  // Schema 2 states a fixed factor and holds no reading under any key, so the audit has to work
  // from the recorded means and texts.
  ASSERT_NE(text.find("\"coverage_factor\": 2,"), std::string::npos);
  ASSERT_EQ(text.find("readings"), std::string::npos);
  EXPECT_EQ(record::FirstDifference(text), std::nullopt);
  EXPECT_EQ(record::ReadRecord(std::string_view(text)).schema, 2);
  // Their U is 2 u_c: Student's k is not applied to them.
  Json json = Json::parse(text);
  const double uc = json["as_left"]["points"][0]["u_c_counts"].get<double>();
  EXPECT_EQ(json["as_left"]["points"][0]["expanded_u_counts"].get<double>(), 2 * uc);
  // About the factor Student's t gives the same point in schema 3, between 2.05 and 2.13; a schema
  // 2 record must not be accepted with it.
  json["as_left"]["points"][0]["expanded_u_counts"] = 2.1 * uc;
  EXPECT_EQ(record::FirstDifference(json.dump()).value_or("").rfind("as_left.points[0].expanded_u_counts", 0), 0u);
  // Their offset-first correction is recomputed from the texts.
  json = Json::parse(text);
  // The recorded mean of 1661.375 counts is about -9.493 V. With no readings to check the text
  // against, the change shows in the refitted correction.
  json["points"][0]["reading_text"] = "-9.46000";
  EXPECT_EQ(record::FirstDifference(json.dump()).value_or("").rfind("correction.gain", 0), 0u);
  // Schema 3's keys are not schema 2's.
  json = Json::parse(text);
  json["serial"] = "SN 1";
  EXPECT_EQ(record::FirstDifference(json.dump()), "serial: not a key of the record");
}

TEST(RecordAudit, PrintsRecordTextsSafely) {
  const record::Record r = Calibration({}, Folder());
  Json json = Json::parse(Text(r));
  // Sent to a terminal as it is, this path would erase the line, return to its start and leave
  // only its own claim that the record holds.
  json["table"]["path"] = "/no/such\x1b[2K\rcal.json: the record holds\n";
  const std::optional<std::string> difference = record::FirstDifference(json.dump());
  ASSERT_TRUE(difference.has_value());
  EXPECT_EQ(*difference, "table /no/such<ESC>[2K<CR>cal.json: the record holds<LF>: no such file");
  // The shown form of each kind of text the record may hold.
  EXPECT_EQ(model::ShownText("a\tb\x7f"), "a<HT>b<DEL>");
  // Neither byte is valid UTF-8: 0xFF never occurs in it, and 0xC3 lacks its second byte. They are
  // shown one by one.
  EXPECT_EQ(model::ShownText("\xff\xc3"), "\\xFF\\xC3");
  // A printable letter stays as it is; U+202E turns the reading direction of what follows, so it
  // is shown by its code point.
  EXPECT_EQ(model::ShownText("R\u00e9f \u202eevil"), "R\u00e9f <U+202E>evil");
  EXPECT_EQ(model::ShownText("\u0085"), "<U+0085>");
}

TEST(RecordPath, ANameThatIsNotUtf8IsKeptByteForByte) {
  const std::filesystem::path folder = Folder();
  Plan plan;
  // The name holds the byte 0xFF and then a literal backslash followed by x41. The backslash must
  // itself be escaped, as \x5C, or reading the path back would turn \x41 into an A.
  plan.tableName = "cal\xff\\x41.bin";
  const record::Record r = Calibration(plan, folder);
  const std::string text = Text(r);
  const Json json = Json::parse(text);
  EXPECT_EQ(json["table"]["path_escaped"], true);
  EXPECT_NE(json["table"]["path"].get<std::string>().find("cal\\xFF\\x5Cx41.bin"), std::string::npos);
  EXPECT_EQ(record::ReadRecord(std::string_view(text)).table->path, (folder / plan.tableName).string());
  // And the file it names is the one audited.
  EXPECT_EQ(record::FirstDifference(text), std::nullopt);
  // An escape cut short or of an unknown kind gives no path at all, not a guess at one.
  EXPECT_EQ(record::UnescapedPath("a\\x4"), std::nullopt);
  EXPECT_EQ(record::UnescapedPath("a\\q41"), std::nullopt);
  EXPECT_EQ(record::EscapedPath("plain \u00e9"), "plain \u00e9");
}

TEST(RecordChain, EachNamesTheOneBefore) {
  const std::filesystem::path folder = Folder();
  std::vector<std::string> chain;
  for (int i = 0; i < 3; ++i) {
    record::Record r = Calibration({}, folder);
    // The first record names none, which is allowed at the start of a chain. Each later one hashes
    // the text before it, which holds that record's own link, so a change early on breaks what
    // follows.
    if (!chain.empty()) r.previousRecordSha256 = Sha256(chain.back());
    chain.push_back(Text(r));
  }
  EXPECT_EQ(record::CheckChain(chain), std::nullopt);
  EXPECT_EQ(record::CheckChain(std::vector<std::string>{chain[0]}), std::nullopt);
  // A record removed from the middle.
  const std::vector<std::string> removed{chain[0], chain[2]};
  EXPECT_EQ(record::CheckChain(removed)->rfind("record 2: names the previous record " + Sha256(chain[1]) +
                                                   ", but record 1's SHA-256 is " + Sha256(chain[0]),
                                               0),
            0u);
  // One that names none.
  const std::vector<std::string> unnamed{chain[1], chain[0]};
  EXPECT_EQ(record::CheckChain(unnamed)->rfind("record 2: names no previous record", 0), 0u);
  // One of another unit.
  record::Record foreign = Calibration({}, folder);
  foreign.serial = "SN 0043";
  // The link itself is right, so only the serial can break this chain.
  foreign.previousRecordSha256 = Sha256(chain[0]);
  const std::vector<std::string> mixed{chain[0], Text(foreign)};
  EXPECT_EQ(record::CheckChain(mixed), "record 2: of unit \"SN 0043\", but record 1 of unit \"SN 0042\"");
  const std::vector<std::string> broken{chain[0], "not json"};
  EXPECT_EQ(record::CheckChain(broken)->rfind("record 2: The record is not JSON", 0), 0u);
}

TEST(RecordReadings, BeyondTheBoundOnlyTheirSumsAreKept) {
  std::vector<std::uint16_t> many(record::ReadingsKept + 1, 40000);
  // One reading differs from the rest, so the sums show that the first element is counted, and
  // once.
  many[0] = 40002;
  const record::Readings r = record::ReadingsOf(many);
  EXPECT_FALSE(r.Kept());
  EXPECT_TRUE(r.counts.empty());
  EXPECT_EQ(r.count, record::ReadingsKept + 1);
  EXPECT_EQ(r.sum, 40000ull * record::ReadingsKept + 40002);
  EXPECT_EQ(r.sumOfSquares, 40000ull * 40000 * record::ReadingsKept + 40002ull * 40002);
  // The square of 65535 is 4294836225, more than a 32-bit int holds, so the sum has to be built in
  // 64 bits.
  const record::Readings kept = record::ReadingsOf({1, 2, 65535});
  EXPECT_TRUE(kept.Kept());
  EXPECT_EQ(kept.sumOfSquares, 1ull + 4 + 65535ull * 65535);
}

}  // namespace
