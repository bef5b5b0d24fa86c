#include "files/SmallFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/detail/Descriptor.h"
#include "files/detail/Kinds.h"

namespace files {
namespace {

using detail::Descriptor;
using detail::ErrorText;
using detail::NewFileMode;
using detail::NotRegularText;

FileContents Failure(FileContents::Outcome outcome, std::string error) {
  FileContents contents;
  contents.outcome = outcome;
  contents.error = std::move(error);
  return contents;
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
  if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
    return Failure(FileContents::Outcome::TooLarge, tooLarge);
  }

  // Room for what the file holds now and one byte more, so a file that grew
  // since fstat is seen; growth beyond that is read in steps up to the limit.
  // Allocating the whole bound would cost every small read its full size.
  const std::size_t limit = maxBytes + 1;
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (bytes.size() >= limit) break;
      bytes.resize(std::min(limit, bytes.size() * 2));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure(FileContents::Outcome::Failed, ErrorText(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > maxBytes) return Failure(FileContents::Outcome::TooLarge, tooLarge);
  bytes.resize(used);

  FileContents contents;
  contents.outcome = FileContents::Outcome::Read;
  contents.bytes = std::move(bytes);
  return contents;
}

std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes) {
  struct stat status {};
  // A missing file is no error here, since O_CREAT makes it below.
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return NotRegularText(status.st_mode);
  } else if (errno != ENOENT) {
    return ErrorText(errno);
  }
  Descriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, NewFileMode));
  if (file.get() < 0) return ErrorText(errno);
  if (::fstat(file.get(), &status) != 0) return ErrorText(errno);
  if (!S_ISREG(status.st_mode)) return NotRegularText(status.st_mode);
  // One write, so lines from concurrent writers never interleave.
  const ssize_t count = ::write(file.get(), bytes.data(), bytes.size());
  if (count < 0) return ErrorText(errno);
  // The part that was written stays in the file; a second write for the rest could land after
  // another writer's line.
  if (static_cast<std::size_t>(count) != bytes.size()) return "short write";
  // Closed explicitly because the destructor would drop close's status, which can carry a late
  // write error.
  if (!file.Close()) return ErrorText(errno);
  return std::nullopt;
}

}  // namespace files
