// Starts the wizard on the simulated board and quits once it is shown.
#include "ShownThenQuit.h"
#include "ui/UnitSystemCal/UnitSystemCal.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const ui::TWizardStart start = ui::StartWizard();
  if (start.Ending != ui::TWizardStart::End::Run) return 1;
  QuitWhenShown quit;
  start.Form->installEventFilter(&quit);
  start.Form->show();
  return QApplication::exec();
}
