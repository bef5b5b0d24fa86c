// syscal-cli: the calibration wizard's calculations from the command line.
#include "cli/Main.h"

#include <QCoreApplication>

#include "cli/Interrupt.h"

int main(int argc, char* argv[]) {
  // First, so that an interruption at any moment ends the source command too.
  cli::InstallInterruptHandling();
  QCoreApplication app(argc, argv);
  return cli::RunProgram(argc, argv);
}
