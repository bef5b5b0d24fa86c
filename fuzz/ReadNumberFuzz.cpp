// Fuzzes ReadNumber. It never crashes, accepts exactly its grammar, written
// here as a POSIX extended regular expression for the C library's regex
// engine, and reads the value the C library's strtold reads from the same
// number: spaces, a sign, digits with at most one separator (a lone separator
// reads as 0), an exponent letter with an optional sign and digits (a letter
// without digits is ignored), spaces. A value beyond the extended range is not
// a number; one below its normal range may read as zero.
//
// The input is the text, read with each separator.

#include <regex.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "model/NumberText.h"

namespace {

// Groups: 1 sign, 2 integer digits, 3 separator, 4 fraction digits, 6
// exponent sign, 7 exponent digits.
constexpr std::size_t Groups = 8;

const regex_t& Grammar(char separator) {
  static const auto compile = [](const char* pattern) {
    regex_t compiled{};
    if (regcomp(&compiled, pattern, REG_EXTENDED) != 0) std::abort();
    return compiled;
  };
  static const regex_t point = compile("^ *([+-]?)([0-9]*)([.]?)([0-9]*)([Ee]([+-]?)([0-9]*))? *$");
  static const regex_t comma = compile("^ *([+-]?)([0-9]*)(,?)([0-9]*)([Ee]([+-]?)([0-9]*))? *$");
  return separator == '.' ? point : comma;
}

// The number in the form strtold reads, or nullopt when text is not of the grammar.
std::optional<std::string> NormalForm(std::string_view text, char separator) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;  // regexec reads a C string
  const std::string terminated(text);
  regmatch_t match[Groups];
  if (regexec(&Grammar(separator), terminated.c_str(), Groups, match, 0) != 0) return std::nullopt;
  const auto group = [&](std::size_t i) {
    return match[i].rm_so < 0 ? std::string()
                              : terminated.substr(static_cast<std::size_t>(match[i].rm_so),
                                                  static_cast<std::size_t>(match[i].rm_eo - match[i].rm_so));
  };
  // At least one digit or the separator.
  if (group(2).empty() && group(3).empty() && group(4).empty()) return std::nullopt;
  std::string normal = group(1) + "0" + group(2) + "." + group(4);
  if (!group(7).empty()) normal += "e" + group(6) + group(7);
  return normal;
}

void CheckRead(std::string_view text, char separator) {
  const std::optional<long double> got = model::ReadNumber(text, separator);
  const std::optional<std::string> normal = NormalForm(text, separator);
  if (!normal) {
    if (got) fuzz::Fail("ReadNumber accepts only its grammar", text, separator, "read " + fuzz::Show(*got));
    return;
  }
  char* end = nullptr;
  errno = 0;
  const long double want = std::strtold(normal->c_str(), &end);
  if (end != normal->c_str() + normal->size()) fuzz::Fail("strtold reads the normal form", text, separator, *normal);
  if (std::isinf(want)) {
    if (got) {
      fuzz::Fail("ReadNumber refuses a value beyond the extended range", text, separator, "read " + fuzz::Show(*got));
    }
  } else if (!got) {
    fuzz::Fail("ReadNumber reads every text of its grammar", text, separator, "expected " + fuzz::Show(want));
  } else if (std::fabs(want) < LDBL_MIN) {
    if (*got != 0 && *got != want) {
      fuzz::Fail("ReadNumber reads a tiny value as zero or as strtold does", text, separator,
                 "read " + fuzz::Show(*got) + ", strtold " + fuzz::Show(want));
    }
  } else if (*got != want) {
    fuzz::Fail("ReadNumber reads the correctly rounded value", text, separator,
               "read " + fuzz::Show(*got) + ", strtold " + fuzz::Show(want));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char separator : fuzz::Separators) CheckRead(text, separator);
  return 0;
}
