/*
 * Reads, replaces and appends to small regular files through POSIX calls, reporting their failures
 * as text. Reading and appending check the file type by path before opening and again on the open
 * descriptor, because the path may change in between. Replacing follows links to the final file,
 * writes a temporary file in the same folder, syncs it and renames it over the target. Descriptor
 * closes the file on early returns, while the writing functions call Close themselves to see its
 * status.
 */
#include "device/sim/BoardFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace orvexsim {
namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;
constexpr int TemporaryNameAttempts = 100;
constexpr mode_t NewFileMode = 0666;  // less the umask, which open applies
// The permissions plus the set-user-ID, set-group-ID and sticky bits; masking with it drops the
// file type that st_mode also holds.
constexpr mode_t PermissionBits = 07777;
constexpr char NotRegular[] = "not a regular file";

std::string ErrorText(int error) { return std::strerror(error); }

// "not a regular file (a FIFO)": the kind tells the user what they named.
std::string NotRegularText(mode_t mode) {
  // Stays null for a kind not listed here, and the text then has no brackets.
  const char* kind = nullptr;
  if (S_ISDIR(mode)) {
    kind = "a folder";
  } else if (S_ISFIFO(mode)) {
    kind = "a FIFO";
  } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
    kind = "a device";
  } else if (S_ISSOCK(mode)) {
    kind = "a socket";
  }
  return kind != nullptr ? std::string(NotRegular) + " (" + kind + ")" : NotRegular;
}

FileContents Failure(FileContents::Outcome outcome, std::string error) {
  FileContents contents;
  contents.outcome = outcome;
  contents.error = std::move(error);
  return contents;
}

// Sole owner of a file descriptor. Copying is deleted because two owners would close the same
// number twice, the second time perhaps after another open had reused it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The status of close, which may be the first report of a failed write.
  int Close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    // Cleared even when close fails, so that the destructor does not close the number again.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The folder part by text alone: "a/b" gives "a", "/x" gives "/" and "x" gives ".".
std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// readlink neither terminates its result nor reports truncation, so a result that fills the buffer
// counts as possibly cut and is read again at twice the size. The two spare bytes let a link of
// exactly sizeHint bytes fit the first time.
std::optional<std::string> ReadLink(const std::string& path, std::size_t sizeHint) {
  std::vector<char> buffer(sizeHint + 2);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // the link grew since lstat
  }
}

// Writes all of bytes, or says why not.
int WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  // A write may take only part of the bytes, so each pass goes on from where the last one stopped.
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

// A new file beside target, named so it cannot collide with a file the user
// keeps there.
struct Temporary {
  int fd = -1;
  std::string path;
  int error = 0;
};

Temporary CreateTemporaryBeside(const std::string& target) {
  std::random_device entropy;
  std::mt19937_64 names((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                        static_cast<std::uint64_t>(::getpid()));
  const std::string folder = Folder(target);
  Temporary temporary;
  for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(names()));
    // The temporary file shares the target's folder because rename cannot cross file systems. The
    // root is a special case to avoid a double slash.
    temporary.path = (folder == "/" ? "" : folder) + "/.orvex-" + suffix + ".tmp";
    temporary.fd =
        ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, NewFileMode);
    if (temporary.fd >= 0) return temporary;
    // Only a name already taken is worth another try with a new one; other errors end the loop
    // with errno left for the caller.
    if (errno != EEXIST) break;
  }
  temporary.error = errno;
  return temporary;
}

}  // namespace

FileContents ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  // Look before opening: opening a device can have effects of its own.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    if (errno == ENOENT) return Failure(FileContents::Outcome::Missing, "");
    return Failure(FileContents::Outcome::Failed, ErrorText(errno));
  }
  if (!S_ISREG(before.st_mode)) return Failure(FileContents::Outcome::Failed, NotRegularText(before.st_mode));

  // O_NONBLOCK: should the path have become a FIFO since, opening it must
  // not hang the caller.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT) return Failure(FileContents::Outcome::Missing, "");
    return Failure(FileContents::Outcome::Failed, ErrorText(errno));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return Failure(FileContents::Outcome::Failed, ErrorText(errno));
  if (!S_ISREG(status.st_mode)) return Failure(FileContents::Outcome::Failed, NotRegularText(status.st_mode));
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  // Refuses a file already known to be too large before the buffer is allocated.
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
    return Failure(FileContents::Outcome::TooLarge, tooLarge);
  }

  // Read one byte past the limit so a file that grew since fstat is caught.
  std::string bytes(maxBytes + 1, '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure(FileContents::Outcome::Failed, ErrorText(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // With maxBytes 100 the buffer holds 101 bytes: 100 read is accepted, 101 is too large.
  if (used > maxBytes) return Failure(FileContents::Outcome::TooLarge, tooLarge);
  bytes.resize(used);

  FileContents contents;
  contents.outcome = FileContents::Outcome::Read;
  contents.bytes = std::move(bytes);
  return contents;
}

ResolvedPath FollowLinks(const std::string& path) {
  std::string current = path;
  // Allows 40 links plus a last pass to look at what the final one names; a loop or a longer chain
  // ends in ELOOP.
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      // A missing end is no error here, so ReplaceFile can create the file a dangling link names.
      if (errno == ENOENT) return {current, std::nullopt};
      return {current, ErrorText(errno)};
    }
    if (!S_ISLNK(status.st_mode)) return {current, std::nullopt};
    const std::optional<std::string> target = ReadLink(current, static_cast<std::size_t>(status.st_size));
    if (!target) return {current, ErrorText(errno)};
    if (target->empty()) return {current, ErrorText(ENOENT)};
    // A relative target counts from the folder that holds the link: "/a/b" pointing to "c/d" gives
    // "/a/c/d".
    current = target->front() == '/' ? *target : Folder(current) + "/" + *target;
  }
  return {path, ErrorText(ELOOP)};
}

std::optional<std::string> ReplaceFile(const std::string& path, std::string_view bytes) {
  const ResolvedPath target = FollowLinks(path);
  if (target.error) return *target.error;
  mode_t keepMode = 0;
  bool exists = false;
  struct stat status {};
  if (::lstat(target.path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return NotRegularText(status.st_mode);
    exists = true;
    keepMode = status.st_mode & PermissionBits;
  } else if (errno != ENOENT) {
    return ErrorText(errno);
  }

  Temporary temporary = CreateTemporaryBeside(target.path);
  if (temporary.fd < 0) return "cannot create a temporary file beside it: " + ErrorText(temporary.error);
  Descriptor file(temporary.fd);
  int error = 0;
  // Done before any byte is written, so the contents never sit under other permissions than the
  // old file's. Unlike the mode given to open, this one is not cut by the umask.
  if (exists && ::fchmod(file.get(), keepMode) != 0) error = errno;
  if (error == 0) error = WriteAll(file.get(), bytes);
  // Syncing before the rename keeps a crash from leaving the target's name on a file whose data
  // never reached the disk.
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  // Closes after an earlier error too, but keeps that first error as the one to report.
  if (file.Close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.path.c_str(), target.path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.path.c_str());
    return "cannot write it: " + ErrorText(error);
  }
  return std::nullopt;
}

std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return NotRegularText(status.st_mode);
  } else if (errno != ENOENT) {
    return ErrorText(errno);
  }
  // O_APPEND puts the write at the file's end as it is at that moment, whatever others have added
  // since the open.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, NewFileMode));
  if (file.get() < 0) return ErrorText(errno);
  if (::fstat(file.get(), &status) != 0) return ErrorText(errno);
  if (!S_ISREG(status.st_mode)) return NotRegularText(status.st_mode);
  // One write, so lines from concurrent writers never interleave.
  const ssize_t count = ::write(file.get(), bytes.data(), bytes.size());
  if (count < 0) return ErrorText(errno);
  // Reported rather than continued, since a second write could land after another writer's line.
  // The bytes already written stay in the file.
  if (static_cast<std::size_t>(count) != bytes.size()) return "short write";
  if (file.Close() != 0) return ErrorText(errno);
  return std::nullopt;
}

}  // namespace orvexsim
