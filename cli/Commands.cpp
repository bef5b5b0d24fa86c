/*
 * Describes the two command-line programs as data: name, usage, help texts, overall options and
 * commands. Both point to the same report and history command objects, so a change to either
 * command reaches both programs.
 */
#include "cli/Commands.h"

#include "cli/groups/Board.h"

namespace cli {

const options::Program& Companion() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. The commands are held as pointers, so each command function must return an object that
  // lives as long.
  static const options::Program Defined{
      .name = "syscal-cli",
      .usage = QStringLiteral("syscal-cli [--device N] COMMAND [options]\n       syscal-cli help [COMMAND]"),
      .description =
          QStringLiteral("Lists, reads, calibrates and verifies VR-3040 and VR-3060 boards without the window."),
      .closing =
          QStringLiteral("syscal-cli help COMMAND (or COMMAND --help) describes a command, --help-all every one."),
      .overall = [](options::Line& line) { return options::Options{DeviceOption(line.device)}; },
      .commands = {&BoardsCommand(), &ReadCommand(), &CalibrateCommand(), &VerifyCommand(), &ReportCommand(),
                   &AuditCommand(), &KeyCommand(), &HistoryCommand()},
  };
  return Defined;
}

const options::Program& Drawer() {
  // Has no overall options, so the --device row of syscal-cli is not offered here.
  static const options::Program Defined{
      .name = "syscal-cli-report",
      .usage = QStringLiteral("syscal-cli-report report RECORD [options]\n"
                              "       syscal-cli-report history drift --serial S --pdf FILE [options]"),
      .description =
          QStringLiteral("Draws the certificate of syscal-cli report and the PDF of syscal-cli history drift\n"
                         "--pdf with Qt Gui; syscal-cli runs it for them with its own command line, so that\n"
                         "syscal-cli itself needs no Qt Gui. It takes their options as syscal-cli does."),
      .closing = QStringLiteral("syscal-cli help report and syscal-cli help history drift describe them."),
      .overall = [](options::Line&) { return options::Options{}; },
      .commands = {&ReportCommand(), &HistoryCommand()},
  };
  return Defined;
}

}  // namespace cli
