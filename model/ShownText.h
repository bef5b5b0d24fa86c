#pragma once

// The one rule for text from outside (a record, a file name, a lab file, a
// board's name) wherever it is shown: a terminal, a certificate, a plot, an
// error box. Nothing in it can move the cursor, change colours, reorder what
// follows, end the line early or pass for another text.

#include <cstddef>
#include <string>
#include <string_view>

#include "model/Utf8.h"  // the bytes it takes are read by this decoder

namespace model {

// Whether the code point is shown by its number rather than as itself: a C1
// control, a control or format character of bidirectional text (U+200E,
// U+202E, U+2066, ...), any other invisible or default-ignorable one (U+200B
// zero-width space, U+2060 word joiner, U+00AD soft hyphen, U+FEFF, the
// variation selectors and tags, the Hangul fillers), a line or paragraph
// separator, a space other than U+0020 (U+00A0, U+2000 to U+200A, U+3000,
// ...), a character that looks like "-" (U+2010 to U+2012, U+2212, U+FE63,
// U+FF0D) and a non-character (U+FFFE, U+FFFF, U+FDD0 to U+FDEF, ...). C0
// controls and DEL are shown too, by their names. Homoglyphs of other scripts
// (Cyrillic "а") and combining marks are kept as they are.
bool ShownByNumber(char32_t c);

// The text as it is shown: C0 controls and DEL by their ASCII names (<ESC>,
// <LF>, <CR>, <HT>, <NUL>, <DEL>, ...), so an escape sequence shows as
// "<ESC>[31m"; every code point ShownByNumber as <U+hhhh> (four to six hex
// digits), so "SN<U+200B>1" and "SN1", "VR<U+2011>3040" and "VR-3040" can be
// told apart; a byte that is not part of UTF-8 as \xNN. Everything else is
// kept as it is. Shown text holds none of these, so showing it again changes
// nothing.
std::string ShownText(std::string_view bytes);

// The most of a text from outside an error message repeats (ShownExcerpt).
inline constexpr std::size_t ExcerptBytes = 80;

// ShownText of at most the first `bytes` bytes of text (cut at a whole
// UTF-8 sequence), followed by "... (N bytes)" when text is longer, so an
// error that repeats a value stays one short line however long the value.
std::string ShownExcerpt(std::string_view text, std::size_t bytes = ExcerptBytes);

}  // namespace model
