#pragma once

// The store itself: opened (created or upgraded in one transaction), records
// added, the questions the commands ask. One query layer for both engines;
// what differs is Dialect's. The statements are the same on both (ON
// CONFLICT, RETURNING: SQLite 3.35, PostgreSQL 9.5 and later).
//
// The tables: `records`, each record's text byte for byte and its SHA-256
// (UNIQUE: adding a record twice changes nothing, in any order or
// concurrency) with the columns Rows.h reads from it, indexed by (unit,
// recorded_utc, sha256) for drift, list --serial and export;
// `check_points`, each point's series, range and input mode, applied
// voltage, error, U and tolerance in counts, verdict; `units`, each unit's latest record (by time; at the same
// second the one added later), its due date from the latest record that
// sets one (due_sha, due_utc; a check without a date leaves the
// calibration's standing in any order of adding) and latest_verdict, kept
// by INSERT ... ON CONFLICT DO UPDATE in the record's transaction and
// indexed on due, so `due` reads one row a unit; `signatures` and
// `signing_keys`; `syscal_history`, the version: each version's statements
// are a step written once, and an older store gets the steps it lacks in one
// transaction with the version. One transaction per add, whatever it
// holds: a killed station leaves no half-added record.

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/Dialect.h"
#include "history/Location.h"
#include "history/Rows.h"

namespace history {

// The schema version this program writes and reads. 1: records and their
// check points; 2: the latest record of each unit, kept as records are added;
// 3: each unit's due date from the record that set it (SetsDueDate), and how
// its latest record left it; 4: each record's tolerance; 5: each record's
// signature (RECORD.sig) and the public keys that checked them; 6: each
// record's certificate number, so that no two records share one; 7: each
// check point's range, input mode and tolerance.
inline constexpr int SchemaVersion = 7;

// How far a record's time may lie ahead of the store's clock: stations'
// clocks differ by a little, never by years. A record dated later than
// that is refused, so it cannot take over its unit's chain, due date and
// interval.
inline constexpr std::int64_t MaxClockSkewSeconds = std::int64_t{10} * 60;

// A unit for `due`: its latest record, the due date its last calibration (or
// the last run that gave one) set, and whether it is out of tolerance now.
struct DueUnit {
  QString unit;
  std::optional<QString> serial;
  std::uint32_t product = 0;
  QString boardName;
  QString latestTime;
  QString latestSha256;
  std::optional<QString> latestVerdict;  // StateVerdict of the latest record
  std::optional<QString> due;            // none: no record set one
  std::optional<QString> dueSetBy;       // the time of the record that set it
  // Found (or left) out of tolerance by its latest record and not adjusted
  // since: due now, whatever its date.
  bool DueNow() const;
};

// A check point of the unit as found, with its record's time.
struct FoundPoint {
  QString time;
  std::int64_t utc = 0;
  QString sha256;
  QString command;
  double volts = 0;
  double errorCounts = 0;
  std::optional<double> expandedCounts;
  QString verdict;
  std::optional<double> toleranceCounts;  // the point's ±T
  RangeMode rangeMode;
};

struct StoredRecord {
  QString sha256;
  QString time;
  std::string json;
  std::optional<std::string> signature;  // RECORD.sig's 64 bytes, when one was added with it
};

// A public key that checked a signature the store keeps.
struct SigningKey {
  std::string fingerprint;  // sign::Fingerprint
  std::string raw;          // sign::RawPublicKey
};

class Store {
 public:
  // Opens the store the URL names (Location.h), creating it or upgrading an
  // older one in one transaction; a newer one is refused. Throws HistoryError.
  explicit Store(const QString& url);
  // The same with the schema of version `version` (0..SchemaVersion): how an
  // older release left a store, for the tests of the migrations.
  Store(const Location& where, int version);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  const Location& location() const { return where_; }
  int version();

  // Adds a record's text after auditing it (record::FirstDifference):
  // true when it is new, false when a record of the same SHA-256 is there
  // already. Throws HistoryError(Kind::Refused) naming what does not hold.
  bool Add(const std::string& text);
  // Adds rows already read and audited, in one transaction, several to a
  // statement; those already there are left alone. Returns how many were
  // new. Add's path, and the benchmark's. A row dated beyond the store's
  // clock by more than MaxClockSkewSeconds refuses the whole add
  // (HistoryError(Kind::Refused), FutureTime's text).
  std::size_t AddRows(const std::vector<Row>& rows);
  // The same for rows handed over a few at a time, so that no more than a
  // batch of them is held at once: next returns the next batch (pointers it
  // owns until it is called again), empty at the end. One transaction still.
  std::size_t AddRowsFrom(const std::function<std::vector<const Row*>()>& next);

  // The public keys that checked the signatures the store keeps.
  std::vector<SigningKey> SigningKeys();

  // The store's clock (the database server's for PostgreSQL), seconds since
  // 1970 UTC.
  std::int64_t NowUtc();
  // Why a record of this entry may not be added at now: its time lies ahead
  // of the store's clock by more than MaxClockSkewSeconds; nullopt when it
  // may.
  static std::optional<std::string> FutureTime(const Entry& e, std::int64_t now);

  // Records by time, of one unit or all, from a time on.
  std::vector<Entry> List(const std::optional<QString>& unit, std::optional<std::int64_t> sinceUtc);
  // Units due now (DueNow), due on or before `by`, or without a due date:
  // those due now first, then the earliest date, those without one last.
  std::vector<DueUnit> Due(const QDate& by);
  // Records of one unit at the same second are ordered by when they were
  // added, the later one after.
  // The SHA-256 of the unit's latest record (by time, then added), the one
  // its next record names; nullopt when the store holds none of the unit.
  std::optional<std::string> LatestSha256(const QString& unit);
  // The SHA-256 of a record that carries this certificate number; nullopt
  // when none does. Add refuses a second record with a number already held.
  std::optional<QString> CertificateNumberHolder(const QString& number);
  // The unit's check points as found (calibrate's as-found series and
  // verify's checks), of every range and mode, by time then point.
  std::vector<FoundPoint> AsFound(const QString& unit);
  // The unit's records, whole, by time.
  std::vector<StoredRecord> Records(const QString& unit);

 private:
  // From this many records added at once the planner's statistics are
  // brought up to date.
  static constexpr std::size_t AnalyzeAfter = 1000;
  // Copies: the rows they come from are gone by the time the units are written.
  struct LatestAdded {
    std::optional<Entry> any;
    std::optional<Entry> settingDue;
  };
  void UpdateUnits(const std::map<QString, LatestAdded>& latest);
  // Throws HistoryError(Kind::Refused) when a row's certificate number is
  // another row's (numbers: those added so far, to their records) or
  // another stored record's; adds the rows' to numbers.
  void RefuseSharedNumbers(const std::vector<const Row*>& rows, std::map<QString, QString>& numbers);
  void Migrate(int upTo);
  void Exec(const QString& statement);
  [[noreturn]] void Fail(const QString& what, const QString& why) const;

  Location where_;
  Dialect dialect_;
  QString name_;  // of the Qt connection
  QSqlDatabase db_;
};

}  // namespace history
