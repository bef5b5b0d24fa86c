// The record written and read back, and what the audit finds in it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "record/Audit.h"
#include "record/Reader.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace {

using Json = nlohmann::ordered_json;

// A check point of 8 samples with s = 0.5 as schema 2 holds it (U = 2 u_c),
// judged by the simple rule against 2 counts.
record::CheckResult Check(double volts, double error) {
  record::CheckResult c;
  // Fixed figures that depend on neither argument. The judgement below uses the corrected
  // statistics alone, so these matter just for what the writer puts out as raw readings.
  c.raw = {8, 100, 0.5, 0.2};
  model::CalState range;
  // Has to come before IdealCounts, which takes the scale from this state. On range 1, -9 V gives
  // (-9 + 10) / 20 x 65536 = 3276.8 counts.
  model::SetRangeScale(range, 1);
  const double ideal = model::IdealCounts(range, volts);
  // Built backwards from the wanted result: the mean is the ideal reading plus the error, so the
  // evaluation finds that error again. The last figure is the standard error of the mean, 0.5 /
  // sqrt(8) = 0.177.
  const model::SampleStats corrected{8, ideal + error, 0.5, 0.5 / std::sqrt(8.0)};
  c.point = model::EvaluateCheckPointFrom(range, volts, corrected, false,
                                          {model::DecisionRule::Simple, 2, {}, model::Coverage::FixedTwo});
  return c;
}

// A verification in schema 2's layout, which the writer still writes for a
// record read from schema 2.
record::Record Verification() {
  record::Record r;
  r.schema = 2;
  r.command = "verify";
  r.programVersion = "1.0.0";
  r.time = "2026-12-15T10:01:24+01:00";
  r.boardIndex = 3;
  r.productId = 0x8040;
  r.boardName = "VR-3040";
  r.range = 1;
  r.rangeText = model::RangeTexts[1];
  r.conditions = record::Conditions{};
  // Has to stay equal to the 2 counts Check judges by. Otherwise the points' verdicts would no
  // longer follow from the conditions stated in the record.
  r.conditions->toleranceCounts = 2;
  // A letter outside ASCII, so that the round trip also shows the text surviving as UTF-8.
  r.conditions->operatorName = "Zo\u00EB";
  // The verdict of the series is set by hand, not derived. It fits the points, whose errors of 0.5
  // and -1.0 counts are within 2, and the audit test relies on this record holding without a
  // difference. A larger error here needs another verdict.
  r.checks = record::Series{{Check(-9, 0.5), Check(9, -1.0)}, model::Verdict::Pass, std::nullopt};
  // CorrectionOf supplies the hexadecimal texts along with the numbers. The reader compares the
  // two forms and refuses a record in which they differ.
  r.correction = record::CorrectionOf(1.002, -100.5, "CalCounts = 1.002 * RawCounts - 100.5");
  return r;
}

TEST(RecordWriter, KeysInTheDocumentedOrder) {
  const Json json = record::RecordJson(Verification());
  std::vector<std::string> keys;
  // ordered_json iterates in the order of insertion, so this collects the keys as the writer put
  // them in. The library's default json type would sort them and hide a change of order.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Verification sets no reference, due date or table, yet their keys are expected: in this layout
  // a value not given keeps its place, the table's being null.
  const std::vector<std::string> documented = {
      "schema",          "program",       "time",          "board",
      "range",           "command",       "decision_rule", "tolerance_counts",
      "coverage_factor", "operator",      "reference",     "reference_uncertainty_volts",
      "reference_ppm",   "temperature_c", "due",           "points",
      "verdict",         "correction",    "table"};
  EXPECT_EQ(keys, documented);
  EXPECT_EQ(json.at("schema"), 2);
  // A whole number, as the schema states it: "2", not "2.0".
  EXPECT_NE(record::JsonText(json).find("\"coverage_factor\": 2,"), std::string::npos);
  EXPECT_EQ(json.at("points").at(0).at("role"), "check");
  EXPECT_EQ(json.at("correction").at("gain_hex"), model::HexFloatText(1.002));
  EXPECT_TRUE(json.at("table").is_null());
  EXPECT_EQ(record::JsonText(json).back(), '\n');
}

TEST(RecordWriter, ReadsBackAsWritten) {
  const record::Record written = Verification();
  // The string_view refers to a temporary string, which lives until the end of this full
  // expression and so outlasts the call.
  const record::Record read = record::ReadRecord(std::string_view(record::JsonText(record::RecordJson(written))));
  EXPECT_EQ(read.time, written.time);
  EXPECT_EQ(read.boardName, written.boardName);
  EXPECT_EQ(read.rangeText, written.rangeText);
  EXPECT_EQ(read.conditions->operatorName, written.conditions->operatorName);
  EXPECT_EQ(read.conditions->coverageFactor, model::CoverageFactor);
  ASSERT_TRUE(read.checks.has_value());
  // Stops the test before the indexing below could reach past the end of a shorter list.
  ASSERT_EQ(read.checks->points.size(), 2u);
  EXPECT_EQ(read.checks->points[1].point.ErrorCounts, -1.0);
  EXPECT_EQ(read.correction->gain, 1.002);
  EXPECT_EQ(read.correction->offsetHex, written.correction->offsetHex);
  // Written again, the same text: the reader keeps what the writer needs.
  record::Record again = read;
  // The raw statistics are taken from the original, so the comparison below does not depend on how
  // much of them the reader restores.
  again.checks->points[0].raw = written.checks->points[0].raw;
  again.checks->points[1].raw = written.checks->points[1].raw;
  // Comparing the texts rather than the fields also covers key order, number format and keys this
  // test does not name.
  EXPECT_EQ(record::JsonText(record::RecordJson(again)), record::JsonText(record::RecordJson(written)));
}

TEST(RecordWriter, TheLaboratorysCodesAndStatementsReadBack) {
  record::Record r = Verification();
  r.schema = 3;
  // A reference into the record's own optional: what is set through it is what RecordJson writes
  // below. It would dangle if the optional were reset.
  record::Laboratory& lab = r.laboratory.emplace();
  lab.name = "Lab";
  lab.country = "DE";
  lab.language = "de";
  lab.traceability = "R\u00FCckgef\u00FChrt.";
  lab.reproduction = "Nur vollst\u00E4ndig.";
  const Json json = record::RecordJson(r);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.at("laboratory").items()) keys.push_back(key);
  // item_calibrated was left unset and its key is missing altogether, unlike the table, which is
  // written as null. The parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "country", "language", "traceability", "reproduction"}));
  const record::Record read = record::ReadRecord(std::string_view(record::JsonText(json)));
  ASSERT_TRUE(read.laboratory);
  EXPECT_EQ(read.laboratory->country, lab.country);
  EXPECT_EQ(read.laboratory->language, lab.language);
  EXPECT_EQ(read.laboratory->traceability, lab.traceability);
  EXPECT_EQ(read.laboratory->itemCalibrated, std::nullopt);
  EXPECT_EQ(read.laboratory->reproduction, lab.reproduction);
}

// The operator's prompt and a source program that happens to be called
// "prompt" are two things in schema 4; schema 3 wrote one text for both.
TEST(RecordWriter, ThePromptIsNotACommandCalledPrompt) {
  // One row: the schema to write in, the value given to the writer, the exact JSON expected for
  // applied_by, and the value the reader must make of it.
  struct Case {
    int schema;
    record::AppliedBy written;
    const char* json;
    record::AppliedBy read;
  };
  // Schema 3 has no row for a command called prompt: its text would equal the operator's prompt,
  // so it could not read back as a command.
  const Case cases[] = {
      {4, record::AppliedBy::Prompt(), R"({"prompt":true})", record::AppliedBy::Prompt()},
      {4, record::AppliedBy::Command("prompt"), R"({"command":"prompt"})", record::AppliedBy::Command("prompt")},
      {4, record::AppliedBy::Command("src {volts}"), R"({"command":"src {volts}"})",
       record::AppliedBy::Command("src {volts}")},
      // Schema 3 reads as it always did.
      {3, record::AppliedBy::Prompt(), R"("prompt")", record::AppliedBy::Prompt()},
      {3, record::AppliedBy::Command("src {volts}"), R"("src {volts}")", record::AppliedBy::Command("src {volts}")},
  };
  for (const Case& c : cases) {
    // Adds the row's JSON to the message of a failure in this pass, since the line number is the
    // same for all rows.
    SCOPED_TRACE(c.json);
    record::Record r = Verification();
    r.schema = c.schema;
    r.appliedBy = c.written;
    const Json json = record::RecordJson(r);
    // dump() without an indent puts no blanks between tokens, so the expected texts in the table
    // have to be written without them too.
    EXPECT_EQ(json.at("applied_by").dump(), c.json);
    const record::Record read = record::ReadRecord(std::string_view(record::JsonText(json)));
    EXPECT_EQ(read.appliedBy, c.read);
  }
}

TEST(RecordReader, RefusesAnAppliedByOfTheWrongShape) {
  struct Case {
    int schema;
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {4, R"("prompt")", "applied_by: not an object"},
      {4, R"({"prompt":true,"command":"x"})", "applied_by: not exactly one of prompt and command"},
      {4, R"({})", "applied_by: not exactly one of prompt and command"},
      {4, R"({"prompt":false})", "applied_by.prompt: not true"},
      {4, R"({"command":""})", "applied_by.command: empty"},
      {4, R"({"command":"x","by":1})", "applied_by.by: not a key of the record"},
      {3, R"({"command":"x"})", "applied_by: not a text"},
      {3, R"("")", "applied_by: empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    record::Record r = Verification();
    r.schema = c.schema;
    // The writer makes a well-formed record first, and the wrong shape is put into its JSON
    // afterwards. So applied_by is the one thing the reader can object to.
    Json json = record::RecordJson(r);
    json["applied_by"] = Json::parse(c.json);
    try {
      record::ReadRecord(json);
      ADD_FAILURE() << "read";
    } catch (const record::RecordError& e) {
      // The whole message is compared, not just its start, so a change of wording in the reader
      // has to be followed in the table.
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// A plain reading shares the writer with calibrations and verifications but is not a record of a
// schema. The keys must be missing, not null, as contains() is true for a null value too.
TEST(RecordWriter, AReadingHasNoSchemaKeys) {
  record::Record r;
  r.command = "read";
  r.rangeText = model::RangeTexts[0];
  record::Reading p;
  p.role = "read";
  // Set to false on purpose: the last check shows that a false is written out, not dropped like a
  // value that was not given. There, at() throws if the key is missing.
  p.clipped = false;
  p.readingText = "0.00000";
  r.points = {p};
  const Json json = record::RecordJson(r);
  EXPECT_FALSE(json.contains("schema"));
  EXPECT_FALSE(json.contains("correction"));
  EXPECT_FALSE(json.contains("table"));
  EXPECT_EQ(json.at("points").at(0).at("clipped"), false);
}

TEST(RecordTable, Sha256IsFips180s) {
  // Hands over a view of the text's bytes with an explicit length; nothing is copied here, and the
  // text outlives the call.
  const auto hash = [](const std::string& text) {
    return sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes, the shortest length whose padding needs a further block: 56 + 1 marker byte + 8
  // length bytes = 65, one more than the 64 of a block. "abc" fits into one.
  EXPECT_EQ(hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding forms a block of its own after
  // the data.
  EXPECT_EQ(hash(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(RecordAudit, FindsTheFirstDifference) {
  const record::Record r = Verification();
  const std::string text = record::JsonText(record::RecordJson(r));
  // No value means the audit found nothing to object to. The edits below rest on this: a
  // difference found later comes from the edit.
  EXPECT_EQ(record::FirstDifference(text), std::nullopt);
  // The JSON library's own parse message is passed on and compared word for word, so this
  // expectation depends on that library's wording.
  EXPECT_EQ(record::FirstDifference("{"),
            std::optional<std::string>("not JSON: [json.exception.parse_error.101] parse error at line 1, "
                                       "column 2: syntax error while parsing object key - unexpected end of "
                                       "input; expected string literal"));
  // The tree is built again before most edits, because the audit reports just the first difference
  // and an earlier edit left in place would mask the next.
  Json json = record::RecordJson(r);
  json["time"] = "2026-02-29T10:00:00+01:00";
  EXPECT_EQ(record::FirstDifference(json.dump()),
            "time: \"2026-02-29T10:00:00+01:00\" is not a local time with its offset from UTC");
  json = record::RecordJson(r);
  // A leap day that exists, as 2028 is divisible by 4; the same day in 2027 below does not.
  json["due"] = "2028-02-29";
  EXPECT_EQ(record::FirstDifference(json.dump()), std::nullopt);
  json["due"] = "2027-02-29";
  EXPECT_EQ(record::FirstDifference(json.dump()), "due: \"2027-02-29\" is not a date (YYYY-MM-DD)");
  json = record::RecordJson(r);
  // This point is 1 count off with T = 2, so the simple rule gives pass. The audit judges the
  // point again from its figures instead of believing the verdict written down.
  json["points"][1]["verdict"] = "fail";
  EXPECT_EQ(record::FirstDifference(json.dump()), "points[1].verdict: fail, but the simple rule gives pass");
  json = record::RecordJson(r);
  json["points"][0]["ideal_counts"] = 1;
  EXPECT_EQ(record::FirstDifference(json.dump()), "points[0].ideal_counts: 1, but -9 V reads 3276.8 on an ideal board");
  json = record::RecordJson(r);
  // Both the digest and the path are wrong here, and the digest is reported: its form is checked
  // before the file is looked for.
  json["table"] = {{"path", "/nonexistent/cal.bin"}, {"sha256", "00"}};
  EXPECT_EQ(record::FirstDifference(json.dump()), "table.sha256: not 64 lower-case hex digits");
  // Now of the right form, 64 lower-case hex digits, so the audit goes on to the file and reports
  // that it is missing.
  json["table"]["sha256"] = std::string(64, '0');
  EXPECT_EQ(record::FirstDifference(json.dump()), "table /nonexistent/cal.bin: no such file");
}

}  // namespace
