// A bare Qt window of the wizard's size: the yardstick for start-up.
#include <QWidget>

#include "ShownThenQuit.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(561, 280);
  QuitWhenShown quit;
  window.installEventFilter(&quit);
  window.show();
  return QApplication::exec();
}
