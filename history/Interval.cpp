/*
 * Works out how many days should pass until a unit's next calibration, with a paragraph saying
 * why. RecommendInterval walks back from the end to the latest entry with an as-found verdict,
 * finds the length of the interval that ended there, multiplies it by a factor chosen from the
 * verdict and clamps the result. The entries must come in ascending time, as Store::List returns
 * them, because position alone decides which record is the latest.
 */
#include "history/Interval.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace history {

namespace {

QDate DateOf(const QString& time) { return QDateTime::fromString(time, Qt::ISODate).date(); }

// The interval the record set: its date to its due date; nullopt without one.
std::optional<int> AssignedDays(const Entry& e) {
  if (!e.due) return std::nullopt;
  const QDate due = QDate::fromString(*e.due, Qt::ISODate);
  if (!due.isValid()) return std::nullopt;
  // Both ends are calendar dates, so the time of day does not count: a record of the 1st due on
  // the 31st gives 30. A due date on or before the record's own day counts as none.
  const qint64 days = DateOf(e.time).daysTo(due);
  return days > 0 ? std::optional<int>(static_cast<int>(days)) : std::nullopt;
}

}  // namespace

std::optional<IntervalAdvice> RecommendInterval(const std::vector<Entry>& entries) {
  auto latest =
      std::find_if(entries.rbegin(), entries.rend(), [](const Entry& e) { return e.asFoundVerdict.has_value(); });
  if (latest == entries.rend()) return std::nullopt;
  IntervalAdvice advice;
  advice.verdict = *latest->asFoundVerdict;
  QString basis;
  // In reverse order the next element is the older record. It need not have an as-found verdict,
  // since only its date and due date are used.
  const auto previous = std::next(latest);
  if (previous != entries.rend() && AssignedDays(*previous)) {
    advice.previousDays = *AssignedDays(*previous);
    basis = QStringLiteral("the interval the record of %1 set (%2 days)").arg(previous->time).arg(advice.previousDays);
  } else if (previous != entries.rend()) {
    // Two records of one day would give 0, which no factor could change, so at least one day is
    // counted.
    advice.previousDays = std::max<int>(1, static_cast<int>(DateOf(previous->time).daysTo(DateOf(latest->time))));
    basis = QStringLiteral("the %1 days since the record of %2, which set no due date")
                .arg(advice.previousDays)
                .arg(previous->time);
  } else if (AssignedDays(*latest)) {
    advice.previousDays = *AssignedDays(*latest);
    basis = QStringLiteral("the interval of its only record (%1 days)").arg(advice.previousDays);
  } else {
    advice.previousDays = DefaultIntervalDays;
    basis = QStringLiteral("the default first interval of %1 days, as no record set one").arg(DefaultIntervalDays);
  }
  double factor = 1;
  QString response;
  if (advice.verdict == QLatin1String("pass")) {
    factor = LengthenFactor;
    response = QStringLiteral("it was found in tolerance, so the interval is lengthened by a factor of %1")
                   .arg(LengthenFactor);
  } else if (advice.verdict == QLatin1String("fail")) {
    factor = ShortenFactor;
    response = QStringLiteral("it was found out of tolerance, so the interval is shortened by a factor of %1")
                   .arg(ShortenFactor);
  } else {
    response = QStringLiteral(
        "its result (%1) lies within the uncertainty of the tolerance, which says neither in nor out, so the "
        "interval is kept");
    response = response.arg(advice.verdict);
  }
  // lround takes halves away from zero: 365 days after a fail give 182.5 and so 183. 50 days would
  // give 25, which the clamp raises to 30.
  const int raw = static_cast<int>(std::lround(advice.previousDays * factor));
  advice.nextDays = std::clamp(raw, MinIntervalDays, MaxIntervalDays);
  QString bounds;
  if (advice.nextDays != raw)
    bounds = QStringLiteral(", and held within %1 to %2 days").arg(MinIntervalDays).arg(MaxIntervalDays);
  advice.reasoning =
      QStringLiteral(
          "By the simple response method (ILAC-G24 / OIML D 10), each calibration judges the interval that has just "
          "run by how the unit was found. The latest as-found result is the one of %1; the interval it ended is %2; "
          "%3%4. The next interval is %5 days. A single result says little: a unit that fails soon after a "
          "lengthening is brought back quickly, which is the method's intent.")
          .arg(latest->time, basis, response, bounds)
          .arg(advice.nextDays);
  return advice;
}

}  // namespace history
