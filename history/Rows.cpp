#include "history/Rows.h"

#include <QDateTime>

#include "history/Location.h"
#include "model/Metrology.h"
#include "record/Audit.h"
#include "record/Keys.h"
#include "record/Reader.h"
#include "record/Record.h"
#include "sign/Digest.h"

namespace history {

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void AddSeries(Row& row, const char* series, const record::Series& points) {
  int index = 0;
  for (const record::CheckResult& result : points.points) {
    PointRow point;
    point.series = QLatin1String(series);
    point.index = index++;
    point.volts = result.point.AppliedVolts;
    point.errorCounts = result.point.ErrorCounts;
    point.expandedCounts = result.point.ExpandedCounts;
    point.verdict = Text(model::VerdictText(result.point.Verdict));
    row.points.push_back(point);
  }
}

}  // namespace

bool SetsDueDate(const Entry& e) {
  return e.finished && (e.command == QLatin1String(record::key::CommandCalibrate) || e.due.has_value());
}

std::optional<QString> StateVerdict(const Entry& e) { return e.verdict ? e.verdict : e.asFoundVerdict; }

QString UnitWithoutSerial(const QString& boardName, std::uint32_t product) {
  return boardName + QStringLiteral("/0x%1").arg(product, 4, 16, QLatin1Char('0'));
}

Row RowOf(const std::string& text) {
  record::Record r;
  try {
    r = record::ReadRecord(std::string_view(text));
  } catch (const record::RecordError& e) {
    throw HistoryError(HistoryError::Kind::Refused, e.what());
  }
  if (!r.conditions) throw HistoryError(HistoryError::Kind::Refused, "a reading, not a calibration or a verification");
  Row row;
  row.json = text;
  Entry& e = row.entry;
  e.sha256 = QString::fromStdString(sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  e.boardName = QString::fromStdString(r.boardName);
  e.product = r.productId;
  if (r.serial) e.serial = QString::fromStdString(*r.serial);
  if (r.certificateNumber) e.certificateNumber = QString::fromStdString(*r.certificateNumber);
  e.unit = e.serial ? *e.serial : UnitWithoutSerial(e.boardName, e.product);
  e.command = QString::fromStdString(r.command);
  e.time = QString::fromStdString(r.time);
  const QDateTime when = QDateTime::fromString(e.time, Qt::ISODate);
  if (!when.isValid()) throw HistoryError(HistoryError::Kind::Refused, "time: not a local time with its offset");
  e.utc = when.toSecsSinceEpoch();
  e.schema = r.schema;
  e.finished = !r.unfinished.has_value();
  row.toleranceCounts = r.conditions->toleranceCounts;
  if (r.conditions->due) e.due = QString::fromStdString(*r.conditions->due);
  e.tolerance = r.conditions->toleranceCounts;
  if (r.correction) {
    e.gain = r.correction->gain;
    e.offset = r.correction->offset;
  }
  if (r.checks) {
    e.verdict = e.asFoundVerdict = Text(model::VerdictText(r.checks->verdict));
    AddSeries(row, SeriesCheck, *r.checks);
  }
  if (r.asFound) {
    e.asFoundVerdict = Text(model::VerdictText(r.asFound->verdict));
    AddSeries(row, SeriesAsFound, *r.asFound);
  }
  if (r.asLeft) {
    e.verdict = Text(model::VerdictText(r.asLeft->verdict));
    AddSeries(row, SeriesAsLeft, *r.asLeft);
  }
  return row;
}

}  // namespace history

namespace history {

Row AuditedRow(const std::string& text) {
  if (const auto difference = record::FirstDifference(text))
    throw HistoryError(HistoryError::Kind::Refused, *difference);
  return RowOf(text);
}

}  // namespace history
