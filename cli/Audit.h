#pragma once

// syscal-cli audit: whether a record still holds, as written by calibrate or
// verify, against itself and its table file.

#include <QString>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

// The first thing about the record that does not hold, as one line naming
// where it is; nullopt when everything holds. In this order: the record is
// well formed (report's reader, which also refuses a decimal gain or offset
// that is not its %a text); its coverage factor, times and due date are
// those a record has; each check point's ideal count, uncertainty figures,
// TUR and verdict, and each run's verdict, follow from its numbers; a
// calibration names a table exactly when its board has one; the table file
// exists, its bytes are those the exact correction gives, and its SHA-256 is
// the recorded one; the function text is the correction's.
std::optional<QString> FirstDifference(std::string_view recordText);

// Prints "RECORD: the record holds" or "RECORD: <the first difference>" on
// out; Exit::Ok or Exit::CheckFailed. Throws Failure for a record file that
// cannot be read.
Exit RunAudit(const Invocation& inv, std::FILE* out);

}  // namespace cli
