#pragma once

// UTF-8 as RFC 3629 has it, the one decoder every folder uses: the rule for
// outside text (ShownText.h), the record's file names and the companion's
// arguments, so that they all agree on which bytes are text.

#include <cstddef>
#include <string>
#include <string_view>

namespace model {

// The length of the well-formed UTF-8 sequence at `at` (no overlong form, no
// surrogate, nothing beyond U+10FFFF); 0 when the bytes there are none, or
// `at` is past the end.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);

// True when all of bytes is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// The code point of the well-formed sequence of `length` bytes at `at`, as
// Utf8SequenceLength measured it.
char32_t Utf8CodePoint(std::string_view bytes, std::size_t at, std::size_t length);

// Appends the UTF-8 of a code point (at most U+10FFFF, not a surrogate).
void AppendUtf8(std::string& out, char32_t c);

}  // namespace model
