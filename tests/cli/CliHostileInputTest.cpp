// Hostile input on the real programs: JSON nested far beyond any of our
// formats, in every file a command reads, ends with the usual one-line error
// and status, never on the stack.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QStringList>
#include <vector>

#include "CliRun.h"

namespace {

using clitest::World;

// Objects inside one another, then a key after them (what took the parser's
// callback down).
QByteArray Nested(int levels) {
  // Nested(2) gives {"a": {"a": 1}, "x": 1}: the braces close from the inside out, and only the
  // last one, the outermost, gets the extra key first. The text is valid JSON at each depth from 1
  // up, so a refusal is about the nesting and not the syntax. At 100000 levels it is about 700 kB.
  QByteArray text;
  for (int i = 0; i < levels; ++i) text += "{\"a\": ";
  text += '1';
  for (int i = 0; i < levels; ++i) text += i + 1 < levels ? "}" : ", \"x\": 1}";
  return text;
}

// Returns void because the ASSERT macros need that; a failed one marks the test as failed but
// leaves only this helper, not the calling test. An existing file is truncated, and the QFile
// destructor closes the file, so the bytes are out before a program reads them.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Each case names a command, its exit status and the most lines it may print. The status differs
// by command: 1 where audit or history add reads the file, 4 for report, calibrate and verify.
TEST(CliHostileInput, DeeplyNestedJsonIsRefusedInOneLineByEveryReader) {
  struct Case {
    const char* what;
    QStringList args;
    int exit;
    int lines = 2;  // at most: the error, a note
  };
  // Names no lab file, so the last two cases can share it: one adds --lab deep.json, the other
  // leaves the program to find its default lab file.
  const QStringList verify =
      clitest::Words({"verify", "--range", "1", "--at", "0", "--raw", "--apply-command", "true"});
  const Case cases[] = {
      {"audit", clitest::Words({"audit", "deep.json"}), 1},
      {"audit --chain", clitest::Words({"audit", "--chain", "deep.json", "deep.json"}), 1, 5},
      {"report", clitest::Words({"report", "deep.json", "--pdf", "out.pdf"}), 4},
      {"history add", clitest::Words({"history", "add", "deep.json", "--history", "sqlite:store.sqlite"}), 1},
      {"calibrate --lab",
       clitest::Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--apply-command",
                       "true", "--lab", "deep.json", "--record", "r.json"}),
       4},
      {"verify --lab", verify + clitest::Words({"--lab", "deep.json"}), 4},
      {"verify with the default lab file", verify, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new World for each case, so that output files found below can only come from this case's
    // run.
    World world;
    Write(world.Path(QStringLiteral("deep.json")), Nested(100000));
    // The default lab file of this world, as deep.
    ASSERT_TRUE(QDir().mkpath(world.Path(QStringLiteral("config/syscal"))));
    Write(world.Path(QStringLiteral("config/syscal/lab.json")), Nested(100000));
    // Set again on each pass because the path belongs to this pass's World. The variable is
    // process-wide, hence the unset after the loop, which keeps it from later tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(world.Path(QStringLiteral("config"))));
    const clitest::Result r = world.Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << r.out.toStdString() << r.err.toStdString();
    // Both streams are joined so that the line limit covers all that was printed, whichever stream
    // it went to.
    const QString said = r.out + r.err;
    EXPECT_TRUE(said.contains(QStringLiteral("nested more than 64 levels"))) << said.left(400).toStdString();
    EXPECT_LE(said.count(QLatin1Char('\n')), c.lines) << said.left(400).toStdString();
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("out.pdf"))));
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("r.json"))));
  }
  qunsetenv("XDG_CONFIG_HOME");
}

// Every text typed for the record or the certificate: too long or not UTF-8
// is a usage error before the board is touched, and no file is written.
TEST(CliHostileInput, TextOptionsAreBoundedAndUtf8BeforeAnythingIsApplied) {
  // The arguments are bytes and not QString, since two cases carry sequences that are not UTF-8
  // and must reach the program unchanged.
  struct Case {
    const char* what;
    std::vector<QByteArray> args;
    const char* says;
  };
  const std::vector<QByteArray> calibrate{"calibrate", "--range",      "1",       "--offset-point",
                                          "-9.5",      "--gain-point", "9.5",     "--out",
                                          "cal.bin",   "--record",     "cal.json"};
  // Copies the base command, adds the options under test and puts --apply-command last. The
  // default, true, is an acceptable command, so the option under test is the only thing to refuse;
  // an empty value leaves the option out.
  const auto with = [&calibrate](std::initializer_list<QByteArray> more, const QByteArray& apply = "true") {
    std::vector<QByteArray> args = calibrate;
    args.insert(args.end(), more);
    if (!apply.isEmpty()) args.insert(args.end(), {"--apply-command", apply});
    return args;
  };
  const QByteArray tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate).toUtf8();
  // Needs a name of its own: the case below keeps only a pointer into its bytes, which must stay
  // valid through the loop.
  const QByteArray afterToday = "--received: " + tomorrow + " is after today";
  // The numbers are counted in characters: 201 times U+00E9 is 402 bytes but must be reported as
  // 201, and "true " plus 4096 letters makes 4101. 2027 is not a leap year, so its 29 February has
  // the right form but is no date. The cut serial ends after two bytes of a three-byte sequence,
  // and the message names the first of them, 0xE2.
  const Case cases[] = {
      {"a serial PostgreSQL's index cannot hold", with({"--serial", QByteArray(2800, 'S')}),
       "--serial: 2800 characters, more than the 64"},
      {"a serial one beyond", with({"--serial", QByteArray(65, 'S')}), "--serial: 65 characters, more than the 64"},
      {"an operator of 100,000 characters", with({"--operator", QByteArray(100000, 'o')}),
       "--operator: 100000 characters, more than the 200"},
      {"characters, not bytes", with({"--operator", QString(201, QChar(0x00e9)).toUtf8()}), "201 characters"},
      {"a customer one beyond", with({"--customer", QByteArray(201, 'c')}), "--customer: 201 characters"},
      {"a customer address one beyond", with({"--customer-address", QByteArray(2001, 'a')}),
       "--customer-address: 2001 characters, more than the 2000"},
      {"an item received tomorrow", with({"--received", tomorrow}), afterToday.constData()},
      {"a receipt on a day there is not", with({"--received", "2027-02-29"}), "--received: '2027-02-29' is not a date"},
      {"a receipt in another form", with({"--received", "5.1.2027"}), "--received: '5.1.2027' is not a date"},
      {"a certificate number one beyond", with({"--certificate-number", QByteArray(201, 'n')}),
       "--certificate-number: 201"},
      {"a reference one beyond", with({"--reference", QByteArray(201, 'r')}), "--reference: 201"},
      {"Latin-1 in the operator", with({"--operator", "M\xfcller"}), "--operator: not UTF-8 text (the byte 0xFC"},
      {"a cut sequence in the serial", with({"--serial", "SN-\xe2\x82"}), "--serial: not UTF-8 text (the byte 0xE2"},
      {"an overlong source command", with({}, "true " + QByteArray(4096, 'x')),
       "--apply-command: 4101 characters, more than the 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    const clitest::Result r = world.RunBytes(c.args);
    EXPECT_EQ(r.exit, 2) << r.err.left(300).toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.left(300).toStdString();
    // The longer inputs, from 2001 characters up, could not be repeated in full within this limit.
    EXPECT_LT(r.err.size(), 400) << "the text is not echoed whole";
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("calls.jsonl")))) << "the board was touched";
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("cal.json"))));
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("cal.bin"))));
  }
  // At the bound, and UTF-8 of every length, the text is taken and kept as typed.
  World world;
  // 200 characters but 400 bytes, so a limit counted in bytes would refuse it.
  const QByteArray operatorName = QString(200, QChar(0x00fc)).toUtf8();
  const clitest::Result r = world.RunBytes(
      with({"--serial", QByteArray(64, 'S'), "--operator", operatorName}, world.ApplyCommand().toUtf8()));
  ASSERT_EQ(r.exit, 0) << r.err.toStdString();
  QFile record(world.Path(QStringLiteral("cal.json")));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  const clitest::Json json = clitest::ParseJson(record.readAll());
  // Compared byte for byte. The default "" turns a missing key into a failed comparison instead of
  // an exception.
  EXPECT_EQ(json.value("operator", ""), operatorName.toStdString());
  EXPECT_EQ(world.Run(clitest::Words({"audit", "cal.json"})).exit, 0);
}

// --previous names a record that holds: any other file is refused before the
// board is touched, as a record that cannot be read is.
TEST(CliHostileInput, PreviousNamesOnlyARecordThatHolds) {
  // One World for the whole test, since the cases and the last run all build on files written
  // here.
  World world;
  const QStringList verify =
      clitest::Words({"verify", "--range", "1", "--at", "2", "--raw", "--samples", "4", "--tolerance", "1000"}) +
      QStringList{QStringLiteral("--apply-command"), world.ApplyCommand()};
  ASSERT_EQ(world.Run(verify + clitest::Words({"--record", "before.json"})).exit, 0);
  QFile before(world.Path(QStringLiteral("before.json")));
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  clitest::Json edited = clitest::ParseJson(before.readAll());
  // Still well-formed JSON with a number in the same place; only the value no longer agrees with
  // the rest of the record. The refusal therefore has to come from checking the contents, and it
  // names this field.
  edited["points"][0]["error_counts"] = edited["points"][0]["error_counts"].get<double>() + 1;
  Write(world.Path(QStringLiteral("edited.json")), QByteArray::fromStdString(edited.dump(2)));
  Write(world.Path(QStringLiteral("table.bin")), QByteArray(131072, '\0'));
  Write(world.Path(QStringLiteral("lab.key.pub")),
        "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
        "-----END PUBLIC KEY-----\n");
  struct Case {
    const char* file;
    const char* says;
  };
  const Case cases[] = {
      {"edited.json", "points[0].error_counts"},
      {"table.bin", "not JSON"},
      {"lab.key.pub", "not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The World is shared, so a call log left by the run that made before.json would fail the
    // check below.
    QFile::remove(world.Path(QStringLiteral("calls.jsonl")));
    const clitest::Result r = world.Run(verify + clitest::Words({"--previous", c.file, "--record", "after.json"}));
    EXPECT_EQ(r.exit, 4) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("--previous: %1 is not a record that holds: ").arg(QLatin1String(c.file))))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("calls.jsonl")))) << "the board was touched";
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("after.json"))));
  }
  // The same command with the unedited record succeeds, which ties the refusals above to the file
  // named. It has to come after the loop, because it writes the after.json that the cases expect
  // to be absent.
  EXPECT_EQ(world.Run(verify + clitest::Words({"--previous", "before.json", "--record", "after.json"})).exit, 0);
}

}  // namespace
