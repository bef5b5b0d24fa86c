// Following symbolic links the way the system would, one hop at a time, so
// that a caller can act on the file a name ends at (and on its folder)
// rather than on the link.
#pragma once

#include <optional>
#include <string>

namespace files {

// One look at a path's last component, without following it: what lstat
// says, and for a symbolic link the text it holds. The project's one link
// reader.
struct LinkLook {
  enum class Kind {
    Missing,     // lstat failed; error says why (ENOENT: nothing is there)
    NoLink,      // something that is not a symbolic link
    Link,        // text holds what the link points to
    Unreadable,  // a link whose text could not be read; error says why
  };
  Kind kind = Kind::Missing;
  std::string text;
  int error = 0;
};
LinkLook LookAtLink(const std::string& path);

// The system's own limit on the links followed in one lookup.
inline constexpr int MaxLinkHops = 40;

// The file a path ends at once links in its last component are followed,
// each relative to the folder of the link that holds it; for a link to
// nothing, the missing path it names (LookAtLink, one hop at a time). error says what went wrong (a loop of
// links, a folder that may not be searched, a component that is no folder).
struct ResolvedPath {
  std::string path;
  std::optional<std::string> error;
};
ResolvedPath FollowLinks(const std::string& path);

// The folder part of path with its trailing separator; empty for a bare name.
std::string FolderPart(const std::string& path);

}  // namespace files
