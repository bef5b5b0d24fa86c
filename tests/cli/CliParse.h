#pragma once

// The command line read in-process as syscal-cli reads it, for the tests
// of the options: no board, no file, no program started.

#include <QStringList>
#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"

namespace clitest {

// args: after the program's name. today: the day an overdue standard is
// judged on.
inline cli::options::Prepared Parse(const QStringList& args, const std::string& today = "2026-12-19") {
  cli::options::Line line;
  line.arguments = QStringList{QStringLiteral("syscal-cli")} + args;
  line.today = today;
  return cli::options::Prepare(cli::Companion(), line);
}

}  // namespace clitest
