/*
 * Works out the next calibration interval of a unit from its stored records and explains the
 * result in prose. RecommendIntervals picks the ranges and modes to judge, has IntervalRecordOf
 * reduce the rows to each one's records, and hands those to RecommendInterval, which finds the
 * judging record, the interval it ended and the factor to apply. Rows and records must arrive
 * oldest first, as the searches for the latest run from the back. No state outlives a call, and a
 * missing answer is nullopt, not an error.
 */
#include "history/Interval.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "model/Metrology.h"
#include "record/Keys.h"

namespace history {

namespace {

// The calendar date as the time was written, not converted to local time. Text that does not parse
// gives an invalid date, from which daysTo counts 0 days.
QDate DateOf(const QString& time) { return QDateTime::fromString(time, Qt::ISODate).date(); }

// "1 day", "N days".
QString Days(int n) { return n == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(n); }

// The interval the record set: its date to its due date; nullopt without one.
std::optional<int> AssignedDays(const IntervalRecord& r) {
  if (!r.due) return std::nullopt;
  const QDate due = QDate::fromString(*r.due, Qt::ISODate);
  if (!due.isValid()) return std::nullopt;
  const qint64 days = DateOf(r.time).daysTo(due);
  // A due date on or before the record's own date counts as none, so callers fall back to another
  // basis instead of using an interval of zero or less.
  return days > 0 ? std::optional<int>(static_cast<int>(days)) : std::nullopt;
}

QString VerdictOf(model::Verdict v) {
  // The view need not end in a null, so its length is passed along.
  const std::string_view text = model::VerdictText(v);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// "calibration" or "check", as the text names a record.
QString KindOf(const IntervalRecord& r) {
  return r.command == QLatin1String(record::key::CommandVerify) ? QStringLiteral("check")
                                                                : QStringLiteral("calibration");
}

// Rounds for display only: 0.804 shows as "80 %", while comparisons with the margin use the
// unrounded fraction.
QString Percent(double fraction) { return QString::number(fraction * 100, 'f', 0) + QStringLiteral(" %"); }

}  // namespace

std::optional<IntervalRecord> IntervalRecordOf(const Row& row, RangeMode rangeMode) {
  const auto covered = std::find_if(row.ranges.begin(), row.ranges.end(),
                                    [rangeMode](const RangeRow& r) { return r.rangeMode == rangeMode; });
  if (covered == row.ranges.end()) return std::nullopt;
  const Entry& e = row.entry;
  // Filled by position in the order of IntervalRecord's fields. The first three are all strings,
  // so swapping them there would still compile.
  IntervalRecord r{e.time, e.sha256, e.command, e.due, SetsDueDate(e), covered->asFoundVerdict, std::nullopt};
  // A point without a tolerance says nothing of how near its limit it was.
  double largest = -1;
  // The sign of an error does not matter: errors of 3 and -9 counts on tolerances of 10 give 0.3
  // and 0.9, so 0.9 is kept.
  for (const PointRow& p : row.points)
    if (p.rangeMode == rangeMode && p.toleranceCounts > 0 &&
        (p.series == QLatin1String(SeriesAsFound) || p.series == QLatin1String(SeriesCheck)))
      largest = std::max(largest, std::abs(p.errorCounts) / p.toleranceCounts);
  // Still -1 when no point qualified; 0 is a real result, a unit found without error.
  if (largest >= 0) r.largestErrorOfTolerance = largest;
  return r;
}

std::optional<IntervalAdvice> RecommendInterval(const std::vector<IntervalRecord>& records) {
  std::vector<const IntervalRecord*> starts;
  for (const IntervalRecord& r : records)
    if (r.startsInterval) starts.push_back(&r);
  // For starts A, B, C, D where only A and C have a verdict, C judges, B starts the interval and D
  // is skipped.
  const auto judging = std::find_if(starts.rbegin(), starts.rend(),
                                    [](const IntervalRecord* r) { return r->asFoundVerdict.has_value(); });
  if (judging == starts.rend()) return std::nullopt;
  const IntervalRecord& judge = **judging;

  IntervalAdvice advice;
  advice.verdict = *judge.asFoundVerdict;
  advice.largestErrorOfTolerance = judge.largestErrorOfTolerance;
  // Later calibrations without an as-found result cannot judge the interval
  // they ended: named, so that the lab sees why the answer is older.
  for (auto later = starts.rbegin(); later != judging; ++later)
    advice.skipped.push_back(
        {(*later)->time, (*later)->sha256,
         QStringLiteral("a calibration without an as-found result (calibrate without --check-at), so it judges "
                        "nothing")});
  // Collected newest first, returned oldest first.
  std::reverse(advice.skipped.begin(), advice.skipped.end());

  QString basis;
  // The iterator runs backwards, so next is the older neighbour. It needs no verdict of its own to
  // start the interval.
  const auto previous = std::next(judging);
  if (previous != starts.rend()) {
    const IntervalRecord& start = **previous;
    advice.used.push_back({start.time, start.sha256, QStringLiteral("started the interval")});
    if (const auto assigned = AssignedDays(start)) {
      advice.previousDays = *assigned;
      basis = QStringLiteral("the %1 the %2 of %3 set").arg(Days(*assigned)).arg(KindOf(start), start.time);
    } else {
      // Two calibrations on one day are 0 days apart; at least 1 keeps the interval positive.
      advice.previousDays = std::max<int>(1, static_cast<int>(DateOf(start.time).daysTo(DateOf(judge.time))));
      basis = QStringLiteral("the %1 since the %2 of %3, which set no due date")
                  .arg(Days(advice.previousDays))
                  .arg(KindOf(start), start.time);
    }
  } else if (const auto own = AssignedDays(judge)) {
    advice.previousDays = *own;
    basis = QStringLiteral("the %1 it set itself, as no earlier calibration started one").arg(Days(*own));
  } else {
    advice.previousDays = DefaultIntervalDays;
    basis = QStringLiteral("the default first interval of %1 days, as no record set one").arg(DefaultIntervalDays);
  }
  advice.used.push_back({judge.time, judge.sha256, QStringLiteral("judged it by its as-found result")});

  // Stays 1 in the branches that keep the interval.
  double factor = 1;
  QString response;
  const std::optional<double>& largest = judge.largestErrorOfTolerance;
  if (advice.verdict == VerdictOf(model::Verdict::Fail)) {
    factor = ShortenFactor;
    response = QStringLiteral("it was found out of tolerance, so the interval is shortened by a factor of %1")
                   .arg(ShortenFactor);
  } else if (advice.verdict == VerdictOf(model::Verdict::Pass) && largest && *largest <= LengthenMargin) {
    // The margin itself counts as within: exactly 0.8 lengthens.
    factor = LengthenFactor;
    response = QStringLiteral(
                   "it was found within tolerance, its largest error %1 of the tolerance, within the %2 margin, so "
                   "the interval is lengthened by a factor of %3")
                   .arg(Percent(*largest), Percent(LengthenMargin))
                   .arg(LengthenFactor);
  } else if (advice.verdict == VerdictOf(model::Verdict::Pass)) {
    response = largest ? QStringLiteral(
                             "it was found within tolerance but its largest error was %1 of the tolerance, beyond the "
                             "%2 margin, so the interval is kept")
                             .arg(Percent(*largest), Percent(LengthenMargin))
                       : QStringLiteral("it was found within a tolerance of zero, so the interval is kept");
  } else {
    response = QStringLiteral(
                   "its result (%1) lies within the uncertainty of the tolerance, which says neither in nor out, so "
                   "the interval is kept")
                   .arg(advice.verdict);
  }
  // Rounds halves up: 365 days become 456 when lengthened (456.25) and 183 when shortened (182.5).
  const int raw = static_cast<int>(std::lround(advice.previousDays * factor));
  advice.nextDays = std::clamp(raw, MinIntervalDays, MaxIntervalDays);
  QString bounds;
  // Compared after rounding, so only the limits add this text: 45 days halved round to 23 and are
  // raised to 30.
  if (advice.nextDays != raw)
    bounds = QStringLiteral(", and held within %1 to %2 days").arg(MinIntervalDays).arg(MaxIntervalDays);
  QString skipped;
  for (const UsedRecord& s : advice.skipped)
    skipped += QStringLiteral(" The record of %1 is skipped: %2.").arg(s.time, s.why);
  // Each further arg call fills the lowest markers left, so the calls must keep this order.
  advice.reasoning =
      QStringLiteral(
          "By the simple response method (ILAC-G24 / OIML D 10), each calibration judges the interval that ended "
          "with it by how it found the unit; a check that set no due date judges nothing. The interval judged is "
          "%1; the %2 of %3 judged it: %4%5. The next interval is %6.%7")
          .arg(basis, KindOf(judge), judge.time, response, bounds)
          .arg(Days(advice.nextDays))
          .arg(skipped);
  return advice;
}

std::optional<UnitAdvice> RecommendIntervals(const std::vector<Row>& rows, std::optional<RangeMode> only) {
  std::vector<RangeMode> judged;
  if (only) {
    judged.push_back(*only);
  } else {
    // The ranges and modes of the latest record that can judge: each of
    // them judges its own interval. One an older record alone found is not
    // the unit's now.
    const auto judging = std::find_if(rows.rbegin(), rows.rend(), [](const Row& row) {
      return SetsDueDate(row.entry) && std::any_of(row.ranges.begin(), row.ranges.end(),
                                                   [](const RangeRow& r) { return r.asFoundVerdict.has_value(); });
    });
    if (judging == rows.rend()) return std::nullopt;
    for (const RangeRow& r : judging->ranges)
      if (r.asFoundVerdict) judged.push_back(r.rangeMode);
  }
  UnitAdvice unit;
  for (const RangeMode& rangeMode : judged) {
    std::vector<IntervalRecord> records;
    // Rows that do not cover this range and mode drop out, so the interval runs between records
    // that do.
    for (const Row& row : rows)
      if (auto record = IntervalRecordOf(row, rangeMode)) records.push_back(std::move(*record));
    if (auto advice = RecommendInterval(records)) {
      // Must run before the push, while size() is still the new entry's index. The strict
      // comparison keeps the first on a tie: 456, 183, 183 gives index 1.
      if (!unit.ranges.empty() && advice->nextDays < unit.ranges[unit.earliest].advice.nextDays)
        unit.earliest = unit.ranges.size();
      unit.ranges.push_back({rangeMode, std::move(*advice)});
    }
  }
  // Reached with only, when no record on that range and mode can judge.
  if (unit.ranges.empty()) return std::nullopt;
  return unit;
}

}  // namespace history
