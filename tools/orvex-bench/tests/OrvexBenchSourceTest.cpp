/*
 * Tests the bench's functions for voltages, the source file, watched paths and guides, with no
 * window and no Qt. Each test calls the orvexbench functions directly, and those that need files
 * make them in a folder of their own. Texts are read back through orvexsim::ParseVolts, so the two
 * sides are held to the same format. The order of the tests does not matter, but the C locale and
 * the working folder belong to the whole process, so a test that changes one puts it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "device/sim/SourceFile.h"
#include "model/Calibration.h"
#include "tools/orvex-bench/BenchSource.h"

namespace {

namespace fs = std::filesystem;
using orvexbench::SourceState;

// Owns a new folder for one scope and removes it with its contents at the end, even when a failed
// ASSERT returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable string
    // rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "orvex-bench-test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code form does not throw on a failed removal; an exception leaving a destructor
    // would end the whole run.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, which differs from the contents the tests
// expect.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Truncates and writes in place. The stream closes on return, so the bytes are in the file before
// the caller's next line reads it.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

// Switches the C locale to one with a decimal comma for one scope.
class CommaLocale {
 public:
  // A null name asks for the current locale without changing it. The answer is copied at once,
  // because the next setlocale call may overwrite the buffer it points to.
  CommaLocale() : before_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() { std::setlocale(LC_ALL, before_.c_str()); }
  // False when de_DE.UTF-8 is not installed. The locale is then unchanged, and a test that went on
  // would prove nothing.
  bool active() const { return active_; }

 private:
  std::string before_;
  bool active_ = false;
};

struct TextCase {
  double volts;
  const char* text;
};

const TextCase TextCases[] = {
    {-9.5, "-9.5\n"},    {9.5, "9.5\n"},       {0.0, "0\n"},       {-0.0, "0\n"},      {-0.0004, "0\n"},
    {0.001, "0.001\n"},  {-0.001, "-0.001\n"}, {10.5, "10.5\n"},   {-10.5, "-10.5\n"}, {1.0004, "1\n"},
    {1.2346, "1.235\n"}, {0.975, "0.975\n"},   {-4.75, "-4.75\n"},
};

TEST(SourceText, IsTheMillivoltValueInCLocaleText) {
  for (const TextCase& c : TextCases) EXPECT_EQ(orvexbench::SourceText(c.volts), c.text) << c.volts;
}

TEST(SourceText, IgnoresACommaLocale) {
  CommaLocale comma;
  ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 is not installed";
  // printf follows the C locale, so "2,5" here shows the switch took hold and the comparisons
  // below run under a decimal comma.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  ASSERT_STREQ(probe, "2,5") << "the comma locale did not take effect";
  for (const TextCase& c : TextCases) EXPECT_EQ(orvexbench::SourceText(c.volts), c.text) << c.volts;
}

// Walks the knob in millivolt steps and compares doubles exactly: 975 gives 0.975, then "0.975\n",
// and the parsed text must be that same double and give 975 again.
TEST(SourceText, EveryKnobPositionReadsBackExactly) {
  for (int mv = orvexbench::MinMillivolts; mv <= orvexbench::MaxMillivolts; ++mv) {
    const double volts = orvexbench::FromMillivolts(mv);
    const std::optional<double> read = orvexsim::ParseVolts(orvexbench::SourceText(volts));
    // ASSERT ends the test at the first bad position; with EXPECT one mistake could print
    // thousands of failures.
    ASSERT_TRUE(read.has_value()) << mv;
    ASSERT_EQ(*read, volts) << mv;
    ASSERT_EQ(orvexbench::ToMillivolts(*read), mv);
  }
}

TEST(ToMillivolts, RoundsAndStaysOnTheKnob) {
  // Just under 975 mV: cutting off the fraction would give 974, rounding gives 975. The next line
  // is half a millivolt below zero and goes away from zero, to -1.
  EXPECT_EQ(orvexbench::ToMillivolts(0.9749999999999999), 975);
  EXPECT_EQ(orvexbench::ToMillivolts(-0.0005), -1);
  EXPECT_EQ(orvexbench::ToMillivolts(11.0), orvexbench::MaxMillivolts);
  // Far beyond what an int holds, so the limit has to be applied before the conversion. NaN has no
  // nearest position and gives 0.
  EXPECT_EQ(orvexbench::ToMillivolts(-1e300), orvexbench::MinMillivolts);
  EXPECT_EQ(orvexbench::ToMillivolts(std::nan("")), 0);
}

TEST(InterpretSourceText, TellsVoltsFromEverythingElse) {
  struct Case {
    const char* text;
    SourceState::Kind kind;
    double volts;
  };
  // Both ends of the knob count as Volts. A number beyond them keeps its value as OutOfRange, so
  // it can still be reported, while text that is no finite number in C-locale form is Invalid.
  const Case cases[] = {
      {"-9.5", SourceState::Kind::Volts, -9.5},       {" 2.25\n", SourceState::Kind::Volts, 2.25},
      {"+1e-3", SourceState::Kind::Volts, 0.001},     {"10.5", SourceState::Kind::Volts, 10.5},
      {"-10.5", SourceState::Kind::Volts, -10.5},     {"10.5001", SourceState::Kind::OutOfRange, 10.5001},
      {"-1e3", SourceState::Kind::OutOfRange, -1000}, {"", SourceState::Kind::Invalid, 0},
      {"abc", SourceState::Kind::Invalid, 0},         {"2,5", SourceState::Kind::Invalid, 0},
      {"1.2.3", SourceState::Kind::Invalid, 0},       {"nan", SourceState::Kind::Invalid, 0},
      {"inf", SourceState::Kind::Invalid, 0},         {"1 2", SourceState::Kind::Invalid, 0},
  };
  for (const Case& c : cases) {
    const SourceState state = orvexbench::InterpretSourceText(c.text);
    EXPECT_EQ(state.kind, c.kind) << '"' << c.text << '"';
    // For Invalid rows the 0 is a filler and is not compared.
    if (c.kind == SourceState::Kind::Volts || c.kind == SourceState::Kind::OutOfRange) {
      EXPECT_EQ(state.volts, c.volts) << '"' << c.text << '"';
    }
  }
}

TEST(ReadSourceFile, HandlesMissingGoodLongAndOddFiles) {
  TempDir dir;
  EXPECT_EQ(orvexbench::ReadSourceFile(dir.path() / "none").kind, SourceState::Kind::Missing);

  WriteAll(dir.path() / "good", "-4.75\n");
  const SourceState good = orvexbench::ReadSourceFile(dir.path() / "good");
  EXPECT_EQ(good.kind, SourceState::Kind::Volts);
  EXPECT_EQ(good.volts, -4.75);

  // Longer than the board reads, although it ends in a number.
  WriteAll(dir.path() / "long", std::string(orvexsim::MaxSourceBytes, ' ') + "1");
  EXPECT_EQ(orvexbench::ReadSourceFile(dir.path() / "long").kind, SourceState::Kind::Invalid);
  // One blank fewer than above: exactly MaxSourceBytes bytes including the digit, the longest text
  // still taken.
  WriteAll(dir.path() / "fits", std::string(orvexsim::MaxSourceBytes - 1, ' ') + "1");
  EXPECT_EQ(orvexbench::ReadSourceFile(dir.path() / "fits").kind, SourceState::Kind::Volts);

  fs::create_directory(dir.path() / "dir");
  // Something is there but holds no text, which is told apart from a missing file.
  EXPECT_EQ(orvexbench::ReadSourceFile(dir.path() / "dir").kind, SourceState::Kind::Unreadable);

  // A FIFO with no writer would block a plain read forever.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const SourceState fifo = orvexbench::ReadSourceFile(dir.path() / "fifo");
  EXPECT_EQ(fifo.kind, SourceState::Kind::Unreadable);
  EXPECT_FALSE(fifo.detail.empty());
}

TEST(WriteSourceFile, ReplacesTheFileAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path path = dir.path() / "source";
  WriteAll(path, "3\n");
  EXPECT_EQ(orvexbench::WriteSourceFile(path, -9.5), std::nullopt);
  EXPECT_EQ(ReadAll(path), "-9.5\n");
  EXPECT_EQ(orvexbench::WriteSourceFile(path, 0.001), std::nullopt);
  EXPECT_EQ(ReadAll(path), "0.001\n");
  // The source has to be the folder's single entry; a temporary file left by either write would
  // raise the count to 2.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path(), path);
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// A reader racing the writer always finds a whole number, never an empty or
// half-written file.
TEST(WriteSourceFile, AReaderNeverSeesAPartialFile) {
  TempDir dir;
  const fs::path path = dir.path() / "source";
  // The file has to exist before the reader starts, or its first read could find it Missing and
  // count as bad.
  ASSERT_EQ(orvexbench::WriteSourceFile(path, 0.0), std::nullopt);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      const SourceState state = orvexbench::ReadSourceFile(path);
      // The two texts, "-10.125" and "0", differ in length, so a cut-off one such as "-10" still
      // parses but matches neither voltage and is counted.
      if (state.kind != SourceState::Kind::Volts || (state.volts != 0 && state.volts != -10.125)) ++bad;
      ++reads;
    }
  });
  // At least 300 writes, and more until the reader has made 100 reads, so a thread that starts
  // late still overlaps the writing.
  for (int i = 0; i < 300 || reads.load() < 100; ++i) {
    ASSERT_EQ(orvexbench::WriteSourceFile(path, i % 2 == 0 ? -10.125 : 0.0), std::nullopt);
  }
  done = true;
  // After the join the counters no longer change, and the reader is done with the folder before
  // dir removes it.
  reader.join();
  EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
}

TEST(WriteSourceFile, ReportsAPathThatCannotBeWritten) {
  TempDir dir;
  WriteAll(dir.path() / "plain", "x");
  // Two ways to have no parent folder: it does not exist, or a plain file stands in its place.
  // Neither may be created or altered by the attempt.
  for (const fs::path& path : {dir.path() / "missing-dir" / "source", dir.path() / "plain" / "source"}) {
    const std::optional<std::string> problem = orvexbench::WriteSourceFile(path, 1.0);
    ASSERT_TRUE(problem.has_value()) << path;
    EXPECT_FALSE(problem->empty());
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(ReadAll(dir.path() / "plain"), "x");
}

TEST(WriteSourceFile, RefusesWhatIsNotARegularFileAndWritesALinksTarget) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  for (const char* name : {"fifo", "folder"}) {
    // Opening a FIFO for writing can block until a reader comes, so the call must recognise it and
    // return a reason.
    const std::optional<std::string> problem = orvexbench::WriteSourceFile(dir.path() / name, 1.0);
    ASSERT_TRUE(problem.has_value()) << name;
    EXPECT_NE(problem->find("not a regular file"), std::string::npos) << *problem;
  }
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));
  // The link is relative to its own folder and dangles until the write creates the target.
  // Replacing the link itself would turn it into a regular file, which the next checks rule out.
  fs::create_symlink("target", dir.path() / "link");
  ASSERT_EQ(orvexbench::WriteSourceFile(dir.path() / "link", -9.5), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
  EXPECT_EQ(ReadAll(dir.path() / "target"), "-9.5\n");
  const SourceState state = orvexbench::ReadSourceFile(dir.path() / "link");
  EXPECT_EQ(state.kind, SourceState::Kind::Volts);
  EXPECT_EQ(state.volts, -9.5);
}

TEST(FitOnKnob, TakesWholeMillivoltsWithinTheKnob) {
  using orvexbench::KnobFit;
  struct Case {
    const char* text;
    KnobFit fit;
  };
  // The ends are tested before the step: 10.5000001 is AboveMost although it is also finer than a
  // millivolt, while -10.4999 lies within the knob and fails on the step alone.
  const Case cases[] = {
      {"10.5", KnobFit::Fits},
      {"-10.5", KnobFit::Fits},
      {"1e-3", KnobFit::Fits},
      {"4875e-3", KnobFit::Fits},
      {"-0", KnobFit::Fits},
      {"0.1", KnobFit::Fits},
      {"10.501", KnobFit::AboveMost},
      {"10.5000001", KnobFit::AboveMost},
      {"1e5", KnobFit::AboveMost},
      {"-10.501", KnobFit::BelowLeast},
      {"-1e300", KnobFit::BelowLeast},
      {"1.2345", KnobFit::FinerThanStep},
      {"1e-4", KnobFit::FinerThanStep},
      {"-10.4999", KnobFit::FinerThanStep},
  };
  for (const Case& c : cases) {
    const std::optional<double> volts = orvexsim::ParseVolts(c.text);
    ASSERT_TRUE(volts.has_value()) << c.text;
    EXPECT_EQ(orvexbench::FitOnKnob(*volts), c.fit) << c.text;
  }
  // The sum is 0.30000000000000004, not the double nearest 0.3, so the comparison allows no
  // tolerance.
  EXPECT_EQ(orvexbench::FitOnKnob(0.1 + 0.2), KnobFit::FinerThanStep);
  EXPECT_EQ(orvexbench::FitOnKnob(std::nan("")), KnobFit::NotFinite);
  EXPECT_EQ(orvexbench::FitOnKnob(HUGE_VAL), KnobFit::NotFinite);
  // Every knob position, however it is written.
  for (int mv = orvexbench::MinMillivolts; mv <= orvexbench::MaxMillivolts; ++mv) {
    char text[32];
    // 4875 is written "4875e-3" and must parse to a double that fits, just as "4.875" does.
    std::snprintf(text, sizeof text, "%de-3", mv);
    const std::optional<double> volts = orvexsim::ParseVolts(text);
    ASSERT_TRUE(volts.has_value()) << text;
    ASSERT_EQ(orvexbench::FitOnKnob(*volts), KnobFit::Fits) << text;
    ASSERT_EQ(orvexbench::FitOnKnob(*orvexsim::ParseVolts(orvexbench::SourceText(*volts))), KnobFit::Fits) << text;
  }
}

TEST(PathsToWatch, AreTheFileAndTheFoldersItMayAppearIn) {
  TempDir dir;
  // The temporary folder may itself be reached through a link; the expected paths are compared as
  // text, so they start from the resolved name.
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "a" / "b");
  WriteAll(root / "a" / "file", "1\n");
  fs::create_symlink("b/target", root / "a" / "dangling");
  fs::create_symlink(root / "a" / "file", root / "link");
  fs::create_symlink("../missing/deeper/target", root / "a" / "far");
  struct Case {
    fs::path source;
    std::vector<fs::path> paths;
  };
  // Order counts in the comparison. A missing folder is replaced by its nearest existing parent,
  // so x/y/none gives root. A link adds the folder its target is or would be in: "dangling" adds
  // a/b, and "far", whose target folders are missing, adds root.
  const Case cases[] = {
      {root / "a" / "file", {root / "a" / "file", root / "a"}},
      {root / "a" / "none", {root / "a"}},
      {root / "x" / "y" / "none", {root}},
      {root / "a" / "dangling", {root / "a", root / "a" / "b"}},
      {root / "link", {root / "link", root, root / "a"}},
      {root / "a" / "far", {root / "a", root}},
      {root / "a" / "b" / ".." / "file", {root / "a" / "file", root / "a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvexbench::PathsToWatch(c.source), c.paths) << c.source;
  }
  // A relative path is the one under the working folder.
  const fs::path before = fs::current_path();
  fs::current_path(root / "a");
  const std::vector<fs::path> relative = orvexbench::PathsToWatch("file");
  // Put back before the check and before dir removes the folder that is current here.
  fs::current_path(before);
  EXPECT_EQ(relative, (std::vector<fs::path>{root / "a" / "file", root / "a"}));
}

TEST(Guides, AreEachRangesOffsetThenGainGuide) {
  // Volts from the range table: 2.5 % and 97.5 % of each range's counts.
  const double expected[model::RangeCount][2] = {{0.25, 9.75}, {-9.5, 9.5}, {0.125, 4.875}, {-4.75, 4.75},
                                                 {0.05, 1.95}, {-1.9, 1.9}, {0.025, 0.975}, {-0.95, 0.95}};
  const std::vector<orvexbench::Guide> guides = orvexbench::Guides();
  ASSERT_EQ(guides.size(), 2u * model::RangeCount);
  for (std::size_t i = 0; i < guides.size(); ++i) {
    // Guides come in pairs per range, offset first: guide 5 is range 2 with gain set, expected at
    // 4.875 V.
    const int range = static_cast<int>(i / 2);
    const bool gain = i % 2 == 1;
    EXPECT_EQ(guides[i].rangeIndex, range);
    EXPECT_EQ(guides[i].gain, gain);
    EXPECT_NEAR(guides[i].volts, expected[range][gain ? 1 : 0], 1e-12) << i;
  }
}

TEST(GuideLabel, ShowsTheRangeAndTheVoltsWithTheUsersSeparator) {
  const std::vector<orvexbench::Guide> guides = orvexbench::Guides();
  ASSERT_EQ(guides.size(), 16u);
  struct Case {
    std::size_t guide;
    char separator;
    const char* label;
  };
  // Even positions are offset guides and odd ones gain guides. Volts have three decimals, the
  // separator replaces the point, and ranges of 1 V say "Volt".
  const Case cases[] = {
      {0, '.', "0-10 Volts: 0.250 V"}, {3, '.', "\u00B110 Volts: 9.500 V"}, {2, '.', "\u00B110 Volts: -9.500 V"},
      {4, '.', "0-5 Volts: 0.125 V"},  {5, ',', "0-5 Volts: 4,875 V"},      {12, '.', "0-1 Volt: 0.025 V"},
      {13, '.', "0-1 Volt: 0.975 V"},  {14, ',', "\u00B11 Volt: -0,950 V"}, {11, ',', "\u00B12 Volts: 1,900 V"},
  };
  for (const Case& c : cases) EXPECT_EQ(orvexbench::GuideLabel(guides[c.guide], c.separator), c.label) << c.guide;
}

}  // namespace
