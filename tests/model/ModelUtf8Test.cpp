// The one UTF-8 decoder: every scalar value comes back through the encoder,
// and every ill-formed sequence is refused where it starts.

#include <gtest/gtest.h>

#include <string>

#include "model/Utf8.h"

namespace {

// Each value goes through the encoder, then the length and the code point are read back from the
// bytes it wrote. An ASSERT ends the sweep at the first mismatch instead of reporting up to a
// million more.
TEST(ModelUtf8, EveryScalarValueComesBack) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are no scalar values
    // The leading byte puts the sequence at offset 1, so an encoder that overwrites the string or
    // a decoder that ignores its position fails.
    std::string bytes = "x";
    model::AppendUtf8(bytes, c);
    // The length steps up at each bound: 0x7FF still takes two bytes, 0x800 takes three.
    const std::size_t expected = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(bytes.size(), 1 + expected) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(model::Utf8SequenceLength(bytes, 1), expected) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(model::Utf8CodePoint(bytes, 1, expected), c) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(ModelUtf8, IllFormedSequencesAreRefused) {
  const struct {
    const char* name;
    // Built from a literal, so a case containing a zero byte would be cut there.
    std::string bytes;
  } cases[] = {
      {"a continuation byte alone", "\x80"},
      {"a lead that never starts one", "\xff"},
      {"an overlong two-byte form", "\xc0\xaf"},
      {"an overlong three-byte form", "\xe0\x80\xaf"},
      {"an overlong four-byte form", "\xf0\x80\x80\xaf"},
      {"a surrogate written as UTF-8", "\xed\xa0\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"cut short", "\xe2\x82"},
      {"a bad third byte", "\xe2\x82\x41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model::Utf8SequenceLength(c.bytes, 0), 0U);
    EXPECT_FALSE(model::IsUtf8(c.bytes));
    // Between valid text, the cut-short case meets a space instead of the string's end.
    EXPECT_FALSE(model::IsUtf8("ok " + c.bytes + " ok"));
  }
  EXPECT_EQ(model::Utf8SequenceLength("abc", 3), 0U);  // past the end
  EXPECT_TRUE(model::IsUtf8(""));
}

}  // namespace
