#include "cli/Audit.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRegularExpression>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/Bytes.h"
#include "cli/Record.h"
#include "files/SmallFiles.h"
#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/Metrology.h"
#include "model/Sampling.h"
#include "model/TableAudit.h"
#include "report/CertificateData.h"

namespace cli {

namespace {

using report::CertificateData;
using report::CheckSeries;

QString Number(double value) { return VoltsText(value); }

QString Number(const std::optional<double>& value) { return value ? Number(*value) : QStringLiteral("null"); }

QString Text(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QString Hex(std::uint16_t count) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(count, 4, 16, QLatin1Char('0')).toUpper();
}

// Where a series' points stand in the record.
QString SeriesPath(const CheckSeries& series) {
  switch (series.kind) {
    case CheckSeries::Kind::AsFound:
      return QStringLiteral("as_found.");
    case CheckSeries::Kind::AsLeft:
      return QStringLiteral("as_left.");
    case CheckSeries::Kind::Verification:
      break;
  }
  return {};
}

// A check point's figures as the model computes them from its own numbers.
std::optional<QString> PointDifference(const CertificateData& d, const model::CalState& range,
                                       const model::CheckPoint& p, const QString& path) {
  const double ideal = model::IdealCounts(range, p.AppliedVolts);
  if (p.IdealCounts != ideal)
    return QStringLiteral("%1.ideal_counts: %2, but %3 V reads %4 on an ideal board")
        .arg(path, Number(p.IdealCounts), Number(p.AppliedVolts), Number(ideal));
  // One sample gives no scatter: what rests on it is null, and only then.
  const bool evaluated = p.Samples > 1;
  const std::pair<const char*, const std::optional<double>*> spread[] = {{"sigma_counts", &p.SigmaCounts},
                                                                         {"u_a_counts", &p.UaCounts},
                                                                         {"u_c_counts", &p.UcCounts},
                                                                         {"expanded_u_counts", &p.ExpandedCounts},
                                                                         {"expanded_u_volts", &p.ExpandedVolts},
                                                                         {"tur", &p.Tur}};
  for (const auto& [key, value] : spread)
    if (value->has_value() != evaluated)
      return QStringLiteral("%1.%2: %3 with %4 sample%5")
          .arg(path, QLatin1String(key), Number(*value), QString::number(p.Samples),
               p.Samples == 1 ? QString() : QStringLiteral("s"));
  try {
    const std::optional<double> tur = model::TestUncertaintyRatio(d.conditions.toleranceCounts, p.ExpandedCounts);
    if (tur != p.Tur)
      return QStringLiteral("%1.tur: %2, but the tolerance and U give %3").arg(path, Number(p.Tur), Number(tur));
    const model::Verdict verdict =
        model::Decide(d.conditions.rule, p.ErrorCounts, d.conditions.toleranceCounts, p.ExpandedCounts, p.Clipped);
    if (verdict != p.Verdict)
      return QStringLiteral("%1.verdict: %2, but the %3 rule gives %4")
          .arg(path, Text(model::VerdictText(p.Verdict)), Text(model::DecisionRuleText(d.conditions.rule)),
               Text(model::VerdictText(verdict)));
  } catch (const model::Error& e) {
    return QStringLiteral("%1: cannot be judged: %2").arg(path, QString::fromUtf8(e.what()));
  }
  return std::nullopt;
}

std::optional<QString> SeriesDifference(const CertificateData& d, const CheckSeries& series) {
  model::CalState range;
  model::SetRangeScale(range, d.rangeIndex);
  const QString prefix = SeriesPath(series);
  std::vector<model::Verdict> verdicts;
  for (std::size_t i = 0; i < series.points.size(); ++i) {
    const QString path = prefix + QStringLiteral("points[%1]").arg(i);
    if (auto difference = PointDifference(d, range, series.points[i], path)) return difference;
    verdicts.push_back(series.points[i].Verdict);
  }
  const model::Verdict run = model::RunVerdict(verdicts);
  if (run != series.verdict)
    return QStringLiteral("%1verdict: %2, but the worst point is %3")
        .arg(prefix, Text(model::VerdictText(series.verdict)), Text(model::VerdictText(run)));
  return std::nullopt;
}

std::optional<QString> CorrectionDifference(const CertificateData& d) {
  if (!d.correction) return std::nullopt;
  const report::CertificateCorrection& c = *d.correction;
  if (d.command == QLatin1String("calibrate")) {
    // The text the calibration printed for exactly this correction.
    model::CalState state;
    state.CalGain = c.gain;
    state.CalOffset = c.offset;
    try {
      const QString text = QString::fromStdString(model::FunctionText(state, '.'));
      if (text != c.functionText)
        return QStringLiteral("correction.function_text: \"%1\", but the correction's is \"%2\"")
            .arg(c.functionText, text);
    } catch (const model::Error& e) {
      return QStringLiteral("correction: has no function text: %1").arg(QString::fromUtf8(e.what()));
    }
  } else {
    // The text that was checked, and the gain and offset read from it.
    const auto read = model::ReadFunctionText(c.functionText.toStdString(), '.');
    if (!read || read->Gain != c.gain || read->Offset != c.offset)
      return QStringLiteral("correction.function_text: \"%1\" is not the correction of gain %2 and offset %3")
          .arg(c.functionText, c.gainHex, c.offsetHex);
  }
  return std::nullopt;
}

std::optional<QString> TableDifference(const CertificateData& d) {
  if (d.command == QLatin1String("calibrate") && d.hardwareTable != d.table.has_value())
    return d.hardwareTable
               ? QStringLiteral("table: the board has a hardware table, but the record names no table file")
               : QStringLiteral("table: the board has no hardware table, but the record names a table file");
  if (!d.table) return std::nullopt;
  const QString where = QStringLiteral("table %1").arg(d.table->path);
  const files::FileContents file = files::ReadSmallFile(d.table->path.toStdString(), model::CalFileSize);
  switch (file.outcome) {
    case files::FileContents::Outcome::Read:
      break;
    case files::FileContents::Outcome::Missing:
      return where + QStringLiteral(": no such file");
    case files::FileContents::Outcome::TooLarge:
      return where + QStringLiteral(": holds more than %1 bytes").arg(model::CalFileSize);
    case files::FileContents::Outcome::Failed:
      return where + QStringLiteral(": ") + QString::fromLocal8Bit(file.error);
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()),
                                            file.bytes.size());
  if (d.correction) {
    try {
      const model::TableAudit audit = model::AuditCalTable({d.correction->gain, d.correction->offset}, bytes);
      if (const auto& at = audit.FirstDifference)
        return QStringLiteral("%1: raw count %2: the table holds %3, the correction gives %4")
            .arg(where)
            .arg(at->RawCount)
            .arg(Hex(at->Found), Hex(at->Expected));
      if (!audit.Matches())
        return where + QStringLiteral(": holds %1 bytes, not %2").arg(bytes.size()).arg(model::CalFileSize);
    } catch (const model::Error& e) {
      return QStringLiteral("correction: gives no table: %1").arg(QString::fromUtf8(e.what()));
    }
  }
  const QString sha256 = QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayView(file.bytes.data(), static_cast<qsizetype>(file.bytes.size())),
                               QCryptographicHash::Sha256)
          .toHex());
  if (sha256 != d.table->sha256)
    return where + QStringLiteral(": its SHA-256 is %1, the record says %2").arg(sha256, d.table->sha256);
  return std::nullopt;
}

}  // namespace

std::optional<QString> FirstDifference(std::string_view recordText) {
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(recordText);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    return QStringLiteral("not JSON: ") + QString::fromUtf8(e.what());
  }
  CertificateData d;
  try {
    d = report::ReadCertificateData(json);
  } catch (const report::RecordError& e) {
    return QString::fromUtf8(e.what());
  }
  if (d.coverageFactor != model::CoverageFactor)
    return QStringLiteral("coverage_factor: %1, not %2").arg(Number(d.coverageFactor), Number(model::CoverageFactor));
  static const QRegularExpression LocalTime(
      QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}$"));
  if (!LocalTime.match(d.time).hasMatch() ||
      !QDateTime::fromString(d.time.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).isValid())
    return QStringLiteral("time: \"%1\" is not a local time with its offset from UTC").arg(d.time);
  if (d.conditions.due &&
      (d.conditions.due->size() != 10 || !QDate::fromString(*d.conditions.due, Qt::ISODate).isValid()))
    return QStringLiteral("due: \"%1\" is not a date (YYYY-MM-DD)").arg(*d.conditions.due);
  for (const CheckSeries& series : d.series)
    if (auto difference = SeriesDifference(d, series)) return difference;
  if (auto difference = TableDifference(d)) return difference;
  return CorrectionDifference(d);
}

Exit RunAudit(const Invocation& inv, std::FILE* out) {
  const std::optional<QString> difference = FirstDifference(ReadRecordFile(inv.recordFile));
  const QString line =
      TextOf(inv.recordFile) + QStringLiteral(": ") + difference.value_or(QStringLiteral("the record holds"));
  std::fputs(BytesOf(line + QLatin1Char('\n')).c_str(), out);
  return difference ? Exit::CheckFailed : Exit::Ok;
}

}  // namespace cli
