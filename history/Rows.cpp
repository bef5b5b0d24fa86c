/*
 * Turns a calibration or verification record into the Row the history keeps: its identity and
 * verdicts in an Entry, a verdict pair for each range and mode, and the measured points.
 * AuditedRow first checks the text, then RowOf parses it, and the second RowOf fills the Row from
 * the parsed record. That one has two paths, for a record of a single range and mode and for a
 * procedure's run over several. A record that fails one of the checks here is turned away with a
 * HistoryError of kind Refused, and no partly filled Row is returned.
 */
#include "history/Rows.h"

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <set>

#include "history/Location.h"
#include "model/Calibration.h"
#include "model/Metrology.h"
#include "record/Audit.h"
#include "record/Keys.h"
#include "record/Reader.h"
#include "record/Record.h"
#include "sign/Digest.h"

namespace history {

namespace {

// Uses the view's length, so the text need not end in a null character.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Appends a series' points on one range and mode, each with its ±T;
// numbered on from the record's points of that series already added.
void AddSeries(Row& row, const char* series, const record::Series& points, RangeMode rangeMode,
               const std::function<double(const record::CheckResult&)>& tolerance) {
  // The number runs on across ranges: with three checks on each of two ranges, the second range's
  // points get 3 to 5.
  int index = 0;
  for (const PointRow& p : row.points)
    if (p.series == QLatin1String(series)) ++index;
  for (const record::CheckResult& result : points.points) {
    PointRow point;
    point.series = QLatin1String(series);
    point.index = index++;
    point.rangeMode = rangeMode;
    point.volts = result.point.AppliedVolts;
    point.errorCounts = result.point.ErrorCounts;
    point.expandedCounts = result.point.ExpandedCounts;
    point.verdict = Text(model::VerdictText(result.point.Verdict));
    point.toleranceCounts = tolerance(result);
    row.points.push_back(point);
  }
}

// The worse of two verdicts, as a run's is its worst point's.
std::optional<model::Verdict> Worse(std::optional<model::Verdict> a, const std::optional<record::Series>& series) {
  // A missing series leaves the verdict so far as it is. std::max gives the worse one only as long
  // as model::Verdict orders its values from better to worse.
  if (!series) return a;
  if (!a) return series->verdict;
  return std::max(*a, series->verdict);
}

std::optional<QString> TextOf(std::optional<model::Verdict> v) {
  if (!v) return std::nullopt;
  return Text(model::VerdictText(*v));
}

}  // namespace

// A finished calibration counts even when it names no due date; other commands count only when
// they give one. An unfinished run never does.
bool SetsDueDate(const Entry& e) {
  return e.finished && (e.command == QLatin1String(record::key::CommandCalibrate) || e.due.has_value());
}

// The verdict on how the unit was left, or the as-found one when there is none.
std::optional<QString> StateVerdict(const Entry& e) { return e.verdict ? e.verdict : e.asFoundVerdict; }

QString UnitWithoutSerial(const QString& boardName, std::uint32_t product) {
  // The product is padded to four hexadecimal digits, so 42 ends the name in /0x002a.
  return boardName + QStringLiteral("/0x%1").arg(product, 4, 16, QLatin1Char('0'));
}

Row RowOf(const std::string& text) {
  record::Record r;
  try {
    r = record::ReadRecord(std::string_view(text));
  } catch (const record::RecordError& e) {
    // Callers get one error type for a text that cannot be read and for a record that is refused
    // later.
    throw HistoryError(HistoryError::Kind::Refused, e.what());
  }
  return RowOf(r, text);
}

// The text must be the one r was read from: it is stored as it stands and its digest becomes the
// entry's identity.
Row RowOf(const record::Record& r, const std::string& text) {
  // Also guards the uses of r.conditions below, which do not test it again.
  if (!r.conditions) throw HistoryError(HistoryError::Kind::Refused, "a reading, not a calibration or a verification");
  Row row;
  row.json = text;
  Entry& e = row.entry;
  // Taken over the exact bytes, so the same record with different spacing has another digest.
  e.sha256 = QString::fromStdString(sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  e.boardName = QString::fromStdString(r.boardName);
  e.product = r.productId;
  if (r.serial) e.serial = QString::fromStdString(*r.serial);
  if (r.certificateNumber) e.certificateNumber = QString::fromStdString(*r.certificateNumber);
  // The serial names the unit when there is one; otherwise units of the same board and product
  // share a name.
  e.unit = e.serial ? *e.serial : UnitWithoutSerial(e.boardName, e.product);
  e.command = QString::fromStdString(r.command);
  e.time = QString::fromStdString(r.time);
  const QDateTime when = QDateTime::fromString(e.time, Qt::ISODate);
  if (!when.isValid()) throw HistoryError(HistoryError::Kind::Refused, "time: not a local time with its offset");
  e.utc = when.toSecsSinceEpoch();
  e.schema = r.schema;
  e.finished = !r.unfinished.has_value();
  if (r.conditions->due) e.due = QString::fromStdString(*r.conditions->due);
  if (r.correction) {
    e.gain = r.correction->gain;
    e.offset = r.correction->offset;
  }
  if (r.ranges.empty()) {
    // One range and mode, the record's own, and one tolerance for all its points.
    const RangeMode own{r.range, r.differential};
    const double tolerance = r.conditions->toleranceCounts;
    e.tolerance = tolerance;
    const auto same = [tolerance](const record::CheckResult&) { return tolerance; };
    if (r.checks) {
      // A verification has one series, which tells both how the unit was found and how it was
      // left. The as-found and as-left series below overwrite their own half when present.
      e.verdict = e.asFoundVerdict = Text(model::VerdictText(r.checks->verdict));
      AddSeries(row, SeriesCheck, *r.checks, own, same);
    }
    if (r.asFound) {
      e.asFoundVerdict = Text(model::VerdictText(r.asFound->verdict));
      AddSeries(row, SeriesAsFound, *r.asFound, own, same);
    }
    if (r.asLeft) {
      e.verdict = Text(model::VerdictText(r.asLeft->verdict));
      AddSeries(row, SeriesAsLeft, *r.asLeft, own, same);
    }
    row.ranges.push_back({own, e.asFoundVerdict, e.verdict});
    return row;
  }
  // A procedure's run: each range and mode with its own series, and each
  // point with the tolerance it was judged by (its range's accuracy at its
  // voltage, which the audit recomputed).
  std::optional<model::Verdict> found;
  std::optional<model::Verdict> left;
  // Cleared by the first range that has neither checks nor an as-left series.
  bool leftEverywhere = true;
  std::set<RangeMode> seen;
  for (const record::RangeSeries& s : r.ranges) {
    const RangeMode rangeMode{s.range, s.differential};
    // Two series for one range and mode would leave its verdict ambiguous, so the record is
    // refused whole.
    if (!seen.insert(rangeMode).second)
      throw HistoryError(HistoryError::Kind::Refused,
                         QStringLiteral("ranges: %1 is given twice").arg(RangeModeText(rangeMode)).toStdString());
    const auto tolerance = [](const record::CheckResult& result) { return result.point.ToleranceCounts; };
    RangeRow range{rangeMode, std::nullopt, std::nullopt};
    if (s.checks) {
      range.verdict = range.asFoundVerdict = Text(model::VerdictText(s.checks->verdict));
      AddSeries(row, SeriesCheck, *s.checks, rangeMode, tolerance);
      // A plain check counts towards both overall verdicts, as it does for a single range.
      found = Worse(found, s.checks);
      left = Worse(left, s.checks);
    }
    if (s.asFound) {
      range.asFoundVerdict = Text(model::VerdictText(s.asFound->verdict));
      AddSeries(row, SeriesAsFound, *s.asFound, rangeMode, tolerance);
      found = Worse(found, s.asFound);
    }
    if (s.asLeft) {
      range.verdict = Text(model::VerdictText(s.asLeft->verdict));
      AddSeries(row, SeriesAsLeft, *s.asLeft, rangeMode, tolerance);
      left = Worse(left, s.asLeft);
    }
    // With one range checked as left and another only as found, the entry gets no final verdict,
    // and StateVerdict then answers with the as-found one.
    if (!s.checks && !s.asLeft) leftEverywhere = false;
    row.ranges.push_back(range);
  }
  e.asFoundVerdict = TextOf(found);
  // A calibration stopped before every range was checked as left has not
  // said how it left the unit: its state is as found, as for one of a range.
  if (leftEverywhere) e.verdict = TextOf(left);
  return row;
}

QString RangeModeText(RangeMode rangeMode) {
  // The bounds are tested before the table is indexed, and a number outside it is shown as a plain
  // figure.
  const QString range = rangeMode.range >= 0 && rangeMode.range < model::RangeCount
                            ? QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(rangeMode.range)])
                            : QStringLiteral("range %1").arg(rangeMode.range);
  return range + (rangeMode.differential ? QStringLiteral(", differential") : QStringLiteral(", single-ended"));
}

}  // namespace history

namespace history {

Row AuditedRow(const std::string& text) {
  // The audit comes first, so its message about the first difference is what the user sees. RowOf
  // alone does not make this check.
  if (const auto difference = record::FirstDifference(text))
    throw HistoryError(HistoryError::Kind::Refused, *difference);
  return RowOf(text);
}

}  // namespace history
