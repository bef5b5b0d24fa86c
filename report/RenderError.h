#pragma once

#include <stdexcept>

namespace report {

// A certificate or plot that cannot be produced: the output refuses the
// bytes or the painter cannot start on it.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace report
