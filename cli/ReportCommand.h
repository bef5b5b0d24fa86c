#pragma once

// syscal-cli report: the certificate of a record (report/), written by the
// file writer with the --force rule. It draws with Qt Gui, whose start-up the
// other commands do without: syscal-cli hands the command line to
// syscal-cli-report (see Drawer.h), the same program with this command.

#include <cstdio>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

// Needs a QGuiApplication (the certificate's fonts). Prints the files written
// on out; throws Failure otherwise.
Exit RunReport(const Invocation& inv, std::FILE* out);

}  // namespace cli
