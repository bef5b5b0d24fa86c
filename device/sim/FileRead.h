// Reading the small files the simulated board depends on (scenario, source
// voltage, calibration table) without ever blocking on a FIFO or swallowing
// a huge file.
#pragma once

#include <cstddef>
#include <string>

namespace orvexsim {

struct FileContents {
  enum class Outcome { Read, Missing, Failed };
  Outcome outcome = Outcome::Failed;
  std::string bytes;  // when Read
  std::string error;  // when Failed: what went wrong, one line
};

// Reads a whole regular file of at most maxBytes bytes. A path that does not
// exist is Missing; anything else that is not such a file is Failed.
FileContents ReadSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace orvexsim
