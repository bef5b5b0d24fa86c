// The real syscal-cli on the simulated board, with orvex-sim-source applying
// the voltages.
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <cmath>
#include <vector>

#include "CliRun.h"

namespace {

using clitest::Board;
using clitest::Result;
using clitest::World;

const QStringList Across = {QStringLiteral("-9.9"),   QStringLiteral("-9.5"), QStringLiteral("-5"),
                            QStringLiteral("-0.001"), QStringLiteral("0"),    QStringLiteral("2.5"),
                            QStringLiteral("7.77"),   QStringLiteral("9.5"),  QStringLiteral("9.9")};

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

QStringList Verify(const World& world, const QStringList& correction, const QStringList& at, int samples = 1) {
  QStringList args{QStringLiteral("verify"),    QStringLiteral("--range"), QStringLiteral("+-10 Volts"),
                   QStringLiteral("--samples"), QString::number(samples),  QStringLiteral("--apply-command"),
                   world.ApplyCommand()};
  args += correction;
  for (const QString& v : at) args << QStringLiteral("--at") << v;
  return args;
}

// The function text line of a calibration's output.
QString FunctionLine(const Result& r) {
  for (const QString& line : r.out.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("CalCounts = "))) return line;
  return {};
}

TEST(CliProgram, HeadlessCalibrationOfTheDefaultBoardVerifiesWithinOneCount) {
  World world;
  world.UseDefault();
  const Result cal = world.Run(Calibrate(world, QStringLiteral("two-point"), QStringLiteral("cal.bin"), 64) +
                               QStringList{QStringLiteral("--record"), QStringLiteral("cal.json")});
  ASSERT_EQ(cal.exit, 0) << cal;
  EXPECT_EQ(QFileInfo(world.Path(QStringLiteral("cal.bin"))).size(), 131072);

  const Result check = world.Run(Verify(
      world,
      {QStringLiteral("--table"), QStringLiteral("cal.bin"), QStringLiteral("--record"), QStringLiteral("check.json")},
      Across, 64));
  ASSERT_EQ(check.exit, 0) << check;
  const QJsonObject record = world.Json(QStringLiteral("check.json"));
  EXPECT_EQ(record[QStringLiteral("verdict")].toString(), QStringLiteral("pass"));
  const QJsonArray points = record[QStringLiteral("points")].toArray();
  ASSERT_EQ(points.size(), Across.size());
  for (const auto& p : points) {
    const QJsonObject point = p.toObject();
    EXPECT_LE(std::abs(point[QStringLiteral("error_counts")].toDouble()), 1.0);
    EXPECT_EQ(point[QStringLiteral("role")].toString(), QStringLiteral("check"));
    EXPECT_EQ(point[QStringLiteral("samples")].toInt(), 64);
    EXPECT_NEAR(point[QStringLiteral("error_volts")].toDouble(),
                point[QStringLiteral("error_counts")].toDouble() * 20.0 / 65536.0, 1e-12);
  }
  // The table loaded for the check is the one the calibration wrote.
  EXPECT_EQ(record[QStringLiteral("table")].toObject()[QStringLiteral("sha256")],
            world.Json(QStringLiteral("cal.json"))[QStringLiteral("table")].toObject()[QStringLiteral("sha256")]);
}

TEST(CliProgram, RecordHoldsTheCalibrationAndTheTableHash) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  const Result cal = world.Run(Calibrate(world, QStringLiteral("offset-first"), QStringLiteral("cal.bin")) +
                               QStringList{QStringLiteral("--record"), QStringLiteral("rec.json")});
  ASSERT_EQ(cal.exit, 0) << cal;
  const QJsonObject r = world.Json(QStringLiteral("rec.json"));
  EXPECT_EQ(r[QStringLiteral("program")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("syscal-cli"));
  EXPECT_FALSE(r[QStringLiteral("program")].toObject()[QStringLiteral("version")].toString().isEmpty());
  EXPECT_TRUE(QDateTime::fromString(r[QStringLiteral("time")].toString(), Qt::ISODate).isValid());
  EXPECT_TRUE(r[QStringLiteral("time")].toString().contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))));
  const QJsonObject board = r[QStringLiteral("board")].toObject();
  EXPECT_EQ(board[QStringLiteral("product_id")].toInt(), 0x8040);
  EXPECT_EQ(board[QStringLiteral("name")].toString(), QStringLiteral("VR-3040"));
  EXPECT_TRUE(board[QStringLiteral("hardware_table")].toBool());
  const QJsonObject range = r[QStringLiteral("range")].toObject();
  EXPECT_EQ(range[QStringLiteral("index")].toInt(), 1);
  EXPECT_EQ(range[QStringLiteral("text")].toString(), QStringLiteral("\u00B110 Volts"));
  EXPECT_FALSE(range[QStringLiteral("differential")].toBool());
  EXPECT_EQ(r[QStringLiteral("command")].toString(), QStringLiteral("calibrate"));
  EXPECT_EQ(r[QStringLiteral("fit")].toString(), QStringLiteral("offset-first"));

  const QJsonArray points = r[QStringLiteral("points")].toArray();
  ASSERT_EQ(points.size(), 2);
  const QJsonObject offset = points[0].toObject();
  EXPECT_EQ(offset[QStringLiteral("role")].toString(), QStringLiteral("offset"));
  EXPECT_EQ(offset[QStringLiteral("applied_volts")].toDouble(), -9.5);
  // 32768 + 0.9975 x (1638.4 - 32768) + 23 = 1739.224, rounded by the board.
  EXPECT_EQ(offset[QStringLiteral("raw_mean")].toDouble(), 1739.0);
  EXPECT_EQ(offset[QStringLiteral("raw_sigma")].toDouble(), 0.0);
  EXPECT_EQ(offset[QStringLiteral("reading_text")].toString(), QStringLiteral("-9.46930"));
  EXPECT_EQ(points[1].toObject()[QStringLiteral("role")].toString(), QStringLiteral("gain"));

  const QJsonObject correction = r[QStringLiteral("correction")].toObject();
  EXPECT_EQ(correction[QStringLiteral("function_text")].toString(), FunctionLine(cal));
  const double gain = correction[QStringLiteral("gain")].toDouble();
  EXPECT_NEAR(gain, 1 / 0.9975, 1e-4);
  // The hex texts carry exactly the stored values.
  EXPECT_EQ(std::strtod(correction[QStringLiteral("gain_hex")].toString().toLatin1().constData(), nullptr), gain);
  EXPECT_EQ(std::strtod(correction[QStringLiteral("offset_hex")].toString().toLatin1().constData(), nullptr),
            correction[QStringLiteral("offset")].toDouble());

  const QJsonObject table = r[QStringLiteral("table")].toObject();
  EXPECT_EQ(table[QStringLiteral("path")].toString(),
            QFileInfo(world.Path(QStringLiteral("cal.bin"))).absoluteFilePath());
  EXPECT_EQ(table[QStringLiteral("sha256")].toString(),
            QString::fromLatin1(
                QCryptographicHash::hash(world.Read(QStringLiteral("cal.bin")), QCryptographicHash::Sha256).toHex()));
  EXPECT_FALSE(r.contains(QStringLiteral("verdict")));
}

// The wizard's method leaves (gain - 1) x the raw count at the offset point,
// about 4 counts for a gain of x0.9975; the two-point fit leaves none.
TEST(CliProgram, TwoPointFitRemovesTheOffsetPointError) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  struct {
    QString fit;
    double low;
    double high;
  } fits[] = {{QStringLiteral("offset-first"), 3.5, 5.0}, {QStringLiteral("two-point"), -0.5, 0.5}};
  for (const auto& f : fits) {
    const Result cal = world.Run(Calibrate(world, f.fit, f.fit + QStringLiteral(".bin")));
    ASSERT_EQ(cal.exit, 0) << cal;
    // The function text of the Save page, applied in software, and the table.
    for (const QStringList& correction : {QStringList{QStringLiteral("--function"), FunctionLine(cal)},
                                          QStringList{QStringLiteral("--table"), f.fit + QStringLiteral(".bin")}}) {
      const Result check =
          world.Run(Verify(world,
                           correction + QStringList{QStringLiteral("--record"), QStringLiteral("v.json"),
                                                    QStringLiteral("--tolerance"), QStringLiteral("10")},
                           {QStringLiteral("-9.5"), QStringLiteral("9.5")}));
      ASSERT_EQ(check.exit, 0) << check;
      const QJsonArray points = world.Json(QStringLiteral("v.json"))[QStringLiteral("points")].toArray();
      const double atOffset = points[0].toObject()[QStringLiteral("error_counts")].toDouble();
      const double atGain = points[1].toObject()[QStringLiteral("error_counts")].toDouble();
      EXPECT_GE(atOffset, f.low) << f.fit.toStdString() << " " << correction.join(' ').toStdString();
      EXPECT_LE(atOffset, f.high) << f.fit.toStdString() << " " << correction.join(' ').toStdString();
      EXPECT_LE(std::abs(atGain), 0.6) << f.fit.toStdString();
    }
  }
}

TEST(CliProgram, RawDefaultBoardFailsAtTheOffsetItWasGiven) {
  World world;
  world.UseDefault();
  const Result r =
      world.Run(Verify(world, {QStringLiteral("--raw"), QStringLiteral("--record"), QStringLiteral("raw.json")},
                       {QStringLiteral("-9.5"), QStringLiteral("0")}, 16));
  EXPECT_EQ(r.exit, 1) << r;
  const QJsonObject record = world.Json(QStringLiteral("raw.json"));
  EXPECT_EQ(record[QStringLiteral("verdict")].toString(), QStringLiteral("fail"));
  EXPECT_EQ(record[QStringLiteral("tolerance_counts")].toDouble(), 1.0);
  const QJsonObject zero = record[QStringLiteral("points")].toArray()[1].toObject();
  // At 0 V the gain error vanishes and the +23 counts remain.
  EXPECT_EQ(zero[QStringLiteral("ideal_counts")].toDouble(), 32768.0);
  EXPECT_NEAR(zero[QStringLiteral("error_counts")].toDouble(), 23.0, 0.5);
  EXPECT_FALSE(zero[QStringLiteral("pass")].toBool());
  EXPECT_TRUE(r.out.contains(QStringLiteral("FAIL")));
}

// The mean of 64 scans lies closer to the board's true count than one scan:
// over several noise seeds, its error is several times smaller.
TEST(CliProgram, AveragingReducesTheNoise) {
  World world;
  // +-10 V at 0 V: 32768 + 23 counts, noise 3 counts rms.
  const double truth = 32768 + 23;
  double squares1 = 0;
  double squares64 = 0;
  double reported64 = 0;
  constexpr int Seeds = 12;
  for (int seed = 1; seed <= Seeds; ++seed) {
    world.Use(Board(23, 0.9975, 3), seed);
    for (int samples : {1, 64}) {
      const Result r = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"),
                                  QStringLiteral("--samples"), QString::number(samples)});
      ASSERT_EQ(r.exit, 0) << r;
      const QRegularExpressionMatch mean = QRegularExpression(QStringLiteral("mean raw count: ([0-9.]+)")).match(r.out);
      const QRegularExpressionMatch sem =
          QRegularExpression(QStringLiteral("standard error of the mean: ([0-9.]+)")).match(r.out);
      ASSERT_TRUE(mean.hasMatch() && sem.hasMatch()) << r;
      const double error = mean.captured(1).toDouble() - truth;
      (samples == 1 ? squares1 : squares64) += error * error;
      if (samples == 64) reported64 += sem.captured(1).toDouble() / Seeds;
    }
  }
  const double rms1 = std::sqrt(squares1 / Seeds);
  const double rms64 = std::sqrt(squares64 / Seeds);
  EXPECT_LT(rms64, rms1 / 3) << rms1 << " " << rms64;
  // The reported standard error of the mean is sigma / 8: about 3 / 8.
  EXPECT_NEAR(reported64, 3.0 / 8.0, 0.15);
}

TEST(CliProgram, PromptsForEachVoltageAndAbortsAtTheEndOfInput) {
  World world;
  world.Use(Board(0, 1, 0, false));
  // Answered: the source stays at 0 V, so both points read 0 V; the check of
  // 0 V on a perfect board passes.
  const Result answered =
      world.Run({QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw"),
                 QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("--at"), QStringLiteral("-9.5")},
                "\nanything\n");
  EXPECT_EQ(answered.exit, 1) << answered;  // -9.5 V was asked for but 0 V stayed applied
  EXPECT_TRUE(answered.err.contains(QStringLiteral("Apply 0.000 V to channel 0, then press Enter"))) << answered;
  EXPECT_TRUE(answered.err.contains(QStringLiteral("Apply -9.500 V to channel 0, then press Enter"))) << answered;

  const Result aborted =
      world.Run({QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                 QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                 QStringLiteral("9.5"), QStringLiteral("--record"), QStringLiteral("r.json")},
                "\n");
  EXPECT_EQ(aborted.exit, 5) << aborted;
  EXPECT_FALSE(world.Files().contains(QStringLiteral("r.json")));
}

TEST(CliProgram, ListsBoardsAndAsksForOneWhenTheReservedIndexIsAmbiguous) {
  World world;
  world.Use(Board(0, 1, 0) + R"(, {"index": 5, "product_id": "0x805E", "name": "Other", "hardware_table": false})" +
            R"(, {"index": 9, "product_id": 33088, "name": "VR-3060", "query_status": 1167})");
  const Result json = world.Run({QStringLiteral("boards"), QStringLiteral("--json")});
  ASSERT_EQ(json.exit, 0) << json;
  const QJsonArray boards = QJsonDocument::fromJson(json.out.toUtf8()).array();
  ASSERT_EQ(boards.size(), 3);
  const QJsonObject other = boards[1].toObject();
  EXPECT_EQ(other[QStringLiteral("index")].toInt(), 5);
  EXPECT_EQ(other[QStringLiteral("product_id")].toInt(), 0x805E);
  EXPECT_FALSE(other[QStringLiteral("supported")].toBool());  // the dialog's rule
  EXPECT_FALSE(other[QStringLiteral("hardware_table")].toBool());
  EXPECT_TRUE(boards[0].toObject()[QStringLiteral("supported")].toBool());
  EXPECT_EQ(boards[2].toObject()[QStringLiteral("status")].toInt(), 1167);

  const Result text = world.Run({QStringLiteral("boards")});
  EXPECT_TRUE(text.out.contains(QStringLiteral("0x805E   no"))) << text;

  const Result ambiguous = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("0")});
  EXPECT_EQ(ambiguous.exit, 3) << ambiguous;
  EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("0 VR-3040 (0x8040), 5 Other (0x805E)"))) << ambiguous;
  EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("--device"))) << ambiguous;
  const Result chosen = world.Run({QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("read"),
                                   QStringLiteral("--range"), QStringLiteral("0")});
  EXPECT_EQ(chosen.exit, 0) << chosen;
}

// Every bad input: one line on standard error, its own exit status, and no
// file touched (the folder holds only what the case set up).
TEST(CliProgram, ErrorsExitWithTheirStatusAndTouchNoFile) {
  struct Case {
    const char* name;
    QByteArray boards;  // empty: the default world
    QStringList args;
    int exit;
    const char* says;
  };
  const QByteArray software = Board(0, 1, 0, false);
  const QByteArray failing = Board(0, 1, 0, true, R"(, "scan_status": 31, "fail_from": 1)");
  const QStringList cal{QStringLiteral("calibrate"), QStringLiteral("--range"),
                        QStringLiteral("1"),         QStringLiteral("--offset-point"),
                        QStringLiteral("-9.5"),      QStringLiteral("--gain-point"),
                        QStringLiteral("9.5"),       QStringLiteral("--apply-command"),
                        QStringLiteral("true")};
  const QStringList ver{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),
                        QStringLiteral("--at"),   QStringLiteral("0"),       QStringLiteral("--apply-command"),
                        QStringLiteral("true")};
  const auto with = [](const QStringList& base, const QStringList& more) { return base + more; };
  const std::vector<Case> cases = {
      {"no command", {}, {}, 2, "no command"},
      {"unknown command", {}, {QStringLiteral("calibrat")}, 2, "unknown command"},
      {"unknown option", {}, with(cal, {QStringLiteral("--bogus")}), 2, "bogus"},
      {"bad number",
       {},
       {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--offset-point"),
        QStringLiteral("-9,5"), QStringLiteral("--gain-point"), QStringLiteral("9.5")},
       2,
       "'-9,5' is not a number"},
      {"range out of 0-7",
       {},
       {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("8")},
       2,
       "'8' is not a range"},
      {"range text unknown",
       {},
       {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("+-3 Volts")},
       2,
       "is not a range"},
      {"samples zero",
       {},
       {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--samples"),
        QStringLiteral("0")},
       2,
       "--samples"},
      {"device out of 0-31",
       {},
       {QStringLiteral("--device"), QStringLiteral("32"), QStringLiteral("boards")},
       2,
       "--device"},
      {"point outside the range",
       {},
       {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("0-10 volts"),
        QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
        QStringLiteral("9.5")},
       2,
       "--offset-point: -9.5 V is outside the range 0-10 Volts"},
      {"out without a hardware table", software, with(cal, {QStringLiteral("--out"), QStringLiteral("x.bin")}), 2,
       "no hardware table"},
      {"at missing",
       {},
       {QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw")},
       2,
       "--at is required"},
      {"no correction named",
       {},
       {QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--at"),
        QStringLiteral("0")},
       2,
       "exactly one of"},
      {"bad function text",
       {},
       with(ver, {QStringLiteral("--function"), QStringLiteral("gain 1")}),
       2,
       "not a correction"},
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
      {"apply-command given twice",
       {},
       with(ver, {QStringLiteral("--raw"), QStringLiteral("--apply-command"), QStringLiteral("false")}),
       2,
       "more than once"},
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
  for (const Case& c : cases) {
    World world;
    if (c.boards.isEmpty()) {
      world.UseDefault();
    } else {
      world.Use(c.boards);
    }
    {
      QFile shortFile(world.Path(QStringLiteral("short.bin")));
      ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
      shortFile.write("0123456789");
    }
    ASSERT_TRUE(QDir(world.Path(QString())).mkdir(QStringLiteral("folder")));
    const QStringList before = world.Files();
    const Result r = world.Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("syscal-cli: "))) << c.name << "\n" << r;
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.name << "\n" << r;
    QStringList after = world.Files();
    after.removeAll(QStringLiteral("calls.jsonl"));
    after.removeAll(QStringLiteral("source"));
    EXPECT_EQ(after, before) << c.name;
    EXPECT_EQ(world.Read(QStringLiteral("short.bin")), QByteArray("0123456789")) << c.name;
  }
}

// Numbers are read and written with a point whatever the user's locale.
TEST(CliProgram, NumbersAreCLocaleInAnyLocale) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  const Result r =
      world.Run(Calibrate(world, QStringLiteral("offset-first"), QStringLiteral("cal.bin")), {}, "de_DE.UTF-8");
  ASSERT_EQ(r.exit, 0) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("reads -9.46930 V"))) << r;
  EXPECT_TRUE(FunctionLine(r).contains(QStringLiteral("1.00"))) << r;
}

}  // namespace
