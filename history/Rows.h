#pragma once

// What the store keeps of a record besides its text: the columns the
// queries need, read from a record that was audited.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "record/Record.h"

namespace history {

// The series a check point belongs to, as the store names them. A
// verification's check is the unit as it was found, like a calibration's
// as-found series.
inline constexpr char SeriesAsFound[] = "as_found";
inline constexpr char SeriesAsLeft[] = "as_left";
inline constexpr char SeriesCheck[] = "check";

// A range (0..7, model::RangeTexts) and input mode: a unit calibrated by a
// documented procedure has a history of each.
struct RangeMode {
  int range = 0;
  bool differential = false;
  bool operator==(const RangeMode&) const = default;
  // By range, single-ended before differential.
  bool operator<(const RangeMode& other) const {
    return std::tie(range, differential) < std::tie(other.range, other.differential);
  }
};

// "\u00B110 Volts, single-ended": as the certificate names them.
QString RangeModeText(RangeMode rangeMode);

struct PointRow {
  QString series;
  // Within the record's series, across its ranges and modes in the order
  // measured.
  int index = 0;
  double volts = 0;
  double errorCounts = 0;
  std::optional<double> expandedCounts;  // U
  QString verdict;                       // model::VerdictText
  RangeMode rangeMode;
  double toleranceCounts = 0;  // the point's own \u00B1T
};

// What a record says of one range and mode it covers: how it found the unit
// there and how it left it (nullopt: no such series).
struct RangeRow {
  RangeMode rangeMode;
  std::optional<QString> asFoundVerdict;  // as found (calibrate) or the check (verify)
  std::optional<QString> verdict;         // as left (calibrate) or the check (verify)
};

struct Entry {
  QString sha256;  // of the record's bytes, lower-case hex
  // The unit the record belongs to: its serial (schema 3); for a record
  // without one, "NAME/0xPRODUCT", which every board of that name shares:
  // due, drift and interval of it speak of the model (such records are kept,
  // and --serial NAME/0xPRODUCT names them).
  QString unit;
  std::optional<QString> serial;
  std::uint32_t product = 0;
  QString boardName;
  QString command;       // calibrate, verify
  QString time;          // as the record gives it, local time with its offset
  std::int64_t utc = 0;  // the same, seconds since 1970 UTC, for ordering
  int schema = 0;
  // As left (calibrate) or the check's (verify); a record of several ranges
  // and modes gives its worst.
  std::optional<QString> verdict;
  std::optional<QString> asFoundVerdict;  // calibrate --check-at, or verify; the worst likewise
  std::optional<QString> due;             // YYYY-MM-DD
  std::optional<double> gain;
  std::optional<double> offset;  // counts
  // counts, the checks' ±T; none for a procedure's record, whose points
  // each have their own
  std::optional<double> tolerance;
  std::optional<QString> certificateNumber;  // schema 3 on, when it has one
  // Whether the run ended as it should. A record read back from the store
  // says so by its verdict (a calibration stopped after its as-found check
  // has no as-left one), which the store's own statements use alike.
  bool finished = true;
};

// Whether a record sets its unit's due date: a finished calibration (to its
// own date, or to none when it gives none), or a finished check that gives
// one. A check without a date leaves the calibration's standing.
bool SetsDueDate(const Entry& e);

// How the record left the unit: as left (calibrate), the check's (verify),
// or as found when the run stopped before adjusting.
std::optional<QString> StateVerdict(const Entry& e);

struct Row {
  Entry entry;
  std::string json;  // the record's bytes as written
  std::vector<PointRow> points;
  // The ranges and modes it covers, in its order: one for a record of one
  // range (its own), each of a procedure's.
  std::vector<RangeRow> ranges;
  // RECORD.sig's 64 bytes, kept with the record; the key that checked it,
  // when one did (its fingerprint and raw bytes).
  std::optional<std::string> signature;
  std::optional<std::string> signedBy;
  std::optional<std::string> signingKey;
};

// The row of a record's text, which must be a record the reader takes.
// Throws HistoryError(Kind::Refused) for one it does not.
Row RowOf(const std::string& text);
// The same for the record read from text.
Row RowOf(const record::Record& record, const std::string& text);

// The same after auditing it (record::FirstDifference): what the store
// takes. Throws HistoryError(Kind::Refused) naming what does not hold.
Row AuditedRow(const std::string& text);

// The unit key of a record without a serial.
QString UnitWithoutSerial(const QString& boardName, std::uint32_t product);

}  // namespace history
