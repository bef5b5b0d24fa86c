#include "record/Writer.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "record/Keys.h"

namespace record {

namespace {

using nlohmann::ordered_json;

constexpr int JsonIndent = 2;

// Not given, or not evaluated (one sample), is null.
ordered_json Nullable(const std::optional<double>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
ordered_json Nullable(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json CheckJson(const CheckResult& c, bool withRole) {
  const model::CheckPoint& p = c.point;
  ordered_json point;
  if (withRole) point[key::Role] = key::RoleCheck;
  point[key::AppliedVolts] = p.AppliedVolts;
  point[key::Samples] = p.Samples;
  point[key::RawMean] = c.raw.Mean;
  point[key::RawSigma] = c.raw.Sigma;
  point[key::IdealCounts] = p.IdealCounts;
  point[key::CorrectedCounts] = p.CorrectedCounts;
  point[key::ErrorCounts] = p.ErrorCounts;
  point[key::ErrorVolts] = p.ErrorVolts;
  point[key::SigmaCounts] = Nullable(p.SigmaCounts);
  point[key::UaCounts] = Nullable(p.UaCounts);
  point[key::UresCounts] = p.UresCounts;
  point[key::UrefCounts] = p.UrefCounts;
  point[key::UcCounts] = Nullable(p.UcCounts);
  point[key::ExpandedCounts] = Nullable(p.ExpandedCounts);
  point[key::ExpandedVolts] = Nullable(p.ExpandedVolts);
  point[key::Tur] = Nullable(p.Tur);
  point[key::Clipped] = p.Clipped;
  point[key::Verdict] = model::VerdictText(p.Verdict);
  return point;
}

ordered_json CheckPointsJson(const Series& series, bool withRole) {
  ordered_json points = ordered_json::array();
  for (const CheckResult& c : series.points) points.push_back(CheckJson(c, withRole));
  return points;
}

ordered_json SeriesJson(const std::optional<Series>& series) {
  if (!series) return nullptr;
  ordered_json json;
  json[key::Points] = CheckPointsJson(*series, false);
  json[key::Verdict] = model::VerdictText(series->verdict);
  return json;
}

ordered_json ReadingJson(const Reading& p) {
  ordered_json point;
  point[key::Role] = p.role;
  if (p.appliedVolts) point[key::AppliedVolts] = *p.appliedVolts;
  point[key::Samples] = p.raw.Count;
  point[key::RawMean] = p.raw.Mean;
  point[key::RawSigma] = p.raw.Sigma;
  if (p.clipped) point[key::Clipped] = *p.clipped;
  point[key::ReadingText] = p.readingText;
  return point;
}

// A whole number, as the schema states it.
ordered_json CoverageFactorJson(double k) {
  if (k == std::trunc(k) && std::fabs(k) < 1e9) return static_cast<int>(k);
  return k;
}

}  // namespace

nlohmann::ordered_json RecordJson(const Record& r) {
  ordered_json record;
  if (r.conditions) record[key::Schema] = Schema;
  ordered_json program;
  program[key::Name] = r.programName;
  program[key::Version] = r.programVersion;
  record[key::Program] = std::move(program);
  record[key::Time] = r.time;
  ordered_json board;
  board[key::Index] = r.boardIndex;
  board[key::ProductId] = r.productId;
  board[key::Name] = r.boardName;
  board[key::HardwareTable] = r.hardwareTable;
  record[key::Board] = std::move(board);
  ordered_json range;
  range[key::Index] = r.range;
  range[key::Text] = r.rangeText;
  range[key::Differential] = r.differential;
  record[key::Range] = std::move(range);
  record[key::Command] = r.command;
  if (r.fit) record[key::Fit] = *r.fit;
  if (const auto& c = r.conditions) {
    record[key::DecisionRule] = model::DecisionRuleText(c->rule);
    record[key::ToleranceCounts] = c->toleranceCounts;
    record[key::CoverageFactor] = CoverageFactorJson(c->coverageFactor);
    record[key::Operator] = Nullable(c->operatorName);
    record[key::Reference] = Nullable(c->reference);
    record[key::ReferenceUncertaintyVolts] = Nullable(c->referenceUncertaintyVolts);
    record[key::ReferencePpm] = Nullable(c->referencePpm);
    record[key::TemperatureC] = Nullable(c->temperatureC);
    record[key::Due] = Nullable(c->due);
  }
  if (r.checks) {
    record[key::Points] = CheckPointsJson(*r.checks, true);
    record[key::Verdict] = model::VerdictText(r.checks->verdict);
  } else {
    ordered_json points = ordered_json::array();
    for (const Reading& p : r.points) points.push_back(ReadingJson(p));
    record[key::Points] = std::move(points);
  }
  if (r.conditions && r.IsCalibration()) {
    record[key::AsFound] = SeriesJson(r.asFound);
    record[key::AsLeft] = SeriesJson(r.asLeft);
  }
  if (const auto& c = r.correction) {
    ordered_json correction;
    correction[key::Gain] = c->gain;
    correction[key::Offset] = c->offset;
    correction[key::GainHex] = c->gainHex;
    correction[key::OffsetHex] = c->offsetHex;
    correction[key::FunctionText] = c->functionText;
    record[key::Correction] = std::move(correction);
  } else if (r.conditions) {
    record[key::Correction] = nullptr;
  }
  if (const auto& t = r.table) {
    ordered_json table;
    table[key::Path] = t->path;
    table[key::Sha256] = t->sha256;
    record[key::Table] = std::move(table);
  } else if (r.conditions) {
    record[key::Table] = nullptr;
  }
  return record;
}

std::string JsonText(const nlohmann::ordered_json& json) {
  // nlohmann writes doubles locale-free in the shortest form that reads back
  // exactly. A text that is not UTF-8 is replaced rather than thrown on.
  return json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace record
