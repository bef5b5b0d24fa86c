// syscal: calibrates channel 0 of the data-acquisition board.
#include <QApplication>
#include <QIcon>

#include "ui/UnitSystemCal/UnitSystemCal.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("syscal"));
  // The menu entry's icon, for the window manager and the task bar (Qt's SVG
  // plugins draw it).
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/syscal.svg")));

  // The board is chosen and opened before the window is built; giving up in
  // the device selection ends the program before the wizard shows, a failed
  // start-up after its error box.
  const ui::TWizardStart start = ui::StartWizard();
  switch (start.Ending) {
    case ui::TWizardStart::End::GaveUp:
      return 0;
    case ui::TWizardStart::End::Failed:
      return 1;
    case ui::TWizardStart::End::Run:
      break;
  }
  start.Form->show();
  return QApplication::exec();
}
