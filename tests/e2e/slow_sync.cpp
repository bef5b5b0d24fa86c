// A disk that never finishes flushing the table, for the runs that end the
// wizard while it saves. Loaded into the real program with LD_PRELOAD, so
// the program itself carries no test code: its fsync of the writer's
// temporary file (".syscal-*.tmp") holds until a signal ends the process;
// every other fsync is the C library's. Once holding, it writes the
// temporary file's full name to the file named by E2E_HELD_SYNC (whole, by a
// rename), so the run knows when to send the signal.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The name the descriptor was opened under, or empty.
std::string_view OpenedName(int fd, char (&buffer)[PATH_MAX]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return {buffer, static_cast<std::size_t>(length)};
}

bool IsWritersTemporary(std::string_view name) {
  const std::string_view base = name.substr(name.rfind('/') + 1);
  return base.starts_with(".") && base.find(".syscal-") != std::string_view::npos && base.ends_with(".tmp");
}

// Writes the held name to E2E_HELD_SYNC; false when it could not.
bool Announce(std::string_view name) {
  const char* note = std::getenv("E2E_HELD_SYNC");
  if (note == nullptr || *note == '\0') return false;
  char part[PATH_MAX];
  if (std::snprintf(part, sizeof part, "%s.part", note) >= static_cast<int>(sizeof part)) return false;
  const int out = ::open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool written = ::write(out, name.data(), name.size()) == static_cast<ssize_t>(name.size());
  return ::close(out) == 0 && written && ::rename(part, note) == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  char buffer[PATH_MAX];
  const std::string_view name = OpenedName(fd, buffer);
  if (IsWritersTemporary(name)) {
    // Unannounced, the run would wait for nothing: better to end loudly.
    if (!Announce(name)) std::abort();
    for (;;) ::pause();
  }
  using Fsync = int (*)(int);
  static const auto Real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  return Real(fd);
}
