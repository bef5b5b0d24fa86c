/*
 * Tracks bracket depth in a single loop without recursion, so the check itself cannot exhaust the
 * stack.
 */
#include "files/JsonNesting.h"

namespace files {

std::optional<std::string> JsonNestingError(std::string_view text, std::size_t maxNesting) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The byte after a backslash is skipped, so the quote in \" does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Counted before comparing: with maxNesting 2, "[[[" fails at i = 2, reported as byte 3.
      if (++depth > maxNesting)
        return "nested more than " + std::to_string(maxNesting) + " levels deep (at byte " + std::to_string(i + 1) +
               ")";
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Skipped at depth 0, where a stray closer would wrap the unsigned count.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace files
