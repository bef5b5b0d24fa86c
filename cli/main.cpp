// syscal-cli: the calibration wizard's calculations from the command line.
#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Drawer.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"

// Built twice: as syscal-cli, and with SYSCAL_CLI_DRAWS as syscal-cli-report,
// which draws the certificate (cli/Drawer.h).
#ifdef SYSCAL_CLI_DRAWS
#include <QGuiApplication>

#include "cli/ReportCommand.h"
#endif

namespace {

// One line; file names in it byte for byte.
int Report(const QString& message, cli::Exit exit) {
  std::fprintf(stderr, "syscal-cli: %s\n", cli::BytesOf(message).c_str());
  return static_cast<int>(exit);
}

}  // namespace

int main(int argc, char* argv[]) {
  // First, so that an interruption at any moment ends the source command too.
  cli::InstallInterruptHandling();
#ifdef SYSCAL_CLI_DRAWS
  qputenv("QT_QPA_PLATFORM", "offscreen");  // never a window, wherever it runs
  // Qt's notes on its own start-up (no runtime folder, ...) are no concern of
  // a command line; its messages after that are shown.
  const QtMessageHandler shown = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) std::abort();
  });
  QGuiApplication app(argc, argv);
  qInstallMessageHandler(shown);
#else
  if (cli::DrawsCertificates(argc, argv)) {
    try {
      cli::RunDrawer(argv);
    } catch (const cli::Failure& failure) {
      return Report(failure.message(), failure.exit());
    }
  }
  QCoreApplication app(argc, argv);
#endif
  QCoreApplication::setApplicationName(QStringLiteral("syscal-cli"));
  QCoreApplication::setApplicationVersion(cli::ProgramVersion());
  // Qt takes the user's locale for the C library; our numbers are C-locale.
  std::setlocale(LC_NUMERIC, "C");
  int status = 0;
  try {
    // argv itself (Qt's arguments lose every byte that is not UTF-8), as
    // QCoreApplication left it.
    const cli::Invocation invocation = cli::ParseArguments(cli::ArgumentsOf(argc, argv));
    if (invocation.shown) {
      std::fputs(invocation.shown->toUtf8().constData(), stdout);
    } else {
#ifdef SYSCAL_CLI_DRAWS
      if (invocation.command == cli::Command::Report) {
        status = static_cast<int>(cli::RunReport(invocation, stdout));
      } else {
        status = static_cast<int>(cli::Run(invocation, stdout, stderr));
      }
#else
      status = static_cast<int>(cli::Run(invocation, stdout, stderr));
#endif
    }
  } catch (const cli::Failure& failure) {
    return Report(failure.message(), failure.exit());
  } catch (const std::exception& e) {
    // Not expected: the board's status goes with the board's exit status.
    return Report(QString::fromLocal8Bit(e.what()), cli::Exit::Board);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const cli::Failure failure(cli::Problem::OutputFailed);
    return Report(failure.message(), failure.exit());
  }
  return status;
}
