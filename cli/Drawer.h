#pragma once

// The certificate is drawn by a second program, syscal-cli-report: syscal-cli
// itself then needs no Qt Gui, whose loading would slow every command. It has
// its own small main (cli/ReportMain.cpp): a QGuiApplication and the commands
// that draw, report and history drift --pdf, which in syscal-cli read their
// options as usual and then replace the process with it (HandToDrawer),
// passing the command line as it came.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "cli/Failure.h"

namespace cli {

struct ReportArgs;

// What syscal-cli-report draws with (Qt Gui); syscal-cli has none.
class Drawing {
 public:
  // report's certificate, plot and DCC (commands/ReportDraw.cpp).
  Exit (*report)(const ReportArgs& args, std::FILE* out, std::FILE* err) = nullptr;
  // The drift plot's SVG pages as a PDF, a page each (commands/DriftPdf.cpp);
  // title is the document's, footer the line below the plot. Throws
  // Failure(RenderFailed).
  QByteArray (*driftPdf)(const std::vector<QByteArray>& pages, const QString& title, const QString& footer) = nullptr;
  // Makes the program's application once its command is known: Qt Gui's,
  // whose start-up (the platform, the fonts) costs what a DCC alone never
  // needs, only when the command draws.
  void (*startApplication)(bool draws) = nullptr;
};

// The helper's file name, beside syscal-cli in a build and in the package's
// private folder once installed.
inline constexpr const char* DrawerName = "syscal-cli-report";

// Replaces this process with the helper, argv unchanged; returns only by
// throwing Failure(RenderFailed) when it cannot be started.
[[noreturn]] void ExecDrawer(char* argv[]);

// The same for the command line as the lossless text of argv (cli/Bytes.h).
[[noreturn]] void HandToDrawer(const QStringList& arguments);

}  // namespace cli
