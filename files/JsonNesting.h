// How deeply a JSON text nests, found by a scan before it is parsed: a
// parser (or what walks its result) recurses once per level, so a text of
// 100,000 opening brackets would end the program on its stack. Every JSON
// this project reads (records, lab files, the simulated board's scenarios)
// is refused beyond MaxJsonNesting before it reaches the parser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Far more than any of our formats uses (a record nests 5 levels), far less
// than a stack holds.
inline constexpr std::size_t MaxJsonNesting = 64;

// The error when text opens more than maxNesting objects and arrays inside
// one another, e.g. "nested more than 64 levels deep (at byte 65)"; nothing
// otherwise. Brackets inside strings do not count; the text need not be JSON
// (the parser says what else is wrong with it). Linear in the text.
std::optional<std::string> JsonNestingError(std::string_view text, std::size_t maxNesting = MaxJsonNesting);

}  // namespace files
