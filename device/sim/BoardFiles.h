// The simulated board's small files (scenario, source voltage, calibration
// table, call log), shared by the board, orvex-sim-source and orvex-bench.
// Only a regular file, or a missing one, is ever read, replaced or appended
// to; nothing here blocks on a FIFO or touches a device node.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvexsim {

struct FileContents {
  enum class Outcome { Read, Missing, TooLarge, Failed };
  Outcome outcome = Outcome::Failed;
  std::string bytes;  // when Read
  std::string error;  // otherwise (but Missing): what went wrong, one line
};

// Reads a whole regular file of at most maxBytes bytes, following links. A
// path that does not exist is Missing; anything else that is not such a file
// is Failed, and is never opened.
FileContents ReadSmallFile(const std::string& path, std::size_t maxBytes);

// The file a path ends at once links are followed; for a link to nothing,
// the missing path it names. Fails on a loop of links.
struct ResolvedPath {
  std::string path;
  std::optional<std::string> error;
};
ResolvedPath FollowLinks(const std::string& path);

// Gives the file at path exactly these bytes: writes a temporary file beside
// it and renames it over the file, so a reader sees the old or the new
// contents, never part of them. A link keeps pointing at its file, which
// gets the new contents; a new file gets the usual permissions (0666 less
// the umask), an existing one keeps its own. A folder, FIFO, device or
// socket is refused. On failure the file is as it was and no temporary file
// is left. Returns what went wrong, if anything.
std::optional<std::string> ReplaceFile(const std::string& path, std::string_view bytes);

// Appends bytes in one write to a regular file, creating it when missing,
// without ever waiting on a FIFO or a device. Returns what went wrong.
std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace orvexsim
