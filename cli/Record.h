#pragma once

// The record of a reading, a calibration or a verification: built as JSON,
// its keys in the documented order, from plain data by one function, and
// turned into its text by another (cli/Output.h writes it). Calibrations and
// verifications are records of schema 2 (share/record.schema.json); a reading
// has the same shape without the schema's keys.

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/Metrology.h"
#include "model/Sampling.h"
#include "report/CertificateData.h"

namespace cli {

// A calibration point or a reading.
struct RecordPoint {
  QString role;                        // "offset", "gain" or "read"
  std::optional<double> appliedVolts;  // none for read
  model::SampleStats raw;              // the counts the board returned
  std::optional<bool> clipped;         // read: a count at 0 or 65535
  QString readingText;
};

// A check point: the counts the board returned and the point evaluated and
// judged from the counts under test.
struct RecordCheck {
  model::SampleStats raw;
  model::CheckPoint point;
};

// Check points read in one go and their run's verdict (the worst point's).
struct RecordSeries {
  std::vector<RecordCheck> points;
  model::Verdict verdict = model::Verdict::Fail;
};

// How the check points are judged, and what the record keeps with them: the
// record's reader holds the same (report/CertificateData.h).
using report::RecordConditions;

struct RecordCorrection {
  double gain = 0;
  double offset = 0;
  QString functionText;
};

struct RecordTable {
  QString path;
  QString sha256;  // lower-case hex
};

struct Record {
  QString programVersion;
  QDateTime time;  // local time
  std::uint32_t boardIndex = 0;
  std::uint32_t productId = 0;
  QString boardName;
  bool hardwareTable = false;
  int range = 0;
  bool differential = false;
  QString command;             // "read", "calibrate" or "verify"
  std::optional<QString> fit;  // calibrate
  // calibrate, verify: present makes a record of schema 2
  std::optional<RecordConditions> conditions;
  std::vector<RecordPoint> points;      // calibrate, read
  std::optional<RecordSeries> checks;   // verify: its points and verdict
  std::optional<RecordSeries> asFound;  // calibrate with --check-at
  std::optional<RecordSeries> asLeft;
  std::optional<RecordCorrection> correction;
  std::optional<RecordTable> table;
};

// Local time with its offset from UTC, e.g. 2024-05-03T14:05:09+02:00.
QString IsoLocalTime(const QDateTime& time);

nlohmann::ordered_json BuildRecord(const Record& record);

// The JSON text of a record or list: indented, C-locale numbers that read
// back to the same double, UTF-8, a newline at the end.
std::string JsonText(const nlohmann::ordered_json& json);

// The largest record file read: far more than a record of thousands of points.
inline constexpr std::size_t MaxRecordBytes = 16u << 20;

// The bytes of a record file (report, audit). Throws
// Failure(RecordUnreadable) for one that is missing, not a regular file,
// unreadable or larger than MaxRecordBytes.
std::string ReadRecordFile(const std::string& name);

}  // namespace cli
