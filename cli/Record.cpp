/*
 * Formats a time as local time with a numeric UTC offset, and reads a whole record file under a
 * size cap, turning each outcome other than a full read into a RecordUnreadable failure.
 */
#include "cli/Record.h"

#include <cstdlib>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "files/SmallFiles.h"

namespace cli {

QString IsoLocalTime(const QDateTime& time) {
  // Written out rather than Qt::ISODate, which gives "Z" instead of +00:00.
  const QDateTime local = time.toLocalTime();
  const int offset = local.offsetFromUtc();
  // The size only; the sign comes from offset itself, as whole hours would lose it: -1800 seconds
  // give 30 minutes, hours 0, and the text ends in -00:30.
  const int minutes = std::abs(offset) / 60;
  return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::string ReadRecordFile(const std::string& name) {
  files::FileContents contents = files::ReadSmallFile(name, MaxRecordBytes);
  switch (contents.outcome) {
    case files::FileContents::Outcome::Read:
      return std::move(contents.bytes);
    case files::FileContents::Outcome::Missing:
      throw Failure(Problem::RecordUnreadable, {TextOf(name), QStringLiteral("no such file")});
    case files::FileContents::Outcome::TooLarge:
      throw Failure(Problem::RecordUnreadable,
                    {TextOf(name), QStringLiteral("larger than %1 bytes").arg(MaxRecordBytes)});
    case files::FileContents::Outcome::Failed:
      break;
  }
  throw Failure(Problem::RecordUnreadable, {TextOf(name), QString::fromLocal8Bit(contents.error)});
}

}  // namespace cli
