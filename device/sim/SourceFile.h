// The voltage applied to channel 0 of the simulated board lives in a small
// text file. The board reads it on every scan and `orvex-sim-source` writes
// it, so both take its location and its number format from here.
#pragma once

#include <algorithm>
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

// The power of ten of the first significant digit of a number already known
// to be well formed (e.g. -2 for "0.0125", 3 for "12e2"); 0 for zero.
inline long long DecimalMagnitude(std::string_view number) {
  long long exponent = 0;
  const std::size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // Saturate: an exponent of a thousand digits is still just "huge".
    constexpr long long Cap = 1'000'000'000'000LL;
    for (const char c : digits) exponent = std::min(Cap, exponent * 10 + (c - '0'));
    if (negative) exponent = -exponent;
    number = number.substr(0, e);
  }
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  const std::size_t firstWhole = whole.find_first_not_of("-0");
  if (firstWhole != std::string_view::npos) {
    return exponent + static_cast<long long>(whole.size() - firstWhole) - 1;
  }
  const std::size_t firstFraction = fraction.find_first_not_of('0');
  if (firstFraction == std::string_view::npos) return 0;
  return exponent - static_cast<long long>(firstFraction) - 1;
}

struct VoltsText {
  enum class Problem { None, NotANumber, OutOfRange };
  Problem problem = Problem::NotANumber;
  double volts = 0;  // when no problem
};

// Reads a voltage as C-locale text, whatever the process locale: optional
// Blanks around, an optional sign, digits with an optional '.', an optional
// exponent. The value must be finite: a number too large for a double is
// NotANumber (it would be infinite); a number too close to zero to be held
// exactly at full precision is OutOfRange, not silently zero.
inline VoltsText ReadVoltsText(std::string_view text) {
  constexpr std::string_view Blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(Blanks) - first + 1);
  // from_chars takes a minus but not a plus.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return {};
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (stop != end) return {};
  if (error == std::errc::result_out_of_range) {
    // from_chars does not say which way: the decimal exponent of the first
    // significant digit does.
    return {DecimalMagnitude(text) < 0 ? VoltsText::Problem::OutOfRange : VoltsText::Problem::NotANumber, 0};
  }
  if (error != std::errc() || !std::isfinite(value)) return {};
  return {VoltsText::Problem::None, value};
}

// The voltage, when the text holds one.
inline std::optional<double> ParseVolts(std::string_view text) {
  const VoltsText read = ReadVoltsText(text);
  if (read.problem != VoltsText::Problem::None) return std::nullopt;
  return read.volts;
}

// The shortest C-locale text that reads back as exactly this value.
inline std::string FormatVolts(double volts) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, volts);
  return std::string(buffer, result.ptr);
}

}  // namespace orvexsim
