#pragma once

// The certificate is drawn by a second program, syscal-cli-report: syscal-cli
// itself then needs no Qt Gui, whose loading would slow every command. It is
// the same program built with the report command and a QGuiApplication;
// syscal-cli replaces itself with it, passing the command line as it came.

namespace cli {

// The helper's file name, beside syscal-cli in a build and in the package's
// private folder once installed.
inline constexpr const char* DrawerName = "syscal-cli-report";

// Replaces this process with the helper, argv unchanged; returns only by
// throwing Failure(RenderFailed) when it cannot be started.
void RunDrawer(char* argv[]);

}  // namespace cli
