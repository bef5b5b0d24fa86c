// The pure parts of syscal-cli: reading its arguments and writing numbers.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimeZone>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliParse.h"
#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Main.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Record.h"
#include "cli/Source.h"
#include "cli/groups/Board.h"
#include "cli/groups/Kept.h"

namespace {

using namespace cli;

// An exception no Problem stands for is the program's own fault: status 9
// and "internal error", never the board's status 3; a Failure keeps its own.
TEST(CliParts, AnUntranslatedExceptionIsAnInternalError) {
  const auto thrower = [](const char* name, const std::function<void()>& fault) {
    options::Command command = options::Define<int>(
        {.name = name, .summary = "s", .synopsis = name, .help = "h", .examples = {"e", "e"}},
        [](int&) { return options::Options{}; }, nullptr,
        [fault](const int&, std::FILE*, std::FILE*) -> Exit {
          fault();
          return Exit::Ok;
        });
    return command;
  };
  static const options::Command Logic = thrower("logic", [] { throw std::logic_error("a row without its command"); });
  static const options::Command Refused = thrower("refused", [] {
    throw Failure(Problem::CallFailed, {"ADC_GetScan", "7"});
  });
  const options::Program program{
      .name = "test", .overall = [](options::Line&) { return options::Options{}; }, .commands = {&Logic, &Refused}};
  const struct {
    const char* command;
    int status;
    const char* says;
  } cases[] = {{"logic", 9, "syscal-cli: internal error: a row without its command; please report it\n"},
               {"refused", 3, "syscal-cli: ADC_GetScan failed with status 7\n"}};
  for (const auto& c : cases) {
    char name[] = "test";
    std::string word = c.command;
    char* argv[] = {name, word.data(), nullptr};
    testing::internal::CaptureStderr();
    const int status = RunCommandLine(program, 2, argv);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says) << c.command;
    EXPECT_EQ(status, c.status) << c.command;
  }
}

// Exercises the parts of syscal-cli that work without a board or a child process: turning text
// into numbers, ranges, words and an Invocation, and turning values back into text. Most tests
// loop over a table of inputs in which an empty optional or a null pointer marks the other
// expected outcome, such as refusal. Arguments go through ParseArguments, whose result either has
// shown set, with text to print, or describes a command to run. Refusals arrive as a thrown
// Failure that carries a problem, an exit category and a message. The time test changes the TZ
// variable of the process, so it removes it again at its end.
TEST(CliParts, ReadVoltsTakesCLocaleNumbersOnly) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"-9.5", -9.5},  {"+9.5", 9.5},   {"0", 0.0},   {".5", 0.5}, {"5.", 5.0}, {"1e-3", 1e-3},
               {"1E+2", 100.0}, {"-0", -0.0},    {"-9,5", {}}, {"", {}},    {" 1", {}},  {"1 ", {}},
               {"+-1", {}},     {"--1", {}},     {"1e", {}},   {"inf", {}}, {"nan", {}}, {"0x10", {}},
               {"1e999", {}},   {"\u00B11", {}}, {"1..2", {}}, {"abc", {}}};
  // 1e999 is well formed but exceeds the largest double, about 1.8e308, and must come back empty
  // rather than as infinity. "-9,5" must not be cut to -9 at the comma.
  for (const auto& c : cases) {
    const auto got = ReadVolts(QString::fromUtf8(c.text));
    // Stops the test on a mismatch: past this line got and c.value are both filled or both empty,
    // so *c.value below is never read from an empty optional.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
    }
  }
}

TEST(CliParts, ReadRangeTakesIndicesAndNames) {
  // A bare number is an index from 0 to 7, so "10" is refused and not taken for the 10 V range. A
  // name may use +- for the plus-minus sign, any case and extra spaces, but it must be a known
  // range: "+-3 Volts" has the right form and is still refused.
  const struct {
    const char* text;
    std::optional<int> range;
  } cases[] = {{"0", 0},          {"7", 7},          {"8", {}},          {"-1", {}},      {"\u00B110 Volts", 1},
               {"+-10 Volts", 1}, {"+-10 volts", 1}, {" 0-1  Volt ", 6}, {"+-1 Volt", 7}, {"0-5 Volts", 2},
               {"+-3 Volts", {}}, {"", {}},          {"10", {}}};
  for (const auto& c : cases) EXPECT_EQ(ReadRange(QString::fromUtf8(c.text)), c.range) << c.text;
}

TEST(CliParts, IsoLocalTimeCarriesItsOffset) {
  const QDateTime summer(QDate(2024, 7, 1), QTime(14, 5, 9), QTimeZone("Europe/Berlin"));
  // The zone comes from the process, not from the QDateTime: the same instant, 14:05:09 at +02:00,
  // must print as 12:05:09 once TZ is UTC. The Berlin row alone could not tell the two apart.
  qputenv("TZ", "Europe/Berlin");
  EXPECT_EQ(IsoLocalTime(summer), QStringLiteral("2024-07-01T14:05:09+02:00"));
  qputenv("TZ", "UTC");
  EXPECT_EQ(IsoLocalTime(summer), QStringLiteral("2024-07-01T12:05:09+00:00"));
  // A negative offset with a half hour checks the sign and the minutes: 12:05:09 UTC less 2:30 is
  // 09:35:09.
  qputenv("TZ", "America/St_Johns");
  EXPECT_EQ(IsoLocalTime(summer), QStringLiteral("2024-07-01T09:35:09-02:30"));
  // EXPECT_EQ goes on after a mismatch, so this line is still reached and later tests in the
  // process do not inherit the last zone.
  qunsetenv("TZ");
}

// The source command is split as a POSIX shell splits words, with nothing
// expanded; {volts} is replaced in each word afterwards.
// A stopped run's record beside a former one: its extension stays last, its
// folder is kept, a name taken gets "-2", "-3" ..., and it is never too
// long for a file name, its signature's ".sig" included.
TEST(CliParts, AStoppedRunsNameStandsBesideTheRecordsName) {
  const std::string stamp = "20270105T001500";
  const std::string longName(NAME_MAX, 'r');
  const struct {
    std::string name;
    unsigned attempt;
    std::string stopped;
  } cases[] = {
      {"cal.json", 0, "cal.unfinished-20270105T001500.json"},
      {"cal.json", 2, "cal.unfinished-20270105T001500-3.json"},
      {"lab/x.y/cal.2027.json", 0, "lab/x.y/cal.2027.unfinished-20270105T001500.json"},
      {"record", 0, "record.unfinished-20270105T001500"},
      {".json", 0, ".json.unfinished-20270105T001500"},
      {longName + ".json", 0, longName.substr(0, NAME_MAX - 4 - 27 - 5) + ".unfinished-20270105T001500.json"},
  };
  for (const auto& c : cases) {
    const std::string stopped = cli::StoppedName(c.name, stamp, c.attempt);
    EXPECT_EQ(stopped, c.stopped) << c.name;
    EXPECT_LE(stopped.substr(stopped.rfind('/') + 1).size() + 4, std::size_t{NAME_MAX}) << c.name;
  }
}

TEST(CliParts, SourceCommandIsSplitLikeAShellWithoutOne) {
  const struct {
    const char* command;
    QStringList words;  // for -9.5 V; empty: refused
    const char* why;
  } cases[] = {
      {"src {volts}", {"src", "-9.5"}, nullptr},
      {"  src \t {volts}  ", {"src", "-9.5"}, nullptr},
      {R"("my source" --set=V{volts} "a b {volts}")", {"my source", "--set=V-9.5", "a b -9.5"}, nullptr},
      {R"('my source' 'it''s' '{volts}')", {"my source", "its", "-9.5"}, nullptr},
      {R"(src "" '' x)", {"src", "", "", "x"}, nullptr},  // empty words are kept
      {R"(src a""b c''d)", {"src", "ab", "cd"}, nullptr},
      {R"(src "it's" 'say "hi"')", {"src", "it's", "say \"hi\""}, nullptr},
      {R"(src "a\"b" "c\\d" "e\f" "\$HOME")", {"src", "a\"b", "c\\d", "e\\f", "$HOME"}, nullptr},
      {R"(src a\ b \'c\' 'd\e')", {"src", "a b", "'c'", "d\\e"}, nullptr},
      {"src $HOME ~ *.bin; rm -rf x | y && z",
       {"src", "$HOME", "~", "*.bin;", "rm", "-rf", "x", "|", "y", "&&", "z"},
       nullptr},  // no expansion, no operators: there is no shell
      {"src \"{volts}{volts}\"", {"src", "-9.5-9.5"}, nullptr},
      {"src \"unterminated {volts}", {}, "has an unterminated double quote"},
      {"src 'unterminated", {}, "has an unterminated single quote"},
      {"src trailing\\", {}, "ends with a backslash"},
      {"", {}, "names no program"},
      {"   ", {}, "names no program"},
      {"\"\" {volts}", {}, "names no program"},
  };
  for (const auto& c : cases) {
    const QString command = QString::fromUtf8(c.command);
    if (c.why) {
      try {
        SplitCommandLine(command);
        ADD_FAILURE() << c.command << " was accepted";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.exit(), Exit::Usage) << c.command;
        EXPECT_TRUE(failure.message().contains(QString::fromUtf8(c.why))) << failure.what();
        EXPECT_TRUE(failure.message().contains(command)) << failure.what();
      }
    } else {
      EXPECT_EQ(Placed(SplitCommandLine(command), {-9.5, 1, false}), c.words) << c.command;
    }
  }
}

// A source command is told the range's index and the input mode beside the
// voltage, in any word and as often as it names them.
TEST(CliParts, PlacedNamesTheRangeAndTheMode) {
  const QStringList words = SplitCommandLine(
      QStringLiteral("src --range={range} --mode {mode} {volts}V \"{mode}/{range}/{volts}\" {print} {Range}"));
  EXPECT_EQ(Placed(words, {2.5, 3, true}),
            QStringList({QStringLiteral("src"), QStringLiteral("--range=3"), QStringLiteral("--mode"),
                         QStringLiteral("differential"), QStringLiteral("2.5V"), QStringLiteral("differential/3/2.5"),
                         QStringLiteral("{print}"), QStringLiteral("{Range}")}));
  EXPECT_EQ(Placed(words, {-0.0125, 0, false})[3], QStringLiteral("single-ended"));
  EXPECT_EQ(Placed(words, {-0.0125, 0, false})[4], QStringLiteral("-0.0125V"));
}

TEST(CliParts, PromptVoltsShowsThreeDecimalsOrWhatIsNeeded) {
  EXPECT_EQ(PromptVolts(-9.5), QStringLiteral("-9.500"));
  EXPECT_EQ(PromptVolts(0), QStringLiteral("0.000"));
  // With three decimals 0.0125 would be rounded, and the person at the source would be asked for
  // another voltage than the one the calculation uses. Three decimals are therefore the minimum
  // and not a limit.
  EXPECT_EQ(PromptVolts(0.0125), QStringLiteral("0.0125"));
  EXPECT_EQ(PromptVolts(9.75), QStringLiteral("9.750"));
}

TEST(CliParts, EveryProblemHasOneEntryWithItsCategory) {
  std::set<Problem> seen;
  for (std::size_t i = 0; i < ProblemCount; ++i) {
    // insert gives false in second when the value was already in the set, so a problem listed in
    // two rows fails at the second one.
    EXPECT_TRUE(seen.insert(ProblemTable[i].problem).second) << i;
    // A row describes why a run could not do its work. Success and a finished check that failed
    // are results of a completed run, so no row may use their categories.
    EXPECT_NE(ProblemTable[i].exit, Exit::Ok) << i;
    EXPECT_NE(ProblemTable[i].exit, Exit::CheckFailed) << i;
  }
  // One or more problems of a category are pinned by hand here: a row moved to another failing
  // category would still satisfy the loop above.
  EXPECT_EQ(Failure(Problem::BadRange, {QStringLiteral("9")}).exit(), Exit::Usage);
  EXPECT_EQ(Failure(Problem::CallFailed, {}).exit(), Exit::Board);
  EXPECT_EQ(Failure(Problem::FileExists, {}).exit(), Exit::File);
  EXPECT_EQ(Failure(Problem::Aborted, {}).exit(), Exit::Aborted);
  for (const Problem refused : {Problem::PointClipped, Problem::PointDeviates, Problem::NoCorrection})
    EXPECT_EQ(Failure(refused, {}).exit(), Exit::Refused);
  // A detail that looks like a placeholder is not replaced again.
  EXPECT_EQ(Failure(Problem::CallFailed, {QStringLiteral("%2"), QStringLiteral("7")}).message(),
            QStringLiteral("%2 failed with status 7"));
}

using clitest::Parse;

// A problem without its row does not compile (static_assert in Failure.cpp);
// here each row answers for its own problem.
TEST(CliParts, EveryProblemHasItsRowInItsPlace) {
  // The enum value is the row's index. Comparing addresses as well as contents shows that EntryOf
  // hands out the table's own row for that index.
  for (std::size_t i = 0; i < ProblemCount; ++i) {
    const auto problem = static_cast<Problem>(i);
    EXPECT_EQ(EntryOf(problem).problem, problem) << i;
    EXPECT_EQ(&EntryOf(problem), &ProblemTable[i]) << i;
    EXPECT_NE(std::string(EntryOf(problem).text), "") << i;
  }
  // End has no row of its own, so looking it up must throw instead of reading past the problems'
  // rows.
  EXPECT_THROW(EntryOf(Problem::End), std::logic_error);
}

// Bytes from argv come back exactly, UTF-8 or not; two different names never
// become one text.
TEST(CliParts, ArgumentBytesComeBackExactly) {
  // The utf8 flag adds a check: such bytes must decode just as QString::fromUtf8 does. The other
  // rows have to survive the round trip and stay distinct. If FF were held as U+DCFF and ED B3 BF,
  // the UTF-8 pattern of that code, were decoded to it too, two file names would share one text.
  const struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"plain.bin", true},
      {"caf\xc3\xa9.bin", true},
      {"\xf0\x9f\x98\x80", true},          // four bytes, a surrogate pair in QString
      {"\xed\x9f\xbf\xee\x80\x80", true},  // U+D7FF, U+E000: around the surrogates
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
      {"\xff\xfe.bin", false},
      {"\xfe\xff.bin", false},
      {"\x80", false},                          // a continuation byte alone
      {"\xc0\xaf", false},                      // an overlong "/"
      {"\xe0\x80\xaf", false},                  // another
      {"\xed\xa0\x80", false},                  // a surrogate written as UTF-8
      {"\xed\xb3\xbf", false},                  // the one U+DCFF stands for
      {"\xf4\x90\x80\x80", false},              // above U+10FFFF
      {"\xe2\x82", false},                      // cut short
      {"\xe2\x82\xac\xff\xe2\x82\xac", false},  // a bad byte between good ones
      {"\xf0\x9f\x98\x80\xed\xb2\x80", false},  // a pair, then what looks like a kept byte
  };
  std::set<QString> texts;
  for (const auto& c : cases) {
    const QString text = TextOf(c.bytes);
    EXPECT_EQ(BytesOf(text), c.bytes) << c.bytes;
    if (c.utf8) {
      EXPECT_EQ(text, QString::fromUtf8(c.bytes)) << c.bytes;
    }
    // The set spans all rows, so two byte strings that map to the same text fail here even if one
    // of them happens to round-trip.
    EXPECT_TRUE(texts.insert(text).second) << c.bytes;
  }
  EXPECT_EQ(BytesOf(QString(QChar(0xD800))), "\xef\xbf\xbd");  // no byte's: U+FFFD
}

// The file options hold argv's bytes; --record - is standard output, which
// verify's --json also prints to.
TEST(CliParts, FileOptionsHoldTheArgumentsBytes) {
  Kept kept;
  std::optional<std::string> out;
  std::string table;
  const auto rows = [&] {
    return options::Options{RecordOption(kept),
                            {.name = "out", .value = "FILE", .read = options::FileName(out)},
                            {.name = "table", .value = "FILE", .read = options::FileName(table)},
                            {.name = "force", .read = options::Switch(kept.force)}};
  };
  const char* const calibrate[] = {"syscal-cli", "--out", "\xff\xfe.bin", "--record", "\xfe\xff.json"};
  options::ReadAlone(ArgumentsOf(std::size(calibrate), calibrate), rows());
  EXPECT_EQ(out, "\xff\xfe.bin");
  EXPECT_EQ(kept.record, "\xfe\xff.json");
  EXPECT_FALSE(kept.force);
  const char* const verify[] = {"syscal-cli", "--table", "\xff", "--record", "-", "--force"};
  kept = {};
  options::ReadAlone(ArgumentsOf(std::size(verify), verify), rows());
  EXPECT_EQ(table, "\xff");
  EXPECT_EQ(kept.record, StandardOutput);
  EXPECT_FALSE(kept.RecordInFile());
  EXPECT_TRUE(kept.force);
  // The whole command line takes them as these rows do.
  const char* const whole[] = {"syscal-cli",     "calibrate",    "--range",      "1",
                               "--offset-point", "-9.5",         "--gain-point", "9.5",
                               "--out",          "\xff\xfe.bin", "--record",     "\xfe\xff.json"};
  EXPECT_TRUE(Parse(ArgumentsOf(std::size(whole), whole).mid(1)).run);
  try {
    Parse({QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw"),
           QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("--json"), QStringLiteral("--record"),
           QStringLiteral("-")});
    ADD_FAILURE() << "--json and --record - accepted";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.problem(), Problem::RecordTwiceOnOutput);
    EXPECT_EQ(failure.exit(), Exit::Usage);
  }
}

// --help, --help-all and --version wherever they stand, help [COMMAND], and
// the overall options after the command.
TEST(CliParts, HelpAndVersionWorkBeforeAndAfterTheCommand) {
  const struct {
    QStringList args;
    const char* shows;  // nullptr: runs the command
  } cases[] = {
      {{"--help-all"}, "Usage: syscal-cli [--device N] verify"},
      {{"read", "--help-all"}, "Usage: syscal-cli [--device N] calibrate"},
      {{"calibrate", "--range", "1", "--help-all"}, "Usage: syscal-cli [--device N] boards"},
      {{"--help"}, "Usage: syscal-cli [--device N] COMMAND"},
      {{"-h"}, "Usage: syscal-cli [--device N] COMMAND"},
      {{"help"}, "Usage: syscal-cli [--device N] COMMAND"},
      {{"read", "--help"}, "Usage: syscal-cli [--device N] read --range R"},
      {{"--help", "read"}, "Usage: syscal-cli [--device N] read --range R"},
      {{"help", "read"}, "Usage: syscal-cli [--device N] read --range R"},
      {{"verify", "--range", "9", "--help"}, "Usage: syscal-cli [--device N] verify"},  // help before checks
      {{"--version"}, "syscal-cli 1."},
      {{"-v"}, "syscal-cli 1."},
      {{"boards", "--version"}, "syscal-cli 1."},
      {{"read", "--range", "1", "--device", "3"}, nullptr},
  };
  for (const auto& c : cases) {
    const options::Prepared prepared = Parse(c.args);
    if (c.shows) {
      ASSERT_TRUE(prepared.shown.has_value()) << c.args.join(' ').toStdString();
      EXPECT_TRUE(prepared.shown->contains(QString::fromLatin1(c.shows))) << c.args.join(' ').toStdString();
    } else {
      EXPECT_FALSE(prepared.shown.has_value());
      EXPECT_EQ(prepared.command, &ReadCommand());
      EXPECT_TRUE(prepared.run);
    }
  }
  EXPECT_EQ(Parse({QStringLiteral("--help-all")}).shown,
            Parse({QStringLiteral("verify"), QStringLiteral("--help-all")}).shown);
}

// Each command's help marks what is required and ends with two examples that
// are themselves valid command lines.
TEST(CliParts, EachCommandsHelpMarksTheRequiredAndEndsWithTwoExamples) {
  const struct {
    const char* command;
    QStringList required;
  } cases[] = {
      {"boards", {}},
      {"read", {"--range"}},
      {"calibrate", {"--range", "--offset-point", "--gain-point"}},
      {"verify", {"--range", "--at"}},
      {"report", {}},  // --pdf, --dcc or both
      {"audit", {}},
      {"key", {"--out"}},
      {"history add", {}},
      {"history list", {}},
      {"history due", {}},
      {"history drift", {"--serial"}},
      {"history interval", {"--serial"}},
      {"history export", {"--serial", "--dir"}},
  };
  for (const auto& c : cases) {
    const QString help =
        *Parse(QStringList{QStringLiteral("help")} + QString::fromLatin1(c.command).split(QLatin1Char(' '))).shown;
    const QStringList lines = help.split(QLatin1Char('\n'));
    // Each option with its description runs until the next option's line.
    for (const QString& option : c.required) {
      const qsizetype at = help.indexOf(QStringLiteral("  ") + option + QStringLiteral(" <"));
      ASSERT_GE(at, 0) << c.command << " " << option.toStdString();
      const qsizetype next = help.indexOf(QRegularExpression(QStringLiteral("\n  -")), at + 1);
      EXPECT_TRUE(help.mid(at, next - at).contains(QStringLiteral("Required.")))
          << c.command << " " << option.toStdString();
      // and the usage line names it
      EXPECT_TRUE(lines.first().contains(option)) << lines.first().toStdString();
    }
    EXPECT_EQ(help.count(QStringLiteral("Required.")), c.required.size()) << help.toStdString();
    // Two examples under "Examples:", then perhaps a note after a blank line.
    const qsizetype examples = lines.indexOf(QStringLiteral("Examples:"));
    ASSERT_GE(examples, 0) << help.toStdString();
    ASSERT_GE(lines.size(), examples + 4);
    ASSERT_TRUE(lines.last().isEmpty());
    EXPECT_TRUE(lines[examples + 3].isEmpty()) << help.toStdString();
    for (qsizetype i = examples + 1; i <= examples + 2; ++i) {
      const QString example = lines[i].trimmed();
      EXPECT_TRUE(example.startsWith(QStringLiteral("syscal-cli ")));
      const options::Prepared prepared = Parse(SplitCommandLine(example).mid(1));
      EXPECT_FALSE(prepared.shown.has_value()) << example.toStdString();
      EXPECT_TRUE(prepared.run) << example.toStdString();
      QString named = example.section(QLatin1Char(' '), 1);
      if (named.startsWith(QLatin1Char('-'))) named = named.section(QLatin1Char(' '), 2);
      EXPECT_TRUE(named == QLatin1String(c.command) ||
                  named.startsWith(QString::fromLatin1(c.command) + QLatin1Char(' ')))
          << example.toStdString();
    }
  }
}

}  // namespace
