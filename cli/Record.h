#pragma once

// The record of a calibration or a verification: built as JSON from plain
// data by one function, written atomically by another.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/Sampling.h"

namespace cli {

struct RecordPoint {
  QString role;  // "offset", "gain" or "check"
  double appliedVolts = 0;
  model::SampleStats raw;              // the counts the board returned
  std::optional<QString> readingText;  // calibrate
  // verify
  double idealCounts = 0;
  double correctedCounts = 0;
  double errorCounts = 0;
  double errorVolts = 0;
  bool pass = false;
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
  QString command;             // "calibrate" or "verify"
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

QJsonObject BuildRecord(const Record& record);

// Replaces file with the record's JSON; throws Failure(FileFailed).
void WriteRecord(const QString& file, const QJsonObject& record);

}  // namespace cli
