// The one rule for showing text from outside: hostile texts and what each
// becomes.

#include <gtest/gtest.h>

#include <string>

#include "model/ShownText.h"

namespace {

// Checks how text from outside is made fit to show, whole or as a bounded excerpt. Visible
// characters pass unchanged, while controls, invisible characters and lookalikes become readable
// marks: a short name for ASCII controls, the code point for the others, and \xNN for each byte
// that is not UTF-8. An excerpt follows the same rule, then states the full size if it was cut.
TEST(ModelShownText, ShowsEveryHostileTextSafely) {
  struct Case {
    const char* name;
    // A std::string with an explicit length can hold the NUL case, where a plain C string would
    // end at the NUL.
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text stays", "VR-3040 SN 0042 Réf. Ωμ 測定 😀", "VR-3040 SN 0042 Réf. Ωμ 測定 😀"},
      {"a line break forges no line", "SN1\n2031-01-01  due", "SN1<LF>2031-01-01  due"},
      {"a carriage return and erase", "x\r\x1b[2Kok", "x<CR><ESC>[2Kok"},
      {"an escape sequence colours nothing", "\x1b[31mred\x1b[0m", "<ESC>[31mred<ESC>[0m"},
      {"a NUL cuts nothing", std::string("a\0b", 3), "a<NUL>b"},
      {"tab, bell, DEL", "a\tb\a\x7f", "a<HT>b<BEL><DEL>"},
      {"C1 controls: NEL and CSI", "\u0085\u009b", "<U+0085><U+009B>"},
      {"right-to-left override", "cal\u202Eflow.json", "cal<U+202E>flow.json"},
      {"bidi marks and isolates", "\u200E\u200F\u061C\u2066\u2067\u2068\u2069",
       "<U+200E><U+200F><U+061C><U+2066><U+2067><U+2068><U+2069>"},
      {"zero-width space", "SN\u200B1", "SN<U+200B>1"},
      {"zero-width joiners, word joiner, BOM", "\u200C\u200D\u2060\uFEFF", "<U+200C><U+200D><U+2060><U+FEFF>"},
      {"non-breaking hyphen", "VR\u20113040", "VR<U+2011>3040"},
      {"other lookalikes of -", "\u2010\u2012\u2212\uFE63\uFF0D", "<U+2010><U+2012><U+2212><U+FE63><U+FF0D>"},
      {"spaces other than U+0020", "a\u00A0b\u2003c\u202Fd\u3000e", "a<U+00A0>b<U+2003>c<U+202F>d<U+3000>e"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a<U+2028>b<U+2029>c"},
      {"soft hyphen, variation selector, Hangul filler", "a\u00ADb\uFE0Fc\u3164", "a<U+00AD>b<U+FE0F>c<U+3164>"},
      {"tags and planes beyond the first", "\U000E0041\U0001D173\U0010FFFF", "<U+E0041><U+1D173><U+10FFFF>"},
      {"non-characters", "\uFFFE\uFFFF\uFDD0", "<U+FFFE><U+FFFF><U+FDD0>"},
      {"bytes that are not UTF-8", "\xff\xc3 \xed\xa0\x80 \xc0\xaf", "\\xFF\\xC3 \\xED\\xA0\\x80 \\xC0\\xAF"},
      {"a visible en dash and a combining accent stay", "1\u20133 e\u0301", "1\u20133 e\u0301"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = model::ShownText(c.text);
    // The marks are built of characters that themselves pass unchanged. Escaping < or the
    // backslash would break the second pass below.
    EXPECT_EQ(shown, c.shown);
    // Shown text is safe already: showing it again changes nothing.
    EXPECT_EQ(model::ShownText(shown), shown);
    EXPECT_TRUE(model::IsUtf8(shown));
  }
}

TEST(ModelShownText, AnExcerptIsBoundedAndCutsNoCharacter) {
  EXPECT_EQ(model::ShownExcerpt("short\x1b"), "short<ESC>");
  const std::string huge(900'000, 'x');
  const std::string excerpt = model::ShownExcerpt("\x1b" + huge);
  // The bound counts bytes of the input, not of the shown text: ESC uses one byte of it though its
  // mark takes five, which leaves ExcerptBytes - 1 for the x. The size in brackets is that of the
  // whole input, 1 + 900000.
  EXPECT_EQ(excerpt, "<ESC>" + std::string(model::ExcerptBytes - 1, 'x') + "... (900001 bytes)");
  // A character across the bound is left out whole, never cut in two.
  const std::string accents = std::string(model::ExcerptBytes - 1, 'a') + "\u00e9\u00e9";
  // The first accent takes two bytes with only one left, so the excerpt ends one byte short of the
  // bound.
  EXPECT_EQ(model::ShownExcerpt(accents),
            std::string(model::ExcerptBytes - 1, 'a') + "... (" + std::to_string(accents.size()) + " bytes)");
}

}  // namespace
