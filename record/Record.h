#pragma once

// The record of a reading, a calibration or a verification, as one struct
// family: what syscal-cli writes (Writer.h), what the certificate and the
// audit read (Reader.h, Audit.h). Calibrations and verifications are records
// of schema 5 (share/record.schema.json); those of schemas 2 to 4 are still
// read as they are. A reading has the same shape without the schema's keys.
// Texts are UTF-8, except a file's path, which is the name's bytes.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Metrology.h"
#include "model/Sampling.h"

namespace record {

// The record's schema: written into calibrations and verifications. The
// reader takes this one and every one from OldestSchema on.
inline constexpr int Schema = 5;
inline constexpr int OldestSchema = 2;

// The longest texts a record keeps of each kind typed for a run (in
// characters; the schema's maxLength): a serial (an index of the history
// takes it whole), a name or number (--operator, --reference, --customer,
// --certificate-number), the source's command line. The lab file's texts are
// bounded by the lab file (2000 bytes; ids and prefixes 64).
inline constexpr std::size_t MaxSerialLength = 64;
inline constexpr std::size_t MaxNameLength = 200;
inline constexpr std::size_t MaxCommandLength = 4096;
// The customer's postal address (--customer-address), its lines kept: as
// long as the lab file's texts.
inline constexpr std::size_t MaxAddressLength = 2000;

// The longest calibration interval: a record's due date is at most this many
// days after the calibration.
inline constexpr int MaxIntervalDays = 3650;

// A point keeps its individual counts up to this many; beyond, their exact
// count, sum and sum of squares, from which the mean and s follow.
inline constexpr std::size_t ReadingsKept = 10000;

// A record that cannot be read: not JSON, another schema, a key missing or
// of the wrong kind. what() names the key, e.g.
// "as_left.points[2].error_counts: not a number".
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The counts the board returned for one point, as the record keeps them:
// every count in the order read when there are at most ReadingsKept, else
// only their exact sums. count, sum and sumOfSquares are always set (a sum of
// squares of up to 2^32 - 1 counts of 16 bits fits 64 bits).
struct Readings {
  std::vector<std::uint16_t> counts;  // empty beyond ReadingsKept
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t sumOfSquares = 0;

  bool Kept() const { return counts.size() == count; }
};

// The readings of these counts: kept, or summed beyond ReadingsKept.
Readings ReadingsOf(const std::vector<std::uint16_t>& counts);

// A calibration point or a reading.
struct Reading {
  std::string role;                    // "offset", "gain" or "read"
  std::optional<double> appliedVolts;  // none for read
  model::SampleStats raw;              // the counts the board returned
  std::optional<bool> clipped;         // read: a count at 0 or 65535
  std::string readingText;
  std::optional<Readings> readings;  // schema 3: the counts behind raw
  // Schema 4, an adjustment point of --fit offset-first: LeftCounts.
  std::optional<double> leftCounts;
};

// A check point's result: the counts the board returned and the point
// evaluated and judged from the counts under test. The reader reads raw
// only from a record of schema 3 (schema 2's readers did not use it).
struct CheckResult {
  model::SampleStats raw;
  model::CheckPoint point;
  std::optional<Readings> readings;  // schema 3: the counts behind raw
};

// What a series' counts were read through: the board's own counts (raw), a
// table file loaded into the board, or a correction function applied to them.
struct Through {
  enum class Kind { Raw, Table, Function };
  Kind kind = Kind::Raw;
  std::string path;          // Table: the file's name, its bytes
  std::string sha256;        // Table: lower-case hex
  std::string functionText;  // Function
};

// Check points read in one go and their run's verdict (the worst point's).
struct Series {
  std::vector<CheckResult> points;
  model::Verdict verdict = model::Verdict::Fail;
  std::optional<Through> through;  // schema 3, as found
};

// Which series: a calibration's as found and as left, a verification's check.
enum class SeriesKind { AsFound, AsLeft, Verification };

// The reference standard chosen from a laboratory's file: its identity and
// its expanded uncertainty (k = 2), fixed volts plus ppm of |V|.
struct Standard {
  std::string id;
  std::optional<std::string> description;
  std::optional<std::string> serial;
  std::optional<std::string> certificateNumber;
  std::optional<std::string> calibratedBy;
  std::optional<std::string> due;  // YYYY-MM-DD
  double uncertaintyVolts = 0;
  double uncertaintyPpm = 0;
};

// One of the laboratory's own contributions to u_c, by name (schema 4).
struct Contribution {
  std::string name;
  model::LabContribution value;
};

// The laboratory's budget on the run's range and mode, from its lab file
// (schema 4): each part absent or empty when it gave none.
struct Budget {
  std::optional<model::Cmc> cmc;
  std::optional<model::Repeatability> repeatability;
  std::vector<Contribution> contributions;
};

// How the check points are judged and the facts kept with them. Those not
// given are null in the record (schema 2) or absent (what schema 3 added).
struct Conditions {
  model::DecisionRule rule = model::DecisionRule::Simple;
  double toleranceCounts = 0;
  // Schema 2 only: the one coverage factor of every U. From schema 3 on each
  // point states its own (model::CheckPoint::StudentCoverageFactor).
  double coverageFactor = model::CoverageFactor;
  std::optional<std::string> operatorName;
  std::optional<std::string> reference;
  std::optional<double> referenceUncertaintyVolts;  // expanded (k = 2), its fixed part
  std::optional<double> referencePpm;
  std::optional<double> temperatureC;
  std::optional<std::string> due;             // YYYY-MM-DD
  std::optional<double> humidityPercent;      // schema 3
  std::optional<double> maxDeviationPercent;  // schema 3: --max-deviation
  std::optional<Standard> standard;           // schema 3: from a lab file
  std::optional<record::Budget> budget;       // schema 4: from a lab file
};

// The conditions a record's points were judged by: its rule, tolerance,
// reference, coverage and judging by schema, and its budget.
model::CheckConditions JudgedBy(int schema, const Conditions& conditions);

// The laboratory that calibrates, as its lab file names it.
struct Laboratory {
  std::string name;
  std::optional<std::string> address;
  std::optional<std::string> accreditationBody;
  std::optional<std::string> accreditationNumber;
  std::optional<std::string> country;   // ISO 3166-1 alpha-2, upper case: "DE"
  std::optional<std::string> language;  // ISO 639-1, lower case: "de"
  // The statements its certificates carry, in its own words; the program's
  // defaults when absent.
  std::optional<std::string> traceability;
  std::optional<std::string> itemCalibrated;
  std::optional<std::string> reproduction;
};

// The acquisition library actually loaded.
struct Library {
  std::string name;  // its file name or path as loaded
  bool simulated = false;
};

struct Correction {
  double gain = 0;      // exactly gainHex
  double offset = 0;    // counts, exactly offsetHex
  std::string gainHex;  // C's %a text
  std::string offsetHex;
  std::string functionText;
};

// The correction of this gain and offset, with their %a texts.
Correction CorrectionOf(double gain, double offset, std::string functionText);

// A file's name in the record: its bytes as they are when they are UTF-8;
// otherwise "escaped" (path_escaped: true), every byte that is not part of
// UTF-8 and every backslash written \xNN (two upper-case hex digits), which
// reads back to the same bytes.
bool IsUtf8(std::string_view bytes);
std::string EscapedPath(std::string_view bytes);
// The bytes of an escaped name; nullopt for a backslash not starting \xNN.
std::optional<std::string> UnescapedPath(std::string_view escaped);

struct Table {
  std::string path;    // the name's bytes, not always UTF-8 (EscapedPath)
  std::string sha256;  // lower-case hex
};

// How the voltages were applied: by the operator, asked before each point,
// or by the source command line as given. Two cases, so that a source
// program that happens to be called "prompt" is never taken for the operator.
struct AppliedBy {
  bool prompt = false;
  std::string command;  // empty for the prompt

  static AppliedBy Prompt() { return {true, {}}; }
  static AppliedBy Command(std::string line) { return {false, std::move(line)}; }
  bool operator==(const AppliedBy&) const = default;
};

// The documented procedure a run followed (schema 5): its identity, the
// SHA-256 of the file's bytes, and where its tolerances come from.
struct ProcedureUsed {
  std::string id;
  std::string revision;
  std::string title;
  std::string accuracyReference;  // empty when the procedure names none
  std::string sha256;             // lower-case hex
};

// A procedure's run holds each range and input mode at most once: at most
// this many series per kind.
inline constexpr std::size_t MaxRanges = std::size_t{2} * model::RangeCount;

// One range and input mode of a procedure's run (schema 5): the accuracy its
// points' tolerances follow from (model::ToleranceCountsAt), its samples and
// settling time, the lab's budget on it, and its series: as found and as
// left (calibrate) or the check (verify).
struct RangeSeries {
  int range = 0;
  std::string rangeText;  // model::RangeTexts[range] when written
  bool differential = false;
  model::Accuracy accuracy;
  std::size_t samples = 0;
  double settleSeconds = 0;
  std::optional<record::Budget> budget;
  std::optional<Series> asFound;
  std::optional<Series> asLeft;
  std::optional<Series> checks;
};

// The conditions the points of one range and mode of a procedure's run were
// judged by: the record's (JudgedBy above) with the range's accuracy for the
// tolerance and the range's budget for the record's.
model::CheckConditions JudgedBy(int schema, const Conditions& conditions, const RangeSeries& range);

struct Record {
  // The schema written, or the one read; record::Schema for a new record.
  int schema = Schema;
  std::string command;  // "read", "calibrate" or "verify"
  std::string programName = "syscal-cli";
  std::string programVersion;
  // Local time with its offset from UTC, as schema 2 wrote it: taken once
  // the as-found check (if any) was done, just before the adjustment.
  std::string time;
  // Schema 3: when the run began (before anything was applied) and ended
  // (its last reading), local times with their offset from UTC.
  std::optional<std::string> startTime;
  std::optional<std::string> endTime;
  std::uint32_t boardIndex = 0;
  std::uint32_t productId = 0;
  std::string boardName;
  bool hardwareTable = false;
  int range = 0;
  std::string rangeText;  // model::RangeTexts[range] when written
  bool differential = false;
  std::optional<std::string> fit;  // calibrate
  // calibrate, verify: present makes a record of schema 2
  std::optional<Conditions> conditions;
  std::vector<Reading> points;    // calibrate, read
  std::optional<Series> checks;   // verify: its points and verdict
  std::optional<Series> asFound;  // calibrate with --check-at
  std::optional<Series> asLeft;
  std::optional<Correction> correction;
  std::optional<Table> table;

  // Schema 3, each absent when the run did not have it.
  std::optional<Laboratory> laboratory;
  std::optional<std::string> location;
  std::optional<std::string> customer;
  // Schema 4: the customer's postal address (line breaks are lines) and the
  // day the item was received, YYYY-MM-DD, never after the run began.
  std::optional<std::string> customerAddress;
  std::optional<std::string> received;
  std::optional<std::string> serial;  // the unit's serial or asset number
  std::optional<std::string> certificateNumber;
  std::optional<double> settleSeconds;
  std::optional<AppliedBy> appliedBy;
  std::optional<Library> library;
  std::optional<std::string> previousRecordSha256;  // lower-case hex
  // Why the run stopped after its as-found check; absent for a finished run.
  std::optional<std::string> unfinished;

  // Schema 5, a run of a documented procedure: the procedure, and its series
  // per range and mode in the order measured. The record's range and mode
  // are then those of the adjustment (calibrate) or of the first check
  // (verify); asFound, asLeft and checks are absent, and the conditions hold
  // no tolerance and no budget (each range has its own).
  std::optional<ProcedureUsed> procedure;
  std::vector<RangeSeries> ranges;

  bool IsCalibration() const;
  // Volts per count of the range (model::SelectRange).
  double VoltsPerCount() const;
  // The span of the range on a voltage axis: [0, span] or [-span/2, span/2].
  double LowVolts() const;
  double HighVolts() const;
};

// What a calibration's correction leaves at an adjustment point's mean raw
// count, in counts: gain x mean + offset - the ideal count of its applied
// voltage. Nothing without a correction or an applied voltage.
std::optional<double> LeftCounts(const Record& record, const Reading& point);

// A series with its kind.
struct KindSeries {
  SeriesKind kind;
  const Series* series;
};

// The series a record holds, in the order shown: as found then as left (a
// calibration), or the check (a verification).
std::vector<KindSeries> SeriesOf(const Record& record);

}  // namespace record
