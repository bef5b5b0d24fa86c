#pragma once

// What syscal-cli's and syscal-cli-report's own small mains share: the
// command line read, the command run, every failure as one line with its
// exit status.

#include "cli/Options.h"

namespace cli {

class Drawing;

// After the program's application exists: runs the command of argv and
// returns the exit status. With drawing, syscal-cli-report runs the
// commands that draw (report, history drift) by it.
int RunProgram(int argc, char* argv[], const Drawing* drawing = nullptr);

// The same for any program's commands (the tests' own among them).
int RunCommandLine(const options::Program& program, int argc, char* argv[], const Drawing* drawing = nullptr);

}  // namespace cli
