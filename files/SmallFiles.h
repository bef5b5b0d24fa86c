// Small files read whole or appended to a line at a time (the simulated
// board's scenario, source voltage, calibration table and call log). Only a
// regular file, or a missing one, is ever read or appended to; nothing here
// blocks on a FIFO or touches a device node.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace files {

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

// Appends bytes in one write to a regular file, creating it when missing
// (0666 less the umask), without ever waiting on a FIFO or a device. Returns
// what went wrong.
std::optional<std::string> AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace files
