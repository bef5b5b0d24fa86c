#include "record/Reader.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "record/Keys.h"

namespace record {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw RecordError(path + ": " + why); }

std::string Child(const std::string& path, const char* name) { return path.empty() ? name : path + "." + name; }

const Json* Find(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const Json& Member(const Json& object, const char* name, const std::string& path) {
  const Json* value = Find(object, name);
  if (value == nullptr) Refuse(Child(path, name), "missing");
  return *value;
}

const Json& Object(const Json& value, const std::string& path) {
  if (!value.is_object()) Refuse(path, "not an object");
  return value;
}

double Number(const Json& value, const std::string& path) {
  if (!value.is_number()) Refuse(path, "not a number");
  const double number = value.get<double>();
  if (!std::isfinite(number)) Refuse(path, "not a finite number");
  return number;
}

double NumberAt(const Json& object, const char* name, const std::string& path) {
  return Number(Member(object, name, path), Child(path, name));
}

// Absent and null both say "not given" or "not evaluated".
std::optional<double> OptionalNumberAt(const Json& object, const char* name, const std::string& path) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return Number(*value, Child(path, name));
}

std::string TextAt(const Json& object, const char* name, const std::string& path) {
  const Json& value = Member(object, name, path);
  if (!value.is_string()) Refuse(Child(path, name), "not a text");
  return value.get<std::string>();
}

std::optional<std::string> OptionalTextAt(const Json& object, const char* name, const std::string& path) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) Refuse(Child(path, name), "not a text");
  return value->get<std::string>();
}

bool BoolAt(const Json& object, const char* name, const std::string& path) {
  const Json& value = Member(object, name, path);
  if (!value.is_boolean()) Refuse(Child(path, name), "not true or false");
  return value.get<bool>();
}

std::uint64_t WholeAt(const Json& object, const char* name, const std::string& path, std::uint64_t max) {
  const Json& value = Member(object, name, path);
  const bool inRange = value.is_number_unsigned()  ? value.get<std::uint64_t>() <= max
                       : value.is_number_integer() ? value.get<std::int64_t>() >= 0 &&
                                                         static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max
                                                   : false;
  if (!inRange) Refuse(Child(path, name), "not a whole number from 0 to " + std::to_string(max));
  return value.get<std::uint64_t>();
}

model::Verdict VerdictAt(const Json& object, const char* name, const std::string& path) {
  const std::string text = TextAt(object, name, path);
  const std::optional<model::Verdict> verdict = model::ReadVerdict(text);
  if (!verdict) Refuse(Child(path, name), "not a verdict: \"" + text + "\"");
  return *verdict;
}

CheckResult ReadCheck(const Json& value, const std::string& path) {
  const Json& p = Object(value, path);
  CheckResult check;
  model::CheckPoint& point = check.point;
  point.AppliedVolts = NumberAt(p, key::AppliedVolts, path);
  point.Samples = WholeAt(p, key::Samples, path, UINT32_MAX);
  if (point.Samples == 0) Refuse(Child(path, key::Samples), "no sample");
  point.IdealCounts = NumberAt(p, key::IdealCounts, path);
  point.CorrectedCounts = NumberAt(p, key::CorrectedCounts, path);
  point.ErrorCounts = NumberAt(p, key::ErrorCounts, path);
  point.ErrorVolts = NumberAt(p, key::ErrorVolts, path);
  point.SigmaCounts = OptionalNumberAt(p, key::SigmaCounts, path);
  point.UaCounts = OptionalNumberAt(p, key::UaCounts, path);
  point.UresCounts = NumberAt(p, key::UresCounts, path);
  point.UrefCounts = NumberAt(p, key::UrefCounts, path);
  point.UcCounts = OptionalNumberAt(p, key::UcCounts, path);
  point.ExpandedCounts = OptionalNumberAt(p, key::ExpandedCounts, path);
  point.ExpandedVolts = OptionalNumberAt(p, key::ExpandedVolts, path);
  point.Tur = OptionalNumberAt(p, key::Tur, path);
  point.Clipped = BoolAt(p, key::Clipped, path);
  point.Verdict = VerdictAt(p, key::Verdict, path);
  // The plot draws the bars from it: a negative one is no uncertainty.
  if (point.ExpandedCounts && !(*point.ExpandedCounts > 0)) Refuse(Child(path, key::ExpandedCounts), "not above 0");
  return check;
}

Series ReadSeries(const Json& object, const std::string& path) {
  const Json& points = Member(object, key::Points, path);
  const std::string at = Child(path, key::Points);
  if (!points.is_array()) Refuse(at, "not a list");
  if (points.empty()) Refuse(at, "no check point");
  Series series;
  for (std::size_t i = 0; i < points.size(); ++i)
    series.points.push_back(ReadCheck(points[i], at + "[" + std::to_string(i) + "]"));
  series.verdict = VerdictAt(object, key::Verdict, path);
  return series;
}

std::optional<Series> OptionalSeriesAt(const Json& record, const char* name) {
  const Json* value = Find(record, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return ReadSeries(Object(*value, name), name);
}

double ExactValue(const Json& correction, const char* numberKey, const char* hexKey) {
  const std::string path = key::Correction;
  const double number = NumberAt(correction, numberKey, path);
  const std::string hex = TextAt(correction, hexKey, path);
  const std::optional<double> exact = model::ReadHexFloat(hex);
  if (!exact) Refuse(Child(path, hexKey), "not a C %a number: \"" + hex + "\"");
  // The decimal is the same double when the record is whole; a difference
  // means an edited record, whose gain the certificate cannot vouch for.
  if (*exact != number) Refuse(Child(path, numberKey), std::string("differs from ") + hexKey);
  return *exact;
}

}  // namespace

Record ReadRecord(const Json& json) {
  if (!json.is_object()) throw RecordError("The record is not a JSON object");
  const Json* schema = Find(json, key::Schema);
  if (schema == nullptr || !schema->is_number_integer() || schema->get<std::int64_t>() != Schema) {
    Refuse(key::Schema, "a record of schema " + std::to_string(Schema) + " is needed");
  }
  Record r;
  r.command = TextAt(json, key::Command, "");
  const bool calibrate = r.IsCalibration();
  if (!calibrate && r.command != key::CommandVerify) Refuse(key::Command, "neither calibrate nor verify");

  const Json& program = Object(Member(json, key::Program, ""), key::Program);
  r.programName = TextAt(program, key::Name, key::Program);
  r.programVersion = TextAt(program, key::Version, key::Program);
  r.time = TextAt(json, key::Time, "");

  const Json& board = Object(Member(json, key::Board, ""), key::Board);
  r.boardIndex = static_cast<std::uint32_t>(WholeAt(board, key::Index, key::Board, UINT32_MAX));
  r.productId = static_cast<std::uint32_t>(WholeAt(board, key::ProductId, key::Board, UINT32_MAX));
  r.boardName = TextAt(board, key::Name, key::Board);
  r.hardwareTable = BoolAt(board, key::HardwareTable, key::Board);

  const Json& range = Object(Member(json, key::Range, ""), key::Range);
  r.range = static_cast<int>(WholeAt(range, key::Index, key::Range, model::RangeCount - 1));
  r.rangeText = TextAt(range, key::Text, key::Range);
  r.differential = BoolAt(range, key::Differential, key::Range);

  r.fit = OptionalTextAt(json, key::Fit, "");
  Conditions& c = r.conditions.emplace();
  const std::string rule = TextAt(json, key::DecisionRule, "");
  const std::optional<model::DecisionRule> readRule = model::ReadDecisionRule(rule);
  if (!readRule) Refuse(key::DecisionRule, "neither simple nor guarded");
  c.rule = *readRule;
  c.toleranceCounts = NumberAt(json, key::ToleranceCounts, "");
  if (c.toleranceCounts < 0) Refuse(key::ToleranceCounts, "below 0");
  c.coverageFactor = NumberAt(json, key::CoverageFactor, "");
  c.operatorName = OptionalTextAt(json, key::Operator, "");
  c.reference = OptionalTextAt(json, key::Reference, "");
  c.referenceUncertaintyVolts = OptionalNumberAt(json, key::ReferenceUncertaintyVolts, "");
  c.referencePpm = OptionalNumberAt(json, key::ReferencePpm, "");
  c.temperatureC = OptionalNumberAt(json, key::TemperatureC, "");
  c.due = OptionalTextAt(json, key::Due, "");

  const Json* correction = Find(json, key::Correction);
  if (correction != nullptr && !correction->is_null()) {
    const Json& o = Object(*correction, key::Correction);
    r.correction = Correction{ExactValue(o, key::Gain, key::GainHex), ExactValue(o, key::Offset, key::OffsetHex),
                              TextAt(o, key::GainHex, key::Correction), TextAt(o, key::OffsetHex, key::Correction),
                              TextAt(o, key::FunctionText, key::Correction)};
  } else if (calibrate) {
    Refuse(key::Correction, "missing");
  }
  const Json* table = Find(json, key::Table);
  if (table != nullptr && !table->is_null()) {
    const Json& t = Object(*table, key::Table);
    r.table = Table{TextAt(t, key::Path, key::Table), TextAt(t, key::Sha256, key::Table)};
  }

  if (calibrate) {
    r.asFound = OptionalSeriesAt(json, key::AsFound);
    r.asLeft = OptionalSeriesAt(json, key::AsLeft);
  } else {
    r.checks = ReadSeries(json, "");
  }
  return r;
}

Record ReadRecord(std::string_view text) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw RecordError(std::string("The record is not JSON: ") + e.what());
  }
  return ReadRecord(json);
}

}  // namespace record
