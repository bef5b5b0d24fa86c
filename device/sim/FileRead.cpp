/*
 * Reads a small regular file whole, or says that it is missing or why it failed. The path is
 * opened once, and type and size are checked on that descriptor, so the checks concern the very
 * file that the loop then reads.
 */
#include "device/sim/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orvexsim {
namespace {

FileContents Failure(std::string error) {
  FileContents contents;
  contents.outcome = FileContents::Outcome::Failed;
  contents.error = std::move(error);
  return contents;
}

// Closes the file on each return path; copying is deleted so that no number is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileContents ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not hang the caller.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT) {
      FileContents contents;
      contents.outcome = FileContents::Outcome::Missing;
      return contents;
    }
    return Failure(std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return Failure(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return Failure("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) return Failure(tooLarge);

  // Read one byte past the limit so a file that grew since fstat is caught.
  std::string bytes(maxBytes + 1, '\0');
  std::size_t used = 0;
  // A read may return fewer bytes than asked for, so the loop runs until end of file or a full
  // buffer.
  while (used < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure(std::strerror(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // With maxBytes 4 the buffer holds 5 bytes: a fifth byte means too large, while an empty file is
  // Read with no bytes.
  if (used > maxBytes) return Failure(tooLarge);
  bytes.resize(used);

  FileContents contents;
  contents.outcome = FileContents::Outcome::Read;
  contents.bytes = std::move(bytes);
  return contents;
}

}  // namespace orvexsim
