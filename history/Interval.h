#pragma once

// The next calibration interval of a unit, by the simple response method
// (ILAC-G24 / OIML D 10, "automatic adjustment or staircase"): each
// calibration judges the interval that ended with it by how it found the
// unit. Lengthened only when the unit was found well within tolerance (every
// as-found error within LengthenMargin of it), kept when it was found in
// tolerance but nearer the limit or when the uncertainty leaves the verdict
// open, shortened when it was found out of tolerance.

#include <QString>
#include <optional>
#include <vector>

#include "history/Rows.h"
#include "record/Record.h"

namespace history {

inline constexpr double LengthenFactor = 1.25;  // found within the margin
inline constexpr double ShortenFactor = 0.5;    // found out of tolerance
// The stated margin: a unit is found well within tolerance when no as-found
// error exceeds this fraction of the tolerance (80 % of the permissible
// error). A pass nearer the limit keeps the interval.
inline constexpr double LengthenMargin = 0.8;
inline constexpr int MinIntervalDays = 30;
using record::MaxIntervalDays;
inline constexpr int DefaultIntervalDays = 365;  // when no interval has run yet

// A record as the method reads it.
struct IntervalRecord {
  QString time;  // as recorded
  QString sha256;
  QString command;
  std::optional<QString> due;
  // It starts an interval: a calibration, or a check that gave a due date
  // (SetsDueDate). A check without one, e.g. right after a calibration,
  // judges nothing.
  bool startsInterval = false;
  std::optional<QString> asFoundVerdict;  // calibrate --check-at, or verify
  // The largest |error| among its as-found points over the tolerance;
  // nullopt without a tolerance.
  std::optional<double> largestErrorOfTolerance;
};

// The record of a row (RowOf) on one range and mode, judged by that range
// and mode's as-found points against each one's tolerance; nullopt when the
// row does not cover it.
std::optional<IntervalRecord> IntervalRecordOf(const Row& row, RangeMode rangeMode);

struct UsedRecord {
  QString time;
  QString sha256;
  QString why;  // "started the interval", "judged it by its as-found result", or why it was skipped
};

struct IntervalAdvice {
  int previousDays = 0;  // the interval judged
  int nextDays = 0;
  QString verdict;  // the judging record's as-found verdict
  std::optional<double> largestErrorOfTolerance;
  std::vector<UsedRecord> used;     // the interval's start (when there is one) and the record judging it
  std::vector<UsedRecord> skipped;  // later calibrations that cannot judge: no as-found result
  QString reasoning;                // one paragraph
};

// From the unit's records by time; nullopt when no record that starts an
// interval has an as-found result. The latest record with an as-found result
// judges the interval that ended with it: the one its predecessor set with
// its due date, else the days between them (a first calibration: its own;
// else DefaultIntervalDays).
std::optional<IntervalAdvice> RecommendInterval(const std::vector<IntervalRecord>& records);

// A unit calibrated on several ranges and modes has an interval on each;
// its own is the shortest, so that its due date is the earliest.
struct RangeAdvice {
  RangeMode rangeMode;
  IntervalAdvice advice;
};

struct UnitAdvice {
  std::vector<RangeAdvice> ranges;
  std::size_t earliest = 0;  // into ranges: the fewest days, the first of them on a tie
};

// From the unit's rows by time: each range and mode that the latest record
// starting an interval with an as-found result found, judged on the records
// of that range and mode alone (RecommendInterval); with only, that range
// and mode alone, by its own latest such record. nullopt when none has one.
std::optional<UnitAdvice> RecommendIntervals(const std::vector<Row>& rows, std::optional<RangeMode> only = {});

}  // namespace history
