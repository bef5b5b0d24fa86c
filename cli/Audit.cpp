#include "cli/Audit.h"

#include <optional>
#include <string>

#include "cli/Bytes.h"
#include "cli/Record.h"
#include "record/Audit.h"

namespace cli {

Exit RunAudit(const Invocation& inv, std::FILE* out) {
  const std::optional<std::string> difference = record::FirstDifference(ReadRecordFile(inv.recordFile));
  const QString line = TextOf(inv.recordFile) + QStringLiteral(": ") +
                       (difference ? QString::fromStdString(*difference) : QStringLiteral("the record holds"));
  std::fputs(BytesOf(line + QLatin1Char('\n')).c_str(), out);
  return difference ? Exit::CheckFailed : Exit::Ok;
}

}  // namespace cli
