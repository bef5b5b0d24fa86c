// The record of a documented procedure's run (schema 5): its layout, read
// back as written, and what the reader refuses in it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "record/Audit.h"
#include "record/Reader.h"
#include "record/Schema.h"
#include "record/Writer.h"
#include "tests/record/ProcedureRecord.h"

namespace {

using Json = nlohmann::ordered_json;

// The keys in the order they were written, which ordered_json keeps. Comparing the result with a
// list checks the layout's order as well as which keys there are.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(RecordProcedure, ACalibrationHoldsItsSeriesPerRangeAndMode) {
  // The default plan is a calibration with a budget on the first range and none on the second,
  // which is why the two key lists below differ in that one key.
  const record::Record r = recordtest::ProcedureRecord();
  const Json json = record::RecordJson(r);
  EXPECT_EQ(json.at("schema"), 5);
  EXPECT_EQ(Keys(json.at("procedure")),
            (std::vector<std::string>{"id", "revision", "title", "accuracy_reference", "sha256"}));
  EXPECT_EQ(json.at("procedure").at("revision"), "2");
  // The SHA-256 of the procedure file's bytes, as sha256sum gives it.
  EXPECT_EQ(json.at("procedure").at("sha256"), "44a9b0b8e2e96d479ca7b47aee90c2c82ccf7dd8884eb0f1d0f296812b2f3724");
  // Each range has its own tolerance and budget: the record has neither,
  // and no series of its own.
  for (const char* absent : {"tolerance_counts", "budget", "as_found", "as_left", "verdict"})
    EXPECT_FALSE(json.contains(absent)) << absent;
  EXPECT_EQ(json.at("points").size(), 2u);
  const Json& ranges = json.at("ranges");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(Keys(ranges[0]), (std::vector<std::string>{"range", "accuracy", "samples", "settle_seconds", "budget",
                                                       "as_found", "as_left"}));
  EXPECT_EQ(Keys(ranges[1]),
            (std::vector<std::string>{"range", "accuracy", "samples", "settle_seconds", "as_found", "as_left"}));
  // Compared as text, so that the order of the keys and the form of the numbers count too: the
  // accuracy's figures are written as 400.0, not 400.
  EXPECT_EQ(ranges[1].at("range").dump(), R"({"index":3,"text":"±5 Volts","differential":true})");
  EXPECT_EQ(ranges[1].at("accuracy").dump(), R"({"ppm_of_reading":400.0,"ppm_of_range":200.0,"counts":3.0})");
  // Each point's tolerance from its range's accuracy, by hand: at 5 V on
  // +-10 V, (300e-6 x 5 V + 150e-6 x 10 V) x 65536 / 20 V + 2 = 11.8304
  // counts; at 2.5 V on +-5 V, (400e-6 x 2.5 V + 200e-6 x 5 V) x 65536 / 10 V
  // + 3 = 16.1072 counts.
  EXPECT_NEAR(ranges[0].at("as_left").at("points").at(2).at("tolerance_counts").get<double>(), 11.8304, 1e-9);
  // Step by step: 0.001 V + 0.001 V = 0.002 V, times 6553.6 counts per volt is 13.1072, plus 3
  // counts is 16.1072. The point above goes the same way: 0.003 V times 3276.8 is 9.8304, plus 2
  // is 11.8304.
  EXPECT_NEAR(ranges[1].at("as_found").at("points").at(2).at("tolerance_counts").get<double>(), 16.1072, 1e-9);
  const Json& point = ranges[0].at("as_left").at("points").at(1);
  // Exact equality, unlike the hand figures above: the writer must hand on the tolerance it was
  // given without rounding it.
  EXPECT_EQ(point.at("tolerance_counts"), r.ranges[0].asLeft->points[1].point.ToleranceCounts);
  EXPECT_TRUE(point.contains("cmc_u_counts"));
  // A point has the CMC's uncertainty only where its range has a budget; the second range has
  // none.
  EXPECT_FALSE(ranges[1].at("as_left").at("points").at(1).contains("cmc_u_counts"));
  EXPECT_FALSE(point.contains("role"));
  EXPECT_EQ(record::SchemaViolation(json), std::nullopt);
}

TEST(RecordProcedure, AVerificationHoldsItsChecksPerRangeAndMode) {
  // Without a budget on either range, so the first range's keys go straight from the settling time
  // to the checks.
  const record::Record r = recordtest::ProcedureRecord({.calibrate = false, .budget = false});
  const Json json = record::RecordJson(r);
  for (const char* absent : {"tolerance_counts", "budget", "points", "verdict", "fit", "as_found", "as_left"})
    EXPECT_FALSE(json.contains(absent)) << absent;
  const Json& ranges = json.at("ranges");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(Keys(ranges[0]), (std::vector<std::string>{"range", "accuracy", "samples", "settle_seconds", "checks"}));
  // A verification's record names the range of its first check as its own. The audit below refuses
  // a record where the two differ.
  EXPECT_EQ(json.at("range"), ranges[0].at("range"));
  EXPECT_EQ(record::SchemaViolation(json), std::nullopt);
}

// A procedure file need not name the document its accuracy is from.
TEST(RecordProcedure, NamesNoAccuracyDocumentWhereTheProcedureNamesNone) {
  record::Record r = recordtest::ProcedureRecord({.calibrate = false});
  // An empty text stands for no document. The writer must then leave the key out, since the reader
  // refuses one that is present but empty; read back, the missing key gives the empty text again.
  r.procedure->accuracyReference.clear();
  const Json json = record::RecordJson(r);
  EXPECT_FALSE(json.at("procedure").contains("accuracy_reference"));
  EXPECT_EQ(record::SchemaViolation(json), std::nullopt);
  EXPECT_EQ(record::ReadRecord(json).procedure->accuracyReference, "");
}

// Read back, every figure is what was written: written again, the same text.
TEST(RecordProcedure, ReadsBackAsWritten) {
  // Three plans: a calibration, a verification, and a calibration judged by the simple rule with a
  // single sample per point, the smallest number the reader takes.
  for (const recordtest::ProcedurePlan& plan :
       {recordtest::ProcedurePlan{}, recordtest::ProcedurePlan{.calibrate = false},
        recordtest::ProcedurePlan{.rule = model::DecisionRule::Simple, .samples = 1}}) {
    SCOPED_TRACE(plan.calibrate ? "calibrate" : "verify");
    const record::Record written = recordtest::ProcedureRecord(plan);
    // Goes through the text and not just the JSON object, so each figure must survive being
    // printed as decimals and parsed again.
    const std::string text = record::JsonText(record::RecordJson(written));
    const record::Record read = record::ReadRecord(std::string_view(text));
    ASSERT_TRUE(read.procedure);
    EXPECT_EQ(read.procedure->title, written.procedure->title);
    EXPECT_EQ(read.procedure->accuracyReference, written.procedure->accuracyReference);
    ASSERT_EQ(read.ranges.size(), 2u);
    const record::RangeSeries& s = read.ranges[0];
    EXPECT_EQ(s.accuracy, (model::Accuracy{300, 150, 2}));
    EXPECT_EQ(s.samples, plan.samples);
    EXPECT_EQ(s.settleSeconds, 0.5);
    EXPECT_EQ(s.budget.has_value(), plan.budget);
    EXPECT_EQ(read.ranges[1].differential, true);
    EXPECT_EQ(read.ranges[1].rangeText, "\u00b15 Volts");
    // A calibration's range holds as_found and as_left, a verification's holds checks. The other
    // optionals are empty, so the plan decides which one may be dereferenced.
    const record::Series& series = plan.calibrate ? *s.asLeft : *s.checks;
    // Compared for exact equality: a tolerance that lost its last digit on the way through the
    // text would fail here.
    EXPECT_EQ(series.points[2].point.ToleranceCounts,
              (plan.calibrate ? written.ranges[0].asLeft : written.ranges[0].checks)->points[2].point.ToleranceCounts);
    EXPECT_EQ(series.points[2].readings->counts, recordtest::BoardCounts(1, 5, plan.samples));
    // The record's own series stay empty when it has ranges; reading must not fill them from the
    // ranges.
    EXPECT_FALSE(read.asFound || read.asLeft || read.checks);
    // Closes the round trip. It also covers every written figure that is not compared one by one
    // above.
    EXPECT_EQ(record::JsonText(record::RecordJson(read)), text);
  }
}

// Each case takes a record that reads well, makes an edit to its JSON and expects the reader's
// message for it. The message begins with the path of the offending key, such as ranges[1].checks.
TEST(RecordProcedure, TheReaderRefusesWhatTheLayoutDoesNotHold) {
  // The calibrate flag picks which of the two records is edited, edit changes it in place, and
  // error is the whole message, not just its start.
  struct Case {
    const char* name;
    bool calibrate;
    std::function<void(Json&)> edit;
    const char* error;
  };
  const Case cases[] = {
      {"a procedure in schema 4", true, [](Json& j) { j["schema"] = 4; }, "procedure: a key of schema 5 on"},
      {"ranges without a procedure", true, [](Json& j) { j.erase("procedure"); }, "ranges: without a procedure"},
      {"the record's tolerance", true, [](Json& j) { j["tolerance_counts"] = 4; },
       "tolerance_counts: not a key of a procedure's record"},
      {"the record's budget", true, [](Json& j) { j["budget"] = Json::object(); },
       "budget: not a key of a procedure's record"},
      {"the record's as found", true, [](Json& j) { j["as_found"] = nullptr; },
       "as_found: not a key of a procedure's record"},
      {"the record's check points", false, [](Json& j) { j["points"] = Json::array(); },
       "points: not a key of a procedure's verify record"},
      {"a verification's series in a calibration", true,
       [](Json& j) { j["ranges"][1]["checks"] = j["ranges"][1]["as_left"]; },
       "ranges[1].checks: not a key of a calibrate record"},
      {"a calibration's series in a verification", false,
       [](Json& j) { j["ranges"][0]["as_found"] = j["ranges"][0]["checks"]; },
       "ranges[0].as_found: not a key of a verify record"},
      {"a point without its tolerance", true,
       [](Json& j) { j["ranges"][1]["as_found"]["points"][2].erase("tolerance_counts"); },
       "ranges[1].as_found.points[2].tolerance_counts: missing"},
      {"a negative tolerance", false, [](Json& j) { j["ranges"][0]["checks"]["points"][0]["tolerance_counts"] = -1; },
       "ranges[0].checks.points[0].tolerance_counts: below 0"},
      {"a negative accuracy", true, [](Json& j) { j["ranges"][0]["accuracy"]["ppm_of_range"] = -150; },
       "ranges[0].accuracy.ppm_of_range: below 0"},
      {"an accuracy's unknown part", true, [](Json& j) { j["ranges"][0]["accuracy"]["ppm_of_span"] = 1; },
       "ranges[0].accuracy.ppm_of_span: not a key of the record"},
      {"no sample", true, [](Json& j) { j["ranges"][0]["samples"] = 0; }, "ranges[0].samples: no sample"},
      {"a range beyond 7", true, [](Json& j) { j["ranges"][1]["range"]["index"] = 8; },
       "ranges[1].range.index: not a whole number from 0 to 7"},
      {"a budget point key on a range without a budget", true,
       [](Json& j) { j["ranges"][1]["as_left"]["points"][0]["raised_to_cmc"] = false; },
       "ranges[1].as_left.points[0].raised_to_cmc: not a key of a point without that budget part"},
      {"an empty procedure id", true, [](Json& j) { j["procedure"]["id"] = ""; }, "procedure.id: empty"},
      {"an empty accuracy document", true, [](Json& j) { j["procedure"]["accuracy_reference"] = ""; },
       "procedure.accuracy_reference: empty"},
      // The procedure's texts as its file's reader takes them.
      {"an escape in the title", true, [](Json& j) { j["procedure"]["title"] = "DC\x1b[2J"; },
       "procedure.title: holds a line break or control character"},
      {"a line break in the accuracy document", false,
       [](Json& j) { j["procedure"]["accuracy_reference"] = "data sheet\nDC"; },
       "procedure.accuracy_reference: holds a line break or control character"},
      {"an id with a space", true, [](Json& j) { j["procedure"]["id"] = "SYSCAL VR3040"; },
       "procedure.id: holds a space"},
      {"an id with a lookalike of '-'", false, [](Json& j) { j["procedure"]["id"] = "SYSCAL\u2011VR3040"; },
       "procedure.id: holds a character that shows as another or as nothing (a space other than U+0020, an "
       "invisible or bidirectional control, a lookalike of '-')"},
      {"a revision with a zero-width space", true, [](Json& j) { j["procedure"]["revision"] = "2\u200B"; },
       "procedure.revision: holds a character that shows as another or as nothing (a space other than U+0020, an "
       "invisible or bidirectional control, a lookalike of '-')"},
      {"no ranges", true, [](Json& j) { j["ranges"] = Json::array(); }, "ranges: no range"},
      {"more ranges than ranges and modes", true,
       [](Json& j) {
         // Two ranges and 15 copies make 17, one beyond the limit. The limit is 8 ranges (index 0
         // to 7) times 2 modes, single-ended and differential.
         for (int i = 0; i < 15; ++i) j["ranges"].push_back(j["ranges"][0]);
       },
       "ranges: more than 16 ranges and modes"},
      {"a tolerance on the record's own point", true,
       [](Json& j) {
         // Turns the record into one without a procedure, with one tolerance for all its points.
         // The as_left series is copied out before the ranges are erased; its points still carry
         // their own tolerances, which is the one thing left to refuse.
         j["tolerance_counts"] = 4;
         j["as_found"] = nullptr;
         j["as_left"] = j["ranges"][1]["as_left"];
         j.erase("procedure");
         j.erase("ranges");
       },
       "as_left.points[0].tolerance_counts: not a key of a point of the record's own tolerance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that no edit carries over into the next.
    Json json = record::RecordJson(recordtest::ProcedureRecord({.calibrate = c.calibrate}));
    c.edit(json);
    // Caught by hand instead of with EXPECT_THROW because the message is compared too. If nothing
    // is thrown, ADD_FAILURE marks the case and the loop goes on to the next one.
    try {
      record::ReadRecord(json);
      ADD_FAILURE() << "read";
    } catch (const record::RecordError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// Every point of every range recomputed: the records hold as made, and each
// edit is found, in one line naming its place.
TEST(RecordProcedure, TheAuditRecomputesEveryRange) {
  // Run over the same three plans as the round trip, before any edit. If one of these failed, the
  // edited cases below would say little, as their first difference could be one the record had
  // from the start.
  for (const recordtest::ProcedurePlan& plan :
       {recordtest::ProcedurePlan{}, recordtest::ProcedurePlan{.calibrate = false},
        recordtest::ProcedurePlan{.rule = model::DecisionRule::Simple, .samples = 1}})
    EXPECT_EQ(record::FirstDifference(record::JsonText(record::RecordJson(recordtest::ProcedureRecord(plan)))),
              std::nullopt);
  struct Case {
    const char* name;
    bool calibrate;
    std::function<void(Json&)> edit;
    const char* says;  // the start of the line; nullptr: the record holds
  };
  // An edit is reported at the first place where the figures disagree, not always where it was
  // made. With the accuracy's counts changed from 2 to 1, the point at -9.5 V is named: (300e-6 x
  // 9.5 V + 150e-6 x 10 V) x 3276.8 is 14.25408, so 15.25408 is expected and 16.25408 stands
  // there. The voltage counts by its size, without its sign.
  const Case cases[] = {
      {"a tolerance", true, [](Json& j) { j["ranges"][1]["as_left"]["points"][2]["tolerance_counts"] = 20; },
       "ranges[1].as_left.points[2].tolerance_counts: 20, but the range's accuracy and 2.5 V give 16.1072"},
      {"an accuracy", true, [](Json& j) { j["ranges"][0]["accuracy"]["counts"] = 1; },
       "ranges[0].as_found.points[0].tolerance_counts: 16.25408, but the range's accuracy and -9.5 V give 15.25408"},
      {"an accuracy and every tolerance after it", false,
       [](Json& j) {
         // With no part for the reading the tolerance is the same at every point: 200e-6 x 5 V x
         // 6553.6 + 3 = 9.5536, which is 16.1072 - 6.5536. The tolerances then agree with the
         // accuracy, and the difference shows in the next figure that rests on them, the tur.
         j["ranges"][1]["accuracy"]["ppm_of_reading"] = 0;
         for (Json& p : j["ranges"][1]["checks"]["points"]) p["tolerance_counts"] = 16.1072 - 6.5536;
       },
       "ranges[1].checks.points[0].tur: "},
      {"a range given twice", true, [](Json& j) { j["ranges"][1] = j["ranges"][0]; },
       "ranges[1].range: \u00b110 Volts, single-ended, given twice (ranges[0])"},
      {"the same range in the other mode", true,
       [](Json& j) {
         // A range counts as given twice only if its mode is the same as well. The copy brings its
         // accuracy, budget and points along, so with the mode switched everything in it still
         // agrees.
         j["ranges"][1] = j["ranges"][0];
         j["ranges"][1]["range"]["differential"] = true;
       },
       nullptr},
      {"points that do not lie on their range", true,
       [](Json& j) {
         // Index and text are changed together, so that they agree with each other and the check
         // of the text has nothing to find. What remains wrong is that -4.75 V is beyond a range
         // of 1 V.
         j["ranges"][1]["range"] = {{"index", 7}, {"text", "\u00b11 Volt"}, {"differential", true}};
       },
       "ranges[1].as_found.points[0].applied_volts: -4.75 V does not lie on \u00b11 Volt"},
      {"a range's text", true, [](Json& j) { j["ranges"][1]["range"]["text"] = "\u00b11 Volt"; },
       "ranges[1].range.text: \"\u00b11 Volt\", but range 3 is \"\u00b15 Volts\""},
      {"another number of samples", true, [](Json& j) { j["ranges"][0]["samples"] = 7; },
       "ranges[0].as_found.points[0].samples: 6, but the range's points have 7"},
      {"a point deleted as left", true, [](Json& j) { j["ranges"][1]["as_left"]["points"].erase(1); },
       "ranges[1].as_left.points: checked at -4.75, 2.5 V, but as found at -4.75, 0, 2.5 V"},
      {"a range's as left removed", true, [](Json& j) { j["ranges"][0].erase("as_left"); },
       "ranges[0]: as_left missing from a finished run"},
      {"a range's as left removed from a stopped run", true,
       [](Json& j) {
         // The same removal as in the case above, but with the run marked as stopped. A missing
         // as_left is then no difference, since the run may have ended before it.
         j["ranges"][1].erase("as_left");
         j["unfinished"] = "The source failed";
       },
       nullptr},
      {"a stopped run that measured nothing", true,
       [](Json& j) {
         // Being stopped excuses missing series, but not all of them: a record whose ranges hold
         // no point at all is refused.
         for (Json& range : j["ranges"]) {
           range.erase("as_found");
           range.erase("as_left");
         }
         j["unfinished"] = "The source failed";
       },
       "ranges: no point measured"},
      {"a verification's range not its first check's", false, [](Json& j) { j["range"] = j["ranges"][1]["range"]; },
       "range: \u00b15 Volts, differential, but the first check is on \u00b110 Volts, single-ended"},
      {"a check's error", false, [](Json& j) { j["ranges"][1]["checks"]["points"][2]["error_counts"] = 0.25; },
       "ranges[1].checks.points[2].error_counts: 0.25, but the readings give"},
      {"a budget term", true, [](Json& j) { j["ranges"][0]["as_left"]["points"][0]["u_lab_counts"][0] = 0.5; },
       "ranges[0].as_left.points[0].u_lab_counts[0]: 0.5, but the figures of \"standard's drift since its "
       "calibration\" give"},
      {"the CMC", true, [](Json& j) { j["ranges"][0]["budget"]["cmc"]["volts"] = 1e-4; },
       "ranges[0].as_found.points[0].cmc_u_counts: "},
      {"a budget moved to the other range", true,
       [](Json& j) {
         // Copied before it is erased. The points are left as they were, so those of the first
         // range now have budget keys without a budget, and the first such key is the one named.
         j["ranges"][1]["budget"] = j["ranges"][0]["budget"];
         j["ranges"][0].erase("budget");
       },
       "ranges[0].as_found.points[0].u_a_from: not a key of a point without that budget part"},
      {"a series' verdict", false,
       [](Json& j) {
         // Picks a verdict that differs from whatever stands there, so the case does not depend on
         // how the series came out.
         Json& verdict = j["ranges"][1]["checks"]["verdict"];
         verdict = verdict == "fail" ? "inconclusive" : "fail";
       },
       "ranges[1].checks.verdict: "},
      {"the procedure's digest", true, [](Json& j) { j["procedure"]["sha256"] = "ab"; },
       "procedure.sha256: not 64 lower-case hex digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json json = record::RecordJson(recordtest::ProcedureRecord({.calibrate = c.calibrate}));
    c.edit(json);
    // The audit takes the record as text. Here it is the plain dump and above it was JsonText, and
    // the cases that hold show that either form is accepted.
    const std::optional<std::string> said = record::FirstDifference(json.dump());
    if (c.says == nullptr) {
      EXPECT_EQ(said, std::nullopt);
    } else {
      // Stops the test if there is no difference, since the next line dereferences it.
      ASSERT_TRUE(said);
      // Searching backwards from position 0 can only match at the start, so this asks whether the
      // line begins with the expected words. The figures that follow, such as a recomputed error,
      // are left out of the expectation.
      EXPECT_EQ(said->rfind(c.says, 0), 0u) << *said;
    }
  }
}

// audit --procedure: the record made with this file, its ranges, points,
// samples and accuracy the file's.
TEST(RecordProcedure, TheRecordIsMadeWithTheProcedureFile) {
  // Read once and shared by all cases; the edits are made to the record, and the file stays as it
  // is.
  const lab::ProcedureFile procedure = recordtest::Procedure();
  struct Case {
    const char* name;
    bool calibrate;
    // Edits the record itself and not its JSON. The reader and the audit are not run here, so an
    // edit may leave figures that no longer agree with each other; only the comparison with the
    // file is tested.
    std::function<void(record::Record&)> edit;
    const char* says;  // nullptr: made with the file
  };
  // The records here are in run order, so the indices differ from the tests above: in a
  // calibration ranges[0] is ±5 Volts, differential, and ranges[1] is ±10 Volts, single-ended. A
  // verification has them the other way round.
  const Case cases[] = {
      {"a calibration as made", true, [](record::Record&) {}, nullptr},
      {"a verification as made", false, [](record::Record&) {}, nullptr},
      {"no procedure's run", false, [](record::Record& r) { r.procedure.reset(); },
       "procedure: missing: the record is of no procedure's run"},
      {"another file", true, [](record::Record& r) { r.procedure->sha256 = std::string(64, '0'); },
       "procedure.sha256: 0000000000000000000000000000000000000000000000000000000000000000, but the SHA-256 of "
       "procedure.json is 44a9b0b8e2e96d479ca7b47aee90c2c82ccf7dd8884eb0f1d0f296812b2f3724"},
      {"another revision", true, [](record::Record& r) { r.procedure->revision = "3"; },
       "procedure.revision: \"3\", but procedure.json's is \"2\""},
      {"another board", true, [](record::Record& r) { r.productId = 0x8099; },
       "board.product_id: 0x8099, a board procedure.json is not for"},
      {"the other board it names", true, [](record::Record& r) { r.productId = 0x8060; }, nullptr},
      {"another rule", false, [](record::Record& r) { r.conditions->rule = model::DecisionRule::Simple; },
       "decision_rule: simple, but procedure.json decides by the guarded rule"},
      {"adjusted on another range", true, [](record::Record& r) { r.differential = true; },
       "range: \u00b110 Volts, differential, but procedure.json adjusts on \u00b110 Volts, single-ended"},
      {"another fit", true, [](record::Record& r) { r.fit = "two-point"; },
       "fit: \"two-point\", but procedure.json's is \"offset-first\""},
      {"another adjustment point", true, [](record::Record& r) { r.points[1].appliedVolts = 9; },
       "points[1].applied_volts: 9 V, but procedure.json's gain point is 9.5 V"},
      {"another adjustment's samples", true, [](record::Record& r) { r.points[0].raw.Count = 4; },
       "points[0].samples: 4, but procedure.json takes 8"},
      {"a range it does not check", false, [](record::Record& r) { r.ranges[1].range = 5; },
       "ranges[1].range: \u00b12 Volts, differential, which procedure.json does not check"},
      {"another accuracy", true, [](record::Record& r) { r.ranges[1].accuracy.Counts = 1; },
       "ranges[1].accuracy: 300 ppm of reading + 150 ppm of range + 1 counts, but procedure.json's is 300 ppm of "
       "reading + 150 ppm of range + 2 counts"},
      {"other samples", true, [](record::Record& r) { r.ranges[1].samples = 4; },
       "ranges[1].samples: 4, but procedure.json takes 6"},
      {"another settling time", false, [](record::Record& r) { r.ranges[0].settleSeconds = 0.1; },
       "ranges[0].settle_seconds: 0.1, but procedure.json waits 0.5"},
      {"a point left out of both series", true,
       [](record::Record& r) {
         // The middle point, 0 V, is taken out of both series. They then agree with each other, so
         // nothing within the record shows the gap and only the procedure's list of points does.
         r.ranges[0].asFound->points.erase(r.ranges[0].asFound->points.begin() + 1);
         r.ranges[0].asLeft->points.erase(r.ranges[0].asLeft->points.begin() + 1);
       },
       "ranges[0].as_found.points: checked at -4.75, 2.5 V, but procedure.json checks at -4.75, 0, 2.5 V"},
      {"a range left out", false, [](record::Record& r) { r.ranges.pop_back(); },
       "ranges: procedure.json checks \u00b15 Volts, differential, which the record does not hold"},
      // A stopped run lacks only what comes after where it stopped.
      {"a stopped run's last series begun, the rest not reached", true,
       [](record::Record& r) {
         // A calibration measures as_found on ±5 V, as_found on ±10 V, then as_left on ±10 V and
         // as_left on ±5 V, so the ranges are left in reverse. Here the third series lacks its
         // last point and the fourth is absent, which is how a run that stopped in the third would
         // look.
         r.unfinished = "The source failed";
         r.ranges[1].asLeft->points.pop_back();
         r.ranges[0].asLeft.reset();
       },
       nullptr},
      {"a stopped verification's range not reached", false,
       [](record::Record& r) {
         // A verification has one series per range, in the order of the ranges. Stopping within
         // the first leaves that one short and the second range out altogether.
         r.unfinished = "The source failed";
         r.ranges[0].checks->points.pop_back();
         r.ranges.pop_back();
       },
       nullptr},
      {"a stopped run without a range measured before another's as left", true,
       [](record::Record& r) {
         // Removing ±10 V takes out the second and third series, while the fourth, as_left on ±5
         // V, is still there. A series may not follow one that was not finished, even if it is cut
         // short itself.
         r.unfinished = "The source failed";
         r.ranges[0].asLeft->points.pop_back();
         r.ranges.pop_back();
       },
       "ranges[0].as_left: measured after the as_found series of \u00b110 Volts, single-ended, which the run did not "
       "finish"},
      {"a stopped run without its first range", false,
       [](record::Record& r) {
         // What is left is the second range, where the run has to begin with the first. The order
         // is wrong although the run is marked as stopped.
         r.unfinished = "The source failed";
         r.ranges.erase(r.ranges.begin());
       },
       "ranges[0]: \u00b15 Volts, differential, where procedure.json's run measures \u00b110 Volts, single-ended"},
      {"a stopped run's middle series left out", true,
       [](record::Record& r) {
         // The third series is gone but the fourth is complete, so the run went past a series that
         // it did not measure.
         r.unfinished = "The source failed";
         r.ranges[1].asLeft.reset();
       },
       "ranges[0].as_left: measured after the as_left series of \u00b110 Volts, single-ended, which the run did not "
       "finish"},
      {"a stopped run's earlier series cut short", true,
       [](record::Record& r) {
         // One missing point is enough: the first series is a point short, yet the second one was
         // measured after it.
         r.unfinished = "The source failed";
         r.ranges[0].asFound->points.pop_back();
       },
       "ranges[1].as_found: measured after the as_found series of \u00b15 Volts, differential, which the run did not "
       "finish"},
      {"a calibration's ranges reordered", true, [](record::Record& r) { std::swap(r.ranges[0], r.ranges[1]); },
       "ranges[0]: \u00b110 Volts, single-ended, where procedure.json's run measures \u00b15 Volts, differential"},
      {"a verification's ranges reordered", false, [](record::Record& r) { std::swap(r.ranges[0], r.ranges[1]); },
       "ranges[0]: \u00b15 Volts, differential, where procedure.json's run measures \u00b110 Volts, single-ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the ranges is compared as well, hence runOrder; without it a calibration's
    // ranges would not stand in the order they were measured, and the cases made to hold would
    // fail.
    record::Record r = recordtest::ProcedureRecord({.calibrate = c.calibrate, .runOrder = true});
    c.edit(r);
    // The file's name is passed in only to be used in the messages. The whole message is compared,
    // and a case without one expects no difference at all.
    EXPECT_EQ(record::ProcedureDifference(r, procedure, "procedure.json"),
              c.says ? std::optional<std::string>(c.says) : std::nullopt);
  }
}

}  // namespace
