#include "cli/Commands.h"

#include "cli/groups/Board.h"

namespace cli {

const options::Program& Companion() {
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

}  // namespace cli
