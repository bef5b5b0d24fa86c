#pragma once

// The shape of the ISO codes a lab file, a record and a DCC carry: ISO
// 3166-1 alpha-2 for a country ("DE", two upper-case letters) and ISO 639-1
// for a language ("en", two lower-case letters). Their lists change as the
// standards do, so only the shape is checked; one rule for every reader.

#include <string_view>

namespace model {

namespace detail {
constexpr bool TwoLetters(std::string_view code, char low, char high) {
  return code.size() == 2 && code[0] >= low && code[0] <= high && code[1] >= low && code[1] <= high;
}
}  // namespace detail

constexpr bool IsCountryCode(std::string_view code) { return detail::TwoLetters(code, 'A', 'Z'); }
constexpr bool IsLanguageCode(std::string_view code) { return detail::TwoLetters(code, 'a', 'z'); }

}  // namespace model
