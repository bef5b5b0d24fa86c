/*
 * Turns untrusted bytes into displayable text by walking them one UTF-8 sequence at a time and
 * replacing whatever ShownByNumber or the control names cover. ShownExcerpt picks a cut on the
 * same sequence boundaries, then hands the shortened bytes to ShownText, so both split the input
 * alike.
 */
#include "model/ShownText.h"

#include <algorithm>
#include <array>

namespace model {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// The ASCII names of the C0 controls, by code.
constexpr std::array<const char*, 32> ControlNames{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

}  // namespace

bool ShownByNumber(char32_t c) {
  // Ranges, each [first, last], in order.
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range Ranges[] = {
      {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x2012},
      {0x2028, 0x202F},   {0x205F, 0x206F},   {0x2212, 0x2212},   {0x3000, 0x3000},   {0x3164, 0x3164},
      {0xFDD0, 0xFDEF},   {0xFE00, 0xFE0F},   {0xFE63, 0xFE63},   {0xFEFF, 0xFEFF},   {0xFF0D, 0xFF0D},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
      {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  // U+FFFE and U+FFFF of every plane are non-characters.
  if ((c & 0xFFFE) == 0xFFFE) return true;
  for (const Range& r : Ranges) {
    // The early exit relies on Ranges being sorted and disjoint: an entry inserted out of order
    // could be missed.
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

std::string ShownText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, i);
    if (length == 0) {
      // Unsigned, since a negative char would index outside HexDigits; 0xFF gives \xFF.
      const auto byte = static_cast<unsigned char>(bytes[i]);
      shown += std::string("\\x") + HexDigits[byte >> 4] + HexDigits[byte & 0xF];
      ++i;
      continue;
    }
    const char32_t c = Utf8CodePoint(bytes, i, length);
    // Tested before ShownByNumber, whose ranges also hold these controls and DEL and would number
    // them instead.
    if (c < 0x20) {
      shown += std::string("<") + ControlNames[c] + ">";
    } else if (c == 0x7F) {
      shown += "<DEL>";
    } else if (ShownByNumber(c)) {
      shown += "<U+";
      // Shift of the top digit: U+200B starts at 12 for four digits, U+E0001 at 16 for five.
      int shift = c > 0xFFFFF ? 20 : c > 0xFFFF ? 16 : 12;
      for (; shift >= 0; shift -= 4) shown += HexDigits[(c >> shift) & 0xF];
      shown += ">";
    } else {
      shown.append(bytes.substr(i, length));
    }
    i += length;
  }
  return shown;
}

std::string ShownExcerpt(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return ShownText(text);
  std::size_t cut = 0;
  while (cut < bytes) {
    // A byte outside UTF-8 has length 0; counting it as 1 keeps the loop moving.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text, cut), 1);
    if (cut + length > bytes) break;
    cut += length;
  }
  // The limit counts input bytes, so replacements can make the result longer; the size given is
  // the whole text's.
  return ShownText(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace model
