// orvex-bench: stands in for a calibrator beside the wizard when the
// simulated board is in use. --help and --version answer before Qt starts,
// so without a display too; Qt's own options are taken, anything else is
// refused in one line with status 2.
#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/sim/SourceFile.h"
#include "tools/orvex-bench/BenchWindow.h"

namespace {

constexpr char Program[] = "orvex-bench";
constexpr int ExitUsage = 2;

void Help() {
  std::printf(
      "Usage: %s [Qt options]\n"
      "Opens Bench Source, which sets the voltage that channel 0 of the simulated board reads:\n"
      "a spin box and a slider in millivolt steps, and a button for each range's offset and\n"
      "gain guide voltage. It writes the file $%s, or $XDG_RUNTIME_DIR/orvex-sim-source\n"
      "(else the temp dir) when that is unset.\n"
      "\n"
      "Options:\n"
      "  -h, --help     Shows this help.\n"
      "  -v, --version  Shows the version.\n"
      "Qt's standard options, such as -platform NAME, are accepted.\n"
      "\n"
      "Example, beside the wizard as make run starts it:\n"
      "  build/bin/orvex-bench & build/bin/syscal\n",
      Program, orvexsim::SourceEnv);
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no display: answered before Qt starts.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Help();
      return EXIT_SUCCESS;
    }
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
      std::printf("%s %s\n", Program, SYSCAL_VERSION);
      return EXIT_SUCCESS;
    }
  }
  // Under a file-size limit, a write must fail and be shown rather than
  // kill the window.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  // Qt took its own options out: whatever is left is not ours either.
  const QStringList rest = QApplication::arguments().mid(1);
  if (!rest.isEmpty()) {
    const QByteArray first = rest.front().toLocal8Bit();
    if (first.startsWith('-')) {
      std::fprintf(stderr, "%s: unknown option \"%s\" (--help lists the options)\n", Program, first.constData());
    } else {
      std::fprintf(stderr, "%s: takes no arguments, got \"%s\" (--help lists the options)\n", Program,
                   first.constData());
    }
    return ExitUsage;
  }
  // The menu entry's icon, for the window manager (Qt's SVG plugins draw it).
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orvex-bench.svg")));
  orvexbench::BenchWindow window(orvexsim::SourcePath());
  window.show();
  return app.exec();
}
