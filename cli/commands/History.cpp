// syscal-cli history: the lab's memory (history/), and calibrate's and
// verify's call into it.

#include "cli/commands/History.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/OptionNames.h"
#include "cli/Output.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Session.h"
#include "files/SafeFile.h"
#include "files/SmallFiles.h"
#include "history/Interval.h"
#include "history/Plot.h"
#include "history/Store.h"
#include "model/NumberText.h"
#include "model/Reporting.h"
#include "record/Writer.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

Failure StoreFailure(const history::HistoryError& e) {
  if (e.kind() == history::HistoryError::Kind::Location)
    return Failure(Problem::BadHistory, {QString::fromStdString(e.what())});
  return Failure(Problem::HistoryFailed, {QString::fromStdString(e.what())});
}

std::unique_ptr<history::Store> OpenStore(const Invocation& inv) {
  try {
    return std::make_unique<history::Store>(history::ChosenUrl(inv.history));
  } catch (const history::HistoryError& e) {
    throw StoreFailure(e);
  }
}

std::string Utf8(const QString& text) { return text.toStdString(); }
Json Maybe(const std::optional<QString>& text) { return text ? Json(Utf8(*text)) : Json(nullptr); }
Json Maybe(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }
QString Shown(const std::optional<double>& value) {
  return value ? QString::fromStdString(model::ShortestText(*value)) : QStringLiteral("-");
}
QString Shown(double value) { return QString::fromStdString(model::ShortestText(value)); }

Exit Add(history::Store& store, const Invocation& inv, std::FILE* out, std::FILE* err) {
  // Every record read and audited before any is added: one that does not
  // hold leaves the store as it was.
  std::optional<sign::PublicKey> key;
  if (inv.key) key.emplace(LoadVerifyingKey(*inv.key));
  std::vector<history::Row> rows;
  for (const std::string& name : inv.historyRecords) {
    const std::string text = ReadRecordFile(name);
    if (key) {
      // The bytes checked are the bytes kept: the signature over what was read.
      const sign::Verdict verdict = CheckRecordSignature(*key, name, text);
      if (verdict.outcome != sign::Verdict::Outcome::Good) {
        Print(err, QStringLiteral("%1 does not hold, so no record was added: %2\n")
                       .arg(ShownBytes(name), ShownBytes(verdict.message)));
        return Exit::CheckFailed;
      }
    }
    try {
      rows.push_back(history::AuditedRow(text));
    } catch (const history::HistoryError& e) {
      // As audit: the difference printed, exit status 1.
      Print(
          err,
          QStringLiteral("%1 does not hold, so no record was added: %2\n").arg(ShownBytes(name), ShownBytes(e.what())));
      return Exit::CheckFailed;
    }
  }
  // A record from the future would take over its unit: refused by the
  // store's clock, naming its file.
  const std::int64_t now = store.NowUtc();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (const auto future = history::Store::FutureTime(rows[i].entry, now)) {
      Print(err, QStringLiteral("%1 is refused, so no record was added: %2\n")
                     .arg(ShownBytes(inv.historyRecords[i]), ShownBytes(*future)));
      return Exit::CheckFailed;
    }
  std::size_t added = 0;
  try {
    added = store.AddRows(rows);
  } catch (const history::HistoryError& e) {
    throw StoreFailure(e);
  }
  // "4 of 5 records added to …", and how many were there only when some were.
  const std::size_t there = rows.size() - added;
  Print(out, QStringLiteral("%1 of %2 record%3 added to %4%5\n")
                 .arg(added)
                 .arg(rows.size())
                 .arg(rows.size() == 1 ? QString() : QStringLiteral("s"), ShownText(store.location().shown),
                      there == 0 ? QString()
                                 : QStringLiteral(" (%1 %2 there already)")
                                       .arg(there)
                                       .arg(there == 1 ? QStringLiteral("was") : QStringLiteral("were"))));
  return Exit::Ok;
}

Json EntryJson(const history::Entry& e) {
  return Json{{"unit", Utf8(e.unit)},        {"serial", Maybe(e.serial)},
              {"product_id", e.product},     {"board", Utf8(e.boardName)},
              {"command", Utf8(e.command)},  {"time", Utf8(e.time)},
              {"verdict", Maybe(e.verdict)}, {"as_found_verdict", Maybe(e.asFoundVerdict)},
              {"due", Maybe(e.due)},         {"sha256", Utf8(e.sha256)}};
}

Exit List(history::Store& store, const Invocation& inv, std::FILE* out) {
  std::optional<std::int64_t> since;
  if (inv.since) since = inv.since->startOfDay().toSecsSinceEpoch();
  const std::vector<history::Entry> entries = store.List(inv.serial, since);
  if (inv.json) {
    Json list = Json::array();
    for (const history::Entry& e : entries) list.push_back(EntryJson(e));
    PrintJson(out, list);
    return Exit::Ok;
  }
  for (const history::Entry& e : entries)
    Print(out, QStringLiteral("%1  %2  %3  as found %4  verdict %5  due %6  %7\n")
                   .arg(ShownText(e.time), ShownText(e.unit), ShownText(e.command),
                        ShownText(e.asFoundVerdict.value_or(QStringLiteral("-"))),
                        ShownText(e.verdict.value_or(QStringLiteral("-"))),
                        ShownText(e.due.value_or(QStringLiteral("-"))), ShownText(e.sha256.left(12))));
  if (entries.empty()) Print(out, QStringLiteral("no records\n"));
  return Exit::Ok;
}

Exit Due(history::Store& store, const Invocation& inv, std::FILE* out) {
  const QDate today = QDate::currentDate();
  const std::vector<history::DueUnit> units = store.Due(today.addDays(inv.withinDays));
  if (inv.json) {
    Json list = Json::array();
    for (const history::DueUnit& u : units)
      list.push_back({{"unit", Utf8(u.unit)},
                      {"serial", Maybe(u.serial)},
                      {"product_id", u.product},
                      {"board", Utf8(u.boardName)},
                      {"due", Maybe(u.due)},
                      {"due_set_by", Maybe(u.dueSetBy)},
                      {"due_now", u.DueNow()},
                      {"overdue", u.due && QDate::fromString(*u.due, Qt::ISODate) < today},
                      {"latest_verdict", Maybe(u.latestVerdict)},
                      {"latest_time", Utf8(u.latestTime)},
                      {"latest_sha256", Utf8(u.latestSha256)}});
    PrintJson(out, list);
    return Exit::Ok;
  }
  for (const history::DueUnit& u : units) {
    QString when = QStringLiteral("no due date");
    if (u.due)
      when = QStringLiteral("due %1%2 (set by the record of %3)")
                 .arg(ShownText(*u.due),
                      QDate::fromString(*u.due, Qt::ISODate) < today ? QStringLiteral(", overdue") : QString(),
                      ShownText(u.dueSetBy.value_or(QStringLiteral("-"))));
    // Out of tolerance is due now, whatever the date says.
    if (u.DueNow()) when = QStringLiteral("due now: out of tolerance and not adjusted since; ") + when;
    Print(out, QStringLiteral("%1  %2  latest record %3\n").arg(ShownText(u.unit), when, ShownText(u.latestTime)));
  }
  if (units.empty()) Print(out, QStringLiteral("no unit is due within %1 days\n").arg(inv.withinDays));
  return Exit::Ok;
}

std::vector<history::Entry> EntriesOf(history::Store& store, const Invocation& inv) {
  std::vector<history::Entry> entries = store.List(inv.serial, std::nullopt);
  if (entries.empty()) throw Failure(Problem::NoSuchUnit, {store.location().shown, *inv.serial});
  return entries;
}

Exit Drift(history::Store& store, const Invocation& inv, std::FILE* out, DrawPdf draw) {
  const std::vector<history::Entry> entries = EntriesOf(store, inv);
  // One serial on boards of two models is two units, whose drift would mix.
  std::set<QString> models;
  for (const history::Entry& e : entries) models.insert(history::UnitWithoutSerial(e.boardName, e.product));
  if (models.size() > 1)
    throw Failure(Problem::MixedModels, {store.location().shown, *inv.serial, QString::number(models.size()),
                                         QStringList(models.begin(), models.end()).join(QStringLiteral(", "))});
  const std::vector<history::FoundPoint> found = store.AsFound(*inv.serial);
  std::vector<OutputFile> outputs;
  if (!inv.pdf.empty()) outputs.push_back({names::Dashed(names::Pdf), inv.pdf, {}});
  if (inv.svg) outputs.push_back({names::Dashed(names::Svg), *inv.svg, {}});
  if (outputs.size() == 2 && files::SameFile(outputs[0].name, outputs[1].name))
    throw Failure(Problem::SameFile,
                  {Named(outputs[0].option, outputs[0].name), Named(outputs[1].option, outputs[1].name)});
  const files::Existing existing = inv.force ? files::Existing::Replace : files::Existing::Keep;
  try {
    // Before drawing: a name that cannot be written costs no work.
    for (const OutputFile& output : outputs) files::CheckWritable(output.name, existing);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  if (!outputs.empty()) {
    const QByteArray svg = history::DriftSvg(*inv.serial, found, entries);
    QByteArray pdf;
    if (!inv.pdf.empty())
      pdf = draw(svg, QStringLiteral("Drift of %1").arg(ShownText(*inv.serial)),
                 QStringLiteral("Unit %1 \u00B7 history %2 \u00B7 drawn %3")
                     .arg(ShownText(*inv.serial), ShownText(store.location().shown),
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    for (OutputFile& output : outputs) {
      const QByteArray& bytes = output.option == names::Dashed(names::Pdf) ? pdf : svg;
      output.bytes = files::Bytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    // Both or neither: the PDF is the SVG drawn, so they go out as one result.
    WriteTogether(outputs, existing);
  }
  if (inv.json) {
    Json points = Json::array();
    for (const history::FoundPoint& p : found)
      points.push_back({{"time", Utf8(p.time)},
                        {"command", Utf8(p.command)},
                        {"applied_volts", p.volts},
                        {"error_counts", p.errorCounts},
                        {"expanded_u_counts", Maybe(p.expandedCounts)},
                        {"tolerance_counts", Maybe(p.toleranceCounts)},
                        {"verdict", Utf8(p.verdict)}});
    Json corrections = Json::array();
    for (const history::Entry& e : entries)
      if (e.gain) corrections.push_back({{"time", Utf8(e.time)}, {"gain", *e.gain}, {"offset", Maybe(e.offset)}});
    PrintJson(out, Json{{"unit", Utf8(*inv.serial)}, {"as_found", points}, {"correction", corrections}});
    return Exit::Ok;
  }
  Print(out, QStringLiteral("%1: error as found, in counts (U)\n").arg(ShownText(*inv.serial)));
  for (const history::FoundPoint& p : found) {
    // As a certificate states them: U to two significant digits, the error
    // to U's last digit; the store and --json keep the exact figures.
    QString error = Shown(p.errorCounts);
    QString expanded = Shown(p.expandedCounts);
    if (p.expandedCounts && *p.expandedCounts > 0 && std::isfinite(*p.expandedCounts)) {
      const model::RoundedFigure u = model::RoundExpandedUncertainty(*p.expandedCounts, '.');
      expanded = QString::fromStdString(u.Text);
      error = QString::fromStdString(model::RoundToLastDigit(p.errorCounts, u.LastDigitExponent, '.').Text);
    }
    Print(out, QStringLiteral("  %1  %2 V  %3 (%4)  %5\n")
                   .arg(ShownText(p.time), Shown(p.volts), error, expanded, ShownText(p.verdict)));
  }
  if (found.empty()) Print(out, QStringLiteral("  none: no record says how the unit was found\n"));
  Print(out, QStringLiteral("%1: correction\n").arg(ShownText(*inv.serial)));
  for (const history::Entry& e : entries)
    if (e.gain)
      Print(out, QStringLiteral("  %1  gain %2  offset %3\n").arg(ShownText(e.time), Shown(e.gain), Shown(e.offset)));
  return Exit::Ok;
}

Json UsedJson(const std::vector<history::UsedRecord>& records) {
  Json list = Json::array();
  for (const history::UsedRecord& r : records)
    list.push_back({{"time", Utf8(r.time)}, {"sha256", Utf8(r.sha256)}, {"why", Utf8(r.why)}});
  return list;
}

Exit Interval(history::Store& store, const Invocation& inv, std::FILE* out) {
  // The whole records: the method needs each as-found error against its tolerance.
  const std::vector<history::StoredRecord> stored = store.Records(*inv.serial);
  if (stored.empty()) throw Failure(Problem::NoSuchUnit, {store.location().shown, *inv.serial});
  std::vector<history::IntervalRecord> records;
  records.reserve(stored.size());
  for (const history::StoredRecord& r : stored) records.push_back(history::IntervalRecordOf(history::RowOf(r.json)));
  const auto advice = history::RecommendInterval(records);
  if (!advice) throw Failure(Problem::NoAsFound, {*inv.serial});
  if (inv.json) {
    PrintJson(out, Json{{"unit", Utf8(*inv.serial)},
                        {"as_found_verdict", Utf8(advice->verdict)},
                        {"largest_error_of_tolerance", Maybe(advice->largestErrorOfTolerance)},
                        {"margin", history::LengthenMargin},
                        {"previous_days", advice->previousDays},
                        {"next_days", advice->nextDays},
                        {"used", UsedJson(advice->used)},
                        {"skipped", UsedJson(advice->skipped)},
                        {"reasoning", Utf8(advice->reasoning)}});
    return Exit::Ok;
  }
  Print(out, QStringLiteral("%1: next interval %2 days\n\n%3\n\nRecords used:\n")
                 .arg(ShownText(*inv.serial))
                 .arg(advice->nextDays)
                 .arg(advice->reasoning));
  for (const history::UsedRecord& r : advice->used)
    Print(out, QStringLiteral("  %1  %2  %3\n").arg(ShownText(r.time), ShownText(r.sha256.left(12)), r.why));
  return Exit::Ok;
}

// "2026-12-19T164000+0100_0123456789ab.json": by time, then by content. A
// name of these characters alone, whatever a store holds: never a path.
std::string ExportName(const history::StoredRecord& r) {
  QString time = r.time;
  time.remove(QLatin1Char(':'));
  static const QRegularExpression Safe(QStringLiteral("^[0-9TZ+-]{1,40}_[0-9a-f]{12}\\.json$"));
  const QString name = time + QLatin1Char('_') + r.sha256.left(12) + QStringLiteral(".json");
  if (!Safe.match(name).hasMatch())
    throw Failure(Problem::HistoryFailed, {QStringLiteral("the history holds a record whose time '%1' or SHA-256 "
                                                          "makes no file name")
                                               .arg(ShownText(r.time))});
  return Utf8(name);
}

// Writes bytes under name, a new file in the export's folder: a link planted
// there is refused, never followed. False when the file holds these very
// bytes already (exported before).
bool ExportFile(const std::string& name, const std::string& bytes) {
  try {
    files::Replace(name, files::Bytes(bytes), files::Existing::New);
    return true;
  } catch (const files::Error& e) {
    if (e.kind() != files::Error::Kind::Exists) throw FileFailure(e);
    const files::FileContents held = files::ReadSmallFile(name, bytes.size());
    if (held.outcome != files::FileContents::Outcome::Read || held.bytes != bytes)
      throw Failure(Problem::ExportNameTaken, {TextOf(name)});
    return false;
  }
}

Exit Export(history::Store& store, const Invocation& inv, std::FILE* out) {
  const std::vector<history::StoredRecord> records = store.Records(*inv.serial);
  if (records.empty()) throw Failure(Problem::NoSuchUnit, {store.location().shown, *inv.serial});
  std::size_t written = 0;
  for (const history::StoredRecord& r : records) {
    const std::string name = *inv.dir + (inv.dir->ends_with('/') ? "" : "/") + ExportName(r);
    // Never replacing: a file of that name with other bytes is an error;
    // with the same bytes it is this record exported before.
    if (ExportFile(name, r.json)) ++written;
  }
  const std::size_t there = records.size() - written;
  Print(out, QStringLiteral("%1 record%2 of %3 written to %4%5\n")
                 .arg(written)
                 .arg(written == 1 ? QString() : QStringLiteral("s"), ShownText(*inv.serial), ShownBytes(*inv.dir),
                      there == 0 ? QString()
                                 : QStringLiteral(" (%1 %2 there already)")
                                       .arg(there)
                                       .arg(there == 1 ? QStringLiteral("was") : QStringLiteral("were"))));
  return Exit::Ok;
}

}  // namespace

Exit RunHistory(const Invocation& inv, std::FILE* out, std::FILE* err) {
  return RunHistoryDrawing(inv, out, err, nullptr);
}

Exit RunHistoryDrawing(const Invocation& inv, std::FILE* out, std::FILE* err, DrawPdf draw) {
  // A PDF needs Qt Gui: syscal-cli hands the command to syscal-cli-report
  // before the store is opened.
  if (!inv.pdf.empty() && !draw) return RunDrawer(inv, out, err);
  const std::unique_ptr<history::Store> store = OpenStore(inv);
  try {
    const QString& action = inv.historyAction;
    if (action == QLatin1String("add")) return Add(*store, inv, out, err);
    if (action == QLatin1String("list")) return List(*store, inv, out);
    if (action == QLatin1String("due")) return Due(*store, inv, out);
    if (action == QLatin1String("drift")) return Drift(*store, inv, out, draw);
    if (action == QLatin1String("interval")) return Interval(*store, inv, out);
    if (action == QLatin1String("export")) return Export(*store, inv, out);
  } catch (const history::HistoryError& e) {
    throw StoreFailure(e);
  }
  throw Failure(Problem::UnknownHistoryAction, {inv.historyAction});
}

void TakePreviousFromHistory(const Invocation& inv, const Session& session, RunStart& start) {
  if (!inv.history || inv.previousRecord) return;
  const QString unit = inv.serial
                           ? *inv.serial
                           : history::UnitWithoutSerial(QString::fromLatin1(session.info.name), session.info.productId);
  try {
    start.previousSha256 = history::Store(*inv.history).LatestSha256(unit);
  } catch (const history::HistoryError& e) {
    // Going on without it would write a record that starts its unit's chain
    // afresh, a gap nobody asked for: nothing is applied.
    throw Failure(Problem::HistoryFailed,
                  {QStringLiteral("%1; the unit's previous record cannot be taken from the history, so nothing was "
                                  "applied: give --previous RECORD or make the history reachable")
                       .arg(QString::fromStdString(e.what()))});
  }
}

void AddToHistoryIfAsked(const Invocation& inv, const record::Record& record, std::FILE* err) {
  if (!inv.history) return;
  const std::string text = record::JsonText(record::RecordJson(record));
  const bool inFile = inv.record && *inv.record != std::string(StandardOutput);
  try {
    const bool added = history::Store(*inv.history).Add(text);
    Print(err, QStringLiteral("%1 the history %2\n")
                   .arg(QLatin1String(added ? "record added to" : "record already in"), ShownText(*inv.history)));
  } catch (const history::HistoryError& e) {
    throw Failure(Problem::HistoryNotUpdated,
                  {inFile ? QStringLiteral("the record is written to ") + TextOf(*inv.record)
                          : QStringLiteral("the record is not kept in a file"),
                   QString::fromStdString(e.what()),
                   inFile ? QStringLiteral("add it later with syscal-cli history add %1 %2 %3")
                                .arg(TextOf(*inv.record), names::Dashed(names::History), *inv.history)
                          : QStringLiteral("give %1 FILE to keep it and add it later with syscal-cli history add")
                                .arg(names::Dashed(names::Record))});
  }
}

}  // namespace cli
