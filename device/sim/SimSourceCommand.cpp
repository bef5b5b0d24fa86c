// orvex-sim-source VOLTS: sets the voltage the simulated board sees on
// channel 0 (--help, --version; an unknown option is status 2). The file is
// replaced atomically so a scan never reads half of it; a failure prints the
// writer's text and the system's reason, e.g. "orvex-sim-source: Cannot create
// file PATH: not a regular file (a FIFO)".

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/sim/SourceFile.h"
#include "files/SafeFile.h"

namespace {

// Checks one argument and stores it as the simulated board's voltage. main tries the argument as
// an option first and then as a number; ReadVoltsText judges it, FormatVolts writes the value back
// as text, and files::Replace puts that text at SourcePath. A usage error returns before anything
// is written, so the former voltage stays in force.
constexpr char Program[] = "orvex-sim-source";
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

// Only wording for the messages: the path itself comes from SourcePath, so a change to the lookup
// there must be repeated here.
constexpr char DefaultFile[] = "$XDG_RUNTIME_DIR/orvex-sim-source (else the temp dir)";

int Usage() {
  std::fprintf(stderr,
               "usage: %s VOLTS\n"
               "Sets the voltage on channel 0 of the simulated board, e.g. %s -9.5\n"
               "The file is $%s, or %s when that is unset.\n",
               Program, Program, orvexsim::SourceEnv, DefaultFile);
  return ExitUsage;
}

void Help() {
  std::printf(
      "Usage: %s VOLTS\n"
      "Sets the voltage that channel 0 of the simulated board reads, as a calibrator would.\n"
      "VOLTS is a finite number in C-locale notation, e.g. -9.5 or 1.25e-3.\n"
      "The file is $%s, or %s when that is unset;\n"
      "it is replaced atomically, so a scan never reads half of it.\n"
      "\n"
      "Options:\n"
      "  -h, --help     Shows this help.\n"
      "  -v, --version  Shows the version.\n"
      "\n"
      "Examples:\n"
      "  %s -9.5\n"
      "  syscal-cli calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --apply-command \"%s {volts}\"\n"
      "\n"
      "Exit status: 0 written, 1 the file could not be written, 2 usage.\n",
      Program, orvexsim::SourceEnv, DefaultFile, Program, Program);
}

// "--" and a letter: an option, never a number ("--5" is a bad number).
bool LooksLikeOption(const std::string& arg) {
  return arg == "-h" || arg == "-v" ||
         (arg.size() > 2 && arg.starts_with("--") && std::isalpha(static_cast<unsigned char>(arg[2])));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && LooksLikeOption(argv[1])) {
    const std::string option = argv[1];
    if (option == "--help" || option == "-h") {
      Help();
      return EXIT_SUCCESS;
    }
    if (option == "--version" || option == "-v") {
      std::printf("%s %s\n", Program, SYSCAL_VERSION);
      return EXIT_SUCCESS;
    }
    std::fprintf(stderr, "%s: unknown option \"%s\" (--help lists the options)\n", Program, argv[1]);
    return ExitUsage;
  }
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
