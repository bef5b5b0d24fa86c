// calibrate --procedure and verify --procedure on the real program and the
// simulated board: one record of every range and both modes, each point's
// tolerance from its range's accuracy and U never below the lab's CMC there,
// which audit holds; a run stopped by a failure or a signal keeps every point
// it measured; a procedure for another model refused before anything is
// applied, the source command told each point's range and mode in the run's
// order (the other mode first as found), the operator asked for the wiring
// where the mode changes, the settling time waited, nothing but the results
// printed when no terminal is there.
#include <signal.h>

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "CliRun.h"

namespace {

using clitest::Board;
using clitest::Json;
using clitest::Result;
using clitest::World;
using Clock = std::chrono::steady_clock;

// A procedure for the VR-3040: range 1 single-ended (where it adjusts), range
// 0 single-ended and range 1 differential, listed with the differential check
// between the others; settle seconds on range 0.
QByteArray Procedure(double settleSeconds = 0, const char* productId = "0x8040") {
  return QStringLiteral(
             R"({"schema": 1, "id": "TEST-3040", "revision": "2", "title": "two ranges, both modes",)"
             R"( "accuracy_reference": "example figures", "product_ids": ["%1"],)"
             R"( "adjust": {"range": 1, "differential": false, "offset_point": -9.5, "gain_point": 9.5,)"
             R"( "fit": "two-point", "samples": 8},)"
             R"( "checks": [)"
             R"({"range": 1, "differential": false, "points_volts": [-9, 0, 9], "samples": 4, "settle_seconds": 0,)"
             R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 4}},)"
             R"({"range": 1, "differential": true, "points_percent": [-50, 50], "samples": 4, "settle_seconds": 0,)"
             R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 40}},)"
             R"({"range": 0, "differential": false, "points_percent": [10, 90], "samples": 4, "settle_seconds": %2,)"
             R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 40}}],)"
             R"( "decision": "simple"})")
      .arg(QString::fromLatin1(productId))
      .arg(settleSeconds)
      .toUtf8();
}

void Write(const World& world, const QString& name, const QByteArray& bytes) {
  QFile file(world.Path(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A board whose differential input reads a little differently, with a bow.
QByteArray Bowed() {
  return Board(12, 1.0015, 0.3, true,
               R"(, "range_errors": [{"range": 1, "differential": true, "offset_counts": 18, "gain": 1.002}],)"
               R"( "inl_counts": 1.5)");
}

QStringList Calls(const World& world) {
  QStringList calls;
  for (const QByteArray& line : world.Read(QStringLiteral("calls.jsonl")).split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const Json call = clitest::ParseJson(line);
    calls << QString::fromStdString(call.value("call", std::string()));
  }
  return calls;
}

TEST(CliProcedure, AnotherModelsProcedureIsRefusedBeforeAnythingIsApplied) {
  World world;
  world.Use(QByteArray(R"({"index": 0, "product_id": "0x8140", "name": "VR-3060", "hardware_table": true})"));
  Write(world, QStringLiteral("p.json"), Procedure());
  for (const QStringList& command :
       {QStringList{QStringLiteral("calibrate"), QStringLiteral("--out"), QStringLiteral("cal.bin")},
        QStringList{QStringLiteral("verify"), QStringLiteral("--raw")}}) {
    SCOPED_TRACE(command.first().toStdString());
    QFile::remove(world.Path(QStringLiteral("calls.jsonl")));
    const Result r =
        world.Run(command + QStringList{QStringLiteral("--device"), QStringLiteral("0"), QStringLiteral("--procedure"),
                                        QStringLiteral("p.json"), QStringLiteral("--record"), QStringLiteral("r.json"),
                                        QStringLiteral("--apply-command"), world.ApplyCommand()});
    EXPECT_EQ(r.exit, 2) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "procedure TEST-3040 (p.json) is for 0x8040, not for this board, VR-3060 (0x8140); nothing was applied")))
        << r;
    // The board was asked what it is, and nothing more: no table, no range, no scan, no voltage.
    const QStringList calls = Calls(world);
    EXPECT_FALSE(calls.isEmpty());
    for (const char* call : {"ADC_SetCal", "ADC_SetConfig", "ADC_GetScan"})
      EXPECT_FALSE(calls.contains(QString::fromLatin1(call))) << calls.join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("source"))));
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("r.json"))));
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("cal.bin"))));
  }
}

TEST(CliProcedure, AProcedureFileThatCannotBeReadIsAFileError) {
  World world;
  world.Use(Board(0, 1, 0));
  Write(world, QStringLiteral("broken.json"), "{\"schema\": 1,");
  for (const char* file : {"missing.json", "broken.json"}) {
    const Result r = world.Run(
        {QStringLiteral("verify"), QStringLiteral("--raw"), QStringLiteral("--procedure"), QString::fromLatin1(file)});
    EXPECT_EQ(r.exit, 4) << r;
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(file))) << r;
    EXPECT_TRUE(Calls(world).isEmpty()) << "refused before the board is asked";
  }
}

TEST(CliProcedure, TheSourceCommandIsToldEachPointsRangeAndModeInTheRunsOrder) {
  World world;
  world.Use(Bowed());
  constexpr double Settle = 0.3;
  Write(world, QStringLiteral("p.json"), Procedure(Settle));
  // The command notes what it was told, then applies the voltage.
  const QString command = QStringLiteral(R"(sh -c 'echo "$1 $2 $3" >> applied.txt; exec "$0" "$3"' ")") +
                          clitest::SimSource + QStringLiteral(R"(" {range} {mode} {volts})");
  const Clock::time_point start = Clock::now();
  const Result r =
      world.Run({QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                 QStringLiteral("--out"), QStringLiteral("cal.bin"), QStringLiteral("--apply-command"), command});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(r.exit == 0 || r.exit == 1) << r;
  // As found the other mode first, the adjustment on its own mode right
  // after that mode's checks, as left that mode first.
  const QStringList expected = {
      QStringLiteral("1 differential -5"), QStringLiteral("1 differential 5"),    QStringLiteral("1 single-ended -9"),
      QStringLiteral("1 single-ended 0"),  QStringLiteral("1 single-ended 9"),    QStringLiteral("0 single-ended 1"),
      QStringLiteral("0 single-ended 9"),  QStringLiteral("1 single-ended -9.5"), QStringLiteral("1 single-ended 9.5"),
      QStringLiteral("1 single-ended -9"), QStringLiteral("1 single-ended 0"),    QStringLiteral("1 single-ended 9"),
      QStringLiteral("0 single-ended 1"),  QStringLiteral("0 single-ended 9"),    QStringLiteral("1 differential -5"),
      QStringLiteral("1 differential 5")};
  EXPECT_EQ(QString::fromUtf8(world.Read(QStringLiteral("applied.txt"))).split(u'\n', Qt::SkipEmptyParts), expected)
      << r;
  // Range 0's settling time after each of its voltages, as found and as left.
  EXPECT_GE(seconds, 4 * Settle);
  // Each series printed with its range, mode and verdict; no progress without a terminal.
  for (const char* line : {"as found, range ±10 Volts, differential, through the board raw:",
                           "as found, range 0-10 Volts, single-ended, through the board raw:",
                           "adjustment, range ±10 Volts, single-ended, two-point:",
                           "as left, range ±10 Volts, differential, through table cal.bin, loaded into the board:",
                           "as left, 0-10 Volts, single-ended: "})
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << "\n" << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("tolerance 300 ppm of reading + 150 ppm of range + 40 counts"))) << r;
  EXPECT_FALSE(r.err.contains(QStringLiteral("point 1 of"))) << r;
}

TEST(CliProcedure, WithoutAHardwareTableTheAsLeftChecksReadThroughTheFunction) {
  World world;
  world.Use(Board(12, 1.0015, 0.3, false));
  Write(world, QStringLiteral("p.json"), Procedure());
  const Result r = world.Run({QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                              QStringLiteral("--apply-command"), world.ApplyCommand()});
  EXPECT_TRUE(r.exit == 0 || r.exit == 1) << r;
  for (const char* mode : {"single-ended", "differential"})
    EXPECT_TRUE(r.out.contains(QStringLiteral("as left, range ±10 Volts, %1, through the new function, applied in "
                                              "software:")
                                   .arg(QString::fromLatin1(mode))))
        << r;
  EXPECT_FALSE(r.out.contains(QStringLiteral("table written"))) << r;
}

TEST(CliProcedure, TheOperatorIsAskedForTheWiringWhereTheModeChanges) {
  World world;
  world.Use(Bowed());
  Write(world, QStringLiteral("p.json"), Procedure());
  // Enter for every question; the voltages are never applied, which verify
  // of the raw board only judges.
  const Result r = world.Run(
      {QStringLiteral("verify"), QStringLiteral("--raw"), QStringLiteral("--procedure"), QStringLiteral("p.json")},
      QByteArray(40, '\n'));
  EXPECT_EQ(r.exit, 1) << r;
  QStringList asked;
  for (const QString& line : r.err.split(u'\n'))
    if (line.startsWith(QStringLiteral("Wire ")) || line.startsWith(QStringLiteral("Apply "))) asked << line;
  const QString se = QStringLiteral("Wire the source to channel 0's single-ended input, then press Enter (q aborts)");
  const QString diff = QStringLiteral("Wire the source to channel 0's differential input, then press Enter (q aborts)");
  const auto apply = [](const char* volts) {
    return QStringLiteral("Apply %1 V to channel 0, then press Enter (q aborts)").arg(QString::fromLatin1(volts));
  };
  // verify checks the adjustment's mode first.
  const QStringList expected = {se,   apply("-9.000"), apply("0.000"), apply("9.000"), apply("1.000"), apply("9.000"),
                                diff, apply("-5.000"), apply("5.000")};
  EXPECT_EQ(asked, expected) << r;
}

TEST(CliProcedure, QuittingAtTheWiringAbortsTheRun) {
  World world;
  world.Use(Bowed());
  Write(world, QStringLiteral("p.json"), Procedure());
  const Result r = world.Run(
      {QStringLiteral("verify"), QStringLiteral("--raw"), QStringLiteral("--procedure"), QStringLiteral("p.json")},
      "q\n");
  EXPECT_EQ(r.exit, 5) << r;
  EXPECT_TRUE(r.err.contains(QStringLiteral("aborted: q before the source was wired to the single-ended input"))) << r;
  EXPECT_FALSE(Calls(world).contains(QStringLiteral("ADC_GetScan")));
}

// The record's entry of a range and mode, or null.
const Json* Entry(const Json& record, int range, bool differential) {
  for (const Json& entry : record.at("ranges"))
    if (entry.at("range").at("index") == range && entry.at("range").at("differential") == differential) return &entry;
  return nullptr;
}

std::vector<std::pair<int, bool>> RangesOf(const Json& record) {
  std::vector<std::pair<int, bool>> ranges;
  for (const Json& entry : record.at("ranges"))
    ranges.emplace_back(entry.at("range").at("index").get<int>(), entry.at("range").at("differential").get<bool>());
  return ranges;
}

TEST(CliProcedure, OneRecordCoversEveryRangeAndModeAndAuditHoldsIt) {
  World world;
  world.Use(Bowed());
  const QByteArray procedure = Procedure();
  Write(world, QStringLiteral("p.json"), procedure);
  const QString lab = QStringLiteral(LAB_EXAMPLES "/budget.json");
  const QStringList facts = {QStringLiteral("--lab"),           lab,
                             QStringLiteral("--standard"),      QStringLiteral("CAL-01"),
                             QStringLiteral("--serial"),        QStringLiteral("DAQ-7"),
                             QStringLiteral("--temperature"),   QStringLiteral("23.4"),
                             QStringLiteral("--apply-command"), world.ApplyCommand()};
  const Result cal = world.Run(QStringList{QStringLiteral("calibrate"), QStringLiteral("--procedure"),
                                           QStringLiteral("p.json"), QStringLiteral("--out"), QStringLiteral("cal.bin"),
                                           QStringLiteral("--record"), QStringLiteral("cal.json")} +
                               facts);
  ASSERT_TRUE(cal.exit == 0 || cal.exit == 1) << cal;
  const Json record = world.ReadRecord(QStringLiteral("cal.json"));
  EXPECT_EQ(record.at("procedure").at("id"), "TEST-3040");
  EXPECT_EQ(record.at("procedure").at("revision"), "2");
  EXPECT_EQ(QString::fromStdString(record.at("procedure").at("sha256").get<std::string>()).toLatin1(),
            QCryptographicHash::hash(procedure, QCryptographicHash::Sha256).toHex());
  // In the order measured: the other mode first.
  const std::vector<std::pair<int, bool>> measured = {{1, true}, {1, false}, {0, false}};
  EXPECT_EQ(RangesOf(record), measured);
  EXPECT_FALSE(record.contains("unfinished"));
  EXPECT_EQ(record.at("points").size(), 2u) << "the adjustment's offset and gain points";
  // The lab's CMC on each range and mode: U never below it.
  const struct {
    int range;
    bool differential;
    std::size_t points;
    double cmcVolts;
  } expected[] = {{1, true, 2, 8e-5}, {1, false, 3, 4e-4}, {0, false, 2, 4e-5}};
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::Message() << "range " << e.range << (e.differential ? " differential" : ""));
    const Json* entry = Entry(record, e.range, e.differential);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->at("budget").at("cmc").at("volts"), e.cmcVolts);
    for (const char* series : {"as_found", "as_left"}) {
      ASSERT_TRUE(entry->contains(series)) << series;
      ASSERT_EQ(entry->at(series).at("points").size(), e.points) << series;
      for (const Json& point : entry->at(series).at("points")) {
        const double volts = point.at("applied_volts").get<double>();
        EXPECT_GE(point.at("expanded_u_volts").get<double>(), e.cmcVolts + 10e-6 * std::fabs(volts) - 1e-12);
      }
    }
  }
  // Each point's tolerance from its range's accuracy, by hand: on +-10 V at 9 V
  // (300e-6 x 9 + 150e-6 x 10) V / (20 V / 65536) + 4 = 17.76 counts; on 0-10 V
  // at 9 V the same volts over 10 V / 65536, + 40 = 67.52 counts.
  EXPECT_NEAR(Entry(record, 1, false)->at("as_left").at("points").at(2).at("tolerance_counts").get<double>(),
              0.0042 / (20.0 / 65536) + 4, 1e-9);
  EXPECT_NEAR(Entry(record, 0, false)->at("as_found").at("points").at(1).at("tolerance_counts").get<double>(),
              0.0042 / (10.0 / 65536) + 40, 1e-9);
  const Result audit = world.Run(
      {QStringLiteral("audit"), QStringLiteral("cal.json"), QStringLiteral("--procedure"), QStringLiteral("p.json")});
  EXPECT_EQ(audit.exit, 0) << audit;
  EXPECT_TRUE(audit.out.contains(QStringLiteral("holds"))) << audit;

  // verify of the table just written: one record, the adjustment's mode first.
  const Result ver =
      world.Run(QStringList{QStringLiteral("verify"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                            QStringLiteral("--table"), QStringLiteral("cal.bin"), QStringLiteral("--record"),
                            QStringLiteral("v.json")} +
                facts);
  ASSERT_TRUE(ver.exit == 0 || ver.exit == 1) << ver;
  const Json verified = world.ReadRecord(QStringLiteral("v.json"));
  const std::vector<std::pair<int, bool>> checked = {{1, false}, {0, false}, {1, true}};
  EXPECT_EQ(RangesOf(verified), checked);
  for (const Json& entry : verified.at("ranges")) {
    EXPECT_TRUE(entry.contains("checks"));
    EXPECT_FALSE(entry.contains("as_found"));
  }
  // The exit status is the worst range's verdict.
  bool allPass = true;
  for (const Json& entry : verified.at("ranges")) allPass = allPass && entry.at("checks").at("verdict") == "pass";
  EXPECT_EQ(ver.exit, allPass ? 0 : 1) << ver;
  const Result audited = world.Run(
      {QStringLiteral("audit"), QStringLiteral("v.json"), QStringLiteral("--procedure"), QStringLiteral("p.json")});
  EXPECT_EQ(audited.exit, 0) << audited;
}

TEST(CliProcedure, AScanFailureMidwayThroughTheAsLeftRangesKeepsEveryPointMeasured) {
  World world;
  // As found 7 points of 4 scans (28), the adjustment 2 of 8 (16): the
  // scans fail from the as-left check's fourth point on, its second scan.
  constexpr int FailFrom = 28 + 16 + 3 * 4 + 2;
  world.Use(Board(12, 1.0015, 0.3, true,
                  QStringLiteral(R"(, "scan_status": 31, "fail_from": %1)").arg(FailFrom).toLatin1().constData()));
  Write(world, QStringLiteral("p.json"), Procedure());
  const Result r = world.Run({QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                              QStringLiteral("--out"), QStringLiteral("cal.bin"), QStringLiteral("--record"),
                              QStringLiteral("cal.json"), QStringLiteral("--apply-command"), world.ApplyCommand()});
  EXPECT_EQ(r.exit, 3) << r;
  EXPECT_TRUE(r.err.contains(QStringLiteral("the record holds what it measured, marked unfinished"))) << r;
  const Json record = world.ReadRecord(QStringLiteral("cal.json"));
  ASSERT_TRUE(record.contains("unfinished")) << record.dump(1);
  // Every as-found point, both adjustment points, the three as-left points read.
  const std::vector<std::pair<int, bool>> measured = {{1, true}, {1, false}, {0, false}};
  EXPECT_EQ(RangesOf(record), measured);
  EXPECT_EQ(Entry(record, 1, true)->at("as_found").at("points").size(), 2u);
  EXPECT_EQ(Entry(record, 1, false)->at("as_found").at("points").size(), 3u);
  EXPECT_EQ(Entry(record, 0, false)->at("as_found").at("points").size(), 2u);
  EXPECT_EQ(record.at("points").size(), 2u);
  ASSERT_TRUE(Entry(record, 1, false)->contains("as_left"));
  EXPECT_EQ(Entry(record, 1, false)->at("as_left").at("points").size(), 3u);
  EXPECT_FALSE(Entry(record, 0, false)->contains("as_left"));
  EXPECT_FALSE(Entry(record, 1, true)->contains("as_left"));
  // The table the as-left check read through is the one the record names.
  EXPECT_TRUE(record.contains("table"));
  const Result audit = world.Run(
      {QStringLiteral("audit"), QStringLiteral("cal.json"), QStringLiteral("--procedure"), QStringLiteral("p.json")});
  EXPECT_EQ(audit.exit, 0) << audit;
}

TEST(CliProcedure, ASignalDuringTheAsFoundRangesLeavesWhatWasMeasured) {
  World world;
  world.Use(Board(12, 1.0015, 0.3, true, R"(, "scan_latency_ms": 25)"));
  Write(world, QStringLiteral("p.json"), Procedure());
  const std::unique_ptr<clitest::Running> run =
      world.Start(World::Utf8({QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                               QStringLiteral("--out"), QStringLiteral("cal.bin"), QStringLiteral("--record"),
                               QStringLiteral("cal.json"), QStringLiteral("--apply-command"), world.ApplyCommand()}));
  // Into the third as-found point: the differential range done.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (world.Read(QStringLiteral("calls.jsonl")).count("ADC_GetScan") < 10 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
  const Result r = run->Finish();
  EXPECT_EQ(r.exit, 143) << r;
  const Json record = world.ReadRecord(QStringLiteral("cal.json"));
  EXPECT_EQ(record.value("unfinished", std::string()), "terminated (SIGTERM)") << record.dump(1);
  ASSERT_FALSE(record.at("ranges").empty());
  const Json* differential = Entry(record, 1, true);
  ASSERT_NE(differential, nullptr);
  EXPECT_EQ(differential->at("as_found").at("points").size(), 2u);
  EXPECT_EQ(differential->at("as_found").at("verdict").is_string(), true);
  EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("cal.bin")))) << "no table before the adjustment";
}

}  // namespace
