#pragma once

// syscal-cli audit: prints what record::FirstDifference finds in a record
// file (record/Audit.h says what is examined, in which order), after its
// signature with --key, and with --chain whether each record names the one
// before it.

#include <cstdio>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

// Prints "RECORD: the record holds" or "RECORD: <the first difference>" on
// out for each record; with --key a signature that does not hold is that
// record's difference, found before anything else; without, one line on err
// says the record is unsigned or its signature was not checked. With --chain,
// a last line on out says the chain holds or names its first break.
// Exit::Ok or Exit::CheckFailed. Throws Failure for a record or key file that
// cannot be read.
Exit RunAudit(const Invocation& inv, std::FILE* out, std::FILE* err);

}  // namespace cli
