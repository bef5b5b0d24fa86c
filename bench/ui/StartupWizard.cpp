// Starts the wizard on the simulated board and quits once it is shown.
#include "ShownThenQuit.h"
#include "ui/UnitSystemCal/UnitSystemCal.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  ui::TMainForm form;
  if (form.StartupGaveUp()) return 1;
  QuitWhenShown quit;
  form.installEventFilter(&quit);
  form.show();
  return QApplication::exec();
}
