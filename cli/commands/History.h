#pragma once

// calibrate's and verify's one call into the history (commands/History.cpp).

#include <cstdio>

#include "cli/Options.h"
#include "record/Record.h"

namespace cli {

// With --history, adds the record just written to that store. When the store
// cannot take it the record file stays as written and this throws
// Failure(HistoryNotUpdated), which says how to add it later.
void AddToHistoryIfAsked(const Invocation& inv, const record::Record& record, std::FILE* err);

}  // namespace cli
