#include "cli/Drawer.h"

#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Failure.h"

#ifndef SYSCAL_DRAWER_FROM_BINDIR
#define SYSCAL_DRAWER_FROM_BINDIR "."
#endif

namespace cli {

void RunDrawer(char* argv[]) {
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
  for (const fs::path& place : places) {
    ::execv(place.c_str(), argv);
    failure = errno;
    if (failure != ENOENT) break;
  }
  throw Failure(Problem::RenderFailed, {QStringLiteral("cannot run %1 (from %2): %3")
                                            .arg(QString::fromLatin1(DrawerName),
                                                 QString::fromStdString(places.front().lexically_normal().string()),
                                                 QString::fromLocal8Bit(std::strerror(failure)))});
}

}  // namespace cli
