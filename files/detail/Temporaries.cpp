#include "files/detail/Temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "files/SafeFile.h"

namespace files::detail {
namespace {

// Two files per result (a table and a record) is what the programs write;
// room for many more costs only memory that is never touched.
constexpr std::size_t MaxEntries = 64;

enum State : int { Free = 0, Temporary = 1, Restore = 2 };

// The handler reads only what a lock-free atomic publishes: the fields of an
// entry are filled while it is Free and made visible by storing its state.
struct Entry {
  std::atomic<int> state{Free};
  int fd = -1;  // the folder (Temporary) or the file (Restore)
  char name[MaxTemporaryName + 1] = {};
  const std::uint8_t* former = nullptr;
  std::size_t formerSize = 0;
  // Temporary: the signal that publishes it as target instead (0: none).
  std::atomic<int> publishOn{0};
  bool replace = false;
  char target[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");

constexpr std::array<int, 3> EndingSignals{SIGINT, SIGTERM, SIGHUP};

std::array<Entry, MaxEntries> entries;
std::mutex tableMutex;  // for registering and releasing, never in the handler
std::size_t inUse = 0;
struct sigaction previous[EndingSignals.size()];
volatile sig_atomic_t installed[EndingSignals.size()] = {};

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  FinishTemporaries(signal);
  for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
    if (EndingSignals[i] != signal) continue;
    // The signal is blocked while this runs: raised again, it reaches the
    // former disposition once this returns, and ends the process as it
    // would have (or reaches the program's own handler).
    ::sigaction(signal, &previous[i], nullptr);
    installed[i] = 0;
    ::raise(signal);
  }
  errno = savedErrno;
}

// With tableMutex held.
void InstallHandlers() {
  for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
    if (installed[i]) continue;
    struct sigaction current {};
    if (::sigaction(EndingSignals[i], nullptr, &current) != 0) continue;
    // A signal the process ignores does not end it: nothing to clean up.
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
    previous[i] = current;
    struct sigaction ours {};
    ours.sa_handler = OnEndingSignal;
    sigemptyset(&ours.sa_mask);
    for (const int other : EndingSignals) sigaddset(&ours.sa_mask, other);
    ours.sa_flags = SA_RESTART;
    if (::sigaction(EndingSignals[i], &ours, nullptr) == 0) installed[i] = 1;
  }
}

// With tableMutex held. A handler the program installed meanwhile stays.
void RestoreHandlers() {
  for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
    if (!installed[i]) continue;
    struct sigaction current {};
    if (::sigaction(EndingSignals[i], nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == OnEndingSignal) {
      ::sigaction(EndingSignals[i], &previous[i], nullptr);
    }
    installed[i] = 0;
  }
}

int Claim(int fd, const char* name, const std::uint8_t* former, std::size_t formerSize, State state) noexcept {
  const std::lock_guard lock(tableMutex);
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    Entry& entry = entries[slot];
    if (entry.state.load(std::memory_order_relaxed) != Free) continue;
    entry.fd = fd;
    std::memset(entry.name, 0, sizeof entry.name);
    if (name != nullptr) std::memcpy(entry.name, name, std::strlen(name));
    entry.former = former;
    entry.formerSize = formerSize;
    entry.publishOn.store(0, std::memory_order_relaxed);
    // The handler is in place before the file it must clean up exists.
    InstallHandlers();
    entry.state.store(state, std::memory_order_release);
    ++inUse;
    return static_cast<int>(slot);
  }
  return -1;
}

}  // namespace

int RegisterTemporary(int folderFd, const char* name) noexcept {
  if (std::strlen(name) > MaxTemporaryName) return -1;
  return Claim(folderFd, name, nullptr, 0, Temporary);
}

int RegisterRestore(int fd, const std::uint8_t* former, std::size_t size) noexcept {
  return Claim(fd, nullptr, former, size, Restore);
}

void Release(int slot) noexcept {
  if (slot < 0 || static_cast<std::size_t>(slot) >= entries.size()) return;
  const std::lock_guard lock(tableMutex);
  if (entries[slot].state.exchange(Free, std::memory_order_acq_rel) == Free) return;
  if (--inUse == 0) RestoreHandlers();
}

bool MarkPublishOnSignal(int slot, int signal, const char* base, bool replace) noexcept {
  if (slot < 0 || static_cast<std::size_t>(slot) >= entries.size()) return false;
  Entry& entry = entries[slot];
  if (entry.state.load(std::memory_order_acquire) != Temporary) return false;
  if (signal == 0) {
    entry.publishOn.store(0, std::memory_order_release);
    return true;
  }
  if (std::strlen(base) > NAME_MAX) return false;
  entry.publishOn.store(0, std::memory_order_release);  // the handler never reads a half-written target
  std::memset(entry.target, 0, sizeof entry.target);
  std::memcpy(entry.target, base, std::strlen(base));
  entry.replace = replace;
  entry.publishOn.store(signal, std::memory_order_release);
  return true;
}

namespace {

// In the handler: only *at calls on what was prepared beforehand. A file
// that may not be replaced stays as it is and the temporary file goes.
void PublishFromHandler(Entry& entry) noexcept {
  bool published = false;
  if (entry.replace) {
    struct stat now {};
    const bool otherThanFile =
        ::fstatat(entry.fd, entry.target, &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode);
    published = !otherThanFile && ::renameat(entry.fd, entry.name, entry.fd, entry.target) == 0;
  } else {
    int result = ::renameat2(entry.fd, entry.name, entry.fd, entry.target, RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      result = ::linkat(entry.fd, entry.name, entry.fd, entry.target, 0);
      if (result == 0) ::unlinkat(entry.fd, entry.name, 0);
      published = result == 0;
    }
    published = published || result == 0;
  }
  if (!published) ::unlinkat(entry.fd, entry.name, 0);
}

}  // namespace

bool RestoreFormer(int fd, const std::uint8_t* former, std::size_t size) noexcept {
  bool restored = true;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::pwrite(fd, former + done, size - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      restored = false;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) restored = false;
  if (::fsync(fd) != 0) restored = false;
  return restored;
}

}  // namespace files::detail

namespace files {

void RemoveTemporaries() noexcept { FinishTemporaries(0); }

void FinishTemporaries(int signal) noexcept {
  using namespace detail;
  for (Entry& entry : entries) {
    switch (entry.state.load(std::memory_order_acquire)) {
      case Temporary:
        if (signal != 0 && entry.publishOn.load(std::memory_order_acquire) == signal) {
          PublishFromHandler(entry);
        } else {
          ::unlinkat(entry.fd, entry.name, 0);
        }
        break;
      case Restore:
        RestoreFormer(entry.fd, entry.former, entry.formerSize);
        break;
      default:
        break;
    }
  }
}

}  // namespace files
