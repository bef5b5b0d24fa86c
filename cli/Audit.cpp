#include "cli/Audit.h"

#include <optional>
#include <string>

#include "cli/Record.h"
#include "model/TerminalText.h"
#include "record/Audit.h"

namespace cli {

Exit RunAudit(const Invocation& inv, std::FILE* out) {
  const std::optional<std::string> difference = record::FirstDifference(ReadRecordFile(inv.recordFile));
  // The file's name is shown as the difference is: a name holding a line
  // break or an escape sequence cannot print a "holds" of its own.
  const std::string line = model::TerminalSafeText(inv.recordFile) + ": " +
                           (difference ? *difference : std::string("the record holds")) + "\n";
  std::fputs(line.c_str(), out);
  return difference ? Exit::CheckFailed : Exit::Ok;
}

}  // namespace cli
