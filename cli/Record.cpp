#include "cli/Record.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "files/SmallFiles.h"
#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "report/CertificateData.h"

namespace cli {

namespace {

constexpr int JsonIndent = 2;

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

QString IsoLocalTime(const QDateTime& time) {
  // Written out rather than Qt::ISODate, which gives "Z" instead of +00:00.
  const QDateTime local = time.toLocalTime();
  const int offset = local.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// The keys in the order the README's record shows them.
nlohmann::ordered_json CheckJson(const RecordCheck& c, bool withRole) {
  using nlohmann::ordered_json;
  const model::CheckPoint& p = c.point;
  // Not evaluated (one sample) is null.
  const auto optional = [](const std::optional<double>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
  };
  ordered_json point;
  if (withRole) point["role"] = "check";
  point["applied_volts"] = p.AppliedVolts;
  point["samples"] = p.Samples;
  point["raw_mean"] = c.raw.Mean;
  point["raw_sigma"] = c.raw.Sigma;
  point["ideal_counts"] = p.IdealCounts;
  point["corrected_counts"] = p.CorrectedCounts;
  point["error_counts"] = p.ErrorCounts;
  point["error_volts"] = p.ErrorVolts;
  point["sigma_counts"] = optional(p.SigmaCounts);
  point["u_a_counts"] = optional(p.UaCounts);
  point["u_res_counts"] = p.UresCounts;
  point["u_ref_counts"] = p.UrefCounts;
  point["u_c_counts"] = optional(p.UcCounts);
  point["expanded_u_counts"] = optional(p.ExpandedCounts);
  point["expanded_u_volts"] = optional(p.ExpandedVolts);
  point["tur"] = optional(p.Tur);
  point["clipped"] = p.Clipped;
  point["verdict"] = model::VerdictText(p.Verdict);
  return point;
}

nlohmann::ordered_json CheckPointsJson(const RecordSeries& series, bool withRole) {
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const RecordCheck& c : series.points) points.push_back(CheckJson(c, withRole));
  return points;
}

nlohmann::ordered_json SeriesJson(const std::optional<RecordSeries>& series) {
  if (!series) return nullptr;
  return {{"points", CheckPointsJson(*series, false)}, {"verdict", model::VerdictText(series->verdict)}};
}

}  // namespace

nlohmann::ordered_json BuildRecord(const Record& r) {
  using nlohmann::ordered_json;
  const auto text = [](const std::optional<QString>& value) {
    return value ? ordered_json(Utf8(*value)) : ordered_json(nullptr);
  };
  const auto number = [](const std::optional<double>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
  };
  ordered_json record;
  if (r.conditions) record["schema"] = report::RecordSchema;
  record["program"] = {{"name", "syscal-cli"}, {"version", Utf8(r.programVersion)}};
  record["time"] = Utf8(IsoLocalTime(r.time));
  record["board"] = {{"index", r.boardIndex},
                     {"product_id", r.productId},
                     {"name", Utf8(r.boardName)},
                     {"hardware_table", r.hardwareTable}};
  record["range"] = {{"index", r.range},
                     {"text", model::RangeTexts[static_cast<std::size_t>(r.range)]},
                     {"differential", r.differential}};
  record["command"] = Utf8(r.command);
  if (r.fit) record["fit"] = Utf8(*r.fit);
  if (const auto& c = r.conditions) {
    record["decision_rule"] = model::DecisionRuleText(c->rule);
    record["tolerance_counts"] = c->toleranceCounts;
    // A whole number, as the schema states it.
    static_assert(model::CoverageFactor == static_cast<int>(model::CoverageFactor));
    record["coverage_factor"] = static_cast<int>(model::CoverageFactor);
    record["operator"] = text(c->operatorName);
    record["reference"] = text(c->reference);
    record["reference_uncertainty_volts"] = number(c->referenceUncertaintyVolts);
    record["reference_ppm"] = number(c->referencePpm);
    record["temperature_c"] = number(c->temperatureC);
    record["due"] = text(c->due);
  }
  if (r.checks) {
    record["points"] = CheckPointsJson(*r.checks, true);
    record["verdict"] = model::VerdictText(r.checks->verdict);
  } else {
    ordered_json points = ordered_json::array();
    for (const RecordPoint& p : r.points) {
      ordered_json point;
      point["role"] = Utf8(p.role);
      if (p.appliedVolts) point["applied_volts"] = *p.appliedVolts;
      point["samples"] = p.raw.Count;
      point["raw_mean"] = p.raw.Mean;
      point["raw_sigma"] = p.raw.Sigma;
      if (p.clipped) point["clipped"] = *p.clipped;
      point["reading_text"] = Utf8(p.readingText);
      points.push_back(std::move(point));
    }
    record["points"] = std::move(points);
  }
  if (r.conditions && r.command == QLatin1String("calibrate")) {
    record["as_found"] = SeriesJson(r.asFound);
    record["as_left"] = SeriesJson(r.asLeft);
  }
  if (r.correction) {
    record["correction"] = {{"gain", r.correction->gain},
                            {"offset", r.correction->offset},
                            {"gain_hex", model::HexFloatText(r.correction->gain)},
                            {"offset_hex", model::HexFloatText(r.correction->offset)},
                            {"function_text", Utf8(r.correction->functionText)}};
  } else if (r.conditions) {
    record["correction"] = nullptr;
  }
  if (r.table) {
    record["table"] = {{"path", Utf8(r.table->path)}, {"sha256", Utf8(r.table->sha256)}};
  } else if (r.conditions) {
    record["table"] = nullptr;
  }
  return record;
}

std::string JsonText(const nlohmann::ordered_json& json) {
  // nlohmann writes doubles locale-free in the shortest form that reads back
  // exactly. Every text here came through QString, so it is valid UTF-8;
  // replacing is only the guard against an exception.
  return json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

std::string ReadRecordFile(const std::string& name) {
  files::FileContents contents = files::ReadSmallFile(name, MaxRecordBytes);
  switch (contents.outcome) {
    case files::FileContents::Outcome::Read:
      return std::move(contents.bytes);
    case files::FileContents::Outcome::Missing:
      throw Failure(Problem::RecordUnreadable, {TextOf(name), QStringLiteral("no such file")});
    case files::FileContents::Outcome::TooLarge:
      throw Failure(Problem::RecordUnreadable,
                    {TextOf(name), QStringLiteral("larger than %1 bytes").arg(MaxRecordBytes)});
    case files::FileContents::Outcome::Failed:
      break;
  }
  throw Failure(Problem::RecordUnreadable, {TextOf(name), QString::fromLocal8Bit(contents.error)});
}

}  // namespace cli
