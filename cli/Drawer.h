#pragma once

// The certificate is drawn by a second program, syscal-cli-report: syscal-cli
// itself then needs no Qt Gui, whose loading would slow every command. It has
// its own small main (cli/ReportMain.cpp): a QGuiApplication and the report
// command; syscal-cli's report replaces itself with it
// (cli/commands/Commands.h, RunDrawer), passing the command line as it came.

namespace cli {

// The helper's file name, beside syscal-cli in a build and in the package's
// private folder once installed.
inline constexpr const char* DrawerName = "syscal-cli-report";

// Replaces this process with the helper, argv unchanged; returns only by
// throwing Failure(RenderFailed) when it cannot be started.
[[noreturn]] void ExecDrawer(char* argv[]);

}  // namespace cli
