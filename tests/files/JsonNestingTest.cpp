// The nesting scan that runs before any of our JSON is parsed.
#include <gtest/gtest.h>

#include <string>

#include "files/JsonNesting.h"

namespace {

TEST(JsonNesting, CountsOnlyTheBracketsOutsideStrings) {
  struct Case {
    const char* what;
    std::string text;
    // Deepest level still accepted, with objects and arrays counted alike: an array in an object
    // in an array is 3.
    std::size_t bound;
    bool refused;
  };
  // In the escaped-backslash case the scanner sees two backslashes, then a quote that really ends
  // the string, so the brackets after it count and reach depth 3, over the bound of 2.
  const Case cases[] = {
      {"at the bound", "[{\"a\": [1]}]", 3, false},
      {"one beyond", "[{\"a\": [[1]]}]", 3, true},
      {"siblings do not add up", "[[1],[2],{\"a\":[3]}]", 3, false},
      {"brackets inside a string", "[\"[[[[{{{{\"]", 1, false},
      {"an escaped quote keeps the string open", "[\"\\\"[[[[\"]", 1, false},
      {"an escaped backslash ends before the quote", "[\"\\\\\", [[1]]]", 2, true},
      {"closing more than opened is the parser's to refuse", "]]]][[1]]", 2, false},
      {"an unterminated deep text", std::string(100000, '['), 64, true},
      {"not JSON at all", "hello", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(files::JsonNestingError(c.text, c.bound).has_value(), c.refused);
  }
  // The position counts from one: the third bracket, at index 2, is the first beyond the bound.
  EXPECT_EQ(files::JsonNestingError("[[[1]]]", 2), "nested more than 2 levels deep (at byte 3)");
}

}  // namespace
