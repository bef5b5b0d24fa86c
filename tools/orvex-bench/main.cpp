// orvex-bench: stands in for a calibrator beside the wizard when the
// simulated board is in use.
#include <QApplication>

#include "device/sim/SourceFile.h"
#include "tools/orvex-bench/BenchWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  orvexbench::BenchWindow window(orvexsim::SourcePath());
  window.show();
  return app.exec();
}
