/*
 * Turns the JSON of a calibration or verification record into a CertificateData, or throws at the
 * first value that does not fit, so a half-filled result is never returned. The text overload
 * parses and hands over to the JSON overload, which checks the schema, then the command, and then
 * reads the rest, because the command decides which parts are required. Small typed readers do the
 * work: each takes an object, a key and the path walked so far, and the path serves only to name
 * the place in the error. They share no state. The voltage accessors work from the stored range
 * index alone.
 */
#include "report/CertificateData.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "model/Calibration.h"
#include "model/HexFloat.h"

namespace report {
namespace {

using Json = nlohmann::ordered_json;

// Marked noreturn because the readers dereference a pointer or an optional right after the check
// that calls it; it must go on throwing.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw RecordError(path + ": " + why); }

// The top level has the empty path, so its keys get no leading dot: "" and "time" give "time",
// "board" and "index" give "board.index".
std::string Child(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

// The pointer leads into object and is good only as long as that JSON lives unchanged. A key
// holding null is found, not nullptr; callers that treat null as absent test for it themselves.
const Json* Find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json& Member(const Json& object, const char* key, const std::string& path) {
  const Json* value = Find(object, key);
  if (value == nullptr) Refuse(Child(path, key), "missing");
  return *value;
}

const Json& Object(const Json& value, const std::string& path) {
  if (!value.is_object()) Refuse(path, "not an object");
  return value;
}

// Whole numbers pass as well as decimals. The finite check matters for JSON built in memory, which
// can hold a NaN or an infinity although JSON text cannot spell one.
double Number(const Json& value, const std::string& path) {
  if (!value.is_number()) Refuse(path, "not a number");
  const double number = value.get<double>();
  if (!std::isfinite(number)) Refuse(path, "not a finite number");
  return number;
}

double NumberAt(const Json& object, const char* key, const std::string& path) {
  return Number(Member(object, key, path), Child(path, key));
}

// Absent and null both say "not given" or "not evaluated".
std::optional<double> OptionalNumberAt(const Json& object, const char* key, const std::string& path) {
  // A value of another kind, such as a text, is still refused: only a missing key or null gives
  // nullopt.
  const Json* value = Find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return Number(*value, Child(path, key));
}

QString TextAt(const Json& object, const char* key, const std::string& path) {
  const Json& value = Member(object, key, path);
  if (!value.is_string()) Refuse(Child(path, key), "not a text");
  return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> OptionalTextAt(const Json& object, const char* key, const std::string& path) {
  const Json* value = Find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) Refuse(Child(path, key), "not a text");
  return QString::fromStdString(value->get<std::string>());
}

bool BoolAt(const Json& object, const char* key, const std::string& path) {
  const Json& value = Member(object, key, path);
  if (!value.is_boolean()) Refuse(Child(path, key), "not true or false");
  return value.get<bool>();
}

// The library keeps signed and unsigned integers apart, so both are tested. A negative value fails
// the >= 0 test before the cast, which would otherwise turn -1 into a huge number. A decimal is
// refused even when it is whole: 3.0 does not pass for 3.
std::uint64_t WholeAt(const Json& object, const char* key, const std::string& path, std::uint64_t max) {
  const Json& value = Member(object, key, path);
  const bool inRange = value.is_number_unsigned()  ? value.get<std::uint64_t>() <= max
                       : value.is_number_integer() ? value.get<std::int64_t>() >= 0 &&
                                                         static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max
                                                   : false;
  if (!inRange) Refuse(Child(path, key), "not a whole number from 0 to " + std::to_string(max));
  return value.get<std::uint64_t>();
}

model::Verdict VerdictAt(const Json& object, const char* key, const std::string& path) {
  const QString text = TextAt(object, key, path);
  const std::optional<model::Verdict> verdict = model::ReadVerdict(text.toStdString());
  if (!verdict) Refuse(Child(path, key), "not a verdict: \"" + text.toStdString() + "\"");
  return *verdict;
}

// The numbers are taken as recorded; none is recomputed from the others. Those read as optional
// may be null, as for a point of one sample, which has no spread to work from, while the
// resolution and reference parts must be there.
model::CheckPoint ReadPoint(const Json& value, const std::string& path) {
  const Json& p = Object(value, path);
  model::CheckPoint point;
  point.AppliedVolts = NumberAt(p, "applied_volts", path);
  point.Samples = WholeAt(p, "samples", path, UINT32_MAX);
  // WholeAt lets 0 through, but a point without a sample has measured nothing.
  if (point.Samples == 0) Refuse(Child(path, "samples"), "no sample");
  point.IdealCounts = NumberAt(p, "ideal_counts", path);
  point.CorrectedCounts = NumberAt(p, "corrected_counts", path);
  point.ErrorCounts = NumberAt(p, "error_counts", path);
  point.ErrorVolts = NumberAt(p, "error_volts", path);
  point.SigmaCounts = OptionalNumberAt(p, "sigma_counts", path);
  point.UaCounts = OptionalNumberAt(p, "u_a_counts", path);
  point.UresCounts = NumberAt(p, "u_res_counts", path);
  point.UrefCounts = NumberAt(p, "u_ref_counts", path);
  point.UcCounts = OptionalNumberAt(p, "u_c_counts", path);
  point.ExpandedCounts = OptionalNumberAt(p, "expanded_u_counts", path);
  point.ExpandedVolts = OptionalNumberAt(p, "expanded_u_volts", path);
  point.Tur = OptionalNumberAt(p, "tur", path);
  point.Clipped = BoolAt(p, "clipped", path);
  point.Verdict = VerdictAt(p, "verdict", path);
  // The plot draws the bars from it: a negative one is no uncertainty.
  if (point.ExpandedCounts && !(*point.ExpandedCounts > 0)) Refuse(Child(path, "expanded_u_counts"), "not above 0");
  return point;
}

std::vector<model::CheckPoint> ReadPoints(const Json& object, const std::string& path) {
  const Json& points = Member(object, "points", path);
  // Elements are counted from 0 in the path, so the third point of as_left is reported as
  // "as_left.points[2]".
  const std::string at = Child(path, "points");
  if (!points.is_array()) Refuse(at, "not a list");
  if (points.empty()) Refuse(at, "no check point");
  std::vector<model::CheckPoint> read;
  for (std::size_t i = 0; i < points.size(); ++i)
    read.push_back(ReadPoint(points[i], at + "[" + std::to_string(i) + "]"));
  return read;
}

// Absent or null gives nullopt, but a series that is there must be complete, with at least one
// point. Its verdict is the recorded one, not worked out again from the points.
std::optional<CheckSeries> ReadSeries(const Json& record, const char* key, CheckSeries::Kind kind) {
  const Json* value = Find(record, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  const Json& series = Object(*value, key);
  return CheckSeries{kind, ReadPoints(series, key), VerdictAt(series, "verdict", key)};
}

// Reads the value twice, as decimal and as hex, and accepts it only when both give the same
// double: gain_hex "0x1.8p+0" needs a gain of exactly 1.5. The comparison has no tolerance on
// purpose. As the decimal is known to be finite, a hex text that read as NaN or infinity would
// fail it too.
double ExactValue(const Json& correction, const char* numberKey, const char* hexKey) {
  const std::string path = "correction";
  const double number = NumberAt(correction, numberKey, path);
  const QString hex = TextAt(correction, hexKey, path);
  const std::optional<double> exact = model::ReadHexFloat(hex.toStdString());
  if (!exact) Refuse(Child(path, hexKey), "not a C %a number: \"" + hex.toStdString() + "\"");
  // The decimal is the same double when the record is whole; a difference
  // means an edited record, whose gain the certificate cannot vouch for.
  if (*exact != number) Refuse(Child(path, numberKey), std::string("differs from ") + hexKey);
  return *exact;
}

// Builds a fresh state on each call, just to have the model fill in the scale, so the accessors
// hold no copy that could disagree with rangeIndex.
model::CalState RangeState(int rangeIndex) {
  model::CalState state;
  if (!model::SetRangeScale(state, rangeIndex)) throw RecordError("range.index: not 0 to 7");
  return state;
}

}  // namespace

double CertificateData::VoltsPerCount() const { return RangeState(rangeIndex).VoltsPerCount; }

// With a span of 10 V, a bipolar range runs from -5 to 5 and a unipolar one from 0 to 10.
double CertificateData::LowVolts() const {
  return RangeState(rangeIndex).Bipolar ? -model::RangeSpanVolts(rangeIndex) / 2.0 : 0.0;
}

double CertificateData::HighVolts() const {
  const double span = model::RangeSpanVolts(rangeIndex);
  return RangeState(rangeIndex).Bipolar ? span / 2 : span;
}

CertificateData ReadCertificateData(const Json& record) {
  if (!record.is_object()) throw RecordError("The record is not a JSON object");
  const Json* schema = Find(record, "schema");
  // Checked before any other key, so that a record of another schema is reported as such and not
  // as one with some key missing. The kind is tested before get, and the order of the conditions
  // keeps a null pointer from being followed.
  if (schema == nullptr || !schema->is_number_integer() || schema->get<std::int64_t>() != RecordSchema) {
    Refuse("schema", "a record of schema " + std::to_string(RecordSchema) + " is needed");
  }
  CertificateData d;
  d.command = TextAt(record, "command", "");
  const bool calibrate = d.command == QLatin1String("calibrate");
  if (!calibrate && d.command != QLatin1String("verify")) Refuse("command", "neither calibrate nor verify");

  const Json& program = Object(Member(record, "program", ""), "program");
  d.programName = TextAt(program, "name", "program");
  d.programVersion = TextAt(program, "version", "program");
  d.time = TextAt(record, "time", "");

  const Json& board = Object(Member(record, "board", ""), "board");
  d.boardIndex = static_cast<std::uint32_t>(WholeAt(board, "index", "board", UINT32_MAX));
  d.productId = static_cast<std::uint32_t>(WholeAt(board, "product_id", "board", UINT32_MAX));
  d.boardName = TextAt(board, "name", "board");
  d.hardwareTable = BoolAt(board, "hardware_table", "board");

  const Json& range = Object(Member(record, "range", ""), "range");
  // The upper limit keeps the index among the model's ranges and makes the narrowing to int
  // harmless.
  d.rangeIndex = static_cast<int>(WholeAt(range, "index", "range", model::RangeCount - 1));
  d.rangeText = TextAt(range, "text", "range");
  d.differential = BoolAt(range, "differential", "range");

  d.fit = OptionalTextAt(record, "fit", "");
  const QString rule = TextAt(record, "decision_rule", "");
  const std::optional<model::DecisionRule> readRule = model::ReadDecisionRule(rule.toStdString());
  if (!readRule) Refuse("decision_rule", "neither simple nor guarded");
  d.conditions.rule = *readRule;
  d.conditions.toleranceCounts = NumberAt(record, "tolerance_counts", "");
  // 0 is allowed and kept as a tolerance of 0.
  if (d.conditions.toleranceCounts < 0) Refuse("tolerance_counts", "below 0");
  d.coverageFactor = NumberAt(record, "coverage_factor", "");
  d.conditions.operatorName = OptionalTextAt(record, "operator", "");
  d.conditions.reference = OptionalTextAt(record, "reference", "");
  d.conditions.referenceUncertaintyVolts = OptionalNumberAt(record, "reference_uncertainty_volts", "");
  d.conditions.referencePpm = OptionalNumberAt(record, "reference_ppm", "");
  d.conditions.temperatureC = OptionalNumberAt(record, "temperature_c", "");
  d.conditions.due = OptionalTextAt(record, "due", "");

  const Json* correction = Find(record, "correction");
  // A calibration must carry its correction, and null counts as missing there; a verification may
  // go without, but one that is given is checked just as strictly.
  if (correction != nullptr && !correction->is_null()) {
    const Json& c = Object(*correction, "correction");
    // The hex texts are kept beside the numbers, so they can be shown exactly as recorded.
    d.correction = CertificateCorrection{ExactValue(c, "gain", "gain_hex"), ExactValue(c, "offset", "offset_hex"),
                                         TextAt(c, "gain_hex", "correction"), TextAt(c, "offset_hex", "correction"),
                                         TextAt(c, "function_text", "correction")};
  } else if (calibrate) {
    Refuse("correction", "missing");
  }
  const Json* table = Find(record, "table");
  if (table != nullptr && !table->is_null()) {
    const Json& t = Object(*table, "table");
    d.table = CertificateTable{TextAt(t, "path", "table"), TextAt(t, "sha256", "table")};
  }

  if (calibrate) {
    // As found goes in before as left, the order that series promises. Either may be absent; when
    // both are, series stays empty.
    if (auto found = ReadSeries(record, "as_found", CheckSeries::Kind::AsFound)) d.series.push_back(std::move(*found));
    if (auto left = ReadSeries(record, "as_left", CheckSeries::Kind::AsLeft)) d.series.push_back(std::move(*left));
  } else {
    // A verification keeps its points and verdict at the top level of the record, hence the empty
    // path: an error there reads "points[0]...", with no series name in front.
    d.series.push_back({CheckSeries::Kind::Verification, ReadPoints(record, ""), VerdictAt(record, "verdict", "")});
  }
  return d;
}

CertificateData ReadCertificateData(std::string_view recordText) {
  Json record;
  try {
    record = Json::parse(recordText);
  } catch (const Json::parse_error& e) {
    // A syntax error is passed on as a RecordError that keeps the parser's own message.
    throw RecordError(std::string("The record is not JSON: ") + e.what());
  }
  return ReadCertificateData(record);
}

}  // namespace report
