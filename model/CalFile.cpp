#include "model/CalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

// A name for the temporary file in the directory of fileName. It is short so
// that a long target name cannot make it too long.
std::string TemporaryName(const std::string& fileName, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const unsigned long long mix = clock * 0x9E3779B97F4A7C15ull ^ (static_cast<unsigned long long>(getpid()) << 20) ^
                                 (counter.fetch_add(1) * 0x100000001B3ull) ^ attempt;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", mix);
  const std::size_t slash = fileName.rfind(PathSeparator);
  const std::string directory = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  return directory + ".cal-" + suffix + ".tmp";
}

// Closes and removes the temporary file when the write does not get through.
class TemporaryFile {
 public:
  TemporaryFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void Commit() { committed_ = true; }

 private:
  std::string name_;
  int fd_;
  bool committed_ = false;
};

constexpr unsigned TemporaryNameAttempts = 100;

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
  const Error cannotCreate("Cannot create file " + fileName);
  const Error cannotWrite("Cannot write file " + fileName);
  if (fileName.empty()) throw cannotCreate;

  // A symbolic link keeps pointing where it did: the file it names is replaced.
  std::string target = fileName;
  std::error_code failed;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(fileName, failed))) {
    const auto resolved = std::filesystem::canonical(fileName, failed);
    if (!failed) target = resolved.string();
  }
  // Only a regular file is replaced, and only one we may write to; a device,
  // a pipe or a directory of that name is left alone.
  struct stat former {};
  const bool exists = ::stat(target.c_str(), &former) == 0;
  if (exists && (!S_ISREG(former.st_mode) || ::access(target.c_str(), W_OK) != 0)) throw cannotCreate;

  int fd = -1;
  std::string temporaryName;
  for (unsigned attempt = 0; fd < 0 && attempt < TemporaryNameAttempts; ++attempt) {
    temporaryName = TemporaryName(target, attempt);
    fd = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) throw cannotCreate;
  TemporaryFile temporary(temporaryName, fd);
  // The replacement keeps the former file's permissions.
  if (exists && ::fchmod(temporary.fd(), former.st_mode & 0777) != 0) throw cannotCreate;

  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(temporary.fd(), data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw cannotWrite;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(temporary.fd()) != 0) throw cannotWrite;
  if (!temporary.Close()) throw cannotWrite;
  if (::rename(temporary.name().c_str(), target.c_str()) != 0) throw cannotCreate;
  temporary.Commit();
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
