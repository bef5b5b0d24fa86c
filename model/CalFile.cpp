#include "model/CalFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "model/Error.h"
#include "model/detail/Correction.h"

namespace model {
namespace {

#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// printf's "%.<width>d": at least width digits, a minus sign in front.
std::string ZeroPadded(long long value, std::size_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

// The name as a message shows it: a NUL byte, which no file name can hold and
// which would end the message's text, appears as the sign for it (U+2400).
std::string ShownName(const std::string& fileName) {
  std::string shown;
  for (const char c : fileName) {
    if (c == '\0') {
      shown += "\xE2\x90\x80";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The folder part of name, with its separator; empty for a bare name.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind(PathSeparator);
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The system's own limit on a chain of symbolic links.
constexpr int MaxLinkHops = 40;

// The file that name stands for: a symbolic link is followed, one hop at a
// time, to the name it holds (relative to the link's folder), whether or not
// that file exists yet. nullopt for a loop or a chain longer than the system
// follows. A name that cannot be examined is returned as it is; opening it
// then fails.
std::optional<std::string> FollowLinks(std::string name) {
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return name;
    std::string target(256, '\0');
    for (;;) {
      const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
      if (length < 0) return name;
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.empty() || target[0] != PathSeparator) target.insert(0, FolderOf(name));
    name = std::move(target);
  }
  return std::nullopt;
}

// A name for the temporary file in the folder of fileName. It is short so
// that a long target name cannot make it too long.
std::string TemporaryName(const std::string& fileName, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mix = clock * 0x9E3779B97F4A7C15ull ^ (static_cast<unsigned long long>(getpid()) << 20) ^
                                 (counter.fetch_add(1) * 0x100000001B3ull) ^ attempt;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", mix);
  return FolderOf(fileName) + ".cal-" + suffix + ".tmp";
}

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the process. While this is alive the signal is held back on
// this thread, and the one our writes raised is taken back, so the limit shows
// as a short write; the caller's handler, mask and pending signals stay as
// they were.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&only_);
    sigaddset(&only_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &only_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGXFSZ) == 1;
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;
  ~FileSizeSignalHeld() {
    if (!pendingBefore_) {
      const timespec none{};
      while (::sigtimedwait(&only_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  sigset_t only_{};
  sigset_t saved_{};
  bool pendingBefore_ = false;
};

// Closes the descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!committed_) ::unlink(name_.c_str());
  }
  const std::string& name() const { return name_; }
  void Commit() { committed_ = true; }

 private:
  std::string name_;
  bool committed_ = false;
};

constexpr unsigned TemporaryNameAttempts = 100;

// Writes every byte from the start of the file; written counts those stored.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

bool ReadAll(int fd, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

enum class Replaced { Yes, FolderRefused };

// The atomic way: a new file beside target, every byte checked, flushed to
// disk and closed, then renamed over target. FolderRefused when the folder
// takes no new file or no rename (nothing is left behind then); Error when
// the bytes cannot all be stored.
Replaced ReplaceBeside(const std::string& target, const struct stat* former, std::span<const std::uint8_t> bytes,
                       const Error& cannotWrite) {
  int fd = -1;
  std::string temporaryName;
  for (unsigned attempt = 0; fd < 0 && attempt < TemporaryNameAttempts; ++attempt) {
    temporaryName = TemporaryName(target, attempt);
    fd = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) return Replaced::FolderRefused;
  TemporaryFile temporary(temporaryName);
  Descriptor file(fd);
  // The replacement keeps the former file's permissions.
  if (former != nullptr && ::fchmod(file.get(), former->st_mode & 07777) != 0) return Replaced::FolderRefused;
  std::size_t written = 0;
  if (!WriteAll(file.get(), bytes, written) || ::fsync(file.get()) != 0 || !file.Close()) throw cannotWrite;
  if (::rename(temporary.name().c_str(), target.c_str()) != 0) return Replaced::FolderRefused;
  temporary.Commit();
  return Replaced::Yes;
}

// Where the folder refuses a new file but target itself may be written: the
// bytes go over the former ones (no truncation first), every byte checked and
// flushed to disk, then the file is cut to their size when it was longer.
// When that fails part-way the former bytes are put back, as far as the
// system lets us (only when the file may also be read).
void OverwriteInPlace(const std::string& target, std::span<const std::uint8_t> bytes, const Error& cannotCreate,
                      const Error& cannotWrite) {
  // O_NONBLOCK: a pipe put in the file's place meanwhile must not hang us;
  // O_NOFOLLOW: nor may a link put there send the bytes elsewhere.
  constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(target.c_str(), O_RDWR | Flags);
  const bool readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = ::open(target.c_str(), O_WRONLY | Flags);
  if (fd < 0) throw cannotCreate;
  Descriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) throw cannotCreate;
  const auto formerSize = static_cast<std::size_t>(status.st_size);

  std::vector<std::uint8_t> formerBytes(readable ? std::min(formerSize, bytes.size()) : 0);
  if (!ReadAll(file.get(), formerBytes)) formerBytes.clear();

  std::size_t written = 0;
  const bool stored = WriteAll(file.get(), bytes, written) && ::fsync(file.get()) == 0 &&
                      (formerSize <= bytes.size() ||
                       (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 && ::fsync(file.get()) == 0));
  if (!stored) {
    std::size_t restored = 0;
    WriteAll(file.get(), std::span(formerBytes).first(std::min(written, formerBytes.size())), restored);
    if (::fstat(file.get(), &status) == 0 && static_cast<std::size_t>(status.st_size) != formerSize) {
      static_cast<void>(::ftruncate(file.get(), static_cast<off_t>(formerSize)));
    }
    ::fsync(file.get());
    throw cannotWrite;
  }
  if (!file.Close()) throw cannotWrite;
}

}  // namespace

std::vector<std::uint16_t> BuildCalTable(const CalState& state) {
  if (IsUnset(state.CalGain) || IsUnset(state.CalOffset)) {
    throw Error("Cannot build the calibration table: the offset or the gain is not computed");
  }
  if (!GainUsable(state.CalGain) || !OffsetUsable(state.CalOffset)) {
    throw Error("Cannot build the calibration table: the offset or the gain is out of range");
  }
  const Extended gain = state.CalGain;
  const Extended offset = state.CalOffset;
  std::vector<std::uint16_t> table(CalTableEntries);
  for (std::size_t raw = 0; raw < CalTableEntries; ++raw) {
    table[raw] = CorrectedCount(gain, offset, static_cast<std::uint16_t>(raw));
  }
  return table;
}

std::vector<std::uint8_t> SerializeCalTable(std::span<const std::uint16_t> table) {
  std::vector<std::uint8_t> bytes(table.size() * 2);
  for (std::size_t i = 0; i < table.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(table[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(table[i] >> 8);
  }
  return bytes;
}

std::string DefaultCalFileName(const std::string& currentDirectory, const std::tm& localTime) {
  std::string name = currentDirectory;
  if (!name.empty() && name.back() != PathSeparator) name += PathSeparator;
  name += ZeroPadded(localTime.tm_year + 1900LL, 4) + '-' + ZeroPadded(localTime.tm_mon + 1LL, 2) + '-' +
          ZeroPadded(localTime.tm_mday, 2) + ' ' + ZeroPadded(localTime.tm_hour, 2) + '-' +
          ZeroPadded(localTime.tm_min, 2) + ".bin";
  return name;
}

void ReplaceFileContents(const std::string& fileName, std::span<const std::uint8_t> bytes) {
  const std::string shown = ShownName(fileName);
  const Error cannotCreate("Cannot create file " + shown);
  const Error cannotWrite("Cannot write file " + shown);
  // A name with a NUL would name the file before it: not the name given.
  if (fileName.empty() || fileName.find('\0') != std::string::npos) throw cannotCreate;

  // A symbolic link keeps pointing where it did: the file it names is written.
  const std::optional<std::string> followed = FollowLinks(fileName);
  if (!followed) throw cannotCreate;
  const std::string& target = *followed;
  // Only a regular file is replaced, and only one we may write to; a device,
  // a pipe or a folder of that name is left alone.
  struct stat former {};
  const bool exists = ::stat(target.c_str(), &former) == 0;
  if (exists && (!S_ISREG(former.st_mode) || ::access(target.c_str(), W_OK) != 0)) throw cannotCreate;

  const FileSizeSignalHeld held;
  if (ReplaceBeside(target, exists ? &former : nullptr, bytes, cannotWrite) == Replaced::Yes) return;
  if (!exists) throw cannotCreate;
  OverwriteInPlace(target, bytes, cannotCreate, cannotWrite);
}

void WriteCalFile(const CalState& state, const std::string& fileName) {
  const std::vector<std::uint16_t> table = BuildCalTable(state);
  if constexpr (std::endian::native == std::endian::little) {
    // The words in memory already are the file's bytes.
    ReplaceFileContents(fileName, {reinterpret_cast<const std::uint8_t*>(table.data()), CalFileSize});
  } else {
    ReplaceFileContents(fileName, SerializeCalTable(table));
  }
}

}  // namespace model
