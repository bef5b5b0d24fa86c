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

  ui::TMainForm MainForm;
  // Giving up in the device selection ends the program before the wizard shows.
  if (MainForm.StartupGaveUp()) return 0;
  if (MainForm.StartupFailed()) return 1;
  MainForm.show();
  return QApplication::exec();
}
