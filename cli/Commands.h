#pragma once

// The commands of syscal-cli, each defined in its own file (cli/commands/:
// its arguments, its option rows, its checks, its help and its body), and
// the program that lists them in the help's order.

#include "cli/Options.h"

namespace cli {

const options::Command& BoardsCommand();
const options::Command& ReadCommand();
const options::Command& CalibrateCommand();
const options::Command& VerifyCommand();
const options::Command& ReportCommand();
const options::Command& AuditCommand();
const options::Command& KeyCommand();      // key new
const options::Command& HistoryCommand();  // history add, list, ...

// syscal-cli: its overall options and every command.
const options::Program& Companion();

// syscal-cli-report: the commands that draw, on the command line syscal-cli
// hands it (cli/Drawer.h), with a help of its own.
const options::Program& Drawer();

}  // namespace cli
