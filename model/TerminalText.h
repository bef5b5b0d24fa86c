#pragma once

// Text from outside (a record, a file name) made safe to print on a
// terminal: nothing in it can move the cursor, change colours, reorder what
// follows or end the line early.

#include <cstddef>
#include <string>
#include <string_view>

namespace model {

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no
// overlong form, no surrogate, nothing beyond U+10FFFF); 0 when the bytes
// there are none, or `at` is past the end.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);

// True when all of bytes is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// The text as it can be shown: C0 controls and DEL by their ASCII names
// (<ESC>, <LF>, <CR>, <HT>, <NUL>, <DEL>, ...), so an escape sequence shows
// as "<ESC>[31m"; C1 controls and the invisible controls of bidirectional
// text (U+200E, U+200F, U+061C, U+202A to U+202E, U+2066 to U+2069) as
// <U+hhhh>; a byte that is not part of UTF-8 as \xNN. Everything else is
// kept as it is.
std::string TerminalSafeText(std::string_view bytes);

}  // namespace model
