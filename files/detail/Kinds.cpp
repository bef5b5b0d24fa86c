/*
 * Puts a file's type bits or an errno value into words for messages.
 */
#include "files/detail/Kinds.h"

#include <sys/stat.h>

#include <cstring>

namespace files::detail {

std::string NotRegularText(mode_t mode) {
  constexpr char NotRegular[] = "not a regular file";
  const char* kind = nullptr;
  if (S_ISDIR(mode)) {
    kind = "a folder";
  } else if (S_ISFIFO(mode)) {
    kind = "a FIFO";
  } else if (S_ISCHR(mode) || S_ISBLK(mode)) {
    kind = "a device";
  } else if (S_ISSOCK(mode)) {
    kind = "a socket";
  } else if (S_ISLNK(mode)) {
    kind = "a symbolic link";
  }
  // With kind still null, as for a regular file's mode, the text has no parentheses.
  return kind != nullptr ? std::string(NotRegular) + " (" + kind + ")" : NotRegular;
}

// Copied at once, since a later strerror call may overwrite its buffer.
std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace files::detail
