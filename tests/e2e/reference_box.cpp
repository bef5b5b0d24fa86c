// e2e_reference_box: shows the error box the wizard should show, so a run
// can compare the two pixel for pixel. Qt offers no way to read a message
// box's text from outside on X11 (its Ctrl+C copy exists only on Windows),
// and the same toolkit draws the same box the same way.
//
//   e2e_reference_box TITLE TEXT
//
// The box is the toolkit's default error box: error icon, TEXT, one OK
// button. TITLE only names the window (no window manager draws it).
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_reference_box TITLE TEXT\n");
    return 2;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                  QMessageBox::Ok);
  box.exec();
  return 0;
}
