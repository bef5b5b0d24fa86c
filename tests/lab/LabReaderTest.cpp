// The lab file's reader: the examples read in full, the defaults, and a
// table of bad files (bad_cases.json, shared with the schema's check, and
// the faults only the text shows: keys given twice, not JSON, not UTF-8),
// each refused with one line naming the file and the key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "lab/Lab.h"

namespace {

// The tests pass text to the lab file's reader and compare either the structure it returns or,
// through Refusal, the message it throws. Good text comes straight from the example files; bad
// text is made by changing the parsed example and writing it out again, or by editing the raw text
// where parsed JSON cannot hold the fault. The table of bad texts is built when the parameterised
// suite is set up, and each row becomes a test of its own. The last test goes through the file
// system and makes its own temporary folder.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string and no error here, so a wrong path shows up
  // later as text that is not JSON.
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string Examples = LAB_EXAMPLES;
// Globals of one source file are initialised in the order they are defined, so Examples has to
// stay above this line.
const std::string Full = Slurp(Examples + "/lab.json");

// The reader's message for text, or "accepted".
std::string Refusal(const std::string& text) {
  try {
    // The name passed here is the one the expected messages begin with, "lab file lab.json: ".
    // Exceptions of other types are not caught and fail the test.
    lab::ReadLab(text, "lab.json");
  } catch (const lab::LabError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(LabReader, ReadsEveryKeyOfTheExample) {
  const lab::Lab lab = lab::ReadLab(Full, "lab.json");
  EXPECT_EQ(lab.laboratory.name, "Example Calibration Laboratory");
  EXPECT_EQ(lab.laboratory.address, "Musterstraße 1\n12345 Musterstadt\nGermany");
  // ASSERT and not EXPECT: the next lines dereference the optional, so the test has to stop if it
  // is empty.
  ASSERT_TRUE(lab.laboratory.accreditation);
  EXPECT_EQ(lab.laboratory.accreditation->body, "DAkkS");
  EXPECT_EQ(lab.laboratory.accreditation->number, "D-K-12345-01-00");
  EXPECT_EQ(lab.location, "Laboratory room 2.14, Musterstraße 1, 12345 Musterstadt");
  EXPECT_EQ(lab.country, "DE");
  EXPECT_EQ(lab.language, "en");
  EXPECT_NE(lab.statements.traceability, lab::DefaultTraceability);
  EXPECT_EQ(lab.statements.itemCalibrated, lab::DefaultItemCalibrated);  // not given: the default
  EXPECT_EQ(lab.statements.reproduction, lab::DefaultReproduction);
  EXPECT_EQ(lab.certificatePrefix, "ECL-");
  ASSERT_EQ(lab.standards.size(), 2u);
  const lab::Standard* dmm = lab.FindStandard("DMM-02");
  ASSERT_NE(dmm, nullptr);
  // The result points into the standards vector itself, not to a copy, so it is good only as long
  // as lab lives and the vector is not changed.
  EXPECT_EQ(dmm, &lab.standards[1]);
  EXPECT_EQ(dmm->description, "8.5-digit reference multimeter");
  EXPECT_EQ(dmm->serial, "MY-12345");
  EXPECT_EQ(dmm->certificateNumber, "D-K-99999-2025-0117");
  EXPECT_EQ(dmm->calibratedBy, "National Standards Laboratory");
  EXPECT_EQ(dmm->due, "2020-06-30");
  EXPECT_DOUBLE_EQ(dmm->uncertaintyVolts, 0.5e-6);
  EXPECT_DOUBLE_EQ(dmm->uncertaintyPpm, 3.5);
  EXPECT_EQ(lab.FindStandard("CAL-0"), nullptr);
}

TEST(LabReader, ReadsTheBudgetOfSchema2AndFindsTheEntryOfARangeAndMode) {
  const lab::Lab lab = lab::ReadLab(Slurp(Examples + "/budget.json"), "budget.json");
  // The size is asserted first because the comparisons below take the addresses of entries 1 and
  // 2.
  ASSERT_EQ(lab.cmc.size(), 3u);
  // The mode named first, else the range's entry for both modes, else none.
  ASSERT_NE(lab.FindCmc(1, false), nullptr);
  // Compared exactly: the reader has to give the very double that the literal 4e-4 gives.
  EXPECT_EQ(lab.FindCmc(1, false)->cmc.Volts, 4e-4);
  EXPECT_EQ(lab.FindCmc(1, false)->cmc.Ppm, 10);
  EXPECT_EQ(lab.FindCmc(1, true), &lab.cmc[1]);
  EXPECT_EQ(lab.FindCmc(0, true), &lab.cmc[2]);
  EXPECT_EQ(lab.FindCmc(3, false), nullptr);
  ASSERT_NE(lab.FindRepeatability(1, true), nullptr);
  EXPECT_EQ(lab.FindRepeatability(1, true)->repeatability.SigmaCounts, 0.6);
  EXPECT_EQ(lab.FindRepeatability(1, true)->repeatability.DegreesOfFreedom, 45);
  EXPECT_EQ(lab.FindRepeatability(0, false), nullptr);
  ASSERT_EQ(lab.contributions.size(), 3u);
  EXPECT_EQ(lab.contributions[0].name, "standard drift since its calibration");
  EXPECT_EQ(lab.contributions[0].value.Volts, 3e-6);
  EXPECT_EQ(lab.contributions[0].value.Ppm, 2);
  EXPECT_EQ(lab.contributions[0].value.Distribution, model::Distribution::Rectangular);
  // This contribution's degrees of freedom are infinite, while the third one's are 12, so code
  // using them has to cope with infinity.
  EXPECT_TRUE(std::isinf(lab.contributions[0].value.DegreesOfFreedom));
  EXPECT_EQ(lab.contributions[1].value.Volts, 0);
  EXPECT_EQ(lab.contributions[2].value.Distribution, model::Distribution::Normal);
  EXPECT_EQ(lab.contributions[2].value.CoverageFactor, 2);
  EXPECT_EQ(lab.contributions[2].value.DegreesOfFreedom, 12);
  // Schema 1 is still read, without a budget.
  const lab::Lab old = lab::ReadLab(Full, "lab.json");
  EXPECT_TRUE(old.cmc.empty() && old.repeatability.empty() && old.contributions.empty());
}

TEST(LabReader, TheSmallestFileTakesTheDefaults) {
  const lab::Lab lab = lab::ReadLab(Slurp(Examples + "/minimal.json"), "minimal.json");
  // No accreditation is an empty optional, not one with empty texts.
  EXPECT_FALSE(lab.laboratory.accreditation);
  EXPECT_EQ(lab.statements.traceability, lab::DefaultTraceability);
  EXPECT_EQ(lab.statements.itemCalibrated, lab::DefaultItemCalibrated);
  EXPECT_EQ(lab.statements.reproduction, lab::DefaultReproduction);
  EXPECT_EQ(lab.certificatePrefix, "");
  EXPECT_TRUE(lab.standards.empty());
}

// A standard may be used on its due day, not after it.
TEST(LabReader, AStandardIsOverdueFromTheDayAfterItsDueDate) {
  lab::Standard s;
  s.due = "2026-12-19";
  EXPECT_FALSE(lab::IsOverdue(s, "2026-12-18"));
  EXPECT_FALSE(lab::IsOverdue(s, "2026-12-19"));
  EXPECT_TRUE(lab::IsOverdue(s, "2026-12-20"));
  // The next year's first day has a smaller month and day than the due date, so comparing those
  // parts without the year would fail here.
  EXPECT_TRUE(lab::IsOverdue(s, "2027-01-01"));
}

// Only text is owned. name and says are bare pointers, so they must point to literals or to
// strings that live as long as the tests.
struct TextCase {
  const char* name;
  std::string text;
  const char* says;
};

// gtest prints a parameter with this operator when a test fails; the case's name is enough,
// without the whole file.
std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

// The cases of bad_cases.json, made from the example as the schema's check
// makes them, and those only the text can show.
std::vector<TextCase> BadFiles() {
  std::vector<TextCase> cases;
  // Table is const, and operator[] on a const object must not be given a key that is absent. That
  // is why "on" and "set" are asked for with contains first, and why a case without "set" has to
  // have "drop".
  static const nlohmann::json Table = nlohmann::json::parse(Slurp(std::string(LAB_EXAMPLES) + "/../bad_cases.json"));
  for (const auto& c : Table.at("cases")) {
    nlohmann::json lab =
        nlohmann::json::parse(c.contains("on") ? Slurp(Examples + "/" + c["on"].get<std::string>()) : Full);
    if (c.contains("set")) {
      // "set" is a pair of pointer and value. A key that is not there yet is added, so a case can
      // also bring in a key the example lacks.
      lab[nlohmann::json::json_pointer(c["set"][0].get<std::string>())] = c["set"][1];
    } else {
      const nlohmann::json::json_pointer at(c["drop"].get<std::string>());
      // For a pointer such as /standards/0/id the parent is /standards/0 and the back is id.
      // Erasing by name works on objects only, so "drop" cannot take an element out of a list.
      lab[at.parent_pointer()].erase(at.back());
    }
    // Kept alive for the run: the table outlives the cases.
    cases.push_back({c["name"].get_ref<const std::string&>().c_str(), lab.dump(),
                     c["reader"].get_ref<const std::string&>().c_str()});
  }
  std::string twice = Full;
  // A parsed object holds each key once, so the second one is put into the text. If the example no
  // longer held "location", find would give npos and replace would throw.
  twice.replace(twice.find("\"location\""), 0, "\"country\": \"FR\",\n  ");
  cases.push_back({"a top-level key given twice", twice, "lab file lab.json: country: given twice"});
  std::string twiceInStandard = Full;
  // The search includes the start of the date to pick the standard due in 2099; the other one,
  // DMM-02, is due in 2020.
  twiceInStandard.replace(twiceInStandard.find("\"due\": \"2099"), 0, "\"due\": \"2020-01-01\", ");
  cases.push_back({"a standard's key given twice", twiceInStandard, "due: given twice"});
  cases.push_back({"not JSON", Full.substr(0, Full.size() / 2), "lab file lab.json: not JSON: parse error at line"});
  cases.push_back({"text after the object", Full + "{}", "not JSON"});
  cases.push_back({"empty", "", "not JSON"});
  cases.push_back({"a list at the top", "[]", "lab file lab.json: not an object"});
  std::string latin1 = Full;
  // In UTF-8 the letter takes two bytes, hence the 2. The single byte 0xDF that replaces them
  // opens a two-byte sequence, but the "e" after it cannot continue one.
  latin1.replace(latin1.find("ß"), 2, "\xdf");
  cases.push_back({"a Latin-1 byte", latin1, "not JSON"});
  return cases;
}

// What an error repeats of the file is shown safely and bounded: an escape
// sequence, a right-to-left override or a megabyte in a value or a key.
TEST(LabReader, AnErrorRepeatsAValueSafelyAndBriefly) {
  struct Echo {
    const char* name;
    const char* pointer;
    std::string value;
    std::string says;
  };
  const std::string huge(900'000, 'Q');
  const Echo cases[] = {
      {"an escape in the prefix", "/certificate_prefix", "EC\x1b[31m",
       "certificate_prefix: 'EC<ESC>[31m' is not a prefix"},
      {"a huge country", "/country", huge, "country: \"QQQ"},
      {"an override in a standard's id", "/standards/0/id", "C\u202E 1", "id: 'C<U+202E> 1' holds a space"},
      {"an override in a due date", "/standards/0/due", "2099-01-0\u202E1", "due: '2099-01-0<U+202E>1' is not a date"},
      {"an unknown key of escapes", "/\x1b[2J", "x", "<ESC>[2J: unknown key"},
  };
  for (const Echo& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json lab = nlohmann::json::parse(Full);
    lab[nlohmann::json::json_pointer(c.pointer)] = c.value;
    const std::string said = Refusal(lab.dump());
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_LT(said.size(), 300u) << said.substr(0, 300);
    EXPECT_EQ(said.find_first_of("\x1b\n\r"), std::string::npos) << said;
    EXPECT_EQ(said.find("\u202E"), std::string::npos) << said;
  }
}

class LabBadFile : public testing::TestWithParam<TextCase> {};

TEST_P(LabBadFile, IsRefusedInOneLineNamingTheFileAndTheKey) {
  const TextCase& c = GetParam();
  const std::string said = Refusal(c.text);
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  // rfind from position 0 can match only at the start, so this checks the message's beginning
  // without searching the rest.
  EXPECT_EQ(said.rfind("lab file lab.json: ", 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Table, LabBadFile, testing::ValuesIn(BadFiles()),
                         [](const testing::TestParamInfo<TextCase>& info) {
                           std::string name;
                           // gtest allows only letters, digits and underscores in a test's name,
                           // so "not JSON" becomes not_JSON.
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           // The index keeps names apart that become equal once their punctuation
                           // is replaced.
                           return name + "_" + std::to_string(info.index);
                         });

TEST(LabFile, AMissingFileIsNoneAndAFolderOrAHugeFileIsRefused) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lab-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(lab::ReadLabFile((dir / "none.json").string(), "none.json"));
  EXPECT_EQ(lab::ReadLabFile(Examples + "/lab.json", "lab.json")->standards.size(), 2u);
  try {
    lab::ReadLabFile(dir.string(), "the-folder");
    // Reached only if nothing was thrown; without it an accepted folder would pass unnoticed.
    ADD_FAILURE() << "a folder was read";
  } catch (const lab::LabError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("lab file the-folder: ", 0), 0u) << e.what();
  }
  {
    // The inner block closes the stream, so all the bytes are in the file before it is read.
    std::ofstream huge(dir / "huge.json");
    huge << std::string(lab::MaxLabBytes + 1, ' ');
  }
  try {
    lab::ReadLabFile((dir / "huge.json").string(), "huge.json");
    ADD_FAILURE() << "a huge file was read";
  } catch (const lab::LabError& e) {
    // A file of spaces is not JSON either, so the message is checked to make sure that the size
    // was the reason.
    EXPECT_NE(std::string(e.what()).find("huge.json: larger than"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
