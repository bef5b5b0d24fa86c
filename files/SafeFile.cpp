#include "files/SafeFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "files/Links.h"
#include "files/detail/Descriptor.h"
#include "files/detail/Kinds.h"
#include "files/detail/Temporaries.h"
#include "files/detail/TestHooks.h"

namespace files {

namespace detail {
TestHooks testHooks;
}  // namespace detail

namespace {

using detail::Descriptor;
using detail::ErrorText;
using detail::NewFileMode;
using detail::NotRegularText;

constexpr unsigned TemporaryNameAttempts = 100;
constexpr mode_t PermissionBits = 07777;
constexpr char NulInName[] = "the name holds a NUL byte, which no file name can";
constexpr char TableFull[] = "too many files are being written at once";

std::string ErrorMessage(Error::Kind kind, const std::string& name) {
  switch (kind) {
    case Error::Kind::Create:
      return "Cannot create file " + ShownName(name);
    case Error::Kind::Write:
      return "Cannot write file " + ShownName(name);
    case Error::Kind::Exists:
      return ShownName(name) + " already exists";
  }
  return ShownName(name);
}

// A name for a temporary file, unlike any name a user keeps and short so
// that a long target name cannot make it too long: the target's name (its
// first TemporaryNameTarget bytes) leads, so that one a killed process left
// behind (SIGKILL cannot be handled) shows beside the file it was for and
// says which: ".cal.json.syscal-<16 hex>.tmp". The process id is mixed in on
// every call so that a forked child does not repeat its parent's names.
constexpr std::size_t TemporaryNameTarget = 24;

std::string TemporaryName(const std::string& target) {
  static const std::uint64_t Seed = [] {
    std::random_device entropy;
    return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
  }();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z = Seed ^ (static_cast<std::uint64_t>(::getpid()) << 40);
  z += (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;  // splitmix64
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  char text[detail::MaxTemporaryName + 1];
  std::snprintf(text, sizeof text, ".syscal-%016llx.tmp", static_cast<unsigned long long>(z));
  static_assert(1 + TemporaryNameTarget + sizeof ".syscal-0123456789abcdef.tmp" - 1 <= detail::MaxTemporaryName);
  return "." + target.substr(0, TemporaryNameTarget) + text;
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

// Writes every byte from the start of the file; 0 or what went wrong.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return ENOSPC;
    written += static_cast<std::size_t>(count);
  }
  return 0;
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

// Flushes the file's bytes to disk, after the tests' pause for a slow flush.
int Sync(int fd) {
  if (detail::testHooks.beforeSync != nullptr) detail::testHooks.beforeSync();
  return ::fsync(fd) == 0 ? 0 : errno;
}

// What a name stands for: the file its links end at, in a folder held open
// so that every later step works in that same folder.
struct Target {
  std::string path;
  std::string base;
  Descriptor folder;
  bool exists = false;
  struct stat former {};
};

// The checks every write starts with; links are followed unless the name
// must be a new file. Throws Error(Create).
Target Examine(const std::string& name, Existing existing = Existing::Replace) {
  const auto refuse = [&name](std::string detail) { return Error(Error::Kind::Create, name, std::move(detail)); };
  if (name.empty()) throw refuse(ErrorText(ENOENT));
  // A name with a NUL would name the file before it: not the name given.
  if (name.find('\0') != std::string::npos) throw refuse(NulInName);
  if (name.size() >= PATH_MAX) throw refuse(ErrorText(ENAMETOOLONG));
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    if (slash - start > NAME_MAX) throw refuse(ErrorText(ENAMETOOLONG));
    start = slash + 1;
  }

  // A symbolic link keeps pointing where it did: the file it names is written.
  // A new file is the name itself, in its folder.
  Target target;
  if (existing == Existing::New) {
    target.path = name;
  } else {
    ResolvedPath resolved = FollowLinks(name);
    if (resolved.error) throw refuse(*resolved.error);
    target.path = std::move(resolved.path);
  }
  const std::string folder = FolderPart(target.path);
  target.base = target.path.substr(folder.size());
  if (target.base.empty()) throw refuse(NotRegularText(S_IFDIR));
  target.folder = Descriptor(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (target.folder.get() < 0) throw refuse(ErrorText(errno));

  // Only a regular file is ever replaced; a folder, FIFO, device or socket of
  // that name is left alone.
  if (::fstatat(target.folder.get(), target.base.c_str(), &target.former, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(target.former.st_mode)) throw refuse(NotRegularText(target.former.st_mode));
    target.exists = true;
  } else if (errno != ENOENT) {
    throw refuse(ErrorText(errno));
  }
  return target;
}

// A file we may not write is not replaced either, though its folder would
// let us.
void CheckMayWrite(const Target& target, const std::string& name) {
  if (target.exists && ::faccessat(target.folder.get(), target.base.c_str(), W_OK, AT_EACCESS) != 0) {
    throw Error(Error::Kind::Create, name, ErrorText(errno));
  }
}

// Gives the temporary file the former file's owner and group where we may:
// only a privileged process gives a file away, while its owner may still
// give it one of its own groups. 0, or errno for a failure other than that.
int KeepOwner(int fd, const struct stat& former) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if (now.st_uid == former.st_uid && now.st_gid == former.st_gid) return 0;
  if (::fchown(fd, former.st_uid, former.st_gid) == 0) return 0;
  if (errno != EPERM) return errno;
  if (now.st_gid == former.st_gid || ::fchown(fd, static_cast<uid_t>(-1), former.st_gid) == 0) return 0;
  return errno == EPERM ? 0 : errno;
}

// A new file in the target's folder, registered for the signal handler
// before it exists.
struct Temporary {
  Descriptor file;
  std::string name;
  int slot = -1;
  std::string problem;  // when file is not open
  bool folderRefused = false;
};

Temporary CreateTemporary(const Target& target) {
  Temporary temporary;
  for (unsigned attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    temporary.name = TemporaryName(target.base);
    temporary.slot = detail::RegisterTemporary(target.folder.get(), temporary.name.c_str());
    if (temporary.slot < 0) {
      temporary.problem = TableFull;
      return temporary;
    }
    temporary.file = Descriptor(::openat(target.folder.get(), temporary.name.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, NewFileMode));
    if (temporary.file.get() >= 0) return temporary;
    const int error = errno;
    detail::Release(std::exchange(temporary.slot, -1));
    if (error != EEXIST && error != EINTR) {
      temporary.problem = ErrorText(error);
      temporary.folderRefused = true;
      return temporary;
    }
  }
  temporary.problem = ErrorText(EEXIST);
  return temporary;
}

// A path made absolute, with ".", ".." and every link resolved as the system
// would, including in components that do not exist yet (which are then taken
// as they are). nullopt for a loop or a name no file can have.
std::optional<std::string> Resolve(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  std::deque<std::string> pending;
  const auto push = [&pending](const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
      const std::size_t slash = std::min(path.find('/', start), path.size());
      parts.push_back(path.substr(start, slash - start));
      start = slash + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  std::string resolved;  // "" is the root
  push(name);
  if (name.front() != '/') {
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return std::nullopt;
    push(cwd.data());  // in front of the name's components
  }
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.erase(resolved.rfind('/'));
      continue;
    }
    std::string candidate = resolved;
    candidate += '/';
    candidate += part;
    const LinkLook look = LookAtLink(candidate);
    if (look.kind == LinkLook::Kind::Missing || look.kind == LinkLook::Kind::NoLink) {
      resolved = candidate;
      continue;
    }
    if (look.kind == LinkLook::Kind::Unreadable || look.text.empty() || ++hops > MaxLinkHops) return std::nullopt;
    if (look.text.front() == '/') resolved.clear();
    push(look.text);
  }
  return resolved.empty() ? "/" : resolved;
}

}  // namespace

Error::Error(Kind kind, const std::string& name, std::string detail)
    : std::runtime_error(ErrorMessage(kind, name)), kind_(kind), name_(name), detail_(std::move(detail)) {}

std::string ShownName(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    if (c == '\0') {
      shown += "\xE2\x90\x80";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string NotRegularReason(unsigned mode) { return NotRegularText(static_cast<mode_t>(mode)); }

void CheckWritable(const std::string& name, Existing existing) {
  const Target target = Examine(name, existing);
  if (target.exists && existing != Existing::Replace) throw Error(Error::Kind::Exists, name);
  CheckMayWrite(target, name);
  Temporary probe = CreateTemporary(target);
  if (probe.file.get() >= 0) {
    probe.file.Close();
    ::unlinkat(target.folder.get(), probe.name.c_str(), 0);
    detail::Release(probe.slot);
    return;
  }
  // The former file would be overwritten in place.
  if (probe.folderRefused && target.exists && existing == Existing::Replace) return;
  throw Error(Error::Kind::Create, name, probe.problem);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (a.find('\0') == std::string::npos && b.find('\0') == std::string::npos && ::stat(a.c_str(), &first) == 0 &&
      ::stat(b.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  const std::optional<std::string> resolvedA = Resolve(a);
  const std::optional<std::string> resolvedB = Resolve(b);
  if (!resolvedA || !resolvedB) return a == b;
  return *resolvedA == *resolvedB;
}

namespace {

// Where the folder refuses a new file but the former file may be written:
// the bytes go over the former ones (no truncation first), every byte
// checked and flushed to disk, then the file is cut to their size when it
// was longer. A failure or an ending signal puts the former bytes back, as
// far as the system lets us (only when the file may also be read).
void OverwriteInPlace(const std::string& name, std::span<const std::uint8_t> bytes, const std::string& refused) {
  const Target target = Examine(name);
  if (!target.exists) throw Error(Error::Kind::Create, name, refused);
  CheckMayWrite(target, name);
  // O_NONBLOCK: a FIFO put in the file's place meanwhile must not hang us;
  // O_NOFOLLOW: nor may a link put there send the bytes elsewhere.
  constexpr int Flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  Descriptor file(::openat(target.folder.get(), target.base.c_str(), O_RDWR | Flags));
  bool readable = file.get() >= 0;
  if (!readable && errno == EACCES)
    file = Descriptor(::openat(target.folder.get(), target.base.c_str(), O_WRONLY | Flags));
  if (file.get() < 0) throw Error(Error::Kind::Create, name, ErrorText(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw Error(Error::Kind::Create, name, ErrorText(errno));
  if (!S_ISREG(status.st_mode)) throw Error(Error::Kind::Create, name, NotRegularText(status.st_mode));
  const auto formerSize = static_cast<std::size_t>(status.st_size);

  std::vector<std::uint8_t> former(readable ? formerSize : 0);
  if (readable && !ReadAll(file.get(), former)) {
    readable = false;
    former.clear();
  }

  const FileSizeSignalHeld held;
  const int slot = readable ? detail::RegisterRestore(file.get(), former.data(), former.size()) : -1;
  if (readable && slot < 0) throw Error(Error::Kind::Create, name, TableFull);
  int error = WriteAll(file.get(), bytes);
  if (error == 0) error = Sync(file.get());
  if (error == 0 && formerSize > bytes.size()) {
    if (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0 || ::fsync(file.get()) != 0) error = errno;
  }
  if (error != 0) {
    if (readable) {
      detail::RestoreFormer(file.get(), former.data(), former.size());
    } else if (::fstat(file.get(), &status) == 0 && static_cast<std::size_t>(status.st_size) != formerSize) {
      // Best effort: the write's own error is the one reported.
      const int truncated = ::ftruncate(file.get(), static_cast<off_t>(formerSize));
      static_cast<void>(truncated);
    }
    detail::Release(slot);
    throw Error(Error::Kind::Write, name, ErrorText(error));
  }
  detail::Release(slot);
  if (!file.Close()) throw Error(Error::Kind::Write, name, ErrorText(errno));
}

}  // namespace

namespace detail {

// The steps of a write, for Prepared and Replace.
class Writer {
 public:
  // Prepared's constructor; with Existing::Keep an existing file is refused
  // before anything is written. With folderRefused, a folder that takes no new
  // file leaves prepared without a temporary file and says why there
  // instead of throwing.
  static void Prepare(Prepared& prepared, const std::string& name, std::span<const std::uint8_t> bytes,
                      std::string* folderRefused, Existing existing = Existing::Replace) {
    prepared.name_ = name;
    Target target = Examine(name, existing);
    // Publish decides for certain; this spares writing what cannot be kept.
    if (target.exists && existing != Existing::Replace) throw Error(Error::Kind::Exists, name);
    CheckMayWrite(target, name);
    prepared.target_ = target.path;
    prepared.base_ = target.base;

    const FileSizeSignalHeld held;
    Temporary temporary = CreateTemporary(target);
    if (temporary.file.get() < 0) {
      if (folderRefused != nullptr && temporary.folderRefused) {
        *folderRefused = temporary.problem;
        return;
      }
      throw Error(Error::Kind::Create, name, temporary.problem);
    }
    // The folder stays target's until the bytes are stored: a constructor
    // that throws runs no destructor.
    prepared.folder_ = target.folder.get();
    prepared.temporary_ = temporary.name;
    prepared.slot_ = temporary.slot;
    const auto abandon = [&prepared] {
      prepared.Discard();
      prepared.folder_ = -1;
    };

    // The replacement keeps the former file's owner, group and permissions,
    // the owner first, as a change of owner clears the set-ID bits.
    if (target.exists) {
      int error = KeepOwner(temporary.file.get(), target.former);
      if (error == 0 && ::fchmod(temporary.file.get(), target.former.st_mode & PermissionBits) != 0) error = errno;
      if (error != 0) {
        abandon();
        if (folderRefused != nullptr) {
          *folderRefused = ErrorText(error);
          return;
        }
        throw Error(Error::Kind::Create, name, ErrorText(error));
      }
    }
    int error = WriteAll(temporary.file.get(), bytes);
    if (error == 0) error = Sync(temporary.file.get());
    if (!temporary.file.Close() && error == 0) error = errno;
    if (error != 0) {
      abandon();
      throw Error(Error::Kind::Write, name, ErrorText(error));
    }
    prepared.folder_ = target.folder.release();
  }

  // Publish. With folderRefused, a folder that refuses the rename over the
  // former file says why there instead of throwing.
  static void Publish(Prepared& prepared, Existing existing, std::string* folderRefused) {
    const std::string& name = prepared.name_;
    if (prepared.published_) throw Error(Error::Kind::Write, name, "published already");
    if (prepared.temporary_.empty()) throw Error(Error::Kind::Write, name, "the temporary file is gone");
    const int folder = prepared.folder_;
    const char* from = prepared.temporary_.c_str();
    const char* to = prepared.base_.c_str();
    const auto fail = [&prepared, &name](int error) {
      prepared.Discard();
      // A temporary file removed under us (RemoveTemporaries) lost the bytes.
      return Error(error == ENOENT ? Error::Kind::Write : Error::Kind::Create, name, ErrorText(error));
    };

    if (existing == Existing::Replace) {
      // What appeared there meanwhile is left alone unless it is a file.
      struct stat now {};
      if (::fstatat(folder, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode)) {
        prepared.Discard();
        throw Error(Error::Kind::Create, name, NotRegularText(now.st_mode));
      }
      if (::renameat(folder, from, folder, to) != 0) {
        const int error = errno;
        if (folderRefused != nullptr && error != ENOENT) {
          prepared.Discard();
          *folderRefused = ErrorText(error);
          return;
        }
        throw fail(error);
      }
    } else {
      int result = -1;
      if (testHooks.noReplaceRenameMissing) {
        errno = EINVAL;
      } else {
        result = ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
      }
      if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // The filesystem lacks the no-replace rename: a hard link is never
        // made over an existing name either.
        result = ::linkat(folder, from, folder, to, 0);
        // Published either way; a second name left by a failed unlink would
        // be a hard link to the same, complete file.
        if (result == 0) ::unlinkat(folder, from, 0);
      }
      if (result != 0) {
        const int error = errno;
        // The temporary file stays for a Publish(Replace) once asked.
        if (error == EEXIST) throw Error(Error::Kind::Exists, name);
        throw fail(error);
      }
    }
    prepared.published_ = true;
    prepared.temporary_.clear();
    Release(std::exchange(prepared.slot_, -1));
    ::close(std::exchange(prepared.folder_, -1));
  }

  // Replace: Prepared and Publish, else in place where the folder refuses.
  static void Replace(const std::string& name, std::span<const std::uint8_t> bytes, Existing existing) {
    std::string refused;
    {
      Prepared prepared;
      std::string* const mayFallBack = existing == Existing::Replace ? &refused : nullptr;
      Prepare(prepared, name, bytes, mayFallBack, existing);
      if (refused.empty()) {
        Publish(prepared, existing, mayFallBack);
        if (refused.empty()) return;
      }
    }
    OverwriteInPlace(name, bytes, refused);
  }
};

}  // namespace detail

Prepared::Prepared(const std::string& name, std::span<const std::uint8_t> bytes) {
  detail::Writer::Prepare(*this, name, bytes, nullptr);
}

Prepared::Prepared(Prepared&& other) noexcept
    : name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      base_(std::move(other.base_)),
      folder_(std::exchange(other.folder_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      slot_(std::exchange(other.slot_, -1)),
      published_(other.published_) {}

Prepared::~Prepared() {
  Discard();
  if (folder_ >= 0) ::close(folder_);
}

std::string Prepared::temporaryPath() const {
  return temporary_.empty() ? std::string() : FolderPart(target_) + temporary_;
}

void Prepared::Publish(Existing existing) { detail::Writer::Publish(*this, existing, nullptr); }

void Prepared::PublishOnSignal(int signal, Existing existing) {
  if (published_ || temporary_.empty() ||
      !detail::MarkPublishOnSignal(slot_, signal, base_.c_str(), existing == Existing::Replace))
    throw Error(Error::Kind::Write, name_, "nothing to publish");
}

void Prepared::Discard() noexcept {
  if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  detail::Release(std::exchange(slot_, -1));
}

void Replace(const std::string& name, std::span<const std::uint8_t> bytes, Existing existing) {
  detail::Writer::Replace(name, bytes, existing);
}

}  // namespace files
