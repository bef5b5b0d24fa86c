// The reader's keys follow from the writer's: full records of each command
// and schema, every part given, are written and read back; each object's
// keys over them are exactly the keys its kind has in that schema
// (record/KeySets.h), which the reader takes and the writer is held to.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Calibration.h"
#include "model/Metrology.h"
#include "model/Sampling.h"
#include "record/KeySets.h"
#include "record/Reader.h"
#include "record/Writer.h"
#include "tests/record/ProcedureRecord.h"

namespace {

using Json = nlohmann::ordered_json;
using record::keys::Kind;
using Seen = std::map<Kind, std::set<std::string>>;

// Makes one check point on range index 1. Its readings are taken off below schema 3, just as Full
// takes them off the adjustment points, so that an old record holds none anywhere.
record::CheckResult Point(int schema, double volts, std::size_t samples, const model::CheckConditions& judged) {
  record::CheckResult c = recordtest::ProcedurePoint(1, volts, samples, judged, nullptr);
  if (schema < 3) c.readings.reset();
  return c;
}

// Builds a series at -5 V with 6 samples and, if sums is set and the schema is 3 or later, a
// second point at 5 V with one sample more than ReadingsKept. One such series therefore shows the
// keys of both forms of a point.
record::Series Series(int schema, const model::CheckConditions& judged, bool sums) {
  record::Series series;
  series.points.push_back(Point(schema, -5, 6, judged));
  // Beyond ReadingsKept a point keeps its sums.
  if (sums && schema >= 3) series.points.push_back(Point(schema, 5, record::ReadingsKept + 1, judged));
  // The series' verdict is drawn from its points' verdicts, so it is worked out after the last
  // point is added. A point pushed later would not count in it.
  std::vector<model::Verdict> verdicts;
  for (const auto& p : series.points) verdicts.push_back(p.point.Verdict);
  series.verdict = model::RunVerdict(verdicts);
  return series;
}

// A record of the command in the schema with every part it can hold; the
// variant picks between the parts that exclude each other (a table or a
// function as found, the prompt or a command).
record::Record Full(int schema, bool calibrate, bool variant) {
  // Starts from a procedure's record and turns it into one with a single range of its own. The
  // procedure and its ranges go because they are keys of schema 5 on, and this builder also serves
  // the older schemas; the test adds whole procedure records for schema 5 itself.
  record::Record r = recordtest::ProcedureRecord({.calibrate = calibrate});
  r.schema = schema;
  r.procedure.reset();
  r.ranges.clear();
  r.range = 1;
  r.rangeText = model::RangeTexts[1];
  r.differential = false;
  // A reference into the record, not a copy: what is set through c below is what the writer sees.
  // Replacing r.conditions after this point would leave c dangling.
  record::Conditions& c = *r.conditions;
  c.toleranceCounts = 8;
  c.reference = "Calibrator 5720A, SN 1234";
  c.due = "2027-12-15";
  // Each optional part must be absent in a schema that has no key for it, since the writer throws
  // on a key beyond its kind's keys. Hence parts are reset here and added by schema below.
  if (schema < 3) {
    r.startTime.reset();
    r.endTime.reset();
    r.serial.reset();
    r.library.reset();
    r.appliedBy.reset();
  } else {
    c.humidityPercent = 40;
    c.maxDeviationPercent = 1;
    record::Standard& s = c.standard.emplace();
    s = {"CAL-01", "Calibrator", "1234", "C-77", "DKD", "2027-06-01", 20e-6, 5};
    r.laboratory = record::Laboratory{"Lab", "1 Road", "DAkkS", "D-K-1", "DE", "de", "Traced.", "A board.", "Whole."};
    r.location = "Room 2";
    r.customer = "ACME";
    r.certificateNumber = "C-1";
    r.settleSeconds = 0.5;
    r.previousRecordSha256 = std::string(64, 'b');
    r.unfinished = "stopped";
    r.appliedBy = variant ? record::AppliedBy::Prompt() : record::AppliedBy::Command("src {volts}");
  }
  if (schema >= 4) {
    r.customerAddress = "1 Road\nTown";
    r.received = "2027-01-02";
    record::Budget& b = c.budget.emplace();
    b.cmc = model::Cmc{60e-6, 10};
    b.repeatability = model::Repeatability{0.8, 60};
    model::LabContribution drift;
    drift.Volts = 15e-6;
    drift.Distribution = model::Distribution::Normal;
    drift.CoverageFactor = 2;
    drift.DegreesOfFreedom = 20;
    drift.PpmPerKelvin = 1;
    b.contributions.push_back({"drift", drift});
  }
  // Taken once the conditions are complete, with the standard and the budget in place. Any
  // condition set after this line would be in the record but not in the figures of the points made
  // from judged.
  const model::CheckConditions judged = record::JudgedBy(schema, c);
  if (calibrate) {
    if (schema < 3)
      for (record::Reading& p : r.points) p.readings.reset();
    // One adjustment point beyond ReadingsKept keeps its sums.
    if (schema >= 3) {
      // The number of readings and raw.Count are set together, both to ReadingsKept + 1, so that
      // the point's sample count agrees with the readings its sums stand for.
      r.points[1].readings = record::ReadingsOf(std::vector<std::uint16_t>(record::ReadingsKept + 1, 63800));
      r.points[1].raw.Count = record::ReadingsKept + 1;
    }
    r.asFound = Series(schema, judged, true);
    // The two variants together cover both kinds of through: the function's text in one, the
    // table's path and digest in the other. The function text is copied from the record's own
    // correction, which a calibration made by the helper holds.
    if (schema >= 3) {
      record::Through& t = r.asFound->through.emplace();
      if (variant) {
        t.kind = record::Through::Kind::Function;
        t.functionText = r.correction->functionText;
      } else {
        t.kind = record::Through::Kind::Table;
        t.path = "as\xff-found.bin";  // not UTF-8: written escaped
        t.sha256 = std::string(64, 'c');
      }
    }
    r.asLeft = Series(schema, judged, false);
    // From schema 3 on the variants give a plain path and one that is not UTF-8, so both ways of
    // writing it are seen. Below schema 3 the path is plain in both.
    r.table = record::Table{variant || schema < 3 ? "cal.bin" : "cal\xff.bin", std::string(64, 'd')};
  } else {
    r.checks = Series(schema, judged, true);
  }
  return r;
}

// Declared ahead because Walk and WalkList call each other.
void Walk(const Json& j, Kind kind, bool calibrate, Seen& seen);

void WalkList(const Json& list, Kind kind, bool calibrate, Seen& seen) {
  for (const Json& item : list) Walk(item, kind, calibrate, seen);
}

// Adds the object's keys to the set for its kind, then goes down into the children whose kind is
// known. Anything but an object returns at once, so a null series still counts as a key of its
// parent but adds no keys of its own.
void Walk(const Json& j, Kind kind, bool calibrate, Seen& seen) {
  if (!j.is_object()) return;
  for (const auto& item : j.items()) {
    const std::string& name = item.key();
    const Json& value = item.value();
    seen[kind].insert(name);
    const auto at = [&](const char* key, Kind child) {
      if (name == key) Walk(value, child, calibrate, seen);
    };
    switch (kind) {
      case Kind::Record:
        at("program", Kind::Program);
        at("board", Kind::Board);
        at("range", Kind::Range);
        at("standard", Kind::Standard);
        at("laboratory", Kind::Laboratory);
        at("library", Kind::Library);
        at("applied_by", Kind::AppliedBy);
        at("budget", Kind::Budget);
        at("as_found", Kind::Series);
        at("as_left", Kind::Series);
        at("correction", Kind::Correction);
        at("table", Kind::Table);
        at("procedure", Kind::Procedure);
        // The same name holds two kinds: a calibration's own points are adjustment points, any
        // other record's are check points. The JSON key does not tell them apart, so the calibrate
        // flag is handed down from the test.
        if (name == "points") WalkList(value, calibrate ? Kind::CalibrationPoint : Kind::CheckPoint, calibrate, seen);
        if (name == "ranges") WalkList(value, Kind::RangeSeries, calibrate, seen);
        break;
      case Kind::RangeSeries:
        at("range", Kind::Range);
        at("accuracy", Kind::Accuracy);
        at("budget", Kind::Budget);
        at("as_found", Kind::Series);
        at("as_left", Kind::Series);
        at("checks", Kind::Series);
        break;
      case Kind::Series:
        at("through", Kind::Through);
        if (name == "points") WalkList(value, Kind::CheckPoint, calibrate, seen);
        break;
      case Kind::CheckPoint:
      case Kind::CalibrationPoint:
        at("reading_sums", Kind::ReadingSums);
        break;
      case Kind::Budget:
        at("cmc", Kind::Cmc);
        at("repeatability", Kind::Repeatability);
        if (name == "contributions") WalkList(value, Kind::Contribution, calibrate, seen);
        break;
      default:
        break;
    }
  }
}

// The kinds a record reads, and the keys each has in the schema.
std::set<std::string> KeysIn(Kind kind, int schema) {
  std::set<std::string> names;
  // Both ends count: a key with from 3 and until 4 is in schemas 3 and 4, but not in 2 or 5.
  for (const record::keys::KeyOf& k : record::keys::KeysOf(kind))
    if (schema >= k.from && schema <= k.until) names.insert(std::string(k.name));
  return names;
}

// Just the kinds listed here are compared. A kind added to Walk but not to this list would have
// its keys gathered and not checked.
constexpr Kind ReadKinds[] = {
    Kind::Record,           Kind::Program,    Kind::Board,         Kind::Range,
    Kind::Standard,         Kind::Laboratory, Kind::Library,       Kind::AppliedBy,
    Kind::Budget,           Kind::Cmc,        Kind::Repeatability, Kind::Contribution,
    Kind::CalibrationPoint, Kind::CheckPoint, Kind::Series,        Kind::Through,
    Kind::ReadingSums,      Kind::Correction, Kind::Table,         Kind::Procedure,
    Kind::RangeSeries,      Kind::Accuracy,
};

TEST(RecordKeys, TheReaderTakesExactlyTheKeysTheWriterWrites) {
  for (int schema = record::OldestSchema; schema <= record::Schema; ++schema) {
    SCOPED_TRACE("schema " + std::to_string(schema));
    std::vector<std::pair<record::Record, bool>> records;
    // Four records, a calibration and a verification in both variants. No single one needs every
    // key, since the comparison is made on the union of what all of them show.
    for (const bool calibrate : {true, false})
      for (const bool variant : {false, true}) records.emplace_back(Full(schema, calibrate, variant), calibrate);
    if (schema >= 5)
      for (const bool calibrate : {true, false})
        records.emplace_back(recordtest::ProcedureRecord({.calibrate = calibrate}), calibrate);
    // Fresh for each schema, so that a key seen in one schema cannot stand in for a key missing in
    // another. A kind that was not met gives an empty set, which must then match the keys it has
    // in that schema.
    Seen seen;
    for (const auto& [r, calibrate] : records) {
      const Json json = record::RecordJson(r);
      // The reader takes all the writer writes.
      EXPECT_NO_THROW(record::ReadRecord(json)) << json.dump().substr(0, 200);
      Walk(json, Kind::Record, calibrate, seen);
    }
    // And no key the writer never writes.
    for (const Kind kind : ReadKinds) EXPECT_EQ(seen[kind], KeysIn(kind, schema)) << record::keys::KindName(kind);
  }
}

// A key the writer would write beyond its kind's keys is its own fault, never
// a record the reader would refuse.
TEST(RecordKeys, TheWriterIsHeldToTheKeys) {
  // A schema 2 record that is whole until the customer is added, so the throw can only come from
  // that one key.
  record::Record r = Full(2, false, false);
  r.customer = "ACME";  // schema 3 on
  EXPECT_THROW(record::RecordJson(r), std::logic_error);
  // The other side of the rule: a bare record of a read command, with one point and few parts set,
  // is still written without a throw.
  record::Record reading;
  reading.command = "read";
  record::Reading p;
  p.role = "read";
  p.clipped = false;
  p.readingText = "0.00000";
  reading.points = {p};
  EXPECT_NO_THROW(record::RecordJson(reading));
}

}  // namespace
