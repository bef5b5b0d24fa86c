// syscal-cli-report: draws the certificate for syscal-cli's report and the
// PDF of history drift --pdf (cli/Drawer.h); syscal-cli replaces itself with
// this program for them.
#include <QGuiApplication>
#include <cstdlib>

#include "cli/Drawer.h"
#include "cli/Interrupt.h"
#include "cli/Main.h"
#include "cli/commands/History.h"
#include "cli/commands/Report.h"

int main(int argc, char* argv[]) {
  cli::InstallInterruptHandling();
  qputenv("QT_QPA_PLATFORM", "offscreen");  // never a window, wherever it runs
  // Qt's notes on its own start-up (no runtime folder, ...) are no concern of
  // a command line; its messages after that are shown.
  const QtMessageHandler shown = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) std::abort();
  });
  QGuiApplication app(argc, argv);
  qInstallMessageHandler(shown);
  cli::Drawing drawing;
  drawing.report = cli::DrawReport;
  drawing.driftPdf = cli::DriftPdf;
  return cli::RunProgram(argc, argv, &drawing);
}
