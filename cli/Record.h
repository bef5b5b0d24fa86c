#pragma once

// The companion's side of the record (record/ holds the record itself): the
// local time it is stamped with, and the reading of a record file.

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <string>

namespace cli {

// Local time with its offset from UTC, e.g. 2024-05-03T14:05:09+02:00.
QString IsoLocalTime(const QDateTime& time);

// The largest record file read: far more than a record of thousands of points.
inline constexpr std::size_t MaxRecordBytes = 16u << 20;

// The bytes of a record file (report, audit). Throws
// Failure(RecordUnreadable) for one that is missing, not a regular file,
// unreadable or larger than MaxRecordBytes.
std::string ReadRecordFile(const std::string& name);

}  // namespace cli
