#include "cli/Record.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/Failure.h"
#include "files/SafeFile.h"
#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/Error.h"

namespace cli {

QString HexDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::hex);
  const QString digits = QString::fromLatin1(buffer, result.ptr - buffer);
  return (std::signbit(value) ? QStringLiteral("-0x") : QStringLiteral("0x")) + digits;
}

QString IsoLocalTime(const QDateTime& time) {
  // Written out rather than Qt::ISODate, which gives "Z" instead of +00:00.
  const QDateTime local = time.toLocalTime();
  const int offset = local.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject BuildRecord(const Record& r) {
  QJsonObject record;
  record[QStringLiteral("program")] = QJsonObject{{QStringLiteral("name"), QStringLiteral("syscal-cli")},
                                                  {QStringLiteral("version"), r.programVersion}};
  record[QStringLiteral("time")] = IsoLocalTime(r.time);
  record[QStringLiteral("board")] = QJsonObject{
      {QStringLiteral("index"), static_cast<qint64>(r.boardIndex)},
      {QStringLiteral("product_id"), static_cast<qint64>(r.productId)},
      {QStringLiteral("name"), r.boardName},
      {QStringLiteral("hardware_table"), r.hardwareTable},
  };
  record[QStringLiteral("range")] = QJsonObject{
      {QStringLiteral("index"), r.range},
      {QStringLiteral("text"), QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(r.range)])},
      {QStringLiteral("differential"), r.differential},
  };
  record[QStringLiteral("command")] = r.command;
  if (r.fit) record[QStringLiteral("fit")] = *r.fit;
  QJsonArray points;
  for (const RecordPoint& p : r.points) {
    QJsonObject point{
        {QStringLiteral("role"), p.role},
        {QStringLiteral("applied_volts"), p.appliedVolts},
        {QStringLiteral("samples"), static_cast<qint64>(p.raw.Count)},
        {QStringLiteral("raw_mean"), p.raw.Mean},
        {QStringLiteral("raw_sigma"), p.raw.Sigma},
    };
    if (p.readingText) {
      point[QStringLiteral("reading_text")] = *p.readingText;
    } else {
      point[QStringLiteral("ideal_counts")] = p.idealCounts;
      point[QStringLiteral("corrected_counts")] = p.correctedCounts;
      point[QStringLiteral("error_counts")] = p.errorCounts;
      point[QStringLiteral("error_volts")] = p.errorVolts;
      point[QStringLiteral("pass")] = p.pass;
    }
    points.append(point);
  }
  record[QStringLiteral("points")] = points;
  if (r.correction) {
    record[QStringLiteral("correction")] = QJsonObject{
        {QStringLiteral("gain"), r.correction->gain},
        {QStringLiteral("offset"), r.correction->offset},
        {QStringLiteral("gain_hex"), HexDouble(r.correction->gain)},
        {QStringLiteral("offset_hex"), HexDouble(r.correction->offset)},
        {QStringLiteral("function_text"), r.correction->functionText},
    };
  }
  if (r.table)
    record[QStringLiteral("table")] =
        QJsonObject{{QStringLiteral("path"), r.table->path}, {QStringLiteral("sha256"), r.table->sha256}};
  if (r.toleranceCounts) record[QStringLiteral("tolerance_counts")] = *r.toleranceCounts;
  if (r.pass) record[QStringLiteral("verdict")] = *r.pass ? QStringLiteral("pass") : QStringLiteral("fail");
  return record;
}

void WriteRecord(const QString& file, const QJsonObject& record) {
  const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Indented);
  try {
    files::Replace(QFile::encodeName(file).toStdString(),
                   {reinterpret_cast<const std::uint8_t*>(json.constData()), static_cast<std::size_t>(json.size())});
  } catch (const files::Error& e) {
    throw Failure(Problem::FileFailed, {QString::fromLocal8Bit(e.what())});
  }
}

}  // namespace cli
