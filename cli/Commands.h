#pragma once

// The four commands of syscal-cli on the board the invocation names.

#include <cstdio>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

// Runs the command, printing results on out and prompts and progress on err;
// returns Exit::Ok or Exit::CheckFailed and throws Failure otherwise.
Exit Run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace cli
