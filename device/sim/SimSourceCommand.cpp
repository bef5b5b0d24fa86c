// orvex-sim-source VOLTS: sets the voltage the simulated board sees on
// channel 0. The file is replaced atomically so a scan never reads half of it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/sim/SourceFile.h"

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

// Writes text to path through a temporary file in the same directory and a
// rename; on failure returns what went wrong and leaves path as it was.
std::optional<std::string> ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  std::string pattern = path.string() + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return "cannot create a temporary file beside it: " + std::string(std::strerror(errno));
  std::size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.data(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.data());
    return "cannot write it: " + std::string(std::strerror(error));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::optional<double> volts = orvexsim::ParseVolts(argv[1]);
  if (!volts) {
    std::fprintf(stderr, "%s: \"%s\" is not a finite number in C-locale notation (e.g. -9.5 or 1.25e-3)\n", Program,
                 argv[1]);
    return ExitUsage;
  }
  const std::filesystem::path path = orvexsim::SourcePath();
  const std::string text = orvexsim::FormatVolts(*volts);
  if (const std::optional<std::string> problem = ReplaceFile(path, text + "\n")) {
    std::fprintf(stderr, "%s: %s: %s\n", Program, path.c_str(), problem->c_str());
    return ExitFailure;
  }
  std::printf("%s V -> %s\n", text.c_str(), path.c_str());
  return EXIT_SUCCESS;
}
