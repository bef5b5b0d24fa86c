// The real syscal-cli on the simulated board, with orvex-sim-source applying
// the voltages.
#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <string>
#include <vector>

#include "CliRun.h"

namespace {

using clitest::Board;
using clitest::Json;
using clitest::Result;
using clitest::World;

const QStringList Across = {QStringLiteral("-9.9"),   QStringLiteral("-9.5"), QStringLiteral("-5"),
                            QStringLiteral("-0.001"), QStringLiteral("0"),    QStringLiteral("2.5"),
                            QStringLiteral("7.77"),   QStringLiteral("9.5"),  QStringLiteral("9.9")};

// Builds the argument list alone, so a test can append options such as --record before running it.
// The source command belongs to the given world, so the list must be run in that same world. One
// scan per point is enough on a board without noise; a noisy one needs more samples.
QStringList Calibrate(const World& world, const QString& fit, const QString& out, int samples = 1) {
  return {QStringLiteral("calibrate"),
          QStringLiteral("--range"),
          QStringLiteral("1"),
          QStringLiteral("--offset-point"),
          QStringLiteral("-9.5"),
          QStringLiteral("--gain-point"),
          QStringLiteral("9.5"),
          QStringLiteral("--fit"),
          fit,
          QStringLiteral("--out"),
          out,
          QStringLiteral("--samples"),
          QString::number(samples),
          QStringLiteral("--apply-command"),
          world.ApplyCommand()};
}

// Names the range by its text where Calibrate uses index 1, so both ways of choosing the same
// range are used. The correction holds --raw, --table or --function with its value, and whatever
// further options the test wants.
QStringList Verify(const World& world, const QStringList& correction, const QStringList& at, int samples = 1) {
  QStringList args{QStringLiteral("verify"),    QStringLiteral("--range"), QStringLiteral("+-10 Volts"),
                   QStringLiteral("--samples"), QString::number(samples),  QStringLiteral("--apply-command"),
                   world.ApplyCommand()};
  args += correction;
  // One --at for each voltage, in the given order. Tests that pick a point of the record by its
  // index rely on this order.
  for (const QString& v : at) args << QStringLiteral("--at") << v;
  return args;
}

// The function text line of a calibration's output.
QString FunctionLine(const Result& r) {
  for (const QString& line : r.out.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("CalCounts = "))) return line;
  // Without such a line the result is an empty string, which then fails the caller's comparison or
  // check instead of stopping here.
  return {};
}

// Calibrates with the two-point fit, then checks the written table in a second run. Both runs
// share one world, so the second finds cal.bin by its relative name. Each point takes 64 scans,
// because the limit of one count leaves little room for noise.
TEST(CliProgram, HeadlessCalibrationOfTheDefaultBoardVerifiesWithinOneCount) {
  World world;
  world.UseDefault();
  const Result cal = world.Run(Calibrate(world, QStringLiteral("two-point"), QStringLiteral("cal.bin"), 64) +
                               QStringList{QStringLiteral("--record"), QStringLiteral("cal.json")});
  ASSERT_EQ(cal.exit, 0) << cal;
  // 65536 counts at two bytes each make 131072 bytes.
  EXPECT_EQ(QFileInfo(world.Path(QStringLiteral("cal.bin"))).size(), 131072);

  // Most of these voltages were not used for the fit, so the check shows that the table holds
  // between the calibration points and a little beyond them, not just at the two it was made from.
  const Result check = world.Run(Verify(
      world,
      {QStringLiteral("--table"), QStringLiteral("cal.bin"), QStringLiteral("--record"), QStringLiteral("check.json")},
      Across, 64));
  ASSERT_EQ(check.exit, 0) << check;
  const Json record = world.ReadRecord(QStringLiteral("check.json"));
  EXPECT_EQ(record.at("verdict"), "pass");
  const Json& points = record.at("points");
  // Must stop the test on a mismatch: the loop below would pass without checking anything if the
  // record held no points.
  ASSERT_EQ(points.size(), static_cast<std::size_t>(Across.size()));
  for (const Json& point : points) {
    // One count on this range is 20 V / 65536, about 0.305 mV.
    EXPECT_LE(std::abs(point.at("error_counts").get<double>()), 1.0) << point;
    EXPECT_EQ(point.at("role"), "check");
    EXPECT_EQ(point.at("samples"), 64);
    EXPECT_EQ(point.at("clipped"), false);
    // Volts and counts must tell the same error: 1 count is 20 / 65536 = 0.00030518 V. The margin
    // of 1e-12 leaves room for floating-point rounding only.
    EXPECT_NEAR(point.at("error_volts").get<double>(), point.at("error_counts").get<double>() * 20.0 / 65536.0, 1e-12);
  }
  // The table loaded for the check is the one the calibration wrote.
  EXPECT_EQ(record.at("table").at("sha256"), world.ReadRecord(QStringLiteral("cal.json")).at("table").at("sha256"));
}

// Reads the record of a calibration key by key and compares it with what is known from elsewhere:
// the board that was set up, the text the program printed and the bytes of the table file.
TEST(CliProgram, RecordHoldsTheCalibrationAndTheTableHash) {
  World world;
  // An offset of 23 counts, a gain of 0.9975 and no noise. Every scan of a voltage gives the same
  // count, which is why the tests below can demand exact values from a single scan.
  world.Use(Board(23, 0.9975, 0));
  const Result cal = world.Run(Calibrate(world, QStringLiteral("offset-first"), QStringLiteral("cal.bin")) +
                               QStringList{QStringLiteral("--record"), QStringLiteral("rec.json")});
  ASSERT_EQ(cal.exit, 0) << cal;
  const Json r = world.ReadRecord(QStringLiteral("rec.json"));
  EXPECT_EQ(r.at("program").at("name"), "syscal-cli");
  EXPECT_FALSE(r.at("program").at("version").get<std::string>().empty());
  const QString time = QString::fromStdString(r.at("time").get<std::string>());
  EXPECT_TRUE(QDateTime::fromString(time, Qt::ISODate).isValid()) << time.toStdString();
  // The time must end in a numeric offset from UTC such as +02:00. A local time without an offset,
  // which the line above would accept, fails here.
  EXPECT_TRUE(time.contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$")))) << time.toStdString();
  const Json& board = r.at("board");
  // The record holds the product number as a JSON number, not as the hex text used to describe a
  // board to the simulation.
  EXPECT_EQ(board.at("product_id"), 0x8040);
  EXPECT_EQ(board.at("name"), "VR-3040");
  EXPECT_EQ(board.at("hardware_table"), true);
  const Json& range = r.at("range");
  EXPECT_EQ(range.at("index"), 1);
  // The escape takes exactly four hex digits, so this is the plus-minus sign followed by "10
  // Volts".
  EXPECT_EQ(range.at("text"), "\u00B110 Volts");
  EXPECT_EQ(range.at("differential"), false);
  EXPECT_EQ(r.at("command"), "calibrate");
  EXPECT_EQ(r.at("fit"), "offset-first");

  const Json& points = r.at("points");
  // The lines below index both points, so a wrong count has to end the test here.
  ASSERT_EQ(points.size(), 2u);
  const Json& offset = points[0];
  EXPECT_EQ(offset.at("role"), "offset");
  EXPECT_EQ(offset.at("applied_volts"), -9.5);
  // 32768 + 0.9975 x (1638.4 - 32768) + 23 = 1739.224, rounded by the board.
  EXPECT_EQ(offset.at("raw_mean"), 1739.0);
  // A single scan has no spread. The record then holds the number 0, while the read command prints
  // "-" in its text.
  EXPECT_EQ(offset.at("raw_sigma"), 0.0);
  // 1739 x 20 / 65536 - 10 = -9.46930 V, so the reading is worked out from the rounded count and
  // not from the voltage applied.
  EXPECT_EQ(offset.at("reading_text"), "-9.46930");
  EXPECT_EQ(points[1].at("role"), "gain");

  const Json& correction = r.at("correction");
  EXPECT_EQ(correction.at("function_text"), FunctionLine(cal).toStdString());
  const double gain = correction.at("gain").get<double>();
  // The correction has to undo the board's gain: 1 / 0.9975 = 1.002506. The margin of 1e-4 covers
  // the rounding to whole counts and what the offset-first method itself leaves.
  EXPECT_NEAR(gain, 1 / 0.9975, 1e-4);
  // The numbers read back to exactly the values their hex texts carry.
  EXPECT_EQ(std::strtod(correction.at("gain_hex").get<std::string>().c_str(), nullptr), gain);
  // strtod reads hexadecimal floating-point text too, and the comparison has no margin. A decimal
  // number written with too few digits to give back the same double would fail.
  EXPECT_EQ(std::strtod(correction.at("offset_hex").get<std::string>().c_str(), nullptr),
            correction.at("offset").get<double>());

  const Json& table = r.at("table");
  // The table was named by a relative path, but the record must hold the absolute one, so that it
  // still points to the file when read from another folder.
  EXPECT_EQ(table.at("path"), QFileInfo(world.Path(QStringLiteral("cal.bin"))).absoluteFilePath().toStdString());
  // The hash is taken again from the file on disk, so the record must describe the bytes actually
  // written. toHex gives lower-case digits, and the record has to match that.
  EXPECT_EQ(table.at("sha256"),
            QCryptographicHash::hash(world.Read(QStringLiteral("cal.bin")), QCryptographicHash::Sha256)
                .toHex()
                .toStdString());
  // This run was given no points to check, so there is nothing to pass or fail and the key must be
  // absent.
  EXPECT_FALSE(r.contains("verdict"));
}

// The wizard's method leaves (gain - 1) x the raw count at the offset point,
// about 4 counts for a gain of x0.9975; the two-point fit leaves none.
TEST(CliProgram, TwoPointFitRemovesTheOffsetPointError) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  // low and high bound the error in counts allowed at the offset point. For offset-first the raw
  // count there is 1739, and 0.0025 x 1739 is about 4.4, inside 3.5 to 5.0. The band also has a
  // lower end, so the test notices if the two methods stop differing.
  struct {
    QString fit;
    double low;
    double high;
  } fits[] = {{QStringLiteral("offset-first"), 3.5, 5.0}, {QStringLiteral("two-point"), -0.5, 0.5}};
  for (const auto& f : fits) {
    // Each fit writes a table of its own name. Calibrate gives no --force, so a second run onto
    // the same file would be refused.
    const Result cal = world.Run(Calibrate(world, f.fit, f.fit + QStringLiteral(".bin")));
    ASSERT_EQ(cal.exit, 0) << cal;
    // The function text of the Save page, applied in software, and the table.
    for (const QStringList& correction : {QStringList{QStringLiteral("--function"), FunctionLine(cal)},
                                          QStringList{QStringLiteral("--table"), f.fit + QStringLiteral(".bin")}}) {
      // All four checks write v.json, hence --force. The tolerance of 10 counts lets the
      // offset-first error of about 4 counts pass, so the run exits with 0 and the bands below do
      // the judging.
      const Result check = world.Run(Verify(
          world,
          correction + QStringList{QStringLiteral("--record"), QStringLiteral("v.json"), QStringLiteral("--force"),
                                   QStringLiteral("--tolerance"), QStringLiteral("10")},
          {QStringLiteral("-9.5"), QStringLiteral("9.5")}));
      ASSERT_EQ(check.exit, 0) << check;
      // Takes a copy of the points, so they do not depend on how long the record just read lives.
      const Json points = world.ReadRecord(QStringLiteral("v.json")).at("points");
      const double atOffset = points.at(0).at("error_counts").get<double>();
      const double atGain = points.at(1).at("error_counts").get<double>();
      EXPECT_GE(atOffset, f.low) << f.fit.toStdString() << " " << correction.join(' ').toStdString();
      EXPECT_LE(atOffset, f.high) << f.fit.toStdString() << " " << correction.join(' ').toStdString();
      // 9.5 V is 63897.6 counts, so an answer in whole counts is already 0.4 off at best. The
      // limit of 0.6 allows for that and little more, whichever fit was used.
      EXPECT_LE(std::abs(atGain), 0.6) << f.fit.toStdString();
    }
  }
}

// The counterpart of the calibrated check: with no correction the same board must fail. This shows
// that a pass elsewhere comes from the correction and not from a check that lets everything
// through.
TEST(CliProgram, RawDefaultBoardFailsAtTheOffsetItWasGiven) {
  World world;
  world.UseDefault();
  const Result r =
      world.Run(Verify(world, {QStringLiteral("--raw"), QStringLiteral("--record"), QStringLiteral("raw.json")},
                       {QStringLiteral("-9.5"), QStringLiteral("0")}, 16));
  // Status 1 means that the check ran to its end and a point failed. Errors that stop a run have
  // other statuses.
  EXPECT_EQ(r.exit, 1) << r;
  const Json record = world.ReadRecord(QStringLiteral("raw.json"));
  EXPECT_EQ(record.at("verdict"), "fail");
  // No --tolerance was given, so this is the default of one count.
  EXPECT_EQ(record.at("tolerance_counts"), 1.0);
  // The second point, because 0 V was the second voltage asked for.
  const Json& zero = record.at("points").at(1);
  // At 0 V the gain error vanishes and the +23 counts remain.
  EXPECT_EQ(zero.at("ideal_counts"), 32768.0);
  // The half count of margin is for the noise left in the mean of 16 scans.
  EXPECT_NEAR(zero.at("error_counts").get<double>(), 23.0, 0.5);
  EXPECT_EQ(zero.at("verdict"), "fail");
  // The count near 32791 is far from both 0 and 65535, so the point fails by its error alone and
  // not by clipping.
  EXPECT_EQ(zero.at("clipped"), false);
  EXPECT_TRUE(r.out.contains(QStringLiteral("FAIL")));
}

// The mean of 64 scans lies closer to the board's true count than one scan:
// over several noise seeds, its error is several times smaller.
TEST(CliProgram, AveragingReducesTheNoise) {
  World world;
  // +-10 V at 0 V: 32768 + 23 counts, noise 3 counts rms.
  const double truth = 32768 + 23;
  // Sums of squared errors for one scan and for 64 scans, and the mean of the standard errors the
  // program reports for 64. Squares are summed because the errors have either sign and would
  // cancel.
  double squares1 = 0;
  double squares64 = 0;
  double reported64 = 0;
  constexpr int Seeds = 12;
  for (int seed = 1; seed <= Seeds; ++seed) {
    // Sets the board up anew with another noise seed. A single seed could by chance give one scan
    // that lies close to the true count.
    world.Use(Board(23, 0.9975, 3), seed);
    for (int samples : {1, 64}) {
      // The read command applies no voltage, and nothing in this test changes the source, so the
      // board reads 0 V and the mean can be compared with truth.
      const Result r = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"),
                                  QStringLiteral("--samples"), QString::number(samples)});
      ASSERT_EQ(r.exit, 0) << r;
      const QRegularExpressionMatch mean = QRegularExpression(QStringLiteral("mean raw count: ([0-9.]+)")).match(r.out);
      const QRegularExpressionMatch sem =
          QRegularExpression(QStringLiteral("standard error of the mean: ([0-9.]+)")).match(r.out);
      // Must stop here on a mismatch: an empty capture converts to 0, which would count as an
      // error of 32791 counts and hide the real cause.
      ASSERT_TRUE(mean.hasMatch()) << r;
      // One scan has no spread: "-", as verify shows it.
      ASSERT_EQ(sem.hasMatch(), samples > 1) << r;
      if (samples == 1) {
        EXPECT_TRUE(r.out.contains(QStringLiteral("standard deviation: -\n"))) << r;
        EXPECT_TRUE(r.out.contains(QStringLiteral("standard error of the mean: -\n"))) << r;
      }
      const double error = mean.captured(1).toDouble() - truth;
      (samples == 1 ? squares1 : squares64) += error * error;
      // Dividing each term by the number of seeds makes the sum the mean over all of them.
      if (samples == 64) reported64 += sem.captured(1).toDouble() / Seeds;
    }
  }
  const double rms1 = std::sqrt(squares1 / Seeds);
  const double rms64 = std::sqrt(squares64 / Seeds);
  // Averaging 64 independent scans divides the noise by 8, from about 3 counts to about 0.4. Only
  // a factor of 3 is demanded, since 12 seeds estimate the two values roughly and each scan is
  // rounded to a whole count.
  EXPECT_LT(rms64, rms1 / 3) << rms1 << " " << rms64;
  // The reported standard error of the mean is sigma / 8: about 3 / 8.
  EXPECT_NEAR(reported64, 3.0 / 8.0, 0.15);
}

// Runs without a source command, so the program has to ask the operator. The first run answers
// every question, the second runs out of input halfway, and the two must differ in exit status and
// in whether a record is left.
TEST(CliProgram, PromptsForEachVoltageAndAbortsAtTheEndOfInput) {
  World world;
  // A perfect board without a hardware table: any error seen below comes from the voltage that is
  // really applied.
  world.Use(Board(0, 1, 0, false));
  // Answered: the source stays at 0 V, so both points read 0 V; the check of
  // 0 V on a perfect board passes.
  const Result answered =
      world.Run({QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw"),
                 QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("--at"), QStringLiteral("-9.5"),
                 QStringLiteral("--record"), QStringLiteral("answered.json")},
                "\n\n");
  EXPECT_EQ(answered.exit, 1) << answered;  // -9.5 V was asked for but 0 V stayed applied
  // The operator, not a source command of that name.
  EXPECT_EQ(world.ReadRecord(QStringLiteral("answered.json")).at("applied_by"), Json({{"prompt", true}}));
  // One line of input was given for each voltage, and each prompt must name its own, written with
  // three decimals.
  EXPECT_TRUE(answered.err.contains(QStringLiteral("Apply 0.000 V to channel 0, then press Enter"))) << answered;
  EXPECT_TRUE(answered.err.contains(QStringLiteral("Apply -9.500 V to channel 0, then press Enter"))) << answered;

  // The offset point reads right (the source already holds -9.5 V); the
  // input ends at the gain point's prompt.
  {
    // The simulated source keeps its voltage as text in this file. The block closes the file
    // before the next run starts, so the board is sure to see the whole value.
    QFile source(world.Path(QStringLiteral("source")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("-9.5");
  }
  // The single line of input answers the offset point's question. The gain point's question then
  // meets the end of the input.
  const Result aborted =
      world.Run({QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                 QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                 QStringLiteral("9.5"), QStringLiteral("--record"), QStringLiteral("r.json")},
                "\n");
  // Status 5 stands for a run ended at a prompt, apart from a failed check (1) and a refused
  // measurement (6).
  EXPECT_EQ(aborted.exit, 5) << aborted;
  EXPECT_TRUE(aborted.err.contains(QStringLiteral("Apply 9.500 V to channel 0"))) << aborted;
  // One point had been measured already, but half a calibration gives no correction, so no record
  // may be left behind here.
  EXPECT_FALSE(world.Files().contains(QStringLiteral("r.json")));
}

// Only an empty line goes on; q or the end of input aborts; anything else
// asks again.
TEST(CliProgram, PromptGoesOnOnlyForAnEmptyLine) {
  World world;
  world.Use(Board(0, 1, 0, false));
  // Spaces, tabs and a carriage return count as an empty line, and q is accepted in either case,
  // with spaces around it or without a line end. The line of 100000 characters must be refused
  // once as a whole: reading it in pieces would ask again for each piece.
  const struct {
    QByteArray input;
    int exit;
    int asked;  // times asked again
    const char* says;
  } cases[] = {
      {"\n", 0, 0, nullptr},
      {"  \t\r\n", 0, 0, nullptr},
      {"q\n", 5, 0, "syscal-cli: aborted: q before 0.000 V was applied"},
      {" Q \n\n", 5, 0, "aborted: q"},
      {"q", 5, 0, "aborted: q"},
      {"", 5, 0, "syscal-cli: aborted: end of input before 0.000 V was applied"},
      {"abort\n", 5, 1, "end of input"},
      {"abort\n\n", 0, 1, nullptr},
      {"yes\nok\nq\n", 5, 2, "aborted: q"},
      {QByteArray(100000, 'x') + "\n\n", 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    const Result r = world.Run({QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),
                                QStringLiteral("--raw"), QStringLiteral("--at"), QStringLiteral("0")},
                               c.input);
    // Shortens the input for the failure messages, as one of the cases is 100000 characters long.
    const std::string input = c.input.left(20).toStdString();
    EXPECT_EQ(r.exit, c.exit) << input << "\n" << r;
    // The repeated question is worded differently from the first one, which starts with "Apply
    // 0.000 V". Counting it therefore gives just the times the program asked again.
    EXPECT_EQ(r.err.count(QStringLiteral("Press Enter once 0.000 V is applied to channel 0, or q to abort")), c.asked)
        << input << "\n"
        << r;
    // The cases that go on to measure have no text to look for and leave this null.
    if (c.says) {
      EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << input << "\n" << r;
    }
  }
}

// Sets up three boards: one supported, one of another model, and one that fails when asked what it
// is. The boards command must show them all, while a command that measures must not pick one by
// itself when more than one answers.
TEST(CliProgram, ListsBoardsAndAsksForOneWhenTheReservedIndexIsAmbiguous) {
  World world;
  // Board gives one JSON object, and further boards are added after a comma. The third has its
  // product number as a plain number, 33088, which is 0x8140, so both notations are used.
  world.Use(Board(0, 1, 0) + R"(, {"index": 5, "product_id": "0x805E", "name": "Other", "hardware_table": false})" +
            R"(, {"index": 9, "product_id": 33088, "name": "VR-3060", "query_status": 1167})");
  const Result json = world.Run({QStringLiteral("boards"), QStringLiteral("--json")});
  ASSERT_EQ(json.exit, 0) << json;
  const Json boards = clitest::ParseJson(json.out.toUtf8());
  ASSERT_TRUE(boards.is_array()) << json;
  ASSERT_EQ(boards.size(), 3u);
  const Json& other = boards[1];
  EXPECT_EQ(other.at("index"), 5);
  // Given as hex text in the set-up, the number comes back as a JSON number, with the hex text
  // under a key of its own.
  EXPECT_EQ(other.at("product_id"), 0x805E);
  EXPECT_EQ(other.at("product_id_hex"), "0x805E");
  EXPECT_EQ(other.at("supported"), false);  // the dialog's rule
  EXPECT_EQ(other.at("hardware_table"), false);
  EXPECT_EQ(boards[0].at("supported"), true);
  // The board that does not answer still has its place in the list, with the status of the failed
  // query.
  EXPECT_EQ(boards[2].at("status"), 1167);

  const Result text = world.Run({QStringLiteral("boards")});
  EXPECT_TRUE(text.out.contains(QStringLiteral("0x805E   no"))) << text;
  // --device lists that index alone, answering or not, and says when none is there.
  const Result five = world.Run(clitest::Words({"boards", "--device", "5", "--json"}));
  // Stops here if the command failed, since its output is parsed and indexed next.
  ASSERT_EQ(five.exit, 0) << five;
  const Json one = clitest::ParseJson(five.out.toUtf8());
  ASSERT_EQ(one.size(), 1u) << five;
  EXPECT_EQ(one[0].at("index"), 5);
  // --device stands before the command here and after it in the run above; both places must work.
  const Result nine = world.Run(clitest::Words({"--device", "9", "boards"}));
  EXPECT_TRUE(nine.out.contains(QStringLiteral("<no answer, status 1167>"))) << nine;
  EXPECT_FALSE(nine.out.contains(QStringLiteral("VR-3040"))) << nine;
  const Result none = world.Run(clitest::Words({"boards", "--device", "3"}));
  // For boards an index with nothing there is an answer, not an error, so the status is 0. The
  // read command given such an index ends with status 3.
  EXPECT_EQ(none.exit, 0) << none;
  EXPECT_EQ(none.out, QStringLiteral("no board at index 3\n")) << none;

  // Two boards answer and no --device is given. The message must name both with their indexes and
  // point to the option that settles it.
  const Result ambiguous = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("0")});
  EXPECT_EQ(ambiguous.exit, 3) << ambiguous;
  EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("0 VR-3040 (0x8040), 5 Other (0x805E)"))) << ambiguous;
  EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("--device"))) << ambiguous;
  // The same read succeeds once the index is given, so the failure above was due to the choice
  // alone.
  const Result chosen = world.Run({QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("read"),
                                   QStringLiteral("--range"), QStringLiteral("0")});
  EXPECT_EQ(chosen.exit, 0) << chosen;
}

// Every bad input: one line on standard error, its own exit status, and no
// file touched (the folder holds only what the case set up).
// The usage errors the option reader alone finds are rows of CliOptionsTest;
// a few stay here, as the whole program reports them.
TEST(CliProgram, ErrorsExitWithTheirStatusAndTouchNoFile) {
  // One row for each bad input: the boards to simulate, the arguments, the exit status and a piece
  // of the message that names the cause.
  struct Case {
    const char* name;
    QByteArray boards;  // empty: the default world
    QStringList args;
    int exit;
    const char* says;
  };
  const QByteArray software = Board(0, 1, 0, false);
  // Each scan fails from the first one on, so the program's repeated tries run out.
  const QByteArray failing = Board(0, 1, 0, true, R"(, "scan_status": 31, "fail_from": 1)");
  // The source command true ends well but changes no voltage. A calibration that went on to
  // measure would therefore be refused with status 6, so a row that expects 4 for a file also
  // shows that the file is looked at before the measurement is judged.
  const QStringList cal{QStringLiteral("calibrate"), QStringLiteral("--range"),
                        QStringLiteral("1"),         QStringLiteral("--offset-point"),
                        QStringLiteral("-9.5"),      QStringLiteral("--gain-point"),
                        QStringLiteral("9.5"),       QStringLiteral("--apply-command"),
                        QStringLiteral("true")};
  // The first five words are a complete check without a source command. Rows that need another
  // command take mid(0, 5) and add their own, because giving an option twice can itself be an
  // error.
  const QStringList ver{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),
                        QStringLiteral("--at"),   QStringLiteral("0"),       QStringLiteral("--apply-command"),
                        QStringLiteral("true")};
  const auto with = [](const QStringList& base, const QStringList& more) { return base + more; };
  // The statuses group the causes: 2 for wrong usage, 3 for trouble with the board or the source
  // command, 4 for files. The names short.bin and folder refer to the file and the folder that the
  // loop creates for each case.
  const std::vector<Case> cases = {
      {"no command", {}, {}, 2, "no command"},
      {"unknown option", {}, with(cal, {QStringLiteral("--bogus")}), 2, "bogus"},
      {"bad number",
       {},
       {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--offset-point"),
        QStringLiteral("-9,5"), QStringLiteral("--gain-point"), QStringLiteral("9.5")},
       2,
       "'-9,5' is not a number"},
      {"out without a hardware table", software, with(cal, {QStringLiteral("--out"), QStringLiteral("x.bin")}), 2,
       "no hardware table"},
      {"range given twice",
       {},
       with(ver, {QStringLiteral("--raw"), QStringLiteral("--range"), QStringLiteral("2")}),
       2,
       "more than once"},
      {"no board",
       QByteArray(R"({"index": 3, "product_id": "0x8040"})").mid(0),
       {QStringLiteral("--device"), QStringLiteral("4"), QStringLiteral("read"), QStringLiteral("--range"),
        QStringLiteral("1")},
       3,
       "no board at index 4"},
      {"not a supported model",
       QByteArray(R"({"index": 0, "product_id": "0x1234"})"),
       {QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("read"), QStringLiteral("--range"),
        QStringLiteral("1")},
       3,
       "not a VR-3040"},
      {"scans keep failing",
       failing,
       {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1")},
       3,
       "failed 10 times in a row, last with status 31"},
      {"clearing the table refused", Board(0, 1, 0, true, R"(, "cal_status": 9)"), cal, 3,
       "ADC_SetCal failed with status 9"},
      {"configuration refused",
       Board(0, 1, 0, true, R"(, "config_status": 4, "config_fail_from": 1)"),
       {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1")},
       3,
       "ADC_SetConfig failed with status 4"},
      {"table load refused", Board(0, 1, 0, true, R"(, "cal_status": 12)"), with(ver, {QStringLiteral("--raw")}), 3,
       "ADC_SetCal failed with status 12"},
      {"source command missing",
       {},
       with(ver.mid(0, 5), {QStringLiteral("--raw"), QStringLiteral("--apply-command"),
                            QStringLiteral("/nonexistent/source {volts}")}),
       3,
       "cannot run"},
      {"source command status",
       {},
       with(ver.mid(0, 5),
            {QStringLiteral("--raw"), QStringLiteral("--apply-command"), QStringLiteral("false {volts}")}),
       3,
       "ended with status 1"},
      {"table missing",
       {},
       with(ver, {QStringLiteral("--table"), QStringLiteral("missing.bin")}),
       4,
       "Cannot read table file missing.bin"},
      {"table wrong size",
       {},
       with(ver, {QStringLiteral("--table"), QStringLiteral("short.bin")}),
       4,
       "holds 10 bytes, not 131072"},
      {"table is a folder",
       {},
       with(ver, {QStringLiteral("--table"), QStringLiteral("folder")}),
       4,
       "Cannot read table file"},
      {"table without a hardware table", software, with(ver, {QStringLiteral("--table"), QStringLiteral("short.bin")}),
       2, "use --function"},
      {"existing file without force",
       {},
       with(cal, {QStringLiteral("--out"), QStringLiteral("short.bin")}),
       4,
       "short.bin exists; give --force"},
      {"out is a folder",
       {},
       with(cal, {QStringLiteral("--out"), QStringLiteral("folder"), QStringLiteral("--force")}),
       4,
       "Cannot create file folder"},
      {"out in a missing folder",
       {},
       with(cal, {QStringLiteral("--out"), QStringLiteral("nowhere/x.bin")}),
       4,
       "Cannot create file nowhere/x.bin"},
      {"record in a missing folder",
       {},
       with(ver, {QStringLiteral("--raw"), QStringLiteral("--record"), QStringLiteral("nowhere/r.json")}),
       4,
       "Cannot create file nowhere/r.json"},
  };
  // Each case gets a world of its own, so no file or board state carries over to the next.
  for (const Case& c : cases) {
    World world;
    if (c.boards.isEmpty()) {
      world.UseDefault();
    } else {
      world.Use(c.boards);
    }
    {
      // A file far too short to be a table, which also serves as the existing file that must not
      // be overwritten. The block closes it, so its bytes are on disk before the program runs.
      QFile shortFile(world.Path(QStringLiteral("short.bin")));
      ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
      shortFile.write("0123456789");
    }
    ASSERT_TRUE(QDir(world.Path(QString())).mkdir(QStringLiteral("folder")));
    // Taken after the set-up and before the run, so any further name in the later listing was made
    // by the run.
    const QStringList before = world.Files();
    const Result r = world.Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("syscal-cli: "))) << c.name << "\n" << r;
    // Exactly one line end in all of standard error: the message is one line and no prompt or
    // progress comes with it.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.name << "\n" << r;
    QStringList after = world.Files();
    // The simulation's own files, the log of calls and the source's voltage, may appear when a
    // case gets as far as the board. They are taken out before the comparison.
    after.removeAll(QStringLiteral("calls.jsonl"));
    after.removeAll(QStringLiteral("source"));
    EXPECT_EQ(after, before) << c.name;
    // The list of names would not show an overwritten file, so the contents are compared as well.
    EXPECT_EQ(world.Read(QStringLiteral("short.bin")), QByteArray("0123456789")) << c.name;
  }
}

// Numbers are read and written with a point whatever the user's locale.
TEST(CliProgram, NumbersAreCLocaleInAnyLocale) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  // The empty second argument leaves the input empty; the third sets the locale, one that writes a
  // comma in decimal numbers.
  const Result r = world.Run(Calibrate(world, QStringLiteral("offset-first"), QStringLiteral("cal.bin")) +
                                 QStringList{QStringLiteral("--record"), QStringLiteral("rec.json")},
                             {}, "de_DE.UTF-8");
  ASSERT_EQ(r.exit, 0) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("reads -9.46930 V"))) << r;
  // With the locale's own format this would read 1,00.
  EXPECT_TRUE(FunctionLine(r).contains(QStringLiteral("1.00"))) << r;
  // The record's numbers too, exactly the values of their hex texts.
  const QByteArray text = world.Read(QStringLiteral("rec.json"));
  // Looks at the raw text before parsing it, since a comma in the number would break the JSON and
  // give a less clear failure.
  EXPECT_TRUE(text.contains("\"gain\": 1.00")) << text.toStdString();
  const Json correction = clitest::ParseJson(text).at("correction");
  EXPECT_EQ(std::strtod(correction.at("gain_hex").get<std::string>().c_str(), nullptr),
            correction.at("gain").get<double>());
  EXPECT_EQ(std::strtod(correction.at("offset_hex").get<std::string>().c_str(), nullptr),
            correction.at("offset").get<double>());
}

// A measurement that cannot give a true correction is refused: status 6, the
// point named with what was applied and read, and neither table nor record.
TEST(CliProgram, RefusesAMeasurementThatCannotGiveATrueCorrection) {
  // One row for each way a measurement can go wrong. says lists the pieces that must all stand in
  // the final message: which point it is, the voltage applied and what was read.
  struct Case {
    const char* name;
    QByteArray boards;
    QStringList more;    // after the calibration's own options
    const char* preset;  // volts already applied before the run, or nullptr
    QByteArray input;    // for the prompt
    QStringList says;
  };
  // SIM is a placeholder: the real command depends on the world, which does not exist until the
  // loop makes it for the case.
  const QStringList bySim{QStringLiteral("--apply-command"), QStringLiteral("SIM")};
  const QStringList byTrue{QStringLiteral("--apply-command"), QStringLiteral("true")};
  // Clipping: -9.5 V is 1638.4 counts, and 3000 fewer ends at 0; with gain 1.02, 9.9 V would be
  // 65857, above the top of 65535. Deviation is told in percent of the 20 V span: 0 V read for
  // -9.5 V is 9.5 / 20 = 47.50 %, and -9.46930 V for -9.5 V is 0.0307 / 20 = 0.15 %.
  const std::vector<Case> cases = {
      {"offset point clipped at the bottom (-3000 counts)",
       Board(-3000, 1, 0),
       bySim,
       nullptr,
       {},
       {"the offset point cannot give a true correction", "with -9.5 V applied a scan read 0, the bottom"}},
      {"board stuck at the top", Board(1e6, 1, 0), bySim, nullptr, {}, {"the offset point", "read 65535, the top"}},
      {"gain point clipped at the top, two-point fit",
       Board(0, 1.02, 0),
       bySim + QStringList{QStringLiteral("--gain-point"), QStringLiteral("9.9"), QStringLiteral("--fit"),
                           QStringLiteral("two-point")},
       nullptr,
       {},
       {"the gain point cannot give a true correction", "with 9.9 V applied a scan read 65535, the top"}},
      {"source never changed by the command",
       Board(0, 1, 0),
       byTrue,
       nullptr,
       {},
       {"the offset point cannot give a true correction: it reads 0.00000 V with -9.5 V applied, 47.50 % of the span"}},
      {"Enter twice without changing the source",
       Board(0, 1, 0),
       {},
       nullptr,
       "\n\n",
       {"the offset point", "reads 0.00000 V with -9.5 V applied"}},
      {"source left at the offset voltage",
       Board(0, 1, 0),
       byTrue,
       "-9.5",
       {},
       {"the gain point cannot give a true correction: it reads -9.50012 V with 9.5 V applied, 95.00 %"}},
      {"reading further off than --max-deviation",
       Board(23, 0.9975, 0),
       bySim + QStringList{QStringLiteral("--max-deviation"), QStringLiteral("0.1")},
       nullptr,
       {},
       {"the offset point", "reads -9.46930 V with -9.5 V applied, 0.15 % of the span away (--max-deviation 0.1 %)"}},
  };
  for (const Case& c : cases) {
    World world;
    world.Use(c.boards);
    // Puts a voltage on the source before the run. Together with a command that changes nothing,
    // the offset point then reads right and the gain point is the one refused.
    if (c.preset) {
      QFile source(world.Path(QStringLiteral("source")));
      ASSERT_TRUE(source.open(QIODevice::WriteOnly));
      source.write(c.preset);
    }
    QStringList args{QStringLiteral("calibrate"), QStringLiteral("--range"),        QStringLiteral("1"),
                     QStringLiteral("--out"),     QStringLiteral("cal.bin"),        QStringLiteral("--record"),
                     QStringLiteral("rec.json"),  QStringLiteral("--offset-point"), QStringLiteral("-9.5")};
    // A copy, because the placeholder is replaced in place and the table of cases is const.
    QStringList more = c.more;
    more.replaceInStrings(QStringLiteral("SIM"), world.ApplyCommand());
    // A case that tests the gain point brings its own voltage; the others get 9.5 V. Adding it
    // regardless would give the option twice.
    if (!more.contains(QStringLiteral("--gain-point"))) more << QStringLiteral("--gain-point") << QStringLiteral("9.5");
    const Result r = world.Run(args + more, c.input);
    EXPECT_EQ(r.exit, 6) << c.name << "\n" << r;
    // The cases answered by hand print prompts to standard error as well, so only its last line is
    // the error message.
    const QString last = r.err.trimmed().split(QLatin1Char('\n')).last();
    EXPECT_TRUE(last.startsWith(QStringLiteral("syscal-cli: "))) << c.name << "\n" << r;
    for (const QString& text : c.says) EXPECT_TRUE(last.contains(text)) << c.name << "\n" << r;
    // Both files were asked for on the command line, so their absence shows that the refusal came
    // before either was written.
    EXPECT_FALSE(world.Files().contains(QStringLiteral("cal.bin"))) << c.name;
    EXPECT_FALSE(world.Files().contains(QStringLiteral("rec.json"))) << c.name;
  }
}

// Points out of order, or too close for a gain, are a usage error found
// before any voltage is applied or the board is touched.
TEST(CliProgram, PointsOutOfOrderAreRefusedBeforeAnythingIsApplied) {
  // The offset point must lie below the gain point by half the span or more: on +-10 V that is 10
  // V, on the 0-1 V range 0.5 V, so 0.4 and 0.6 are too close. In the last three rows the points
  // are fine, 19 V apart, and the value in more is what gets refused: 0, a number above 100, and
  // one with a percent sign.
  const struct {
    const char* range;
    const char* offset;
    const char* gain;
    const char* more;
    const char* says;
  } cases[] = {
      {"1", "9.5", "-9.5", nullptr,
       "--offset-point 9.5 V must lie below --gain-point -9.5 V by at least half the span of \u00B110 Volts (10 V)"},
      {"1", "5", "5", nullptr, "must lie below"},
      {"1", "-1", "8.9", nullptr, "must lie below"},  // 9.9 V apart, less than half of 20 V
      {"6", "0.4", "0.6", nullptr, "half the span of 0-1 Volt (0.5 V)"},
      {"1", "-9.5", "9.5", "0", "--max-deviation: '0' is not a number above 0 and at most 100"},
      {"1", "-9.5", "9.5", "101", "--max-deviation: '101'"},
      {"1", "-9.5", "9.5", "2%", "--max-deviation: '2%'"},
  };
  for (const auto& c : cases) {
    World world;
    world.Use(Board(0, 1, 0));
    QStringList args{QStringLiteral("calibrate"),       QStringLiteral("--range"),     QString::fromLatin1(c.range),
                     QStringLiteral("--offset-point"),  QString::fromLatin1(c.offset), QStringLiteral("--gain-point"),
                     QString::fromLatin1(c.gain),       QStringLiteral("--out"),       QStringLiteral("cal.bin"),
                     QStringLiteral("--apply-command"), world.ApplyCommand()};
    // more holds a value for --max-deviation, or null to leave the option out.
    if (c.more) args << QStringLiteral("--max-deviation") << QString::fromLatin1(c.more);
    const Result r = world.Run(args);
    // Status 2, a usage error, and not the 6 of a refused measurement: the arguments alone show
    // the mistake.
    EXPECT_EQ(r.exit, 2) << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r;
    // Neither the source nor the board was touched, nothing was written.
    EXPECT_TRUE(world.Files().filter(QRegularExpression(QStringLiteral("^(source|calls.jsonl|cal.bin)$"))).isEmpty())
        << world.Files().join(' ').toStdString();
  }
}

// In a check, a count at either end fails the point whatever the tolerance
// (here the widest sane one, the whole scale); the record says so.
TEST(CliProgram, VerifyFailsAClippedPointWhateverTheTolerance) {
  World world;
  // +3000 counts: 0 V reads 35768, 9.5 V would read 66897.6, past the top.
  world.Use(Board(3000, 1, 0));
  // Two points under one tolerance: one merely has a large error, the other is clipped. Any
  // difference between their verdicts must come from the clipping.
  const Result r = world.Run(Verify(world,
                                    {QStringLiteral("--raw"), QStringLiteral("--tolerance"), QStringLiteral("65536"),
                                     QStringLiteral("--record"), QStringLiteral("v.json")},
                                    {QStringLiteral("0"), QStringLiteral("9.5")}));
  EXPECT_EQ(r.exit, 1) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("FAIL (clipped)"))) << r;
  const Json record = world.ReadRecord(QStringLiteral("v.json"));
  EXPECT_EQ(record.at("verdict"), "fail");
  const Json& points = record.at("points");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].at("clipped"), false);
  EXPECT_EQ(points[0].at("verdict"), "pass");  // 3000 counts off, inside the tolerance
  EXPECT_EQ(points[1].at("clipped"), true);
  // The mean stops at the top count. Against the ideal 63897.6 that is an error of only 1637.4
  // counts, well inside the tolerance of 65536, so the error alone would have passed.
  EXPECT_EQ(points[1].at("raw_mean"), 65535.0);
  EXPECT_EQ(points[1].at("verdict"), "fail");
}

// read --json and verify --json print the record's shape on standard output:
// verify's is the record --record writes, read's holds one point.
TEST(CliProgram, ReadAndVerifyPrintTheRecordAsJson) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  // Prints the record and writes it to a file in the same run, so that the two can be compared
  // whole.
  const Result check = world.Run(Verify(
      world, {QStringLiteral("--raw"), QStringLiteral("--json"), QStringLiteral("--record"), QStringLiteral("v.json")},
      {QStringLiteral("0")}));
  EXPECT_EQ(check.exit, 1) << check;  // 23 counts off
  // Checks the whole of standard output, so nothing but the record may be printed there with
  // --json.
  clitest::ExpectValidRecordText(check.out.toUtf8());
  const Json printed = clitest::ParseJson(check.out.toUtf8());
  ASSERT_FALSE(printed.is_discarded()) << check;
  // Compares every key and value, the time included, which holds because both come from one run.
  EXPECT_EQ(printed, world.ReadRecord(QStringLiteral("v.json")));
  EXPECT_EQ(printed.at("command"), "verify");

  // No voltage and no source command: the read command takes what is applied, here 0 V, as a
  // single point.
  const Result read = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"),
                                 QStringLiteral("--samples"), QStringLiteral("4"), QStringLiteral("--json")});
  ASSERT_EQ(read.exit, 0) << read;
  const Json reading = clitest::ParseJson(read.out.toUtf8());
  ASSERT_FALSE(reading.is_discarded()) << read;
  EXPECT_EQ(reading.at("command"), "read");
  EXPECT_EQ(reading.at("range").at("index"), 1);
  ASSERT_EQ(reading.at("points").size(), 1u);
  const Json& point = reading.at("points")[0];
  EXPECT_EQ(point.at("role"), "read");
  EXPECT_EQ(point.at("samples"), 4);
  EXPECT_EQ(point.at("raw_mean"), 32791.0);  // 0 V with +23 counts
  EXPECT_EQ(point.at("clipped"), false);
  // 23 counts x 20 V / 65536 = 0.00702 V, the board's offset as a voltage.
  EXPECT_EQ(point.at("reading_text"), "0.00702");
}

// Every key of an object, in order, with its path: "board.index", "points[1].role".
void KeyPaths(const Json& json, const std::string& prefix, std::vector<std::string>& paths) {
  // Adds a key before the keys inside its value, so the list follows the order in which the record
  // is written. Plain values add nothing and end the recursion, and values are never compared,
  // just names and places.
  if (json.is_object()) {
    for (auto it = json.begin(); it != json.end(); ++it) {
      // The first level has no prefix and so no leading dot.
      const std::string path = prefix.empty() ? it.key() : prefix + "." + it.key();
      paths.push_back(path);
      KeyPaths(it.value(), path, paths);
    }
  } else if (json.is_array()) {
    // An element adds its index to the paths below it but no path of its own. Two records thus
    // match only if their lists of objects have the same length, and a list of plain numbers
    // leaves no trace beyond its key.
    for (std::size_t i = 0; i < json.size(); ++i) KeyPaths(json[i], prefix + "[" + std::to_string(i) + "]", paths);
  }
}

// Starts the recursion with an empty prefix and returns the collected list, so two records can be
// compared in one expression.
std::vector<std::string> KeyPaths(const Json& json) {
  std::vector<std::string> paths;
  KeyPaths(json, {}, paths);
  return paths;
}

// The JSON examples of the README's record section, in order.
std::vector<Json> DocumentedRecords() {
  QFile readme(QStringLiteral(SYSCAL_SOURCE_DIR "/README.md"));
  EXPECT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  // The section runs from its own heading to the next one of the second level. Deeper headings do
  // not end it, because the pattern asks for a space right after two hash signs.
  const qsizetype start = text.indexOf(QStringLiteral("### The record"));
  const qsizetype end = text.indexOf(QStringLiteral("\n## "), start);
  std::vector<Json> records;
  // The dot has to match line ends as well, since an example spans many lines. The short match
  // stops at the first closing fence; a greedy one would join all the examples into one.
  const QRegularExpression block(QStringLiteral("```json\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
  for (auto it = block.globalMatch(text.mid(start, end - start)); it.hasNext();)
    records.push_back(clitest::ParseJson(it.next().captured(1).toUtf8()));
  return records;
}

// The record's keys stand in the order the README shows them.
TEST(CliProgram, RecordKeysStandInTheDocumentedOrder) {
  const std::vector<Json> documented = DocumentedRecords();
  // The test takes the first example as a calibration's record and the second as a check's.
  // Another JSON example in that README section would end the test here.
  ASSERT_EQ(documented.size(), 2u);
  World world;
  world.Use(Board(23, 0.9975, 0));
  // The README's examples are records too.
  for (const Json& record : documented) clitest::ExpectValidRecordText(QByteArray::fromStdString(record.dump()));
  // The options must give the same keys as the README's example, including two check points, since
  // the number of points changes the paths. The tolerance is 4 because the offset-first fit leaves
  // about 3 counts at -5 V, which would fail at the default of 1.
  const Result cal =
      world.Run(Calibrate(world, QStringLiteral("offset-first"), QStringLiteral("cal.bin")) +
                QStringList{QStringLiteral("--record"), QStringLiteral("cal.json"), QStringLiteral("--check-at"),
                            QStringLiteral("-5"), QStringLiteral("--check-at"), QStringLiteral("5"),
                            QStringLiteral("--tolerance"), QStringLiteral("4")});
  ASSERT_EQ(cal.exit, 0) << cal;
  EXPECT_EQ(KeyPaths(world.ReadRecord(QStringLiteral("cal.json"))), KeyPaths(documented[0]));
  // Reads through the table the calibration just wrote, so it must come second. Two voltages
  // again, to match the number of points in the README's example.
  const Result check =
      world.Run(Verify(world,
                       {QStringLiteral("--table"), QStringLiteral("cal.bin"), QStringLiteral("--record"),
                        QStringLiteral("check.json"), QStringLiteral("--tolerance"), QStringLiteral("4")},
                       {QStringLiteral("-5"), QStringLiteral("5")}));
  ASSERT_EQ(check.exit, 0) << check;
  EXPECT_EQ(KeyPaths(world.ReadRecord(QStringLiteral("check.json"))), KeyPaths(documented[1]));
}

}  // namespace

namespace {

// The examples under "Examples:" in a command's help, as the program prints it.
QStringList ExamplesOf(const World& world, const char* command) {
  // Takes the examples from the program's own output, so a changed help text is tested as it
  // stands.
  const Result help = world.Run({QStringLiteral("help"), QString::fromLatin1(command)});
  const QStringList lines = help.out.split(QLatin1Char('\n'));
  const qsizetype at = lines.indexOf(QStringLiteral("Examples:"));
  // Without the heading, or with fewer than two lines after it, the list is empty and the caller's
  // size check fails.
  if (at < 0 || at + 2 >= lines.size()) return {};
  return {lines[at + 1].trimmed(), lines[at + 2].trimmed()};
}

// An example as a user runs it from a build, as its help says: build/bin on
// the PATH first, in a shell.
int RunInShell(const World& world, const QString& line) {
  QProcess shell;
  // Starts from the world's environment, so that the programs in the example work on this world's
  // simulated board and source.
  QProcessEnvironment env = world.Environment();
  env.insert(QStringLiteral("PATH"),
             QFileInfo(clitest::Program).absolutePath() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
  shell.setProcessEnvironment(env);
  // The examples name their files without a folder; they end up in the world's folder, where a
  // later example finds them.
  shell.setWorkingDirectory(world.Folder());
  // With no input to read, an example that asks the operator meets the end of input and aborts
  // instead of waiting.
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line + QStringLiteral(" </dev/null")});
  // A timeout and a shell that does not start both give -1, which no normal exit status can be.
  if (!shell.waitForFinished(120000)) return -1;
  return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
}

}  // namespace

// The help's examples succeed on the default simulated board, in order:
// verify's first checks the table calibrate's first wrote (with the
// offset-first fit it failed by 4.6 counts); calibrate's second applies the
// voltages with orvex-sim-source, found as its help says.
TEST(CliProgram, TheHelpsExamplesSucceedOnTheDefaultBoard) {
  World world;
  world.UseDefault();
  const QStringList calibrate = ExamplesOf(world, "calibrate");
  const QStringList verify = ExamplesOf(world, "verify");
  ASSERT_EQ(calibrate.size(), 2);
  ASSERT_EQ(verify.size(), 2);
  // The voltages of the first ones, asked for by hand, are applied here.
  const QString byHand = QStringLiteral(" --apply-command '") + world.ApplyCommand() + QLatin1Char('\'');
  // The order matters, as the check that follows reads the table written here. The added source
  // command is in single quotes, so the shell hands it over as one argument with its placeholder
  // untouched.
  EXPECT_EQ(RunInShell(world, calibrate[0] + byHand), 0) << calibrate[0].toStdString();
  EXPECT_EQ(RunInShell(world, verify[0] + byHand), 0) << verify[0].toStdString();
  // The second calibrate example runs exactly as printed. Without a source command of its own it
  // would ask for a voltage and abort at the end of the input.
  ASSERT_TRUE(calibrate[1].contains(QStringLiteral("--apply-command")));
  EXPECT_EQ(RunInShell(world, calibrate[1]), 0) << calibrate[1].toStdString();
  EXPECT_EQ(RunInShell(world, verify[1] + byHand), 0) << verify[1].toStdString();
  const Result help = world.Run({QStringLiteral("help"), QStringLiteral("calibrate")});
  EXPECT_TRUE(help.out.contains(QStringLiteral("build/bin"))) << help;
}

// The texts of issue 29: the attached board by that name, "1 count", the
// source command as it was run, the file writer's reason.
TEST(CliProgram, TextsSayWhatHappened) {
  World world;
  world.UseDefault();
  const Result read = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1")});
  EXPECT_TRUE(read.out.startsWith(QStringLiteral("the attached board VR-3040 (0x8040), range"))) << read;
  EXPECT_FALSE(read.out.contains(QStringLiteral("4294967293"))) << read;
  // The same board, now chosen by its index, must be named by that index.
  const Result chosen = world.Run({QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("read"),
                                   QStringLiteral("--range"), QStringLiteral("1")});
  EXPECT_TRUE(chosen.out.startsWith(QStringLiteral("board 0 VR-3040"))) << chosen;

  // The check without a source command, which each run below adds or leaves out. With the raw
  // board at -9.5 V the verdict does not matter here; only the wording is compared.
  const QStringList check{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),
                          QStringLiteral("--raw"),  QStringLiteral("--at"),    QStringLiteral("-9.5")};
  const Result counted = world.Run(check + QStringList{QStringLiteral("--apply-command"), world.ApplyCommand()});
  EXPECT_TRUE(counted.out.contains(QStringLiteral("(decision rule simple, tolerance 1 count)\n"))) << counted;
  const Result two = world.Run(check + QStringList{QStringLiteral("--tolerance"), QStringLiteral("2"),
                                                   QStringLiteral("--apply-command"), world.ApplyCommand()});
  EXPECT_TRUE(two.out.contains(QStringLiteral("tolerance 2 counts)\n"))) << two;

  // Compares all of standard error, so the message must be the only thing printed.
  const Result plain = world.Run(check + QStringList{QStringLiteral("--apply-command"), QStringLiteral("false")});
  EXPECT_EQ(plain.err, QStringLiteral("syscal-cli: --apply-command: false ended with status 1\n")) << plain;
  // The placeholder is replaced inside quotes too, and the message shows the command with the
  // quotes as typed. The voltage is passed as -9.5, not with the three decimals of the prompt.
  const Result volts =
      world.Run(check + QStringList{QStringLiteral("--apply-command"), QStringLiteral("false 'at {volts}' V")});
  EXPECT_EQ(volts.err, QStringLiteral("syscal-cli: --apply-command: false 'at -9.5' V ended with status 1\n")) << volts;

  // No source command is given, so the program would have to ask for the voltage. Standard error
  // holds only the file error, which shows that the record's path is tried before the first
  // prompt.
  const Result missing = world.Run(check + QStringList{QStringLiteral("--record"), QStringLiteral("nowhere/r.json")});
  EXPECT_EQ(missing.err, QStringLiteral("syscal-cli: Cannot create file nowhere/r.json: No such file or directory\n"))
      << missing;
}

namespace {

// syscal-cli-report on its own: its own help and version, and only the
// commands that draw.
TEST(CliProgram, TheDrawingProgramHasItsOwnHelp) {
  // Starts the other program directly, with no simulated world, and returns its exit status with
  // both output streams joined. The wait is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  const auto run = [](const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(SYSCAL_BINARY_DIR "/bin/syscal-cli-report"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
  };
  const auto [helped, help] = run({QStringLiteral("--help")});
  EXPECT_EQ(helped, 0) << help.toStdString();
  EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: syscal-cli-report report RECORD"))) << help.toStdString();
  EXPECT_TRUE(help.contains(QStringLiteral("\n  report "))) << help.toStdString();
  EXPECT_TRUE(help.contains(QStringLiteral("\n  history "))) << help.toStdString();
  // The two spaces match an entry in the column of commands; the word itself may still occur in a
  // sentence.
  EXPECT_FALSE(help.contains(QStringLiteral("calibrate  "))) << help.toStdString();
  for (const char* version : {"-v", "--version"}) {
    const auto [status, text] = run({QString::fromLatin1(version)});
    EXPECT_EQ(status, 0) << version;
    EXPECT_TRUE(text.startsWith(QStringLiteral("syscal-cli-report 1."))) << version << " " << text.toStdString();
  }
  // boards is a command of syscal-cli. This program must refuse it as an unknown command with the
  // usage status 2.
  const auto [refused, why] = run({QStringLiteral("boards")});
  EXPECT_EQ(refused, 2) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("unknown command 'boards'"))) << why.toStdString();
}

}  // namespace
