#pragma once

// The record of a reading, a calibration or a verification: built as JSON,
// its keys in the documented order, from plain data by one function, and
// turned into its text by another (cli/Output.h writes it).

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/Sampling.h"

namespace cli {

// What verify found at one point.
struct RecordCheck {
  double idealCounts = 0;
  double correctedCounts = 0;
  double errorCounts = 0;
  double errorVolts = 0;
  bool pass = false;
};

struct RecordPoint {
  QString role;                        // "offset", "gain", "check" or "read"
  std::optional<double> appliedVolts;  // none for read
  model::SampleStats raw;              // the counts the board returned
  std::optional<bool> clipped;         // read, verify: a count at 0 or 65535
  std::optional<QString> readingText;  // calibrate, read
  std::optional<RecordCheck> check;    // verify
};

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
  std::vector<RecordPoint> points;
  std::optional<RecordCorrection> correction;
  std::optional<RecordTable> table;
  std::optional<double> toleranceCounts;  // verify
  std::optional<bool> pass;               // verify: the verdict
};

// The exact binary value as C's %a writes it ("0x1.0028f5c28f5c3p+0"),
// whatever the locale.
QString HexDouble(double value);

// Local time with its offset from UTC, e.g. 2024-05-03T14:05:09+02:00.
QString IsoLocalTime(const QDateTime& time);

nlohmann::ordered_json BuildRecord(const Record& record);

// The JSON text of a record or list: indented, C-locale numbers that read
// back to the same double, UTF-8, a newline at the end.
std::string JsonText(const nlohmann::ordered_json& json);

}  // namespace cli
