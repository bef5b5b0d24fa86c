// The one shape of the ISO codes the lab file, the record and the DCC carry.
#include <gtest/gtest.h>

#include "model/IsoCode.h"

namespace {

TEST(ModelIsoCode, CountriesAreTwoUpperCaseLettersAndLanguagesTwoLowerCase) {
  const struct {
    const char* code;
    bool country;
    bool language;
  } cases[] = {
      {"DE", true, false},  {"ZZ", true, false},  {"en", false, true},
      {"De", false, false}, {"D", false, false},  {"DEU", false, false},
      {"", false, false},   {"D1", false, false}, {"\xc3\x84", false, false},  // Ä, two bytes
      {"@[", false, false}, {"`{", false, false},                              // just outside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::IsCountryCode(c.code), c.country) << c.code;
    EXPECT_EQ(model::IsLanguageCode(c.code), c.language) << c.code;
  }
}

}  // namespace
