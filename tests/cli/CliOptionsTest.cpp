// The option reader in-process: each usage error a row, read as the program
// reads it (no board, no file, no program started); the values the shell's
// completion lists; the help's examples. CliProgramTest keeps a
// few of these as whole-program checks (exit status, one line on stderr).
#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>
#include <string>

#include "CliParse.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Options.h"
#include "cli/groups/Judging.h"

namespace {

using namespace cli;
using clitest::Parse;

// Has no exit status, unlike the refusals of the lab file: each row here has to end with
// Exit::Usage, so the test body checks that once for all of them. A case that ends otherwise does
// not belong in this table.
struct UsageCase {
  // Serves twice, as the text gtest prints for a failing row and, with its punctuation replaced,
  // as the last part of the test's name. It therefore has to differ from the other names in its
  // letters and digits, not in punctuation alone.
  const char* name;
  // The words after the program's name. An empty QString stands for an empty argument, as a shell
  // passes for "", which is not the same as leaving the argument out: --table with an empty name
  // is MissingOption, --range with nothing after it BadArguments.
  QStringList args;
  // Tells apart refusals whose texts look alike. calibrate --ofset-point is UnknownOptionNear
  // because --offset-point is one letter away, but boards --rang is plain UnknownOption: --range
  // is as near, yet boards does not take it, so no name may be suggested.
  Problem problem;
  // Chosen to hold what the user needs from the message, such as the option's name, the value
  // refused and the limits, while the words around it stay free to change.
  const char* says;  // part of the message
};

// Must stay in the same namespace as UsageCase, where gtest's printer finds it by the argument's
// type. Otherwise the rows would be printed as bytes, pointers included.
std::ostream& operator<<(std::ostream& out, const UsageCase& c) { return out << c.name; }

// Holds what calibrate needs and nothing optional. There is no --check-at, which the row of an
// as-found table without check points relies on; rows that need a check point add one. Range 1 is
// +-10 V, so both points lie inside it and in the right order, and a row that adds 11 V as a check
// point fails for that point alone.
const QStringList Cal{QStringLiteral("calibrate"), QStringLiteral("--range"),
                      QStringLiteral("1"),         QStringLiteral("--offset-point"),
                      QStringLiteral("-9.5"),      QStringLiteral("--gain-point"),
                      QStringLiteral("9.5"),       QStringLiteral("--apply-command"),
                      QStringLiteral("true")};
// Names no correction on purpose: used as it stands it is the row for Problem::OneCorrection, and
// the other rows add --raw or another one themselves. The order of the words matters too. VerBare
// takes the first five, verify --range 1 --at 0, so an option put in front of --apply-command
// would shift the cut and leave half an option behind.
const QStringList Ver{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),
                      QStringLiteral("--at"),   QStringLiteral("0"),       QStringLiteral("--apply-command"),
                      QStringLiteral("true")};
// verify without its --apply-command, for the cases that give their own.
const QStringList VerBare = Ver.mid(0, 5);

// A braced list cannot be an operand of +, but it can be passed as a QStringList, which keeps the
// rows short. The base is copied, never changed, so the rows can share Cal, Ver and VerBare in
// whatever order they are built.
QStringList With(const QStringList& base, const QStringList& more) { return base + more; }

// Needs no fixture of its own: the rows share nothing but constant lists, and a refusal has to
// come before a board or a file is looked at, so there is nothing to set up or clear away.
class CliOptions : public testing::TestWithParam<UsageCase> {};

// Follows each row through the reader the program uses and expects a Failure from it, then
// compares the kind, the exit status and the text. Parse only prepares a run and the result is
// never started, so even a row that is wrongly accepted applies no voltage. A different exception
// passes the handler and is reported by gtest as a failure of that row.
TEST_P(CliOptions, RefusesAUsageErrorBeforeAnythingIsTouched) {
  const UsageCase& c = GetParam();
  try {
    // Kept in a variable so that a wrongly accepted row can say what became of it: shown holds a
    // text when the command line was answered with one, such as a help page or a list.
    const options::Prepared prepared = Parse(c.args);
    // When a run was prepared instead, shown is empty, and value_or keeps the report itself from
    // reading an empty optional.
    ADD_FAILURE() << "accepted; shown: " << prepared.shown.value_or(QString()).toStdString();
  } catch (const Failure& failure) {
    // The message is streamed into each check, since two enum values alone would say little about
    // which rule caught the row first. Many rows come close to breaking several rules, and the
    // order of the checks decides the answer.
    EXPECT_EQ(failure.problem(), c.problem) << failure.message().toStdString();
    // Several rows name files the test never makes, such as p.json, t.bin and lab.key. The usage
    // status shows that the rule was applied before they were opened: with calibrate --procedure
    // p.json --range 1 the clash of the two options has to be reported, not the file that cannot
    // be read.
    EXPECT_EQ(failure.exit(), Exit::Usage);
    // A value that is no number is quoted as typed, '-9,5'. One that was read and then found out
    // of range may be written anew: a tolerance of 1e306 appears as '1e+306', so that row has to
    // expect the second spelling.
    EXPECT_TRUE(failure.message().contains(QString::fromUtf8(c.says))) << failure.message().toStdString();
    // Holds for the suggestions and the lists of names as well: however much a message explains,
    // it stays on one line, so that a script can read it as one.
    EXPECT_FALSE(failure.message().contains(QLatin1Char('\n'))) << failure.message().toStdString();
  }
}

// The rows at the ends of the scale follow from 65536 counts over the span. On 0-10 V a count is
// 10 / 65536 = 0.000152587890625 V, the lowest voltage the message offers; the highest,
// 9.99969482421875 V, lies two counts below 10 V, at count 65534. On +-1 V a count is 2 / 65536 V,
// so 0.99996 V comes to about 65534.7, nearest to 65535, and is refused although it lies inside
// the range. On +-10 V, -10 V is count 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, CliOptions,
    testing::Values(
        UsageCase{"no command", {}, Problem::NoCommand, "no command"},
        UsageCase{"unknown command",
                  {QStringLiteral("frobnicate")},
                  Problem::UnknownCommand,
                  "unknown command 'frobnicate'; the commands are boards, read"},
        // The nearest name, as git gives it: a letter dropped, swapped, added.
        UsageCase{"mistyped command",
                  {QStringLiteral("calibrat")},
                  Problem::UnknownCommandNear,
                  "unknown command 'calibrat'; did you mean 'calibrate'?"},
        UsageCase{"mistyped option", With(Cal, {QStringLiteral("--ofset-point"), QStringLiteral("1")}),
                  Problem::UnknownOptionNear,
                  "unknown option '--ofset-point'; did you mean '--offset-point'? syscal-cli calibrate --help"},
        UsageCase{"mistyped option of an action",
                  {QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--witihn"), QStringLiteral("3")},
                  Problem::UnknownOptionNear,
                  "did you mean '--within'? syscal-cli history due --help"},
        UsageCase{"the nearest option is the command's own",
                  {QStringLiteral("boards"), QStringLiteral("--rang"), QStringLiteral("1")},
                  Problem::UnknownOption,
                  "unknown option '--rang'; syscal-cli boards --help"},
        UsageCase{"mistyped action",
                  {QStringLiteral("history"), QStringLiteral("dreift")},
                  Problem::UnknownActionNear,
                  "unknown action 'dreift'; did you mean 'drift'?"},
        // A placeholder that is none would fail only at the first point.
        UsageCase{"a placeholder that is none",
                  With(VerBare, {QStringLiteral("--raw"), QStringLiteral("--apply-command"),
                                 QStringLiteral("src --set={volt}")}),
                  Problem::BadPlaceholder, "--apply-command: '{volt}' is no placeholder; the voltage is {volts}"},
        UsageCase{
            "a placeholder in capitals",
            With(VerBare, {QStringLiteral("--raw"), QStringLiteral("--apply-command"), QStringLiteral("src {VOLTS}")}),
            Problem::BadPlaceholder, "'{VOLTS}' is no placeholder"},
        // The range and the mode are placeholders too, and so are their near misses.
        UsageCase{
            "a range placeholder in capitals",
            With(VerBare,
                 {QStringLiteral("--raw"), QStringLiteral("--apply-command"), QStringLiteral("src {volts} {Range}")}),
            Problem::BadPlaceholder, "'{Range}' is no placeholder; the voltage is {volts}, the range's index {range}"},
        UsageCase{"a mode placeholder misspelt",
                  With(VerBare, {QStringLiteral("--raw"), QStringLiteral("--apply-command"),
                                 QStringLiteral("src {volts} --mode={modes}")}),
                  Problem::BadPlaceholder, "'{modes}' is no placeholder"},
        // In the style of every other message: lower case, the option as typed.
        UsageCase{"unknown option", With(Cal, {QStringLiteral("--bogus")}), Problem::UnknownOption,
                  "unknown option '--bogus'; syscal-cli calibrate --help lists the options"},
        UsageCase{"unknown short option",
                  {QStringLiteral("boards"), QStringLiteral("-x")},
                  Problem::UnknownOption,
                  "unknown option '-x'"},
        UsageCase{"unknown option before the command",
                  {QStringLiteral("--bogus"), QStringLiteral("boards")},
                  Problem::UnknownOption,
                  "unknown option '--bogus'; syscal-cli boards --help"},
        UsageCase{"missing value",
                  {QStringLiteral("read"), QStringLiteral("--range")},
                  Problem::BadArguments,
                  "missing value after '--range'"},
        UsageCase{"bad number",
                  {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                   QStringLiteral("--offset-point"), QStringLiteral("-9,5"), QStringLiteral("--gain-point"),
                   QStringLiteral("9.5")},
                  Problem::BadNumber,
                  "--offset-point: '-9,5' is not a number"},
        UsageCase{"range out of 0-7",
                  {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("8")},
                  Problem::BadRange,
                  "'8' is not a range"},
        UsageCase{"range text unknown",
                  {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("+-3 Volts")},
                  Problem::BadRange,
                  "is not a range"},
        UsageCase{"samples zero",
                  {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--samples"),
                   QStringLiteral("0")},
                  Problem::BadCount,
                  "--samples: '0' is not a whole number from 1 to 1000000"},
        UsageCase{"device out of 0-31",
                  {QStringLiteral("--device"), QStringLiteral("32"), QStringLiteral("boards")},
                  Problem::BadDevice,
                  "--device"},
        UsageCase{"point outside the range",
                  {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("0-10 volts"),
                   QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                   QStringLiteral("9.5")},
                  Problem::PointOutsideRange,
                  "--offset-point: -9.5 V is outside the range 0-10 Volts"},
        UsageCase{"check point outside the range", With(Cal, {QStringLiteral("--check-at"), QStringLiteral("11")}),
                  Problem::PointOutsideRange, "--check-at: 11 V is outside the range"},
        UsageCase{"points out of order",
                  {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                   QStringLiteral("--offset-point"), QStringLiteral("9"), QStringLiteral("--gain-point"),
                   QStringLiteral("-9")},
                  Problem::PointsOrder,
                  "must lie below --gain-point"},
        UsageCase{"offset point missing",
                  {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                   QStringLiteral("--gain-point"), QStringLiteral("9")},
                  Problem::MissingOption,
                  "--offset-point is required"},
        UsageCase{"at missing",
                  {QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw")},
                  Problem::MissingOption,
                  "--at is required"},
        // What a procedure fixes is refused beside it, before its file is read.
        UsageCase{"a range beside a procedure",
                  {QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                   QStringLiteral("--range"), QStringLiteral("1")},
                  Problem::FixedByProcedure,
                  "--range cannot be given with --procedure: the procedure fixes it for every range and mode"},
        UsageCase{"a check point beside a procedure",
                  {QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                   QStringLiteral("--check-at"), QStringLiteral("0")},
                  Problem::FixedByProcedure,
                  "--check-at cannot be given with --procedure"},
        UsageCase{"a fit beside a procedure",
                  {QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                   QStringLiteral("--fit"), QStringLiteral("two-point")},
                  Problem::FixedByProcedure,
                  "--fit cannot be given with --procedure"},
        UsageCase{"a tolerance beside verify's procedure",
                  {QStringLiteral("verify"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                   QStringLiteral("--raw"), QStringLiteral("--tolerance"), QStringLiteral("3")},
                  Problem::FixedByProcedure,
                  "--tolerance cannot be given with --procedure"},
        UsageCase{"samples beside verify's procedure",
                  {QStringLiteral("verify"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                   QStringLiteral("--raw"), QStringLiteral("--samples"), QStringLiteral("8")},
                  Problem::FixedByProcedure,
                  "--samples cannot be given with --procedure"},
        UsageCase{"the range missing without a procedure",
                  {QStringLiteral("verify"), QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("--raw")},
                  Problem::MissingOption,
                  "--range is required"},
        UsageCase{"no correction named", Ver, Problem::OneCorrection, "exactly one of"},
        UsageCase{"two corrections named",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--table"), QStringLiteral("t.bin")}),
                  Problem::OneCorrection, "exactly one of"},
        UsageCase{"bad function text", With(Ver, {QStringLiteral("--function"), QStringLiteral("gain 1")}),
                  Problem::BadFunctionText, "not a correction"},
        UsageCase{"empty table name", With(Ver, {QStringLiteral("--table"), QString()}), Problem::MissingOption,
                  "a --table file name is required"},
        UsageCase{"empty out name", With(Cal, {QStringLiteral("--out"), QString()}), Problem::MissingOption,
                  "an --out file name is required"},
        UsageCase{"range given twice",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--range"), QStringLiteral("2")}),
                  Problem::RepeatedOption, "--range is given more than once"},
        UsageCase{"apply-command given twice",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--apply-command"), QStringLiteral("false")}),
                  Problem::RepeatedOption, "more than once"},
        UsageCase{"unterminated quote in the source command",
                  With(VerBare, {QStringLiteral("--raw"), QStringLiteral("--apply-command"),
                                 QStringLiteral("\"my source {volts}")}),
                  Problem::BadCommandLine, "unterminated double quote"},
        UsageCase{"source command of blanks only",
                  With(VerBare, {QStringLiteral("--raw"), QStringLiteral("--apply-command"), QStringLiteral("  ")}),
                  Problem::BadCommandLine, "names no program"},
        UsageCase{"apply timeout zero",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--apply-timeout"), QStringLiteral("0")}),
                  Problem::BadCount, "--apply-timeout: '0' is not a whole number from 1 to 86400"},
        UsageCase{"max deviation zero", With(Cal, {QStringLiteral("--max-deviation"), QStringLiteral("0")}),
                  Problem::BadLimit, "--max-deviation: '0' is not a number above 0 and at most 100"},
        UsageCase{"fit unknown", With(Cal, {QStringLiteral("--fit"), QStringLiteral("three-point")}), Problem::BadFit,
                  "'three-point' is not a fit"},
        UsageCase{"decision unknown",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--decision"), QStringLiteral("strict")}),
                  Problem::BadDecision, "'strict' is not a decision rule"},
        UsageCase{"guarded with one sample",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--decision"), QStringLiteral("guarded")}),
                  Problem::GuardedFewSamples, "--samples 4 or more"},
        // U at 2 degrees of freedom (k = 4.53) is itself too uncertain to guard with.
        UsageCase{"guarded with three samples",
                  With(Cal, {QStringLiteral("--check-at"), QStringLiteral("0"), QStringLiteral("--decision"),
                             QStringLiteral("guarded"), QStringLiteral("--samples"), QStringLiteral("3")}),
                  Problem::GuardedFewSamples, "fewer than 4 samples"},
        // Where the ideal count is 0 or 65535 even a perfect board reads clipped.
        UsageCase{"check point at the bottom of 0-10 V",
                  {QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("0"), QStringLiteral("--raw"),
                   QStringLiteral("--at"), QStringLiteral("5"), QStringLiteral("--at"), QStringLiteral("0"),
                   QStringLiteral("--apply-command"), QStringLiteral("true")},
                  Problem::CheckPointAtScaleEnd,
                  "--at: 0 V is at an end of the scale of 0-10 Volts, where even a perfect board reads clipped; give "
                  "a voltage from 0.000152587890625 to 9.99969482421875 V"},
        UsageCase{"as-found check point at -10 V on +-10 V",
                  With(Cal, {QStringLiteral("--check-at"), QStringLiteral("-10")}), Problem::CheckPointAtScaleEnd,
                  "--check-at: -10 V is at an end of the scale"},
        UsageCase{"check point at the top of +-1 V",
                  {QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("7"), QStringLiteral("--raw"),
                   QStringLiteral("--at"), QStringLiteral("0.99996"), QStringLiteral("--apply-command"),
                   QStringLiteral("true")},
                  Problem::CheckPointAtScaleEnd,
                  "0.99996 V is at an end"},
        UsageCase{"humidity above 100 %",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--humidity"), QStringLiteral("100.5")}),
                  Problem::BadHumidity, "--humidity: '100.5' is not a relative humidity in percent"},
        UsageCase{"humidity not a number", With(Cal, {QStringLiteral("--humidity"), QStringLiteral("damp")}),
                  Problem::BadHumidity, "(a number from 0 to 100)"},
        UsageCase{"previous record without a name", With(Cal, {QStringLiteral("--previous"), QString()}),
                  Problem::MissingOption, "a --previous file name is required"},
        // Figures beyond their sane range are refused before they can overflow U or TUR.
        UsageCase{"tolerance beyond the scale",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--tolerance"), QStringLiteral("1e306")}),
                  Problem::FigureOutOfRange, "--tolerance: '1e+306' is outside the sane range 0 to 65536 counts"},
        UsageCase{"reference uncertainty beyond 1 V",
                  With(Cal, {QStringLiteral("--check-at"), QStringLiteral("0"),
                             QStringLiteral("--reference-uncertainty"), QStringLiteral("1e308")}),
                  Problem::FigureOutOfRange, "--reference-uncertainty: '1e+308' is outside the sane range 0 to 1 V"},
        UsageCase{"reference ppm beyond the voltage itself",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--reference-ppm"), QStringLiteral("1000001")}),
                  Problem::FigureOutOfRange, "outside the sane range 0 to 1e+06 ppm"},
        UsageCase{"page unknown",
                  {QStringLiteral("report"), QStringLiteral("r.json"), QStringLiteral("--pdf"), QStringLiteral("c.pdf"),
                   QStringLiteral("--page"), QStringLiteral("a5")},
                  Problem::BadPage,
                  "'a5' is not a page size"},
        UsageCase{
            "record argument missing", {QStringLiteral("audit")}, Problem::MissingOption, "a RECORD file is required"},
        UsageCase{"as-found table without check points",
                  With(Cal, {QStringLiteral("--as-found-table"), QStringLiteral("t.bin")}), Problem::NeedsCheckAt,
                  "--as-found-table needs --check-at"},
        UsageCase{"two as-found corrections",
                  With(Cal, {QStringLiteral("--check-at"), QStringLiteral("0"), QStringLiteral("--as-found-table"),
                             QStringLiteral("t.bin"), QStringLiteral("--as-found-function"),
                             QStringLiteral("CalCounts = 1 * RawCounts - 0")}),
                  Problem::OneAsFound, "at most one of"},
        UsageCase{"temperature below absolute zero",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--temperature"), QStringLiteral("-300")}),
                  Problem::BadTemperature, "--temperature: '-300'"},
        UsageCase{"empty reference",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--reference"), QStringLiteral(" ")}),
                  Problem::MissingOption, "a text for --reference is required"},
        UsageCase{"negative tolerance",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--tolerance"), QStringLiteral("-1")}),
                  Problem::BadNonNegative, "--tolerance: '-1' is not a number of 0 or more"},
        UsageCase{"json given twice",
                  {QStringLiteral("boards"), QStringLiteral("--json"), QStringLiteral("--json")},
                  Problem::RepeatedOption,
                  "--json is given more than once"},
        UsageCase{"differential given twice",
                  {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"),
                   QStringLiteral("--differential"), QStringLiteral("--differential")},
                  Problem::RepeatedOption,
                  "--differential is given more than once"},
        UsageCase{"raw given twice", With(Ver, {QStringLiteral("--raw"), QStringLiteral("--raw")}),
                  Problem::RepeatedOption, "--raw is given more than once"},
        UsageCase{"device given before and after the command",
                  {QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("read"), QStringLiteral("--range"),
                   QStringLiteral("1"), QStringLiteral("--device"), QStringLiteral("0")},
                  Problem::RepeatedOption,
                  "--device is given more than once"},
        UsageCase{"option of another command",
                  {QStringLiteral("boards"), QStringLiteral("--range"), QStringLiteral("1")},
                  Problem::UnknownOption,
                  "unknown option '--range'"},
        UsageCase{"help for an unknown command",
                  {QStringLiteral("help"), QStringLiteral("calibrat")},
                  Problem::UnknownCommandNear,
                  "unknown command"},
        // Keys, signed records and their chain.
        UsageCase{"sign without a record file", With(Cal, {QStringLiteral("--sign"), QStringLiteral("lab.key")}),
                  Problem::SignNeedsRecordFile, "--sign needs --record FILE"},
        UsageCase{"sign with the record on standard output",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--sign"), QStringLiteral("lab.key"),
                             QStringLiteral("--record"), QStringLiteral("-")}),
                  Problem::SignNeedsRecordFile, "(not -)"},
        UsageCase{"sign with an empty key name",
                  With(Cal, {QStringLiteral("--sign"), QString(), QStringLiteral("--record"), QStringLiteral("r")}),
                  Problem::MissingOption, "a --sign file name is required"},
        UsageCase{"key in a measuring command", With(Cal, {QStringLiteral("--key"), QStringLiteral("lab.key.pub")}),
                  Problem::UnknownOption, "unknown option '--key'"},
        UsageCase{"key without its action",
                  {QStringLiteral("key"), QStringLiteral("--out"), QStringLiteral("k")},
                  Problem::MissingAction,
                  "key needs its action: syscal-cli key new"},
        UsageCase{"key with another action",
                  {QStringLiteral("key"), QStringLiteral("show"), QStringLiteral("--out"), QStringLiteral("k")},
                  Problem::UnknownAction,
                  "unknown action 'show'; give syscal-cli key new"},
        UsageCase{"key new without its file",
                  {QStringLiteral("key"), QStringLiteral("new")},
                  Problem::MissingOption,
                  "--out is required"},
        UsageCase{"key new with a word more",
                  {QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("--out"),
                   QStringLiteral("k")},
                  Problem::ExtraArgument,
                  "unexpected argument 'k'"},
        UsageCase{"key new never replaces",
                  {QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--out"), QStringLiteral("k"),
                   QStringLiteral("--force")},
                  Problem::UnknownOption,
                  "unknown option '--force'"},
        UsageCase{"a chain of one record",
                  {QStringLiteral("audit"), QStringLiteral("--chain"), QStringLiteral("a.json")},
                  Problem::ChainTooShort,
                  "--chain needs two or more RECORD files"},
        UsageCase{"two records without a chain",
                  {QStringLiteral("audit"), QStringLiteral("a.json"), QStringLiteral("b.json")},
                  Problem::ExtraArgument,
                  "unexpected argument 'b.json'"},
        UsageCase{"an empty record in a chain",
                  {QStringLiteral("audit"), QStringLiteral("--chain"), QStringLiteral("a.json"), QString()},
                  Problem::MissingOption,
                  "a RECORD file is required"},
        // The lab file's standard is the reference; the unit's texts say something.
        UsageCase{"a standard and a reference ppm",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--standard"), QStringLiteral("CAL-01"),
                             QStringLiteral("--reference-ppm"), QStringLiteral("5")}),
                  Problem::StandardAndReference, "--standard and --reference-ppm both give the reference"},
        UsageCase{"a standard and a reference text",
                  With(Cal, {QStringLiteral("--reference"), QStringLiteral("box 7"), QStringLiteral("--standard"),
                             QStringLiteral("CAL-01")}),
                  Problem::StandardAndReference, "--standard and --reference both"},
        UsageCase{"a standard and a reference uncertainty",
                  With(Cal, {QStringLiteral("--standard"), QStringLiteral("CAL-01"),
                             QStringLiteral("--reference-uncertainty"), QStringLiteral("1e-6")}),
                  Problem::StandardAndReference, "--reference-uncertainty"},
        UsageCase{"an empty lab file name", With(Cal, {QStringLiteral("--lab=")}), Problem::MissingOption,
                  "--lab file name is required"},
        UsageCase{"an empty serial",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--serial"), QStringLiteral(" ")}),
                  Problem::MissingOption, "a text for --serial is required"},
        UsageCase{"an empty standard", With(Cal, {QStringLiteral("--standard"), QString()}), Problem::MissingOption,
                  "a text for --standard is required"},
        UsageCase{"a serial given twice",
                  With(Cal, {QStringLiteral("--serial"), QStringLiteral("A"), QStringLiteral("--serial=B")}),
                  Problem::RepeatedOption, "--serial is given more than once"},
        UsageCase{"a lab file for read",
                  {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--lab"),
                   QStringLiteral("lab.json")},
                  Problem::UnknownOption,
                  "unknown option '--lab'"},
        // The history's actions take their own options alone.
        UsageCase{"an option of another history action",
                  {QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("--serial"), QStringLiteral("X")},
                  Problem::UnknownOption,
                  "unknown option '--serial'; syscal-cli history due --help lists the options"},
        UsageCase{"within for list",
                  {QStringLiteral("history"), QStringLiteral("list"), QStringLiteral("--within"), QStringLiteral("5")},
                  Problem::UnknownOption,
                  "unknown option '--within'"},
        UsageCase{"a PDF of the list",
                  {QStringLiteral("history"), QStringLiteral("list"), QStringLiteral("--pdf"), QStringLiteral("l.pdf")},
                  Problem::UnknownOption,
                  "unknown option '--pdf'"},
        UsageCase{"history without its action",
                  {QStringLiteral("history")},
                  Problem::MissingAction,
                  "history needs its action: syscal-cli history add, list, due, drift, interval or export"},
        UsageCase{"history with another action",
                  {QStringLiteral("history"), QStringLiteral("purge")},
                  Problem::UnknownAction,
                  "unknown action 'purge'; give syscal-cli history add, list, due, drift, interval or export"},
        UsageCase{"drift without its unit",
                  {QStringLiteral("history"), QStringLiteral("drift")},
                  Problem::MissingOption,
                  "--serial is required"},
        UsageCase{
            "export without its folder",
            {QStringLiteral("history"), QStringLiteral("export"), QStringLiteral("--serial"), QStringLiteral("X")},
            Problem::MissingOption,
            "--dir is required"},
        UsageCase{"add without a record",
                  {QStringLiteral("history"), QStringLiteral("add")},
                  Problem::MissingOption,
                  "a RECORD file is required"},
        UsageCase{"due with a word more",
                  {QStringLiteral("history"), QStringLiteral("due"), QStringLiteral("cal.json")},
                  Problem::ExtraArgument,
                  "unexpected argument 'cal.json'"},
        UsageCase{"json and the record on standard output",
                  With(Ver, {QStringLiteral("--raw"), QStringLiteral("--json"), QStringLiteral("--record"),
                             QStringLiteral("-")}),
                  Problem::RecordTwiceOnOutput, "--json and --record -"}),
    [](const testing::TestParamInfo<UsageCase>& info) {
      // "range out of 0-7" becomes range_out_of_0_7. Each character is replaced by itself, so "at
      // -10 V" gives at__10_V with two underscores. gtest stops on a name used twice in a suite,
      // so a new row needs a name that still differs after this.
      std::string name;
      // isalnum is undefined for a negative value, which a plain char can have outside ASCII; the
      // cast to unsigned char rules that out.
      for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// What the bash completion asks for (--list-choices, not in the help): the
// commands after help, and the values of the options with choices, from the
// option rows.
TEST(CliOptionsListing, ListsTheChoicesOfEachOptionForTheCompletion) {
  // A name without dashes may be an option, a command with actions, or help for the commands. With
  // dashes it means an option alone: history lists the actions, --history gives nothing. fit and
  // page are found without naming calibrate or report, and a command in front changes nothing. An
  // unknown name is no error but an empty list, so that a completion in the middle of a word
  // prints no message into the user's prompt.
  const struct {
    QStringList args;
    // The whole text, compared exactly: one choice to a line, the last one ended too, in the order
    // in which they are listed. A new command, action or choice therefore has to be added here as
    // well.
    const char* shows;
  } cases[] = {
      {{"--list-choices", "help"}, "boards\nread\ncalibrate\nverify\nreport\naudit\nkey\nhistory\n"},
      {{"--list-choices", "fit"}, "offset-first\ntwo-point\n"},
      {{"--list-choices", "--fit"}, "offset-first\ntwo-point\n"},
      {{"--list-choices", "decision"}, "simple\nguarded\n"},
      {{"--list-choices", "page"}, "a4\nletter\n"},
      {{"calibrate", "--list-choices", "fit"}, "offset-first\ntwo-point\n"},
      {{"--list-choices", "range"}, "0\n1\n2\n3\n4\n5\n6\n7\n"},
      {{"--list-choices", "history"}, "add\nlist\ndue\ndrift\ninterval\nexport\n"},
      {{"--list-choices", "key"}, "new\n"},
      {{"--list-choices", "--history"}, ""},
      {{"--list-choices", "nothing"}, ""},
  };
  for (const auto& c : cases) {
    // The same entry point as for a usage error, but this time it returns: the list is handed back
    // as text in shown and not printed by the reader.
    const options::Prepared prepared = Parse(c.args);
    // Also required where the list is empty. An empty text means the question was answered with
    // nothing, while no text at all would mean that the command line was taken for something else.
    // The assertion has to come before shown is read below.
    ASSERT_TRUE(prepared.shown.has_value()) << c.args.join(' ').toStdString();
    EXPECT_EQ(prepared.shown->toStdString(), c.shows) << c.args.join(' ').toStdString();
  }
  // Not in the help.
  EXPECT_FALSE(Parse({QStringLiteral("--help-all")}).shown->contains(QStringLiteral("list-choices")));
}

// Each choice an option takes reads as what it names: the completion's list
// and the reader are one table.
TEST(CliOptionsListing, ChoicesReadAsTheirValues) {
  // The names are taken from the option rows and not written out, so a fit added there is tried
  // here without a change. The listing test above pins the two names themselves, so an empty list
  // would not go unnoticed.
  for (const QString& fit : options::ChoicesOf(Companion(), QStringLiteral("fit"))) {
    // The fit is judged together with the rest of the command line, so calibrate's range and both
    // points are given too; without them the refusal would be about those.
    const options::Prepared prepared = Parse(
        {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--offset-point"),
         QStringLiteral("-9.5"), QStringLiteral("--gain-point"), QStringLiteral("9.5"), QStringLiteral("--fit"), fit});
    // run is what the program would start. It is checked for being there and is not called, so no
    // board is needed.
    EXPECT_TRUE(prepared.run) << fit.toStdString();
  }
  // A type of the test's own shows that Pick works for an enum it knows nothing about, and lets
  // the value be looked at directly, which Prepared does not allow for the fit.
  enum class Size { Small, Large };
  const std::vector<options::Choice<Size>> sizes = {{QStringLiteral("small"), Size::Small},
                                                    {QStringLiteral("large"), Size::Large}};
  for (const auto& [name, value] : sizes) {
    // Starts from the other value, so that a reader which leaves the variable alone fails: for
    // "small" it begins as Large and has to end as Small. Starting from a fixed value would let
    // one of the two pass untested.
    Size size = value == Size::Small ? Size::Large : Size::Small;
    // The first word stands for the program's name and is not read as an option. Pick writes into
    // size while ReadAlone runs, so size has to be declared before the row and outlive the call.
    // The Problem given to Pick is used only for a refusal, so any of them serves here.
    options::ReadAlone({QStringLiteral("p"), QStringLiteral("--size"), name},
                       {{.name = "size", .value = "S", .read = options::Pick(size, sizes, Problem::BadPage)}});
    EXPECT_EQ(size, value) << name.toStdString();
  }
  // Separate from the variable in the loop, as the next call needs a target although it has to
  // throw before a value is found. The value is joined with = this time, the other form an option
  // may take.
  Size size = Size::Small;
  EXPECT_THROW(
      options::ReadAlone({QStringLiteral("p"), QStringLiteral("--size=huge")},
                         {{.name = "size", .value = "S", .read = options::Pick(size, sizes, Problem::BadPage)}}),
      Failure);
  // The rule's rows read the guarded rule, and the sane range's ends are taken.
  Judging judging;
  // The tolerance has a row of its own, apart from the rule's rows, so it is added here; without
  // it --tolerance would be unknown to this reading. All the rows write into the same judging.
  options::Options rows = RuleRows(judging);
  rows.push_back(ToleranceOption(judging));
  // Each figure is given at its upper limit, 65536 counts, 1 V and 1e6 ppm. The usage table tests
  // the other side, as with 1000001 ppm, so together they fix that the limit itself still belongs
  // to the range.
  options::ReadAlone({QStringLiteral("p"), QStringLiteral("--decision"), QStringLiteral("guarded"),
                      QStringLiteral("--tolerance"), QStringLiteral("65536"), QStringLiteral("--reference-uncertainty"),
                      QStringLiteral("1"), QStringLiteral("--reference-ppm"), QStringLiteral("1e6")},
                     rows);
  EXPECT_EQ(judging.decision, model::DecisionRule::Guarded);
  // Compared with the constant and not with 65536, so that the text typed above and the limit in
  // the code cannot drift apart unnoticed: when the limit is changed, this fails until the typed
  // figure follows.
  EXPECT_EQ(judging.tolerance, MaxToleranceCounts);
  EXPECT_EQ(judging.referenceVolts, MaxReferenceVolts);
  // Reading a row checks that value alone; how the values go together is checked here. The guarded
  // rule is given the smallest number of samples it accepts, where the table's rows with one and
  // three samples are refused.
  EXPECT_NO_THROW(CheckJudging(judging, MinGuardedSamples, true));
  // The same limits through the whole command line, where verify adds its own checks after the
  // rows are read. It shows that 4 samples typed by the user are enough for the guarded rule, and
  // that no later check refuses the largest figures.
  EXPECT_TRUE(Parse(With(Ver, {QStringLiteral("--raw"), QStringLiteral("--decision"), QStringLiteral("guarded"),
                               QStringLiteral("--samples"), QStringLiteral("4"), QStringLiteral("--tolerance"),
                               QStringLiteral("65536"), QStringLiteral("--reference-uncertainty"), QStringLiteral("1"),
                               QStringLiteral("--reference-ppm"), QStringLiteral("1e6")}))
                  .run);
  // The second page size; a4 is known from the listing. No r.json is made by the test, so report
  // has to be prepared without opening its record, which is left to the run.
  EXPECT_TRUE(Parse({QStringLiteral("report"), QStringLiteral("r.json"), QStringLiteral("--pdf"),
                     QStringLiteral("c.pdf"), QStringLiteral("--page"), QStringLiteral("letter")})
                  .run);
  // The usable interval's ends themselves are checked.
  EXPECT_TRUE(Parse({QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("0"), QStringLiteral("--raw"),
                     QStringLiteral("--at"), QStringLiteral("0.000152587890625"), QStringLiteral("--at"),
                     QStringLiteral("9.99969482421875"), QStringLiteral("--apply-command"), QStringLiteral("true")})
                  .run);
}

// The nearest name: at most two edits, no more than half the word, and
// none when two are as near.
TEST(CliOptionsListing, TheNearestNameIsOneOrNone) {
  // ac and ad are there for the tie: both are one edit from "ab". They are also short enough to
  // try the limit of half the word, which the long names never reach before the limit of two
  // edits.
  const QStringList names = {QStringLiteral("calibrate"), QStringLiteral("verify"), QStringLiteral("read"),
                             QStringLiteral("ac"), QStringLiteral("ad")};
  const struct {
    const char* typed;
    // A null pointer and not an empty text, so that "no suggestion" cannot be mixed up with a
    // suggestion that is empty.
    const char* near;  // nullptr: none
  } cases[] = {
      {"calibrat", "calibrate"},
      {"calbirate", "calibrate"},
      {"calibratee", "calibrate"},
      {"vreify", "verify"},
      {"reed", "read"},
      {"calib", nullptr},
      {"ab", nullptr},
      {"x", nullptr},
      {"", nullptr},
      {"verify", "verify"},
  };
  // "calibrat" lacks one letter, "calibratee" has one too many, and "calbirate" has two neighbours
  // swapped; each stays within two edits. "calib" lacks four letters and gets nothing. "ab" is
  // near enough to ac, but ad is just as near, so neither is named. "x" and the empty word are two
  // edits from ac and ad, more than half of either word. "verify" shows that a name typed
  // correctly is its own nearest, at no edits.
  for (const auto& c : cases) {
    const std::optional<QString> near = options::Nearest(QString::fromLatin1(c.typed), names);
    if (c.near) {
      // Compares the optional with a plain QString: an empty optional is unequal to any text, so a
      // suggestion that was not made fails here without a separate check.
      EXPECT_EQ(near, QString::fromLatin1(c.near)) << c.typed;
    } else {
      // When a name was suggested after all it is printed, which tells a broken tie from a limit
      // set too wide.
      EXPECT_FALSE(near) << c.typed << " -> " << near.value_or(QString()).toStdString();
    }
  }
  // One letter apart, so neither the limit of two edits nor that of half the word would stop it:
  // only a limit on the length does. It also keeps the comparison, whose work grows with the
  // lengths of both words, from being done for a very long argument.
  EXPECT_FALSE(options::Nearest(QString(100, u'a'), {QString(99, u'a')}));  // no typo that long
}

// Every command has its rows and its body, or actions that have them.
TEST(CliOptionsListing, EveryCommandHasItsRowsAndItsBody) {
  // Goes over the table of the program itself, so a command added there is checked without a
  // change here. A forgotten entry would otherwise show only when a user gives that command.
  for (const options::Command* command : Companion().commands) {
    // Required of commands with actions too, such as history and key, although their work is done
    // by the actions.
    EXPECT_TRUE(command->options) << command->about.name;
    // True when exactly one of the two is there. A command with a body and no actions gives false
    // and true, one with actions and no body true and false, and both pass. With a body and
    // actions, or with neither, the two sides are equal and the check fails: it would be unclear
    // what to start, or there would be nothing.
    EXPECT_NE(command->prepare == nullptr, command->actions.empty()) << command->about.name;
    // An action must have a body of its own, since the command above it has none to fall back on.
    // For a command without actions the loop does nothing.
    for (const options::Command* action : command->actions) EXPECT_TRUE(action->prepare) << action->about.name;
  }
}

}  // namespace
