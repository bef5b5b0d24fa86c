// syscal-cli-report: draws the certificate for syscal-cli's report and the
// PDF of history drift --pdf (cli/Drawer.h); syscal-cli replaces itself with
// this program for them.
#include <QGuiApplication>
#include <cstdlib>

#include "cli/Interrupt.h"
#include "cli/Main.h"
#include "cli/commands/Commands.h"
#include "cli/commands/History.h"

namespace {

cli::Exit RunDrawn(const cli::Invocation& inv, std::FILE* out, std::FILE* err) {
  if (inv.command == cli::Command::History) return cli::RunHistoryDrawing(inv, out, err, cli::DriftPdf);
  return cli::RunReport(inv, out, err);
}

}  // namespace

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
  return cli::RunProgram(argc, argv, RunDrawn);
}
