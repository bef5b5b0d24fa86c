// orvex-sim-source VOLTS: sets the voltage the simulated board sees on
// channel 0. The file is replaced atomically so a scan never reads half of it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/sim/SourceFile.h"
#include "files/SafeFile.h"

namespace {

constexpr char Program[] = "orvex-sim-source";
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

int Usage() {
  std::fprintf(stderr,
               "usage: %s VOLTS\n"
               "Sets the voltage on channel 0 of the simulated board, e.g. %s -9.5\n"
               "The file is $%s, or %s when that is unset.\n",
               Program, Program, orvexsim::SourceEnv, "$XDG_RUNTIME_DIR/orvex-sim-source (else the temp dir)");
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const orvexsim::VoltsText read = orvexsim::ReadVoltsText(argv[1]);
  if (read.problem == orvexsim::VoltsText::Problem::OutOfRange) {
    std::fprintf(stderr, "%s: \"%s\" is out of range: too close to zero for a double\n", Program, argv[1]);
    return ExitUsage;
  }
  if (read.problem != orvexsim::VoltsText::Problem::None) {
    std::fprintf(stderr, "%s: \"%s\" is not a finite number in C-locale notation (e.g. -9.5 or 1.25e-3)\n", Program,
                 argv[1]);
    return ExitUsage;
  }
  const std::filesystem::path path = orvexsim::SourcePath();
  const std::string text = orvexsim::FormatVolts(read.volts);
  try {
    files::Replace(path.string(), files::Bytes(text + "\n"));
  } catch (const files::Error& e) {
    std::fprintf(stderr, "%s: %s: %s\n", Program, e.what(), e.detail().c_str());
    return ExitFailure;
  }
  std::printf("%s V -> %s\n", text.c_str(), path.c_str());
  return EXIT_SUCCESS;
}
