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
#include "cli/Commands.h"
#include "cli/Drawer.h"
#include "cli/Failure.h"
#include "cli/Output.h"
#include "cli/Print.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "cli/groups/Board.h"
#include "files/SafeFile.h"
#include "files/SmallFiles.h"
#include "history/Interval.h"
#include "history/Plot.h"
#include "history/Store.h"
#include "model/NumberText.h"
#include "model/Reporting.h"
#include "record/Record.h"
#include "record/Writer.h"
#include "sign/Digest.h"
#include "sign/Keys.h"
#include "sign/Signatures.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// Each action's bit, for the options it takes.
enum Action : unsigned { InAdd = 1, InList = 2, InDue = 4, InDrift = 8, InInterval = 16, InExport = 32, InEvery = 63 };

// The readers that AllRows builds write into this struct, then CheckAdd, CheckRangeMode or
// KeepLine test or complete it, and the actions get it as const. An empty optional means the
// option was not given, which keeps "not given" apart from a given 0 or an empty text.
struct Args {
  std::optional<QString> history;    // the store's URL, checked (history/Location.h)
  std::vector<std::string> records;  // add's RECORD files
  std::optional<std::string> key;    // add: the public key's file
  bool json = false;
  std::optional<QString> serial;  // the unit
  // drift, interval: one range and mode of the unit, as calibrate names it
  std::optional<int> range;
  // Counts only together with range: CheckRangeMode refuses it alone, and ChosenRangeMode looks at
  // it only once a range is there.
  bool differential = false;
  std::optional<QDate> since;
  // Added to today's date by Due, so the default 0 asks for the units due today or overdue.
  unsigned withinDays = 0;
  std::optional<std::string> dir;
  std::string pdf;  // drift; empty: not given
  std::optional<std::string> svg;
  bool force = false;
  QStringList arguments;  // for syscal-cli-report (drift --pdf)
  // Null when the running program cannot draw. KeepLine copies it from the parsed line, and Drift
  // needs it for --pdf alone, since the SVG is made without it.
  const Drawing* drawing = nullptr;
};

// An option, the actions that take it and those it is required in.
struct Row {
  options::Option option;
  // Action bits joined with |. RowsOf takes the row when it shares a bit with the action asked
  // for.
  unsigned actions;
  // Bits that also stand in actions; one that does not has no effect, because RowsOf passes over
  // the row first. For --serial, list takes the option, while drift, interval and export demand
  // it.
  unsigned requiredIn = 0;
};

// Builds the table anew at each call. The readers in it hold references into a, so a has to
// outlive the rows and whatever options are taken from them.
std::vector<Row> AllRows(Args& a) {
  return {
      {{.name = "json",
        .help = QStringLiteral("Prints the result as JSON instead of the table."),
        .read = options::Switch(a.json)},
       InList | InDue | InDrift | InInterval},
      {{.name = "force",
        .help = QStringLiteral("drift: replaces an existing SVG or PDF file."),
        .read = options::Switch(a.force)},
       InDrift},
      {{.name = "serial",
        .value = "TEXT",
        .help = QStringLiteral("The unit: its serial, or NAME/0xPRODUCT for records without one."),
        .read = options::Text(a.serial, record::MaxSerialLength)},
       InList | InDrift | InInterval | InExport,
       InDrift | InInterval | InExport},
      {{.name = "range",
        .value = "R",
        .help = QStringLiteral("drift, interval: only this range of the unit, 0-7 or its name, e.g. \"+-10 Volts\" "
                               "(single-ended unless --differential; default: every range and mode)."),
        .read =
            [&a](const options::Given& given) {
              // The result is an optional and the test below is on its presence, not its value, so
              // range 0 is accepted like the others.
              const auto range = ReadRange(given.value());
              if (!range) throw Failure(Problem::BadRange, {given.value()});
              a.range = *range;
            }},
       InDrift | InInterval},
      {{.name = "differential",
        .help = QStringLiteral("drift, interval: with --range, its differential mode."),
        .read = options::Switch(a.differential)},
       InDrift | InInterval},
      {{.name = "pdf",
        .value = "FILE",
        .help = QStringLiteral("drift: also writes the plot of the drift as a one-page PDF (A4 landscape) to FILE."),
        .read = options::FileName(a.pdf)},
       InDrift},
      {{.name = "svg",
        .value = "FILE",
        .help = QStringLiteral("drift: also writes the plot of the drift as SVG to FILE."),
        .read = options::FileName(a.svg)},
       InDrift},
      {{.name = "key",
        .value = "PUBLIC",
        .help = QStringLiteral("add: refuses every record given unless each one's RECORD.sig is its signature by the "
                               "public key in the file PUBLIC; none is added."),
        .read = options::FileName(a.key)},
       InAdd},
      {HistoryOption(
           a.history,
           QStringLiteral("The store: sqlite:PATH or postgresql://[user@]host[:port]/database[?key=value...], "
                          "never with a password (default: $SYSCAL_HISTORY, else "
                          "sqlite:$XDG_DATA_HOME/syscal/history.sqlite).")),
       InEvery},
      {{.name = "since",
        .value = "DATE",
        .help = QStringLiteral("list: the records from this day on, YYYY-MM-DD."),
        .read =
            [&a](const options::Given& given) {
              // Qt's ISO reader can accept text that goes on after the date, so the length is
              // tested as well: 2026-01-01 has the ten characters, while 2026-01-01T08:00 has
              // sixteen and is refused.
              const QDate date = QDate::fromString(given.value(), Qt::ISODate);
              if (!date.isValid() || given.value().size() != 10)
                throw Failure(Problem::BadDate, {given.option, given.value()});
              a.since = date;
            }},
       InList},
      {{.name = "within",
        .value = "DAYS",
        .help = QStringLiteral("due: also the units due within so many days, 0-%1 (default 0).").arg(MaxIntervalDays),
        .read = options::Count(a.withinDays, 0, MaxIntervalDays)},
       InDue},
      {{.name = "dir",
        .value = "DIR",
        .help = QStringLiteral("export: the folder the records are written to, as files."),
        .read = options::FileName(a.dir)},
       InExport,
       InExport},
  };
}

// The rows of one action, or of the whole group for InEvery. The group's
// help names the action an option is for ("drift: ..."); the action's own
// help does not need to.
options::Options RowsOf(Args& a, unsigned action) {
  // Matches a help text that opens with one action name or several, as in "drift, interval: only
  // this range", and captures the first letter after the colon and the space.
  static const QRegularExpression ForAction(QStringLiteral("^[a-z]+(?:, [a-z]+)*: (.)"));
  options::Options rows;
  // The table is a temporary that the range-for keeps alive until the loop ends, so its options
  // can be changed and moved out without touching another call's rows.
  for (Row& row : AllRows(a))
    if (row.actions & action) {
      // For the whole group the texts keep their prefixes and nothing is marked as required,
      // because what is required differs from action to action.
      if (action != InEvery) {
        row.option.required = row.requiredIn & action;
        const QRegularExpressionMatch named = ForAction.match(row.option.help);
        // Drops the prefix and starts the rest with a capital: "due: also the units" becomes "Also
        // the units". capturedEnd lies just behind the captured letter, so appending from there
        // does not repeat it.
        if (named.hasMatch()) row.option.help = named.captured(1).toUpper() + row.option.help.mid(named.capturedEnd());
      }
      rows.push_back(std::move(row.option));
    }
  return rows;
}

// Turns a store error into the command's own failure: a bad location becomes BadHistory, every
// other kind HistoryFailed. A caller that treats Refused differently, as Add does, has to look at
// the kind before it calls this.
Failure StoreFailure(const history::HistoryError& e) {
  if (e.kind() == history::HistoryError::Kind::Location)
    return Failure(Problem::BadHistory, {QString::fromStdString(e.what())});
  return Failure(Problem::HistoryFailed, {QString::fromStdString(e.what())});
}

// Choosing the URL and opening the store both happen inside the try, so an unusable location and a
// store that does not open both leave here as a Failure, never as a HistoryError.
std::unique_ptr<history::Store> OpenStore(const Args& inv) {
  try {
    return std::make_unique<history::Store>(history::ChosenUrl(inv.history));
  } catch (const history::HistoryError& e) {
    throw StoreFailure(e);
  }
}

std::string Utf8(const QString& text) { return text.toStdString(); }
// An absent value becomes JSON null instead of a missing key, so a reader finds the same keys
// whatever the record holds.
Json Maybe(const std::optional<QString>& text) { return text ? Json(Utf8(*text)) : Json(nullptr); }
Json Maybe(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }
// An absent figure is a dash in the tables, where the JSON has null.
QString Shown(const std::optional<double>& value) {
  return value ? QString::fromStdString(model::ShortestText(*value)) : QStringLiteral("-");
}
QString Shown(double value) { return QString::fromStdString(model::ShortestText(value)); }

// Records are read one at a time, twice, so that however many and however
// large they are only one is held at once: first each is audited (and its
// signature checked), keeping only its SHA-256; then, in one transaction,
// each is read again, must still be those bytes, and is added.
Exit Add(history::Store& store, const Args& inv, std::FILE* out, std::FILE* err) {
  // Every record read and audited before any is added: one that does not
  // hold leaves the store as it was.
  std::optional<sign::PublicKey> key;
  // Loaded before the first record is read, so a key file that cannot be used ends the command
  // before any other work.
  if (inv.key) key.emplace(LoadVerifyingKey(*inv.key));
  // Runs in step with inv.records and signatures: one index names the same record in all three.
  // The second pass relies on this, so each record that gets through the first pass must add one
  // entry to both lists.
  std::vector<std::string> audited;  // each record's SHA-256
  // Each record's RECORD.sig, kept with it: checked by --key, else by the
  // keys the store knows from earlier adds; one that no longer holds is said
  // and not kept.
  struct Kept {
    // All three are set when a key verified the signature, signature alone when there was no key
    // to check it with, and none when there is no signature or it is not kept.
    std::optional<std::string> signature, signedBy, signingKey;
  };
  std::vector<Kept> signatures;
  // With --key the store's own keys are not used, so they are not fetched. The empty list is not
  // mistaken for a store without keys, because the loop below tests key before it tests known.
  const std::vector<history::SigningKey> known = key ? std::vector<history::SigningKey>{} : store.SigningKeys();
  // A record from the future would take over its unit: refused by the
  // store's clock, naming its file.
  const std::int64_t now = store.NowUtc();
  for (const std::string& name : inv.records) {
    const std::string text = ReadRecordFile(name);
    if (key) {
      // The bytes checked are the bytes kept: the signature over what was read.
      const sign::Verdict verdict = CheckRecordSignature(*key, name, text);
      // Any outcome other than Good ends the command, so with --key the code below is reached only
      // by records whose signature held.
      if (verdict.outcome != sign::Verdict::Outcome::Good) {
        Print(err, QStringLiteral("%1 does not hold, so no record was added: %2\n")
                       .arg(ShownBytes(name), ShownBytes(verdict.message)));
        return Exit::CheckFailed;
      }
    }
    try {
      // AuditedRow reports a record that does not hold by throwing a HistoryError, which the catch
      // at the end of the loop turns into CheckFailed. Only the entry is kept from the row; the
      // rest is dropped at once to save memory.
      const history::Entry entry = history::AuditedRow(text).entry;
      // FutureTime gives back the reason as text when the entry lies too far ahead of now, and
      // nothing otherwise, so the value tested is also the message printed.
      if (const auto future = history::Store::FutureTime(entry, now)) {
        Print(err,
              QStringLiteral("%1 is refused, so no record was added: %2\n").arg(ShownBytes(name), ShownBytes(*future)));
        return Exit::CheckFailed;
      }
      // The second pass compares this with Sha256Hex of the file read again, so it has to be the
      // digest of the file's exact bytes in that same spelling.
      audited.push_back(entry.sha256.toStdString());
      Kept kept;
      const std::string sigName = sign::SignatureName(name);
      const files::FileContents sig = files::ReadSmallFile(sigName, sign::SignatureSize);
      // The copy below fills an array of fixed size from these bytes, so their number must be
      // exactly SignatureSize before it runs. A missing file is passed over in silence further
      // down, while a file of another size gets a message.
      if (sig.outcome == files::FileContents::Outcome::Read && sig.bytes.size() == sign::SignatureSize) {
        sign::Signature signature{};
        std::copy(sig.bytes.begin(), sig.bytes.end(), signature.begin());
        if (key) {
          kept = {sig.bytes, sign::Fingerprint(*key), sign::RawPublicKey(*key)};  // checked above
        } else if (known.empty()) {
          // signedBy and signingKey stay empty, which tells a signature that was merely kept from
          // one that a key has verified.
          kept.signature = sig.bytes;
          Print(err, QStringLiteral("%1: its signature %2 was not checked; give %3 PUBLIC to check it\n")
                         .arg(ShownBytes(name), ShownBytes(sigName), QStringLiteral("--key")));
        } else {
          // Each known key is tried on the bytes just read. A match fills kept, so a signature
          // still absent after the loop means that none of them fitted.
          for (const history::SigningKey& k : known)
            if (sign::VerifyBytes(sign::PublicKeyFromRaw(k.raw), files::Bytes(text), signature))
              kept = {sig.bytes, k.fingerprint, k.raw};
          if (!kept.signature)
            Print(err, QStringLiteral("%1: its signature %2 does not hold under any key the history knows, so it is "
                                      "not kept: the record changed after it was signed, or another key signed it\n")
                           .arg(ShownBytes(name), ShownBytes(sigName)));
        }
      } else if (sig.outcome != files::FileContents::Outcome::Missing) {
        Print(err, QStringLiteral("%1: %2 is no signature of %3 bytes, so it is not kept\n")
                       .arg(ShownBytes(name), ShownBytes(sigName))
                       .arg(sign::SignatureSize));
      }
      // An unsigned record adds an empty entry too; without it the signatures of the records after
      // it would be taken for the wrong files.
      signatures.push_back(std::move(kept));
    } catch (const history::HistoryError& e) {
      // As audit: the difference printed, exit status 1.
      Print(
          err,
          QStringLiteral("%1 does not hold, so no record was added: %2\n").arg(ShownBytes(name), ShownBytes(e.what())));
      return Exit::CheckFailed;
    }
  }
  std::size_t added = 0;
  std::size_t next = 0;
  // Declared outside the callback because the callback hands out a pointer to it: the row has to
  // stay alive after the callback returns, until the next call replaces it.
  std::optional<history::Row> current;
  std::optional<QString> changed;  // a record that changed since its audit
  try {
    // The store calls this for one batch of rows after another until a batch is empty. Each batch
    // here is a single row, so three files mean four calls, the last of which returns nothing.
    added = store.AddRowsFrom([&]() -> std::vector<const history::Row*> {
      // Lets go of the previous row before the next file is read, so that two records are not held
      // at once. The store must be done with the pointer by then.
      current.reset();
      if (next == inv.records.size()) return {};
      const std::string& name = inv.records[next];
      const std::string text = ReadRecordFile(name);
      // An equal digest means these are the bytes the first pass audited, so what it found out
      // about the record and its signature still applies to them.
      if (sign::Sha256Hex(files::Bytes(text)) != audited[next]) {
        changed = QStringLiteral("%1 changed while it was being added, so no record was added\n").arg(ShownBytes(name));
        // Throwing is the callback's way to abandon the whole transaction, including the rows it
        // handed over before. The word given here is not printed, since the catch below looks at
        // changed first.
        throw history::HistoryError(history::HistoryError::Kind::Refused, "changed");
      }
      current = history::RowOf(text);
      current->signature = signatures[next].signature;
      current->signedBy = signatures[next].signedBy;
      current->signingKey = signatures[next].signingKey;
      // Moves on only when the row is complete, because next is still the index into signatures in
      // the lines above.
      ++next;
      return {&*current};
    });
  } catch (const history::HistoryError& e) {
    // Must come before the test for Refused: the callback's own error has that kind as well, and
    // would otherwise be printed as the bare word "changed".
    if (changed) {
      Print(err, *changed);
      return Exit::CheckFailed;
    }
    // A certificate number the store holds under another record: refused
    // as a record that does not hold.
    if (e.kind() == history::HistoryError::Kind::Refused) {
      Print(err, QStringLiteral("no record was added: %1\n").arg(ShownBytes(e.what())));
      return Exit::CheckFailed;
    }
    throw StoreFailure(e);
  }
  // "4 of 5 records added to …", and how many were there only when some were.
  const std::size_t count = inv.records.size();
  // With 5 files and 4 added this is 1, and the line ends in "(1 was there already)"; with all 5
  // added it is 0 and the brackets are left out.
  const std::size_t there = count - added;
  Print(out, QStringLiteral("%1 of %2 record%3 added to %4%5\n")
                 .arg(added)
                 .arg(count)
                 .arg(count == 1 ? QString() : QStringLiteral("s"), ShownText(store.location().shown),
                      there == 0 ? QString()
                                 : QStringLiteral(" (%1 %2 there already)")
                                       .arg(there)
                                       .arg(there == 1 ? QStringLiteral("was") : QStringLiteral("were"))));
  // Adding the same files again is no error: when nothing was new the line says 0 added and the
  // status is still Ok.
  return Exit::Ok;
}

// Gives the SHA-256 in full, where the table of List shows only its first twelve characters.
// Verdicts, serial and due date may be null.
Json EntryJson(const history::Entry& e) {
  return Json{{"unit", Utf8(e.unit)},        {"serial", Maybe(e.serial)},
              {"product_id", e.product},     {"board", Utf8(e.boardName)},
              {"command", Utf8(e.command)},  {"time", Utf8(e.time)},
              {"verdict", Maybe(e.verdict)}, {"as_found_verdict", Maybe(e.asFoundVerdict)},
              {"due", Maybe(e.due)},         {"sha256", Utf8(e.sha256)}};
}

Exit List(history::Store& store, const Args& inv, std::FILE* out) {
  std::optional<std::int64_t> since;
  // The day starts at midnight in the local time zone of the machine that runs the command, and
  // the store is asked in seconds since the epoch. The same date can therefore select slightly
  // different records on machines in different zones.
  if (inv.since) since = inv.since->startOfDay().toSecsSinceEpoch();
  const std::vector<history::Entry> entries = store.List(inv.serial, since);
  if (inv.json) {
    // Stays an empty array when nothing matches, so JSON output is valid in that case too; the
    // words "no records" belong to the table only.
    Json list = Json::array();
    for (const history::Entry& e : entries) list.push_back(EntryJson(e));
    PrintJson(out, list);
    return Exit::Ok;
  }
  // The twelve characters of the digest are the same ones that ExportName puts into a file name,
  // so a line here can be matched with an exported file.
  for (const history::Entry& e : entries)
    Print(out, QStringLiteral("%1  %2  %3  as found %4  verdict %5  due %6  %7\n")
                   .arg(ShownText(e.time), ShownText(e.unit), ShownText(e.command),
                        ShownText(e.asFoundVerdict.value_or(QStringLiteral("-"))),
                        ShownText(e.verdict.value_or(QStringLiteral("-"))),
                        ShownText(e.due.value_or(QStringLiteral("-"))), ShownText(e.sha256.left(12))));
  if (entries.empty()) Print(out, QStringLiteral("no records\n"));
  return Exit::Ok;
}

Exit Due(history::Store& store, const Args& inv, std::FILE* out) {
  // Read once, so a run that passes midnight uses the same day for the query and for the overdue
  // marks.
  const QDate today = QDate::currentDate();
  // The last due date asked for: with today 2026-01-10 and --within 30 it is 2026-02-09. The
  // answer can also hold units that have no due date, which is why the code below tests due before
  // it reads it.
  const std::vector<history::DueUnit> units = store.Due(today.addDays(inv.withinDays));
  if (inv.json) {
    Json list = Json::array();
    // overdue is strict, so a unit due today is not overdue, and one without a date gives false
    // because the date is not read then. due_now is a separate matter: it can be true while the
    // date still lies ahead.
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
    // Without a date the default text stays. The overdue mark follows the same strict comparison
    // as in the JSON, so a unit due today is listed without it.
    if (u.due)
      when = QStringLiteral("due %1%2 (set by the record of %3)")
                 .arg(ShownText(*u.due),
                      QDate::fromString(*u.due, Qt::ISODate) < today ? QStringLiteral(", overdue") : QString(),
                      ShownText(u.dueSetBy.value_or(QStringLiteral("-"))));
    // Out of tolerance is due now, whatever the date says.
    if (u.DueNow()) when = QStringLiteral("due now: out of tolerance and not adjusted since; ") + when;
    Print(out, QStringLiteral("%1  %2  latest record %3\n").arg(ShownText(u.unit), when, ShownText(u.latestTime)));
  }
  if (units.empty())
    Print(out, inv.withinDays == 0   ? QStringLiteral("no unit is due today or overdue\n")
               : inv.withinDays == 1 ? QStringLiteral("no unit is due within 1 day\n")
                                     : QStringLiteral("no unit is due within %1 days\n").arg(inv.withinDays));
  return Exit::Ok;
}

// Needs --serial, which is required for drift and is read here without a test. An empty list is
// taken as an unknown unit and thrown, so the caller can count on at least one entry.
std::vector<history::Entry> EntriesOf(history::Store& store, const Args& inv) {
  std::vector<history::Entry> entries = store.List(inv.serial, std::nullopt);
  if (entries.empty()) throw Failure(Problem::NoSuchUnit, {store.location().shown, *inv.serial});
  return entries;
}

// The range and mode --range and --differential chose; none: every one.
std::optional<history::RangeMode> ChosenRangeMode(const Args& inv) {
  if (!inv.range) return std::nullopt;
  return history::RangeMode{*inv.range, inv.differential};
}

// The range must be an index into model::RangeTexts, since it is used as one directly. Number and
// text are both given, so a reader of the JSON needs no table of ranges.
Json RangeModeJson(const history::RangeMode& r) {
  return Json{{"range", r.range},
              {"range_text", Utf8(QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(r.range)]))},
              {"differential", r.differential}};
}

// Gathers the points as found, narrows them to the chosen range and mode, writes the drawings and
// only then prints. A drawing or file that fails therefore ends the command before any result has
// gone to standard output.
Exit Drift(history::Store& store, const Args& inv, std::FILE* out) {
  const std::vector<history::Entry> entries = EntriesOf(store, inv);
  // One serial on boards of two models is two units, whose drift would mix.
  std::set<QString> models;
  // UnitWithoutSerial is built from the board's name and product ID, so records of one model fall
  // together in the set and a second model makes a second element. The set also puts the names in
  // the message into sorted order.
  for (const history::Entry& e : entries) models.insert(history::UnitWithoutSerial(e.boardName, e.product));
  if (models.size() > 1)
    throw Failure(Problem::MixedModels, {store.location().shown, *inv.serial, QString::number(models.size()),
                                         QStringList(models.begin(), models.end()).join(QStringLiteral(", "))});
  const std::optional<history::RangeMode> only = ChosenRangeMode(inv);
  std::vector<history::FoundPoint> found = store.AsFound(*inv.serial);
  if (only) {
    // Done before the list of ranges, the drawings and the tables are derived from found, so that
    // all of them show the same points.
    std::erase_if(found, [&only](const history::FoundPoint& p) { return p.rangeMode != *only; });
    // Finding nothing is an error only when a range was asked for. Without --range an empty list
    // goes on: the table says so, and the corrections are still printed.
    if (found.empty())
      throw Failure(Problem::NotFoundOnRange, {store.location().shown, *inv.serial, history::RangeModeText(*only)});
  }
  const std::vector<history::RangeMode> rangeModes = history::FoundRangeModes(found);
  // Holds none, one or both of the drawings. The bytes stay empty until the names have been
  // checked and the drawing is done.
  std::vector<OutputFile> outputs;
  if (!inv.pdf.empty()) outputs.push_back({QStringLiteral("--pdf"), inv.pdf, {}});
  if (inv.svg) outputs.push_back({QStringLiteral("--svg"), *inv.svg, {}});
  // The PDF and the SVG cannot both end up in one file, so this is refused before anything is
  // drawn.
  if (outputs.size() == 2 && files::SameFile(outputs[0].name, outputs[1].name))
    throw Failure(Problem::SameFile,
                  {Named(outputs[0].option, outputs[0].name), Named(outputs[1].option, outputs[1].name)});
  // The same choice goes to CheckWritable and to WriteTogether, so the early check and the actual
  // writing follow one rule on existing files.
  const files::Existing existing = inv.force ? files::Existing::Replace : files::Existing::Keep;
  try {
    // Before drawing: a name that cannot be written costs no work.
    for (const OutputFile& output : outputs) files::CheckWritable(output.name, existing);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  if (!outputs.empty()) {
    const QByteArray svg = history::DriftSvg(*inv.serial, found, entries, only.has_value());
    QByteArray pdf;
    if (!inv.pdf.empty()) {
      // syscal-cli hands a PDF to syscal-cli-report before the store is
      // opened; only that program can draw it.
      if (inv.drawing == nullptr)
        throw Failure(Problem::RenderFailed, {QStringLiteral("no graphical application to draw with")});
      // The pages are made from the same found, entries and chosen range as the SVG above, so the
      // two drawings agree with each other.
      pdf = inv.drawing->driftPdf(history::DriftPages(*inv.serial, found, entries, only.has_value()),
                                  QStringLiteral("Drift of %1").arg(ShownText(*inv.serial)),
                                  QStringLiteral("Unit %1 \u00B7 history %2 \u00B7 drawn %3")
                                      .arg(ShownText(*inv.serial), ShownText(store.location().shown),
                                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    }
    for (OutputFile& output : outputs) {
      // The option's name decides which drawing an entry gets, because its position does not: with
      // --svg alone the SVG is at index 0, with both options it is at index 1.
      const QByteArray& bytes = output.option == QStringLiteral("--pdf") ? pdf : svg;
      // The length is passed explicitly because a PDF may contain zero bytes, at which a plain C
      // string would end.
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
                        {"range", p.rangeMode.range},
                        {"differential", p.rangeMode.differential},
                        {"applied_volts", p.volts},
                        {"error_counts", p.errorCounts},
                        {"expanded_u_counts", Maybe(p.expandedCounts)},
                        {"tolerance_counts", Maybe(p.toleranceCounts)},
                        {"verdict", Utf8(p.verdict)}});
    // A record without a gain has no correction to show and is left out. One with a gain but no
    // offset is listed with a null offset.
    Json corrections = Json::array();
    for (const history::Entry& e : entries)
      if (e.gain) corrections.push_back({{"time", Utf8(e.time)}, {"gain", *e.gain}, {"offset", Maybe(e.offset)}});
    Json ranges = Json::array();
    for (const history::RangeMode& r : rangeModes) ranges.push_back(RangeModeJson(r));
    PrintJson(out,
              Json{{"unit", Utf8(*inv.serial)}, {"ranges", ranges}, {"as_found", points}, {"correction", corrections}});
    return Exit::Ok;
  }
  // A unit found on one range and mode reads as it always did; with several,
  // or one asked for, each range and mode is named above its points.
  const bool named = only || rangeModes.size() > 1;
  // Called with nothing it names the unit alone, which serves both a unit with a single range and
  // mode and a unit with no points at all.
  const auto heading = [&](const std::optional<history::RangeMode>& rangeMode) {
    const QString unit = rangeMode
                             ? QStringLiteral("%1, %2").arg(ShownText(*inv.serial), history::RangeModeText(*rangeMode))
                             : ShownText(*inv.serial);
    Print(out, QStringLiteral("%1: error as found, in counts (U)\n").arg(unit));
  };
  // Goes through all the points once for each range and mode, so every heading is followed by its
  // own points in the order that found holds them.
  for (const history::RangeMode& rangeMode : rangeModes) {
    heading(named ? std::optional<history::RangeMode>(rangeMode) : std::nullopt);
    for (const history::FoundPoint& p : found) {
      if (p.rangeMode != rangeMode) continue;
      // As a certificate states them: U to two significant digits, the error
      // to U's last digit; the store and --json keep the exact figures.
      QString error = Shown(p.errorCounts);
      QString expanded = Shown(p.expandedCounts);
      // The place of U's last digit follows from its size, so rounding needs a U that is positive
      // and finite. When it is absent, zero or infinite, both figures keep the unrounded text set
      // above.
      if (p.expandedCounts && *p.expandedCounts > 0 && std::isfinite(*p.expandedCounts)) {
        // With a U of 0.25 the last digit has the exponent -2, so an error of 1.2345 is printed as
        // 1.23 (0.25). The error is rounded after U because it takes its last place from it.
        const model::RoundedFigure u = model::RoundExpandedUncertainty(*p.expandedCounts, '.');
        expanded = QString::fromStdString(u.Text);
        error = QString::fromStdString(model::RoundToLastDigit(p.errorCounts, u.LastDigitExponent, '.').Text);
      }
      Print(out, QStringLiteral("  %1  %2 V  %3 (%4)  %5\n")
                     .arg(ShownText(p.time), Shown(p.volts), error, expanded, ShownText(p.verdict)));
    }
  }
  // Without points there are no ranges either, so the loop above printed no heading. This is
  // reached only without --range, since an empty choice was refused earlier.
  if (found.empty()) {
    heading(std::nullopt);
    Print(out, QStringLiteral("  none: no record says how the unit was found\n"));
  }
  // The gains and offsets come from entries, which --range does not narrow, so all of the unit's
  // corrections are listed whatever range was chosen.
  Print(out, QStringLiteral("%1: correction\n").arg(ShownText(*inv.serial)));
  for (const history::Entry& e : entries)
    if (e.gain)
      Print(out, QStringLiteral("  %1  gain %2  offset %3\n").arg(ShownText(e.time), Shown(e.gain), Shown(e.offset)));
  return Exit::Ok;
}

// Serves the records an advice used and those it skipped alike; why carries the reason in both
// cases.
Json UsedJson(const std::vector<history::UsedRecord>& records) {
  Json list = Json::array();
  for (const history::UsedRecord& r : records)
    list.push_back({{"time", Utf8(r.time)}, {"sha256", Utf8(r.sha256)}, {"why", Utf8(r.why)}});
  return list;
}

// Interval merges this object with the one from RangeModeJson, and a merge overwrites equal keys,
// so the two must not have a key in common.
Json AdviceJson(const history::IntervalAdvice& advice) {
  return Json{{"as_found_verdict", Utf8(advice.verdict)},
              {"largest_error_of_tolerance", Maybe(advice.largestErrorOfTolerance)},
              {"margin", history::LengthenMargin},
              {"previous_days", advice.previousDays},
              {"next_days", advice.nextDays},
              {"used", UsedJson(advice.used)},
              {"skipped", UsedJson(advice.skipped)},
              {"reasoning", Utf8(advice.reasoning)}};
}

// The heading has to come ready for printing, as it goes out without ShownText. Only the records
// used are listed here; those skipped appear in the JSON.
void PrintAdvice(std::FILE* out, const QString& heading, const history::IntervalAdvice& advice) {
  Print(out, QStringLiteral("%1: next interval %2 days\n\n%3\n\nRecords used:\n")
                 .arg(heading)
                 .arg(advice.nextDays)
                 .arg(advice.reasoning));
  for (const history::UsedRecord& r : advice.used)
    Print(out, QStringLiteral("  %1  %2  %3\n").arg(ShownText(r.time), ShownText(r.sha256.left(12)), r.why));
}

// Turns every stored record of the unit back into a row, has RecommendIntervals judge each range
// and mode, and presents the earliest advice as the unit's own. Unlike Add it holds all the
// records at once, because the advice rests on them together.
Exit Interval(history::Store& store, const Args& inv, std::FILE* out) {
  // The whole records: the method needs each as-found error against its tolerance.
  const std::vector<history::StoredRecord> stored = store.Records(*inv.serial);
  if (stored.empty()) throw Failure(Problem::NoSuchUnit, {store.location().shown, *inv.serial});
  std::vector<history::Row> rows;
  rows.reserve(stored.size());
  for (const history::StoredRecord& r : stored) rows.push_back(history::RowOf(r.json));
  const std::optional<history::RangeMode> only = ChosenRangeMode(inv);
  const auto unit = history::RecommendIntervals(rows, only);
  // One empty result has two messages: with --range the unit may still have been found on other
  // ranges, without it no record gives anything to judge by.
  if (!unit && only)
    throw Failure(Problem::NotFoundOnRange, {store.location().shown, *inv.serial, history::RangeModeText(*only)});
  if (!unit) throw Failure(Problem::NoAsFound, {*inv.serial});
  // earliest is an index into ranges, so a result that is present has at least one range. The
  // reference is good for the rest of the function, as unit is not changed again.
  const history::RangeAdvice& earliest = unit->ranges[unit->earliest];
  if (inv.json) {
    // The unit's own (the earliest) at the top, as for a unit of one range.
    Json result{{"unit", Utf8(*inv.serial)}};
    // update adds the keys to the object at the top level, and ordered_json keeps them in the
    // order they were added: the unit, its advice, its range and mode, then the list of ranges.
    result.update(AdviceJson(earliest.advice));
    result.update(RangeModeJson(earliest.rangeMode));
    Json ranges = Json::array();
    for (const history::RangeAdvice& r : unit->ranges) {
      Json one = RangeModeJson(r.rangeMode);
      one.update(AdviceJson(r.advice));
      ranges.push_back(one);
    }
    // Written for a unit with one range too, so a reader can always go through the list. The
    // earliest advice thus appears twice, at the top and in its place here.
    result["ranges"] = ranges;
    PrintJson(out, result);
    return Exit::Ok;
  }
  // A unit judged on one range and mode reads as it always did.
  if (unit->ranges.size() == 1 && !only) {
    PrintAdvice(out, ShownText(*inv.serial), earliest.advice);
    return Exit::Ok;
  }
  // The summary appears only when there is something to compare. With advice of 365 days on one
  // range and 180 on another it gives 180 and names the range it comes from.
  if (unit->ranges.size() > 1)
    Print(out, QStringLiteral("%1: next interval %2 days, the shortest of its %3 ranges and modes (%4)\n\n")
                   .arg(ShownText(*inv.serial))
                   .arg(earliest.advice.nextDays)
                   .arg(unit->ranges.size())
                   .arg(history::RangeModeText(earliest.rangeMode)));
  for (std::size_t i = 0; i < unit->ranges.size(); ++i) {
    if (i > 0) Print(out, QStringLiteral("\n"));
    const history::RangeAdvice& r = unit->ranges[i];
    PrintAdvice(out, QStringLiteral("%1, %2").arg(ShownText(*inv.serial), history::RangeModeText(r.rangeMode)),
                r.advice);
  }
  return Exit::Ok;
}

// "2026-12-19T164000+0100_0123456789ab.json": by time, then by content. A
// name of these characters alone, whatever a store holds: never a path.
std::string ExportName(const history::StoredRecord& r) {
  QString time = r.time;
  // Colons are not allowed in file names on some file systems. Taking them out changes only the
  // name; the record's own time stays as it is.
  time.remove(QLatin1Char(':'));
  // Neither a slash nor a dot is among the characters allowed before ".json", so a stored time
  // cannot lead to another folder. The digest must supply all twelve lowercase hex digits, so a
  // shorter one is refused as well.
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
    // Only a name that is already taken is dealt with here; any other error, such as a folder that
    // cannot be written to, ends the export.
    if (e.kind() != files::Error::Kind::Exists) throw FileFailure(e);
    // The name is taken, so its content decides. Equal bytes count as exported before, while other
    // bytes, or a file that cannot be read, end the export with ExportNameTaken and leave the file
    // alone.
    const files::FileContents held = files::ReadSmallFile(name, bytes.size());
    if (held.outcome != files::FileContents::Outcome::Read || held.bytes != bytes)
      throw Failure(Problem::ExportNameTaken, {TextOf(name)});
    return false;
  }
}

// A failure halfway leaves the files written so far in place. Running the command again passes
// over them, because ExportFile finds the same bytes, and goes on with the rest.
Exit Export(history::Store& store, const Args& inv, std::FILE* out) {
  const std::vector<history::StoredRecord> records = store.Records(*inv.serial);
  if (records.empty()) throw Failure(Problem::NoSuchUnit, {store.location().shown, *inv.serial});
  std::size_t written = 0;
  for (const history::StoredRecord& r : records) {
    // Adds the slash only when it is not there, so --dir records and --dir records/ give the same
    // path.
    const std::string name = *inv.dir + (inv.dir->ends_with('/') ? "" : "/") + ExportName(r);
    // Never replacing: a file of that name with other bytes is an error;
    // with the same bytes it is this record exported before.
    if (ExportFile(name, r.json)) ++written;
    // Its signature beside it, as signing left it: openssl pkeyutl checks it.
    if (r.signature) ExportFile(sign::SignatureName(name), *r.signature);
  }
  // Signature files are not counted in written, so this compares records with records: of 5
  // records with 3 written, 2 were there already.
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

// Runs one action on the store, its failures as the store's.
template <typename Action>
Exit OnStore(const Args& inv, Action action) {
  // Stands outside the try because OpenStore does its own translating. The pointer closes the
  // store when this function ends, whether by return or by exception.
  const std::unique_ptr<history::Store> store = OpenStore(inv);
  try {
    // A Failure thrown by the action passes through as it is; only an error of the store is
    // translated. Actions can therefore use the store without a try of their own, unless they want
    // to tell its errors apart, as Add does.
    return action(*store);
  } catch (const history::HistoryError& e) {
    throw StoreFailure(e);
  }
}

// Moves the words of the command line into records as file names in bytes. An empty word, such as
// a quoted shell variable that is not set, is refused instead of being tried as a file name.
void CheckAdd(Args& a, const options::Line& line) {
  for (const QString& word : line.words) {
    if (word.isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("a RECORD file name")});
    a.records.push_back(BytesOf(word));
  }
  if (a.records.empty()) throw Failure(Problem::MissingOption, {QStringLiteral("a RECORD file")});
}

// --differential names the mode of the range --range picks.
void CheckRangeMode(Args& a, const options::Line&) {
  if (a.differential && !a.range)
    throw Failure(Problem::MissingOption, {QStringLiteral("with --differential, --range R")});
}

// The check for drift. The action gets only Args, so the raw arguments, needed to hand the whole
// command to another program, and the drawing have to be copied from the line here.
void KeepLine(Args& a, const options::Line& line) {
  CheckRangeMode(a, line);
  a.arguments = line.arguments;
  a.drawing = line.drawing;
}

const char* const StoreNote =
    "A line's shared store: --history postgresql://lab-db/syscal?sslmode=verify-full.\n"
    "Passwords belong in libpq's password file (~/.pgpass or PGPASSFILE) or a service\n"
    "(PGSERVICE), never in the URL.";

// The command is a function-local static, built at the first call and the same object ever after,
// so HistoryCommand can keep its address. Define joins the help texts, the rows bound to an Args,
// the check and the action itself; the other actions below are built alike.
const options::Command& AddAction() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "add",
       .synopsis = "history add RECORD... [--key PUBLIC] [--history URL]",
       .help = "Audits each record and adds it to the store once (by its SHA-256). A record\n"
               "that does not hold is refused (exit status 1) and none is added; a store that\n"
               "cannot be reached is exit status 7.",
       .examples = {"syscal-cli history add cal.json", "syscal-cli history add 2025.json 2026.json --key lab.key.pub"},
       .argument = "RECORD",
       .argumentHelp = "The JSON records that calibrate or verify wrote with --record."},
      [](Args& a) { return RowsOf(a, InAdd); }, CheckAdd,
      [](const Args& a, std::FILE* out, std::FILE* err) {
        // Add is the only action that is given err: it can remark on a signature there and still
        // go on, while the other actions report trouble by throwing.
        return OnStore(a, [&](history::Store& store) { return Add(store, a, out, err); });
      });
  return Defined;
}

// No check is passed, as list has no options that depend on each other and takes --serial as a
// mere filter.
const options::Command& ListAction() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "list",
       .synopsis = "history list [--serial S] [--since DATE] [--json] [--history URL]",
       .help = "Lists the records in the store: their time, unit, command, verdicts as found\n"
               "and as left, due date and the start of their SHA-256.",
       .examples = {"syscal-cli history list", "syscal-cli history list --serial SN-42 --since 2026-01-01 --json"}},
      [](Args& a) { return RowsOf(a, InList); }, nullptr,
      [](const Args& a, std::FILE* out, std::FILE*) {
        return OnStore(a, [&](history::Store& store) { return List(store, a, out); });
      });
  return Defined;
}

// The rows with the InDue bit are --within, --json and --history. There is no --serial, since due
// looks at all the units in the store.
const options::Command& DueAction() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "due",
       .synopsis = "history due [--within DAYS] [--json] [--history URL]",
       .help = "Lists the units due today, or within DAYS, by their last calibration's date\n"
               "(now when found out of tolerance and not adjusted since), and those without a\n"
               "due date.",
       .examples = {"syscal-cli history due", "syscal-cli history due --within 30 --json"}},
      [](Args& a) { return RowsOf(a, InDue); }, nullptr,
      [](const Args& a, std::FILE* out, std::FILE*) {
        return OnStore(a, [&](history::Store& store) { return Due(store, a, out); });
      });
  return Defined;
}

const options::Command& DriftAction() {
  // Built inside a lambda because drawn has to be set after Define has returned, and the static
  // itself is const.
  static const options::Command Defined = [] {
    options::Command c = options::Define<Args>(
        {.name = "drift",
         .synopsis = "history drift --serial S [--range R [--differential]] [--svg FILE] [--pdf FILE] [--force] "
                     "[--json] [--history URL]",
         .help = "Shows the unit's error as found at each check voltage, on each range and input\n"
                 "mode it was found on, and its correction over time; --svg and --pdf draw it,\n"
                 "a page for each range and mode.",
         .examples = {"syscal-cli history drift --serial SN-42",
                      "syscal-cli history drift --serial SN-42 --svg drift.svg --pdf drift.pdf"}},
        [](Args& a) { return RowsOf(a, InDrift); }, KeepLine,
        [](const Args& a, std::FILE* out, std::FILE*) -> Exit {
          // A PDF needs Qt Gui: syscal-cli hands the command to
          // syscal-cli-report before the store is opened.
          if (!a.pdf.empty() && !a.drawing) HandToDrawer(a.arguments);
          // In a program that can draw, the application is started before Drift runs, since Drift
          // draws through the same object. The argument says whether a PDF is wanted.
          if (a.drawing) a.drawing->startApplication(!a.pdf.empty());
          return OnStore(a, [&](history::Store& store) { return Drift(store, a, out); });
        });
    c.drawn = true;
    return c;
  }();
  return Defined;
}

// Whether --differential has a range to go with shows only once all the options are read, so
// CheckRangeMode does it as the check and not one of the readers.
const options::Command& IntervalAction() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "interval",
       .synopsis = "history interval --serial S [--range R [--differential]] [--json] [--history URL]",
       .help = "Gives the unit's next calibration interval by the simple response method, from\n"
               "how it was found at its latest calibration: on each range and input mode that\n"
               "found it, judged on that range and mode's records; the unit's is the shortest.",
       .examples = {"syscal-cli history interval --serial SN-42",
                    "syscal-cli history interval --serial SN-42 --range 1 --json"}},
      [](Args& a) { return RowsOf(a, InInterval); }, CheckRangeMode,
      [](const Args& a, std::FILE* out, std::FILE*) {
        return OnStore(a, [&](history::Store& store) { return Interval(store, a, out); });
      });
  return Defined;
}

// Both --serial and --dir are marked as required in this action's rows, which is why Export reads
// them without testing whether they are there.
const options::Command& ExportAction() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "export",
       .synopsis = "history export --serial S --dir DIR [--history URL]",
       .help = "Writes the unit's records back as files into DIR, byte for byte, named by\n"
               "their time and SHA-256; a file there with the same bytes is left as it is.",
       .examples = {"syscal-cli history export --serial SN-42 --dir records",
                    "syscal-cli history export --serial SN-42 --dir /srv/archive/SN-42"}},
      [](Args& a) { return RowsOf(a, InExport); }, nullptr,
      [](const Args& a, std::FILE* out, std::FILE*) {
        return OnStore(a, [&](history::Store& store) { return Export(store, a, out); });
      });
  return Defined;
}

}  // namespace

// The group runs nothing itself: it holds the texts and options for its help and the addresses of
// the six actions, each a static that lives until the program ends.
const options::Command& HistoryCommand() {
  static const options::Command Defined{
      .about = {.name = "history",
                .summary = "the lab's memory: add records, units due, drift, intervals",
                .synopsis = "history add RECORD... | list [--serial S] [--since DATE] | due [--within DAYS] | drift "
                            "--serial S [--range R [--differential]] [--svg FILE] [--pdf FILE] | interval --serial S "
                            "[--range R [--differential]] | export --serial S --dir DIR [--history URL] [--json]",
                .help = "Keeps every record in one store, SQLite on one station or PostgreSQL for a line.\n"
                        "add audits each record and adds it once (by its SHA-256); list shows the records;\n"
                        "due the units due (by their last calibration's date; now when found out of\n"
                        "tolerance and not adjusted since) or without a due date; drift the error\n"
                        "as found at each check voltage, per range and mode, and the correction over time;\n"
                        "interval the next interval by the simple response method, per range and mode, the\n"
                        "unit's the shortest; export writes a unit's records back as\n"
                        "files, byte for byte. A record that does not hold is refused (exit status 1); a\n"
                        "store that cannot be reached is exit status 7.",
                .examples = {"syscal-cli history add cal.json", "syscal-cli history due --within 30"},
                .note = StoreNote,
                .argument = "ACTION",
                .argumentHelp = "add, list, due, drift, interval or export; add takes RECORD files after it."},
      .options =
          [] {
            // The readers in the rows keep references to an Args, so one must exist even where the
            // rows only serve the group's help. Being static, it outlives the options returned
            // here.
            static Args shown;
            return RowsOf(shown, InEvery);
          },
      .actions = {&AddAction(), &ListAction(), &DueAction(), &DriftAction(), &IntervalAction(), &ExportAction()},
  };
  return Defined;
}

// Prepares start before the run: it settles on a certificate number that the store does not hold,
// then takes the digest of the unit's latest record as the previous one. It may change
// start.unique and start.previousSha256, and it adds no record.
void TakePreviousFromHistory(const std::optional<QString>& history, const Facts& facts, const Session& session,
                             RunStart& start) {
  if (!history) return;
  // With --previous the store is needed here only for a number given: a
  // default one is unique by its drawn part, and the store refuses a second
  // record with a number it holds when the record is added.
  if (facts.previousRecord && !facts.certificateNumber) return;
  // The unit has to be named just as the store names it, by its serial or else by board name and
  // product ID, or its earlier records would not be found.
  const QString unit = facts.serial
                           ? *facts.serial
                           : history::UnitWithoutSerial(QString::fromLatin1(session.info.name), session.info.productId);
  try {
    // Open only for these questions and closed at the end of the try. AddToHistoryIfAsked opens
    // the store again when there is a record to add.
    history::Store store(*history);
    // No two records share a certificate number: one given that the store
    // holds is refused; a default one held (a draw in 32^5 within one
    // second) is drawn again.
    for (int draw = 0;; ++draw) {
      // Worked out afresh in each round from start.unique, so a new unique part gives a new
      // default number. When there is no number at all there is nothing to look up.
      const std::optional<std::string> number = LabPartOf(facts, start.time, start.unique).certificateNumber;
      if (!number) break;
      const std::optional<QString> holder = store.CertificateNumberHolder(QString::fromStdString(*number));
      if (!holder) break;
      // A number the user gave cannot be drawn again, so it is refused at the first clash. A
      // default one is looked up at most nine times, for draw 0 to 8, with a new part drawn after
      // each of the first eight clashes.
      if (facts.certificateNumber || draw == 8)
        throw Failure(Problem::CertificateNumberTaken, {ShownBytes(*number), holder->left(12), *history});
      start.unique = UniquePart();
    }
    // A record given with --previous goes before the store's, so the latest one is looked up only
    // when none was given.
    if (!facts.previousRecord) start.previousSha256 = store.LatestSha256(unit);
  } catch (const history::HistoryError& e) {
    // Going on without it would write a record that starts its unit's chain
    // afresh, a gap nobody asked for, or one whose number may be taken:
    // nothing is applied.
    throw Failure(Problem::HistoryFailed,
                  {facts.previousRecord
                       ? QStringLiteral("%1; the certificate number cannot be checked against the history, so "
                                        "nothing was applied: make the history reachable")
                             .arg(QString::fromStdString(e.what()))
                       : QStringLiteral("%1; the unit's previous record cannot be taken from the history, so nothing "
                                        "was applied: give --previous RECORD or make the history reachable")
                             .arg(QString::fromStdString(e.what()))});
  }
}

// Does nothing without a history. The record exists by the time this runs, so a failure here tells
// where it is kept and how to add it later.
void AddToHistoryIfAsked(const Kept& kept, const record::Record& record, std::FILE* err) {
  if (!kept.history) return;
  // The store tells records apart by their SHA-256, so this text has to match the record's file
  // byte for byte, or adding that file later would count as a second record.
  const std::string text = record::JsonText(record::RecordJson(record));
  // Standard output does not count as a file: there would be no name to give to a later add, so a
  // failure then advises --record instead.
  const bool inFile = kept.record && *kept.record != std::string(StandardOutput);
  try {
    // False means the store held this very record before; that is no error and changes only the
    // wording of the message.
    const bool added = history::Store(*kept.history).Add(text);
    // Goes to err because standard output may be where the record itself was written.
    Print(err, QStringLiteral("%1 the history %2\n")
                   .arg(QLatin1String(added ? "record added to" : "record already in"), ShownText(*kept.history)));
  } catch (const history::HistoryError& e) {
    throw Failure(Problem::HistoryNotUpdated,
                  {inFile ? QStringLiteral("the record is written to ") + TextOf(*kept.record)
                          : QStringLiteral("the record is not kept in a file"),
                   QString::fromStdString(e.what()),
                   inFile ? QStringLiteral("add it later with syscal-cli history add %1 %2 %3")
                                .arg(TextOf(*kept.record), QStringLiteral("--history"), *kept.history)
                          : QStringLiteral("give %1 FILE to keep it and add it later with syscal-cli history add")
                                .arg(QStringLiteral("--record"))});
  }
}

}  // namespace cli
