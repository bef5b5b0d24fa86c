// Internal: the words for what a path names, shared by the writer and the
// small-file helpers.
#pragma once

#include <sys/types.h>

#include <string>

namespace files::detail {

// "not a regular file (a FIFO)": the kind tells the user what they named.
std::string NotRegularText(mode_t mode);

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace files::detail
