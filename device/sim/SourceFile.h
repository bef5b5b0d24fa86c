// The voltage applied to channel 0 of the simulated board lives in a small
// text file. The board reads it on every scan and `orvex-sim-source` writes
// it, so both take its location and its number format from here.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvexsim {

inline constexpr char SourceEnv[] = "ORVEX_SIM_SOURCE";
inline constexpr char SourceFileName[] = "orvex-sim-source";
// A file longer than this cannot hold just one number.
inline constexpr std::size_t MaxSourceBytes = 256;

// $ORVEX_SIM_SOURCE when set and not empty; else the file in
// $XDG_RUNTIME_DIR (when that is an absolute path); else the one in the
// temp dir.
inline std::filesystem::path SourcePath() {
  if (const char* path = std::getenv(SourceEnv); path != nullptr && *path != '\0') return path;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / SourceFileName;
  }
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error || temp.empty()) temp = "/tmp";
  return temp / SourceFileName;
}

// Reads a voltage as C-locale text, whatever the process locale: optional
// blanks around, an optional sign, digits with an optional '.', an optional
// exponent. The value must be finite. Anything else is not a voltage.
inline std::optional<double> ParseVolts(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  // from_chars takes a minus but not a plus.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The shortest C-locale text that reads back as exactly this value.
inline std::string FormatVolts(double volts) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, volts);
  return std::string(buffer, result.ptr);
}

}  // namespace orvexsim
