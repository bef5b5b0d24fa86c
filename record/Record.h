#pragma once

// The record of a reading, a calibration or a verification, as one struct
// family: what syscal-cli writes (Writer.h), what the certificate and the
// audit read (Reader.h, Audit.h). Calibrations and verifications are records
// of schema 2 (share/record.schema.json); a reading has the same shape
// without the schema's keys. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Metrology.h"
#include "model/Sampling.h"

namespace record {

// The record's schema: written into calibrations and verifications, and the
// one the reader takes.
inline constexpr int Schema = 2;

// A record that cannot be read: not JSON, another schema, a key missing or
// of the wrong kind. what() names the key, e.g.
// "as_left.points[2].error_counts: not a number".
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A calibration point or a reading.
struct Reading {
  std::string role;                    // "offset", "gain" or "read"
  std::optional<double> appliedVolts;  // none for read
  model::SampleStats raw;              // the counts the board returned
  std::optional<bool> clipped;         // read: a count at 0 or 65535
  std::string readingText;
};

// A check point's result: the counts the board returned and the point
// evaluated and judged from the counts under test. The reader leaves raw
// empty: no reader of the record uses it.
struct CheckResult {
  model::SampleStats raw;
  model::CheckPoint point;
};

// Check points read in one go and their run's verdict (the worst point's).
struct Series {
  std::vector<CheckResult> points;
  model::Verdict verdict = model::Verdict::Fail;
};

// Which series: a calibration's as found and as left, a verification's check.
enum class SeriesKind { AsFound, AsLeft, Verification };

// How the check points are judged and the facts kept with them. Those not
// given are null in the record.
struct Conditions {
  model::DecisionRule rule = model::DecisionRule::Simple;
  double toleranceCounts = 0;
  double coverageFactor = model::CoverageFactor;
  std::optional<std::string> operatorName;
  std::optional<std::string> reference;
  std::optional<double> referenceUncertaintyVolts;  // expanded (k = 2), its fixed part
  std::optional<double> referencePpm;
  std::optional<double> temperatureC;
  std::optional<std::string> due;  // YYYY-MM-DD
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

struct Table {
  std::string path;
  std::string sha256;  // lower-case hex
};

struct Record {
  std::string command;  // "read", "calibrate" or "verify"
  std::string programName = "syscal-cli";
  std::string programVersion;
  std::string time;  // local time with its offset from UTC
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

  bool IsCalibration() const;
  // Volts per count of the range (model::SelectRange).
  double VoltsPerCount() const;
  // The span of the range on a voltage axis: [0, span] or [-span/2, span/2].
  double LowVolts() const;
  double HighVolts() const;
};

// A series with its kind.
struct KindSeries {
  SeriesKind kind;
  const Series* series;
};

// The series a record holds, in the order shown: as found then as left (a
// calibration), or the check (a verification).
std::vector<KindSeries> SeriesOf(const Record& record);

}  // namespace record
