#include "files/Links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/detail/Kinds.h"

namespace files {
namespace {

std::optional<std::string> ReadLink(const std::string& path, std::size_t sizeHint) {
  std::vector<char> buffer(sizeHint + 2);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // the link grew since lstat
  }
}

}  // namespace

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ResolvedPath FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return {current, std::nullopt};
      return {current, detail::ErrorText(errno)};
    }
    if (!S_ISLNK(status.st_mode)) return {current, std::nullopt};
    const std::optional<std::string> target = ReadLink(current, static_cast<std::size_t>(status.st_size));
    if (!target) return {current, detail::ErrorText(errno)};
    if (target->empty()) return {current, detail::ErrorText(ENOENT)};
    current = target->front() == '/' ? *target : FolderPart(current) + *target;
  }
  return {path, detail::ErrorText(ELOOP)};
}

}  // namespace files
