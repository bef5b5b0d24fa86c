#include "cli/Main.h"

#include <QCoreApplication>
#include <QDate>
#include <clocale>
#include <cstdio>
#include <exception>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Options.h"
#include "model/ShownText.h"

namespace cli {

namespace {

// One line, whatever the names and texts from outside in it hold
// (model::ShownText).
int Report(const QString& message, Exit exit) {
  std::fprintf(stderr, "syscal-cli: %s\n", model::ShownText(BytesOf(message)).c_str());
  return static_cast<int>(exit);
}

}  // namespace

int RunProgram(int argc, char* argv[], const Drawing* drawing) {
  return RunCommandLine(drawing ? Drawer() : Companion(), argc, argv, drawing);
}

int RunCommandLine(const options::Program& program, int argc, char* argv[], const Drawing* drawing) {
  QCoreApplication::setApplicationName(QStringLiteral("syscal-cli"));
  QCoreApplication::setApplicationVersion(ProgramVersion());
  // Qt takes the user's locale for the C library; our numbers are C-locale.
  std::setlocale(LC_NUMERIC, "C");
  int status = 0;
  try {
    // argv itself (Qt's arguments lose every byte that is not UTF-8), as
    // QCoreApplication left it. The lab file is read, and an overdue
    // standard refused, before the command touches anything.
    options::Line line;
    line.arguments = ArgumentsOf(argc, argv);
    line.today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    line.drawing = drawing;
    const options::Prepared prepared = options::Prepare(program, line);
    if (prepared.shown) {
      std::fputs(prepared.shown->toUtf8().constData(), stdout);
    } else {
      // syscal-cli hands it report and history drift --pdf alone (cli/Drawer.h).
      if (drawing && !prepared.command->drawn)
        throw Failure(Problem::UnknownCommand,
                      {QString::fromLatin1(prepared.command->about.name), QStringLiteral("report and history drift")});
      status = static_cast<int>(prepared.run(stdout, stderr));
    }
  } catch (const Failure& failure) {
    return Report(failure.message(), failure.exit());
  } catch (const std::exception& e) {
    // Not expected: every failure of the board, a file or the command line
    // is a Failure with its own status, so this one is the program's.
    return Report(QStringLiteral("internal error: %1; please report it").arg(QString::fromLocal8Bit(e.what())),
                  Exit::Internal);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const Failure failure(Problem::OutputFailed);
    return Report(failure.message(), failure.exit());
  }
  return status;
}

}  // namespace cli
