// orvex-bench: stands in for a calibrator beside the wizard when the
// simulated board is in use.
#include <QApplication>
#include <QIcon>
#include <csignal>

#include "device/sim/SourceFile.h"
#include "tools/orvex-bench/BenchWindow.h"

int main(int argc, char** argv) {
  // Under a file-size limit, a write must fail and be shown rather than
  // kill the window.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  // The menu entry's icon, for the window manager (Qt's SVG plugins draw it).
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orvex-bench.svg")));
  orvexbench::BenchWindow window(orvexsim::SourcePath());
  window.show();
  return app.exec();
}
