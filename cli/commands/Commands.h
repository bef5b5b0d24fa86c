#pragma once

// The function of each command (its row is in cli/Commands.cpp). Each
// prints its results on out and prompts and progress on err, returns
// Exit::Ok or Exit::CheckFailed and throws Failure otherwise.

#include <cstdio>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

Exit RunBoards(const Invocation& inv, std::FILE* out, std::FILE* err);
Exit RunRead(const Invocation& inv, std::FILE* out, std::FILE* err);
Exit RunCalibrate(const Invocation& inv, std::FILE* out, std::FILE* err);
Exit RunVerify(const Invocation& inv, std::FILE* out, std::FILE* err);
// syscal-cli's report: replaces this process with syscal-cli-report
// (cli/Drawer.h), which draws with Qt Gui; returns only by throwing.
Exit RunDrawer(const Invocation& inv, std::FILE* out, std::FILE* err);
// syscal-cli-report's: needs a QGuiApplication (the certificate's fonts).
Exit RunReport(const Invocation& inv, std::FILE* out, std::FILE* err);
Exit RunAuditCommand(const Invocation& inv, std::FILE* out, std::FILE* err);
Exit RunKeyNew(const Invocation& inv, std::FILE* out, std::FILE* err);

}  // namespace cli
