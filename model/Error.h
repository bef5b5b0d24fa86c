#pragma once

#include <stdexcept>
#include <string>

namespace model {

// Every failure of the model is raised as this type; the wizard's handlers
// let it reach the toolkit's error box, which shows what().
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of the arithmetic failures.
inline constexpr const char* InvalidOperationText = "Invalid floating point operation";
inline constexpr const char* DivisionByZeroText = "Floating point division by zero";
inline constexpr const char* OverflowText = "Floating point overflow";

}  // namespace model
