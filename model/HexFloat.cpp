#include "model/HexFloat.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "model/Error.h"

namespace model {
namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The fraction digits a double's "%a" text can have: 52 bits.
constexpr std::size_t MaxFractionDigits = 13;

// The grammar is checked here: from_chars alone would also take "inf", a
// second sign, a missing exponent or more digits than a double holds (which
// it would round).
bool WellFormed(std::string_view body) {
  std::size_t i = 0;
  if (body.empty() || !IsHexDigit(body[0])) return false;
  i = 1;
  if (i < body.size() && body[i] == '.') {
    const std::size_t first = ++i;
    while (i < body.size() && IsHexDigit(body[i])) ++i;
    if (i == first || i - first > MaxFractionDigits) return false;
  }
  if (i == body.size() || (body[i] != 'p' && body[i] != 'P')) return false;
  ++i;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
  if (i == body.size()) return false;
  for (; i < body.size(); ++i)
    if (!IsDigit(body[i])) return false;
  return true;
}

}  // namespace

std::string HexFloatText(double value) {
  if (!std::isfinite(value)) throw Error(InvalidOperationText);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::hex);
  return (std::signbit(value) ? "-0x" : "0x") + std::string(buffer, result.ptr);
}

std::optional<double> ReadHexFloat(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
  text.remove_prefix(2);
  if (!WellFormed(text)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::hex);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace model
