#pragma once

// syscal-cli audit: prints what record::FirstDifference finds in a record
// file (record/Audit.h says what is examined, in which order).

#include <cstdio>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

// Prints "RECORD: the record holds" or "RECORD: <the first difference>" on
// out; Exit::Ok or Exit::CheckFailed. Throws Failure for a record file that
// cannot be read.
Exit RunAudit(const Invocation& inv, std::FILE* out);

}  // namespace cli
