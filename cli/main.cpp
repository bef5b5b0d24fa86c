// syscal-cli: the calibration wizard's calculations from the command line.
#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <exception>

#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"

namespace {

int Report(const QString& message, cli::Exit exit) {
  std::fprintf(stderr, "syscal-cli: %s\n", message.toUtf8().constData());
  return static_cast<int>(exit);
}

}  // namespace

int main(int argc, char* argv[]) {
  // First, so that an interruption at any moment ends the source command too.
  cli::InstallInterruptHandling();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("syscal-cli"));
  QCoreApplication::setApplicationVersion(cli::ProgramVersion());
  // Qt takes the user's locale for the C library; our numbers are C-locale.
  std::setlocale(LC_NUMERIC, "C");
  int status = 0;
  try {
    const cli::Invocation invocation = cli::ParseArguments(QCoreApplication::arguments());
    if (invocation.shown) {
      std::fputs(invocation.shown->toUtf8().constData(), stdout);
    } else {
      status = static_cast<int>(cli::Run(invocation, stdout, stderr));
    }
  } catch (const cli::Failure& failure) {
    return Report(failure.message(), failure.exit());
  } catch (const std::exception& e) {
    // Not expected: the board's status goes with the board's exit status.
    return Report(QString::fromLocal8Bit(e.what()), cli::Exit::Board);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return Report(QStringLiteral("cannot write the standard output"), cli::Exit::File);
  return status;
}
