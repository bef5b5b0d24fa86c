#pragma once

// The shape of the ISO codes a lab file, a record and a DCC carry: ISO
// 3166-1 alpha-2 for a country ("DE", two upper-case letters) and ISO 639-1
// for a language ("en", two lower-case letters). Their lists change as the
// standards do, so only the shape is checked; one rule for every reader.

#include <cstddef>
#include <string_view>

namespace model {

namespace detail {
constexpr bool TwoLetters(std::string_view code, char low, char high) {
  return code.size() == 2 && code[0] >= low && code[0] <= high && code[1] >= low && code[1] <= high;
}
}  // namespace detail

constexpr bool IsCountryCode(std::string_view code) { return detail::TwoLetters(code, 'A', 'Z'); }
constexpr bool IsLanguageCode(std::string_view code) { return detail::TwoLetters(code, 'a', 'z'); }

// An ISO 8601 calendar date, YYYY-MM-DD, of a day there is (2028-02-29, not
// 2027-02-29).
constexpr bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U})
    if (text[i] < '0' || text[i] > '9') return false;
  const auto number = [text](std::size_t at, std::size_t digits) {
    int n = 0;
    for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= Days[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace model
