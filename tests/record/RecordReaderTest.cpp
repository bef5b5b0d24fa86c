// Reading a record: every schema it takes, and refusals naming the key.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "record/Reader.h"

namespace {

using Json = nlohmann::ordered_json;
using record::ReadRecord;
using record::RecordError;
using record::SeriesKind;

// Loads one example as a JSON tree of its own, so a caller may edit it freely before reading it.
// RECORD_EXAMPLES has to be a string literal, because it is joined to "/" at compile time.
// EXPECT_TRUE does not return: when the file cannot be opened, the failure naming it is recorded
// first, then parsing the empty text throws and ends the test.
Json Example(const char* name) {
  std::ifstream file(std::string(RECORD_EXAMPLES "/") + name + ".json", std::ios::binary);
  EXPECT_TRUE(file.is_open()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return Json::parse(text.str());
}

TEST(ReadRecord, Calibration) {
  const record::Record d = ReadRecord(Example("calibrate"));
  EXPECT_EQ(d.command, "calibrate");
  EXPECT_EQ(d.programName, "syscal-cli");
  EXPECT_EQ(d.time, "2026-12-15T10:01:24+01:00");
  // 4294967293 is 2^32 - 3, above the 2147483647 a signed 32-bit integer holds, so the index has
  // to stay unsigned the whole way through the reader.
  EXPECT_EQ(d.boardIndex, 4294967293u);
  EXPECT_EQ(d.productId, 0x8040u);
  EXPECT_EQ(d.boardName, "VR-3040");
  EXPECT_TRUE(d.hardwareTable);
  EXPECT_EQ(d.range, 1);
  EXPECT_EQ(d.rangeText, "\u00B110 Volts");
  EXPECT_EQ(d.fit, "offset-first");
  EXPECT_EQ(d.conditions->rule, model::DecisionRule::Guarded);
  EXPECT_EQ(d.conditions->toleranceCounts, 2);
  EXPECT_EQ(d.conditions->operatorName, "J. Rivera");
  EXPECT_EQ(d.conditions->referenceUncertaintyVolts, 5e-5);
  EXPECT_EQ(d.conditions->referencePpm, 10);
  EXPECT_EQ(d.conditions->temperatureC, 23.1);
  EXPECT_EQ(d.conditions->due, "2027-12-15");
  // An ASSERT, unlike the EXPECTs around it, leaves the test here, so the dereferences of the
  // correction below are not reached when it is absent.
  ASSERT_TRUE(d.correction.has_value());
  // Exactly the %a values, to the bit.
  EXPECT_EQ(d.correction->gain, 0x1.009f4df7d360ep+0);
  // The hexadecimal form states the double bit for bit: 0x1.92641b... is about 1.57184, times 2^6
  // gives 100.59776, the offset that functionText rounds to 100.6.
  EXPECT_EQ(d.correction->offset, -0x1.92641b328b6d9p+6);
  EXPECT_EQ(d.correction->functionText, "CalCounts = 1.002431 * RawCounts - 100.6");
  ASSERT_TRUE(d.table.has_value());
  EXPECT_EQ(d.table->path, "/home/lab/cal.bin");
  EXPECT_EQ(d.table->sha256, "26641dd1ef7e3ba0d5173097d152034eeb4e3a94711c6f250ffebc8d5d9e7fc2");
  // ±10 V: 20 V over 65,536 counts.
  EXPECT_EQ(d.VoltsPerCount(), 20.0 / 65536);
  // Range 1 spans -10 V to 10 V. These limits come from the range index, not from parsing
  // rangeText, whose words serve the reader of a certificate.
  EXPECT_EQ(d.LowVolts(), -10);
  EXPECT_EQ(d.HighVolts(), 10);

  EXPECT_EQ(d.correction->gainHex, "0x1.009f4df7d360ep+0");
  // SeriesOf lists the check series the record holds, as found before as left. The two verdicts
  // below differ, so a swap of the two would show.
  const std::vector<record::KindSeries> series = record::SeriesOf(d);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].kind, SeriesKind::AsFound);
  EXPECT_EQ(series[0].series->verdict, model::Verdict::Fail);
  EXPECT_EQ(series[1].kind, SeriesKind::AsLeft);
  EXPECT_EQ(series[1].series->verdict, model::Verdict::ConditionalPass);
  ASSERT_EQ(series[1].series->points.size(), 3u);
  const model::CheckPoint& p = series[1].series->points[2].point;
  EXPECT_EQ(p.AppliedVolts, 9.5);
  EXPECT_EQ(p.Samples, 8u);
  // A tolerance is needed here because the stored error carries the residue of its own
  // calculation, about -1.225000000006.
  EXPECT_NEAR(p.ErrorCounts, -1.225, 1e-9);
  // With T = 2 counts and U = 0.832 the guarded limit T - U is 1.168. The error of 1.225 counts is
  // beyond that limit but still within T, which is why the verdict below is a conditional pass
  // rather than a pass.
  EXPECT_NEAR(*p.ExpandedCounts, 0.832, 1e-3);
  EXPECT_FALSE(p.Clipped);
  EXPECT_EQ(p.Verdict, model::Verdict::ConditionalPass);
}

TEST(ReadRecord, VerificationWithNothingGiven) {
  const record::Record d = ReadRecord(Example("verify"));
  EXPECT_EQ(d.command, "verify");
  EXPECT_FALSE(d.fit.has_value());
  EXPECT_EQ(d.conditions->rule, model::DecisionRule::Simple);
  // One expectation covers the whole group, so it fails as soon as one of these is set, but does
  // not say which.
  EXPECT_FALSE(d.conditions->operatorName || d.conditions->reference || d.conditions->referenceUncertaintyVolts ||
               d.conditions->referencePpm || d.conditions->temperatureC || d.conditions->due || d.table);
  EXPECT_TRUE(d.differential);
  const std::vector<record::KindSeries> series = record::SeriesOf(d);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].kind, SeriesKind::Verification);
  EXPECT_EQ(series[0].series->verdict, model::Verdict::Pass);
  ASSERT_EQ(series[0].series->points.size(), 3u);
  // One sample: nothing that rests on the scatter.
  const model::CheckPoint& one = series[0].series->points[2].point;
  EXPECT_EQ(one.Samples, 1u);
  // A sample standard deviation divides by n - 1, which is 0 for one sample. Without it there is
  // no combined uncertainty, no U in counts or volts, and no TUR, which is T / U. They must be
  // absent, not zero, since a zero would claim a perfect measurement.
  EXPECT_FALSE(one.SigmaCounts || one.UaCounts || one.UcCounts || one.ExpandedCounts || one.ExpandedVolts || one.Tur);
}

TEST(ReadRecord, CalibrationWithoutCheckPoints) {
  Json record = Example("calibrate");
  // Assigning nullptr keeps the key and makes its value JSON null. For the two series null means
  // not measured and is accepted, while a null correction in a calibration is refused as missing.
  record["as_found"] = nullptr;
  record["as_left"] = nullptr;
  EXPECT_TRUE(record::SeriesOf(ReadRecord(record)).empty());
}

// One row of the refusal table: the example to start from, one edit to its JSON tree, and the
// start of the message the reader must give. The edit works on the tree because a wrong type or an
// absent key has to be possible.
struct Refusal {
  const char* base;
  std::function<void(Json&)> change;
  const char* message;  // what() starts with it
};

// Checks that the reader names the offending key by its path, with dots between levels and indices
// counted from 0, as in as_left.points[2].error_counts. Limits are tried just outside: schema 1
// and 6 around 2 to 5, and range index 8 above 7.
TEST(ReadRecord, RefusesAndNamesTheKey) {
  const Refusal cases[] = {
      {"verify", [](Json& r) { r.erase("schema"); }, "schema: a record of schema 2 to 5 is needed"},
      {"verify", [](Json& r) { r["schema"] = 1; }, "schema: a record of schema 2 to 5 is needed"},
      {"verify", [](Json& r) { r["schema"] = 6; }, "schema: a record of schema 2 to 5 is needed"},
      {"verify", [](Json& r) { r["command"] = "read"; }, "command: neither calibrate nor verify"},
      {"verify", [](Json& r) { r.erase("board"); }, "board: missing"},
      {"verify", [](Json& r) { r["board"]["product_id"] = -1; }, "board.product_id: not a whole number"},
      {"verify", [](Json& r) { r["range"]["index"] = 8; }, "range.index: not a whole number from 0 to 7"},
      {"verify", [](Json& r) { r["decision_rule"] = "strict"; }, "decision_rule: neither simple nor guarded"},
      {"verify", [](Json& r) { r["tolerance_counts"] = -1; }, "tolerance_counts: below 0"},
      {"verify", [](Json& r) { r["operator"] = 5; }, "operator: not a text"},
      {"verify", [](Json& r) { r["points"] = Json::array(); }, "points: no check point"},
      {"verify", [](Json& r) { r["points"][0]["samples"] = 0; }, "points[0].samples: no sample"},
      {"verify", [](Json& r) { r["points"][1]["samples"] = 2.5; }, "points[1].samples: not a whole number"},
      {"verify", [](Json& r) { r["points"][1].erase("u_res_counts"); }, "points[1].u_res_counts: missing"},
      {"verify", [](Json& r) { r["points"][0]["expanded_u_counts"] = -1; }, "points[0].expanded_u_counts: not above 0"},
      {"verify", [](Json& r) { r["verdict"] = "ok"; }, "verdict: not a verdict: \"ok\""},
      // Only schema 4 on knows a point that U leaves without a statement.
      {"verify", [](Json& r) { r["points"][0]["verdict"] = "inconclusive"; },
       "points[0].verdict: inconclusive is a verdict of schema 4 on"},
      {"calibrate", [](Json& r) { r["as_left"]["verdict"] = "inconclusive"; },
       "as_left.verdict: inconclusive is a verdict of schema 4 on"},
      // The customer's address and the day of receipt: schema 4's, a day
      // there is, not after the run began (2026-12-15).
      {"verify3", [](Json& r) { r["customer_address"] = "1 Road"; }, "customer_address: a key of schema 4 on"},
      {"verify3", [](Json& r) { r["received"] = "2026-12-01"; }, "received: a key of schema 4 on"},
      {"verify3",
       [](Json& r) {
         // The schema has to be raised as well: at schema 3 the key itself is refused, as the two
         // rows above show, and the check of the date would not be reached.
         r["schema"] = 4;
         // Well formed, but no such day: 2026 is not divisible by 4, so its February ends on the
         // 28th.
         r["received"] = "2026-02-29";
       },
       "received: not a date YYYY-MM-DD"},
      {"verify3",
       [](Json& r) {
         r["schema"] = 4;
         // One day past the start of the run, the smallest overshoot a date without a time can
         // express.
         r["received"] = "2026-12-16";
       },
       "received: after the run began"},
      {"calibrate", [](Json& r) { r["as_left"]["points"][2]["error_counts"] = "x"; },
       "as_left.points[2].error_counts: not a number"},
      {"calibrate", [](Json& r) { r["as_found"]["verdict"] = true; }, "as_found.verdict: not a text"},
      {"calibrate", [](Json& r) { r["correction"] = nullptr; }, "correction: missing"},
      {"calibrate", [](Json& r) { r["correction"]["gain_hex"] = "1.009f4df7d360ep+0"; },
       "correction.gain_hex: not a C %a number"},
      // One bit off: an edited record.
      {"calibrate", [](Json& r) { r["correction"]["offset"] = std::nextafter(-100.59776000000001, 0.0); },
       "correction.offset: differs from offset_hex"},
  };
  for (const Refusal& c : cases) {
    // Read anew for each row, so the edit of one row cannot cause the refusal expected of the
    // next.
    Json record = Example(c.base);
    c.change(record);
    try {
      ReadRecord(record);
      // Reached when the reader throws nothing. The failure is recorded without leaving the loop,
      // so the remaining rows still run. An exception of another type is not caught here and ends
      // the whole test.
      ADD_FAILURE() << "accepted; expected: " << c.message;
    } catch (const RecordError& e) {
      // rfind with position 0 can match at index 0 alone, so this tests that what() starts with
      // the message. Whatever follows it, such as the offending value, is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what() << "\nexpected: " << c.message;
    }
  }
}

// The laboratory's codes and statements (schema 3), as its lab file gave them.
Json WithLaboratory() {
  Json record = Example("calibrate3");
  // Replaces the whole laboratory object, whatever the example holds. A braced list whose elements
  // are pairs starting with a string becomes a JSON object, not an array.
  record["laboratory"] = {{"name", "Lab"},
                          {"country", "DE"},
                          {"language", "de"},
                          {"traceability", "R\u00fcckgef\u00fchrt auf nationale Normale."},
                          {"item_calibrated", "Nur f\u00fcr den Gegenstand."},
                          {"reproduction", "Nur vollst\u00e4ndig."}};
  return record;
}

TEST(ReadRecord, TheLaboratorysCodesAndStatements) {
  const record::Record r = ReadRecord(WithLaboratory());
  ASSERT_TRUE(r.laboratory);
  EXPECT_EQ(r.laboratory->country, "DE");
  EXPECT_EQ(r.laboratory->language, "de");
  EXPECT_EQ(r.laboratory->traceability, "R\u00fcckgef\u00fchrt auf nationale Normale.");
  EXPECT_EQ(r.laboratory->itemCalibrated, "Nur f\u00fcr den Gegenstand.");
  EXPECT_EQ(r.laboratory->reproduction, "Nur vollst\u00e4ndig.");
  // Each is optional: a laboratory of a name alone reads with none.
  Json bare = WithLaboratory();
  // Assigning the object whole drops the five optional members together. Absent members must read
  // as empty optionals, not as empty texts, which are refused below.
  bare["laboratory"] = {{"name", "Lab"}};
  const record::Record b = ReadRecord(bare);
  EXPECT_FALSE(b.laboratory->country || b.laboratory->language || b.laboratory->traceability ||
               b.laboratory->itemCalibrated || b.laboratory->reproduction);

  const struct {
    const char* key;
    // Held as Json rather than as text, so that a row can also give a number or an object where a
    // text belongs.
    Json value;
    const char* message;
  } bad[] = {
      {"country", "de", "laboratory.country: 'de' is not ISO 3166-1 alpha-2"},
      {"country", "DEU", "laboratory.country: 'DEU' is not ISO 3166-1 alpha-2"},
      {"language", "DE", "laboratory.language: 'DE' is not ISO 639-1"},
      {"language", 7, "laboratory.language: not a text"},
      {"traceability", "", "laboratory.traceability: empty"},
      {"reproduction", "", "laboratory.reproduction: empty"},
      {"statements", Json::object(), "laboratory.statements: not a key of the record"},
  };
  for (const auto& c : bad) {
    Json record = WithLaboratory();
    // Replaces a member that WithLaboratory gave, or adds one it lacks, as "statements" does. The
    // other members stay valid, so the refusal can come from this one alone.
    record["laboratory"][c.key] = c.value;
    try {
      ReadRecord(record);
      ADD_FAILURE() << "accepted; expected: " << c.message;
    } catch (const RecordError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what() << "\nexpected: " << c.message;
    }
  }
}

TEST(ReadRecord, RefusesTextThatIsNotJson) {
  // The explicit string_view selects the overload that parses text; a bare literal could also
  // convert to a JSON value. Cut-off JSON must surface as RecordError, not as the JSON library's
  // own exception, so callers have one type to catch.
  EXPECT_THROW(ReadRecord(std::string_view("{\"schema\": 2,")), RecordError);
  // Valid JSON, but an array at the top where a record is an object.
  EXPECT_THROW(ReadRecord(std::string_view("[2]")), RecordError);
  // The counterpart to the refusals: the same overload accepts a whole record, here in compact
  // form without line breaks.
  const std::string text = Example("verify").dump();
  EXPECT_EQ(record::SeriesOf(ReadRecord(std::string_view(text))).size(), 1u);
}

}  // namespace
