// Internal: an open file descriptor that is closed on every path out, and
// the mode a new file is created with; shared by the writer and the
// small-file helpers.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace files::detail {

// Less the umask, which open applies.
inline constexpr mode_t NewFileMode = 0666;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // The status of close, which may be the first report of a failed write;
  // true when nothing was open.
  bool Close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

}  // namespace files::detail
