/*
 * Finds the file a path ends at by examining one link at a time. FollowLinks repeats LookAtLink,
 * which leaves the last component unfollowed, and uses FolderPart to place a relative link text
 * beside the link that holds it. System failures come back in the result, not as exceptions.
 */
#include "files/Links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "files/detail/Kinds.h"

namespace files {
LinkLook LookAtLink(const std::string& path) {
  LinkLook look;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    look.error = errno;
    return look;
  }
  if (!S_ISLNK(status.st_mode)) {
    look.kind = LinkLook::Kind::NoLink;
    return look;
  }
  // readlink cuts a long text without saying so, so only a length below the buffer's size proves
  // it whole: a 5-byte text gets 7 bytes, and 5 < 7 ends the loop.
  std::vector<char> buffer(static_cast<std::size_t>(status.st_size) + 2);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      look.kind = LinkLook::Kind::Unreadable;
      look.error = errno;
      return look;
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      look.kind = LinkLook::Kind::Link;
      look.text.assign(buffer.data(), static_cast<std::size_t>(length));
      return look;
    }
    buffer.resize(buffer.size() * 2);  // the link grew since lstat
  }
}

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ResolvedPath FollowLinks(const std::string& path) {
  std::string current = path;
  // One look more than the links allowed: after 40 links the 41st look may still find the file,
  // but another link there means ELOOP.
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    const LinkLook look = LookAtLink(current);
    switch (look.kind) {
      case LinkLook::Kind::Missing:
        if (look.error == ENOENT) return {current, std::nullopt};
        return {current, detail::ErrorText(look.error)};
      case LinkLook::Kind::NoLink:
        return {current, std::nullopt};
      case LinkLook::Kind::Unreadable:
        return {current, detail::ErrorText(look.error)};
      case LinkLook::Kind::Link:
        break;
    }
    if (look.text.empty()) return {current, detail::ErrorText(ENOENT)};
    if (look.text.front() == '/') {
      current = look.text;
    } else {
      // "a/b/l" holding "../x" becomes "a/b/../x"; the ".." is left for the system to resolve.
      std::string next = FolderPart(current);
      next += look.text;
      current = std::move(next);
    }
  }
  return {path, detail::ErrorText(ELOOP)};
}

}  // namespace files
