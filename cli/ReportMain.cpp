// syscal-cli-report: draws the certificate for syscal-cli's report and the
// PDF of history drift --pdf (cli/Drawer.h); syscal-cli replaces itself with
// this program for them.
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "cli/Drawer.h"
#include "cli/Interrupt.h"
#include "cli/Main.h"
#include "cli/commands/History.h"
#include "cli/commands/Report.h"

namespace {

int ArgumentCount = 0;
char** ArgumentValues = nullptr;
std::unique_ptr<QCoreApplication>* Application = nullptr;

// The application the command needs, made once its options are read: a DCC
// alone, or the help, does without Qt Gui.
void StartApplication(bool draws) {
  if (*Application) return;
  if (!draws) {
    *Application = std::make_unique<QCoreApplication>(ArgumentCount, ArgumentValues);
    return;
  }
  // Qt's notes on its own start-up (no runtime folder, ...) are no concern
  // of a command line; its messages after that are shown.
  const QtMessageHandler shown = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) std::abort();
  });
  *Application = std::make_unique<QGuiApplication>(ArgumentCount, ArgumentValues);
  qInstallMessageHandler(shown);
}

}  // namespace

int main(int argc, char* argv[]) {
  cli::InstallInterruptHandling();
  qputenv("QT_QPA_PLATFORM", "offscreen");  // never a window, wherever it runs
  std::unique_ptr<QCoreApplication> application;
  ArgumentCount = argc;
  ArgumentValues = argv;
  Application = &application;
  cli::Drawing drawing;
  drawing.report = cli::DrawReport;
  drawing.driftPdf = cli::DriftPdf;
  drawing.startApplication = StartApplication;
  return cli::RunProgram(argc, argv, &drawing);
}
