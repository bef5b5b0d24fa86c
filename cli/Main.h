#pragma once

// What syscal-cli's and syscal-cli-report's own small mains share: the
// command line read, the command's function run, every failure as one line
// with its exit status.

#include "cli/Commands.h"

namespace cli {

// After the program's application exists: runs the command of argv and
// returns the exit status. With report, syscal-cli-report runs report alone,
// by that function.
int RunProgram(int argc, char* argv[], CommandFunction report = nullptr);

}  // namespace cli
