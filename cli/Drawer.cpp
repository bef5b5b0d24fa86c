#include "cli/Drawer.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"

#ifndef SYSCAL_DRAWER_FROM_BINDIR
#define SYSCAL_DRAWER_FROM_BINDIR "."
#endif

namespace cli {

[[noreturn]] void ExecDrawer(char* argv[]) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error)
    throw Failure(
        Problem::RenderFailed,
        {QStringLiteral("cannot find this program's folder: %1").arg(QString::fromLocal8Bit(error.message()))});
  // Installed, it lives in the private folder; in a build, beside us.
  const fs::path folder = self.parent_path();
  const std::vector<fs::path> places = {folder / SYSCAL_DRAWER_FROM_BINDIR / DrawerName, folder / DrawerName};
  int failure = ENOENT;
  // The drawer takes the interrupt signals as the program was started with
  // them; held back again should it not start.
  sigset_t held;
  ::pthread_sigmask(SIG_SETMASK, &StartingSignalMask(), &held);
  for (const fs::path& place : places) {
    ::execv(place.c_str(), argv);
    failure = errno;
    if (failure != ENOENT) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
  throw Failure(Problem::RenderFailed, {QStringLiteral("cannot run %1 (from %2): %3")
                                            .arg(QString::fromLatin1(DrawerName),
                                                 QString::fromStdString(places.front().lexically_normal().string()),
                                                 QString::fromLocal8Bit(std::strerror(failure)))});
}

void HandToDrawer(const QStringList& arguments) {
  // Nothing is printed yet; what is, goes out before the program is replaced.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(arguments.size()));
  for (const QString& word : arguments) words.push_back(BytesOf(word));
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ExecDrawer(argv.data());
}

}  // namespace cli
