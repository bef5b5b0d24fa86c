// The lab file on the command line, in-process: which file is read, the
// standard taken as the reference, the refusals before anything is applied
// (a table), and the record's part with its default certificate number.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ostream>
#include <tuple>

#include "CliParse.h"
#include "CliRun.h"
#include "cli/Failure.h"
#include "cli/Lab.h"
#include "cli/Options.h"
#include "cli/groups/Kept.h"

namespace {

using namespace cli;

// LAB_EXAMPLES has to be a string literal set by the build, not a variable: it is wrapped in
// QStringLiteral here and pasted between neighbouring literals in the expected messages of the
// refusals.
const QString Examples = QStringLiteral(LAB_EXAMPLES);
const QString LabFile = Examples + QStringLiteral("/lab.json");
// Lies after DMM-02's due day, 2020-06-30, and before CAL-01's, 2099-12-31, so one standard is
// overdue and the other usable whatever the clock says.
constexpr char Today[] = "2026-12-19";

// Complete on its own, with --raw as its one correction, so a refusal comes from the words a test
// adds. Those words must not repeat an option given here, since a second one is refused as well.
const QStringList Ver{QStringLiteral("verify"),
                      QStringLiteral("--range"),
                      QStringLiteral("1"),
                      QStringLiteral("--at"),
                      QStringLiteral("0"),
                      QStringLiteral("--raw"),
                      QStringLiteral("--apply-command"),
                      QStringLiteral("true")};

// The whole command line, read as the program reads it.
void Prepared(const QStringList& more) { clitest::Parse(Ver + more, Today); }

// The facts and the reference of a command line of their options alone,
// resolved against the lab file on today.
struct Resolution {
  // The rows made from it write into it while the options are read; WithLab then adds the lab file
  // and the standard it found.
  Facts facts;
  Judging judging;
  Kept kept;
  // No option fills it here: Resolved leaves range and mode as constructed, and the budget test
  // sets them by hand.
  BoardOptions board;
};
// The rows refer to members of r, so r has to stay in place until ReadAlone is done. The options
// are read before WithLab, which works from the file and the standard they name.
Resolution Resolved(const QStringList& more, const std::string& today = Today) {
  Resolution r;
  options::Options rows = FactsRows(r.facts);
  for (options::Option& row : RuleRows(r.judging)) rows.push_back(std::move(row));
  rows.push_back(RecordOption(r.kept));
  options::ReadAlone(QStringList{QStringLiteral("syscal-cli")} + more, rows);
  // Whether a record was asked for is passed on because a record together with a lab file demands
  // a serial.
  WithLab(r.facts, r.judging, r.board, r.kept.record.has_value(), today);
  return r;
}

// Every case sees the default lab file of its own empty folder, unless it
// writes one there.
class CliLab : public testing::Test {
 protected:
  // The environment outlives a test, so setenv's last argument, 1, is needed to replace the folder
  // an earlier test left there.
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    ::setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
  }
  // Removes its folder when the fixture goes, and gtest makes a fixture per test, so a lab.json
  // copied in by one test is not found by the next.
  QTemporaryDir config_;
};

// The exit status is a column of its own because the rows differ in it: a wrong option ends with
// Usage, a lab file that does not exist or is a folder with File.
struct Refusal {
  const char* name;
  QStringList args;
  Problem problem;
  Exit exit;
  // Looked for anywhere in the message. The folder's row stops after the colon and so leaves the
  // reason that follows it open.
  const char* says;
};

// gtest prints the parameter of a failing row through this; without it the raw bytes of the struct
// would be shown.
std::ostream& operator<<(std::ostream& out, const Refusal& c) { return out << c.name; }

// SetUp runs for each row too. The row of a standard without a lab file depends on it: a default
// file in the user's own folder would otherwise be found and used.
class CliLabRefusal : public CliLab, public testing::WithParamInterface<Refusal> {};

// Parsing alone has to throw, as nothing that was prepared is run here. An exception of another
// type is not caught and fails the test through gtest.
TEST_P(CliLabRefusal, IsRefusedBeforeAnythingIsApplied) {
  const Refusal& c = GetParam();
  try {
    Prepared(c.args);
    ADD_FAILURE() << "accepted";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.problem(), c.problem) << failure.message().toStdString();
    EXPECT_EQ(failure.exit(), c.exit);
    EXPECT_TRUE(failure.message().contains(QString::fromUtf8(c.says))) << failure.message().toStdString();
    EXPECT_FALSE(failure.message().contains(QLatin1Char('\n'))) << failure.message().toStdString();
  }
}

const QString Lab = QStringLiteral("--lab");
const QString Standard = QStringLiteral("--standard");

INSTANTIATE_TEST_SUITE_P(
    Rows, CliLabRefusal,
    testing::Values(
        Refusal{"an overdue standard",
                {Lab, LabFile, Standard, QStringLiteral("DMM-02")},
                Problem::StandardOverdue,
                Exit::Usage,
                "--standard DMM-02 (8.5-digit reference multimeter, serial MY-12345) was due for calibration on "
                "2020-06-30"},
        Refusal{"a standard the lab file does not have",
                {Lab, LabFile, Standard, QStringLiteral("CAL-1")},
                Problem::UnknownStandard,
                Exit::Usage,
                "'CAL-1' is not a standard of lab file " LAB_EXAMPLES "/lab.json; its standards are CAL-01, DMM-02"},
        Refusal{"a standard without a lab file",
                {Standard, QStringLiteral("CAL-01")},
                Problem::StandardWithoutLab,
                Exit::Usage,
                "--standard CAL-01 needs a lab file"},
        Refusal{"a lab file named that does not exist",
                {Lab, Examples + QStringLiteral("/none.json")},
                Problem::LabMissing,
                Exit::File,
                "lab file " LAB_EXAMPLES "/none.json does not exist"},
        Refusal{
            "a lab file that is a folder", {Lab, Examples}, Problem::BadLab, Exit::File, "lab file " LAB_EXAMPLES ": "},
        Refusal{"a record with a lab but no serial",
                {Lab, LabFile, QStringLiteral("--record"), QStringLiteral("r.json")},
                Problem::SerialRequired,
                Exit::Usage,
                "--serial is required with --record when a lab file is used"},
        Refusal{"a temperature coefficient without the run's temperature",
                {Lab, Examples + QStringLiteral("/budget.json")},
                Problem::TemperatureRequired,
                Exit::Usage,
                "--temperature is required: the contribution 'temperature coefficient of the board's reference' of "
                "lab file " LAB_EXAMPLES "/budget.json is a temperature coefficient"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      // gtest takes letters, digits and underscores in a test name, so "an overdue standard"
      // becomes an_overdue_standard. Two rows must not become the same name.
      std::string name;
      for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The budget of the board's range and mode reaches the judging: the mode's
// own CMC before the range's, the run's temperature for its coefficient.
TEST_F(CliLab, TheBudgetOfTheRangeAndModeIsJudgedWith) {
  // The temperature is needed for this file: without it the coefficient among its contributions is
  // refused, as the last row of the table shows.
  const QStringList args{Lab, Examples + QStringLiteral("/budget.json"), QStringLiteral("--temperature"),
                         QStringLiteral("25")};
  // One Resolution serves the whole test: the options are read once, and WithLab is called again
  // for each range and mode.
  Resolution r;
  options::Options rows = FactsRows(r.facts);
  options::ReadAlone(QStringList{QStringLiteral("syscal-cli")} + args, rows);
  // Range 1 has a general CMC of 4e-4 V and one of its own for differential, 8e-5 V, which must
  // win when both apply. The first tuple fixes the type; the braces after it are converted to it.
  for (const auto& [range, differential, volts] : {std::tuple{1, false, 4e-4}, {1, true, 8e-5}, {0, true, 4e-5}}) {
    r.board.range = range;
    r.board.differential = differential;
    WithLab(r.facts, r.judging, r.board, false, Today);
    const model::CheckConditions c = ConditionsOf(r.judging);
    ASSERT_TRUE(c.Cmc.has_value()) << range << differential;
    // Compared exactly: the figure is carried from the file, so even a rounding on the way would
    // show.
    EXPECT_EQ(c.Cmc->Volts, volts) << range << differential;
    EXPECT_EQ(c.Contributions.size(), 3u);
    EXPECT_EQ(c.TemperatureC, 25);
    // The repeatability belongs to range 1 and holds there in both modes; range 0 has none.
    EXPECT_EQ(c.Repeatability.has_value(), range == 1);
  }
  // The judging still carries the budget of the last round, so an empty CMC also shows that
  // WithLab replaces earlier figures instead of leaving them.
  r.board.range = 3;
  WithLab(r.facts, r.judging, r.board, false, Today);
  EXPECT_FALSE(ConditionsOf(r.judging).Cmc.has_value());
}

TEST_F(CliLab, TheStandardIsTheReferenceAndTheRecordNamesItAll) {
  const QStringList args = {Lab,
                            LabFile,
                            Standard,
                            QStringLiteral("CAL-01"),
                            QStringLiteral("--serial"),
                            QStringLiteral("SN 42"),
                            QStringLiteral("--customer"),
                            QStringLiteral("ACME"),
                            QStringLiteral("--record"),
                            QStringLiteral("r")};
  // The same words go through the whole reader first, which checks verify's own rules, and then
  // through Resolved, which makes the result visible.
  EXPECT_NO_THROW(Prepared(args));
  const Resolution r = Resolved(args);
  ASSERT_TRUE(r.facts.standard);
  // No --reference-uncertainty or --reference-ppm was given: both figures can come only from
  // CAL-01.
  EXPECT_EQ(r.judging.referenceVolts, 2e-6);
  EXPECT_EQ(r.judging.referencePpm, 5.0);
  const LabPart part = LabPartOf(r.facts, "2026-12-19T09:05:07+01:00", "7KQ3M");
  ASSERT_TRUE(part.laboratory);
  EXPECT_EQ(part.laboratory->name, "Example Calibration Laboratory");
  EXPECT_EQ(part.laboratory->address, "Musterstraße 1\n12345 Musterstadt\nGermany");
  EXPECT_EQ(part.laboratory->accreditationBody, "DAkkS");
  EXPECT_EQ(part.laboratory->accreditationNumber, "D-K-12345-01-00");
  EXPECT_EQ(part.location, "Laboratory room 2.14, Musterstraße 1, 12345 Musterstadt");
  EXPECT_EQ(part.customer, "ACME");
  EXPECT_EQ(part.serial, "SN 42");
  // The time loses its separators and its offset, 2026-12-19T09:05:07+01:00 becoming
  // 20261219T090507, while the serial keeps its blank. The last argument of LabPartOf closes the
  // number.
  EXPECT_EQ(part.certificateNumber, "ECL-SN 42-20261219T090507-7KQ3M");
  ASSERT_TRUE(part.standard);
  EXPECT_EQ(part.standard->id, "CAL-01");
  EXPECT_EQ(part.standard->certificateNumber, "D-K-99999-2026-0042");
  EXPECT_EQ(part.standard->calibratedBy, "National Standards Laboratory");
  EXPECT_EQ(part.standard->due, "2099-12-31");
  EXPECT_EQ(part.standard->uncertaintyVolts, 2e-6);
  EXPECT_EQ(part.standard->uncertaintyPpm, 5.0);
}

TEST_F(CliLab, AGivenNumberIsKeptAndWithoutASerialTheNumberHasNone) {
  const Resolution given = Resolved({Lab, LabFile, QStringLiteral("--serial"), QStringLiteral("X"),
                                     QStringLiteral("--certificate-number"), QStringLiteral("2026/117")});
  // Taken as typed, slash included, with neither serial, time nor suffix added.
  EXPECT_EQ(LabPartOf(given.facts, "2026-12-19T09:05:07+01:00", "7KQ3M").certificateNumber, "2026/117");
  // No serial: no unit named, but a number of its own all the same.
  const Resolution bare = Resolved({Lab, LabFile});
  const LabPart part = LabPartOf(bare.facts, "2026-12-19T09:05:07+01:00", "7KQ3M");
  EXPECT_TRUE(part.laboratory);
  EXPECT_FALSE(part.serial);
  // The serial goes together with its hyphen, so the time follows ECL- directly and no empty part
  // is left.
  EXPECT_EQ(part.certificateNumber, "ECL-20261219T090507-7KQ3M");
  EXPECT_FALSE(part.standard);
  EXPECT_FALSE(bare.judging.referenceVolts);  // --reference-* not given, no standard: not given
}

// The standard on its due day may still be used.
TEST_F(CliLab, AStandardOnItsDueDayIsUsed) {
  // Both calls are given the due day as today. With the file's usual date the same words are
  // refused, so the limit is due before today, not due by today.
  EXPECT_NO_THROW(clitest::Parse(Ver + QStringList{Lab, LabFile, Standard, QStringLiteral("DMM-02")}, "2020-06-30"));
  const Resolution r = Resolved({Lab, LabFile, Standard, QStringLiteral("DMM-02")}, "2020-06-30");
  ASSERT_TRUE(r.facts.standard);
  EXPECT_EQ(r.judging.referencePpm, 3.5);
}

TEST_F(CliLab, TheDefaultFileIsReadWhenItExistsAndNothingWithoutIt) {
  // The order of the steps matters: the folder is tested empty, then with a file, and the
  // environment is changed last because the earlier steps depend on it.
  EXPECT_EQ(DefaultLabFile(), (config_.path() + QStringLiteral("/syscal/lab.json")).toStdString());
  EXPECT_FALSE(Resolved({QStringLiteral("--record"), QStringLiteral("r")}).facts.lab);  // none: no serial needed
  EXPECT_NO_THROW(Prepared({QStringLiteral("--record"), QStringLiteral("r")}));
  // QFile::copy does not make folders, so the one for lab.json has to exist first.
  ASSERT_TRUE(QDir(config_.path()).mkpath(QStringLiteral("syscal")));
  ASSERT_TRUE(QFile::copy(LabFile, config_.path() + QStringLiteral("/syscal/lab.json")));
  const Resolution r = Resolved({Standard, QStringLiteral("CAL-01")});
  ASSERT_TRUE(r.facts.lab);
  EXPECT_EQ(r.facts.standard->id, "CAL-01");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directories say.
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // The answer changes within one process, so DefaultLabFile must read the environment at each
  // call and not keep its first result.
  EXPECT_EQ(DefaultLabFile(), std::string("/home/someone/.config/syscal/lab.json"));
}

}  // namespace

// --- The whole program on the simulated board ----------------------------------

namespace {

using clitest::Board;
using clitest::Result;
using clitest::World;

// Leaves out --fit, --tolerance and the customer's address so that a test can append them without
// giving an option twice. The caller's choice of standard decides whether the run is accepted.
QStringList CalibrateWithLab(const World& world, const char* standard) {
  return {QStringLiteral("calibrate"),
          QStringLiteral("--range"),
          QStringLiteral("1"),
          QStringLiteral("--offset-point"),
          QStringLiteral("-9.5"),
          QStringLiteral("--gain-point"),
          QStringLiteral("9.5"),
          QStringLiteral("--check-at"),
          QStringLiteral("0"),
          QStringLiteral("--samples"),
          QStringLiteral("4"),
          QStringLiteral("--out"),
          QStringLiteral("cal.bin"),
          QStringLiteral("--apply-command"),
          world.ApplyCommand(),
          Lab,
          LabFile,
          Standard,
          QString::fromLatin1(standard),
          QStringLiteral("--serial"),
          QStringLiteral("DAQ-0042"),
          QStringLiteral("--customer"),
          QStringLiteral("ACME Test GmbH"),
          QStringLiteral("--record"),
          QStringLiteral("cal.json")};
}

// A calibration with a lab file and a standard: the record names the
// laboratory, the standard (whose figures are the reference's), the unit and
// its certificate, and meets the schema.
TEST(CliLabProgram, TheRecordNamesTheLaboratoryTheStandardAndTheUnit) {
  World world;
  world.Use(Board(23, 0.9975, 0.5));
  const Result r =
      world.Run(CalibrateWithLab(world, "CAL-01") + clitest::Words({"--fit", "two-point", "--tolerance", "2"}) +
                QStringList{QStringLiteral("--customer-address"), QStringLiteral("Hauptstraße 5\n12345 Musterstadt"),
                            QStringLiteral("--received"), QDate::currentDate().toString(Qt::ISODate)});
  // As left U = 1.4 counts: below a tolerance of 2 it lets the point pass.
  ASSERT_EQ(r.exit, 0) << r;
  clitest::ExpectValidRecord(world.Path(QStringLiteral("cal.json")));
  const clitest::Json record = world.ReadRecord(QStringLiteral("cal.json"));
  EXPECT_EQ(record.at("laboratory").at("name"), "Example Calibration Laboratory");
  EXPECT_EQ(record.at("laboratory").at("accreditation_number"), "D-K-12345-01-00");
  EXPECT_EQ(record.at("location"), "Laboratory room 2.14, Musterstraße 1, 12345 Musterstadt");
  EXPECT_EQ(record.at("customer"), "ACME Test GmbH");
  EXPECT_EQ(record.at("customer_address"), "Hauptstraße 5\n12345 Musterstadt");
  EXPECT_EQ(record.at("received"), QDate::currentDate().toString(Qt::ISODate).toStdString());
  EXPECT_EQ(record.at("serial"), "DAQ-0042");
  // The clock and the suffix change from run to run, so the number is matched by its form. The
  // suffix is five characters from the digits and the capitals without I, L, O and U, as in 7KQ3M.
  const std::string number = record.at("certificate_number").get<std::string>();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^ECL-DAQ-0042-[0-9]{8}T[0-9]{6}-[0-9A-HJKMNP-TV-Z]{5}$"))
                  .match(QString::fromStdString(number))
                  .hasMatch())
      << number;
  const clitest::Json& standard = record.at("standard");
  EXPECT_EQ(standard.at("id"), "CAL-01");
  EXPECT_EQ(standard.at("serial"), "4711-0815");
  EXPECT_EQ(standard.at("due"), "2099-12-31");
  EXPECT_EQ(standard.at("uncertainty_ppm"), 5.0);
  // Its figures are the reference's: u_ref of each check point rests on them.
  EXPECT_EQ(record.at("reference_uncertainty_volts"), 2e-6);
  EXPECT_EQ(record.at("reference_ppm"), 5.0);
}

// An overdue standard ends the run with the usage status before the source
// applies a voltage, the board is opened or a file is written.
TEST(CliLabProgram, AnOverdueStandardIsRefusedBeforeAnythingIsApplied) {
  World world;
  world.Use(Board(0, 1, 0));
  // The program takes the real date here, and DMM-02's due day in 2020 is past on any of them.
  const Result r = world.Run(CalibrateWithLab(world, "DMM-02"));
  EXPECT_EQ(r.exit, 2) << r;
  EXPECT_TRUE(r.err.contains(QStringLiteral("--standard DMM-02")) && r.err.contains(QStringLiteral("2020-06-30")))
      << r.err.toStdString();
  // One line break means one line on stderr: the message and its end, without usage text after it.
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
  // The pattern is anchored at both ends, so other files in the world's folder do not count; an
  // empty result means none of the four was made.
  EXPECT_TRUE(
      world.Files().filter(QRegularExpression(QStringLiteral("^(source|calls.jsonl|cal.bin|cal.json)$"))).isEmpty())
      << world.Files().join(' ').toStdString();
}

}  // namespace
