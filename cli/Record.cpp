#include "cli/Record.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "model/Calibration.h"

namespace cli {

namespace {

constexpr int JsonIndent = 2;

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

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

// The keys in the order the README's record shows them.
nlohmann::ordered_json BuildRecord(const Record& r) {
  using nlohmann::ordered_json;
  ordered_json record;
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
  ordered_json points = ordered_json::array();
  for (const RecordPoint& p : r.points) {
    ordered_json point;
    point["role"] = Utf8(p.role);
    if (p.appliedVolts) point["applied_volts"] = *p.appliedVolts;
    point["samples"] = p.raw.Count;
    point["raw_mean"] = p.raw.Mean;
    point["raw_sigma"] = p.raw.Sigma;
    if (p.clipped) point["clipped"] = *p.clipped;
    if (p.readingText) point["reading_text"] = Utf8(*p.readingText);
    if (p.check) {
      point["ideal_counts"] = p.check->idealCounts;
      point["corrected_counts"] = p.check->correctedCounts;
      point["error_counts"] = p.check->errorCounts;
      point["error_volts"] = p.check->errorVolts;
      point["pass"] = p.check->pass;
    }
    points.push_back(std::move(point));
  }
  record["points"] = std::move(points);
  if (r.correction) {
    record["correction"] = {{"gain", r.correction->gain},
                            {"offset", r.correction->offset},
                            {"gain_hex", Utf8(HexDouble(r.correction->gain))},
                            {"offset_hex", Utf8(HexDouble(r.correction->offset))},
                            {"function_text", Utf8(r.correction->functionText)}};
  }
  if (r.table) record["table"] = {{"path", Utf8(r.table->path)}, {"sha256", Utf8(r.table->sha256)}};
  if (r.toleranceCounts) record["tolerance_counts"] = *r.toleranceCounts;
  if (r.pass) record["verdict"] = *r.pass ? "pass" : "fail";
  return record;
}

std::string JsonText(const nlohmann::ordered_json& json) {
  // nlohmann writes doubles locale-free in the shortest form that reads back
  // exactly. Every text here came through QString, so it is valid UTF-8;
  // replacing is only the guard against an exception.
  return json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace cli
