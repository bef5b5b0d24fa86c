// The metrology of syscal-cli on the simulated board: verify's uncertainty
// and decision rules against hand-computed figures, calibrate's as-found and
// as-left checks, the certificate (report) and the audit of a record. Every
// record made is checked against the record's schema.
#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CliRun.h"
#include "model/NumberText.h"
#include "model/Reporting.h"

namespace {

using clitest::Board;
using clitest::Json;
using clitest::Result;
using clitest::World;

using clitest::Words;

QStringList Verify(const World& world, const QStringList& more) {
  return Words({"verify", "--range", "1", "--apply-command"}) + QStringList{world.ApplyCommand()} + more;
}

QStringList Calibrate(const World& world, const QStringList& more) {
  return Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--apply-command"}) +
         QStringList{world.ApplyCommand()} + more;
}

// A poppler tool's standard output; a failed expectation when it fails.
QByteArray Poppler(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}

// The figures below are for the ±10 V range: 20 V over 65,536 counts.
constexpr double VoltsPerCount = 20.0 / 65536.0;
constexpr double Ures = 0.28867513459481288;  // 1 / sqrt(12)

// A noise-free board 3 counts high, read raw at 4 samples: the error is 3
// counts and u_A is 0, so U = 2 sqrt(u_res^2 + u_ref^2) with
// u_ref = (fixed + ppm 1e-6 |V|) / (2 x volts per count).
TEST(CliCertificate, VerifyJudgesEachRuleByTheUncertainty) {
  const struct {
    const char* name;
    QStringList options;
    double volts;
    double expanded;  // U, counts (hand-computed)
    double tur;
    const char* verdict;
    int exit;
    bool warned;  // TUR below 4
  } cases[] = {
      {"simple, within T although U is large", Words({"--tolerance", "4", "--reference-uncertainty", "1e-3"}), 0,
       3.3272738951479983, 1.2021853703817427, "pass", 0, true},
      {"guarded: inside T but within U of it is a conditional pass, which does not pass",
       Words({"--tolerance", "4", "--decision", "guarded", "--reference-uncertainty", "1e-3"}), 0, 3.3272738951479983,
       1.2021853703817427, "conditional-pass", 1, true},
      {"guarded: inside T less U passes", Words({"--tolerance", "4", "--decision", "guarded"}), 0, 0.57735026918962584,
       6.9282032302755088, "pass", 0, false},
      {"guarded: beyond T but within U of it",
       Words({"--tolerance", "2", "--decision", "guarded", "--reference-uncertainty", "4e-4"}), 0, 1.4322430840235654,
       1.3964110019518816, "conditional-fail", 1, true},
      // U >= T: the interval e +- U holds values inside and outside T, so
      // neither rule states conformity while e lies within T + U.
      {"guarded, U of T or more: no statement",
       Words({"--tolerance", "2", "--decision", "guarded", "--reference-uncertainty", "1e-3"}), 0, 3.3272738951479983,
       0.60109268519087132, "inconclusive", 8, true},
      {"simple, within T but U of T or more: no pass", Words({"--tolerance", "4", "--reference-uncertainty", "2e-3"}),
       0, 6.578982162411853, 0.6079967844955521, "inconclusive", 8, true},
      {"guarded: beyond T plus U fails", Words({"--tolerance", "2", "--decision", "guarded"}), 0, 0.57735026918962584,
       3.4641016151377544, "fail", 1, true},
      {"guarded, the reference's part proportional to 5 V",
       Words({"--tolerance", "4", "--decision", "guarded", "--reference-ppm", "100"}), 5, 1.7371493583838247,
       2.3026229614023763, "conditional-pass", 1, true},
      {"simple, beyond T", Words({"--tolerance", "2"}), 0, 0.57735026918962584, 3.4641016151377544, "fail", 1, true},
  };
  World world;
  world.Use(Board(3, 1, 0));
  for (const auto& c : cases) {
    const Result r =
        world.Run(Verify(world, Words({"--raw", "--samples", "4", "--force", "--record", "v.json", "--at"}) +
                                    QStringList{QString::number(c.volts)} + c.options));
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r;
    const Json record = world.ReadRecord(QStringLiteral("v.json"));
    EXPECT_EQ(record.at("verdict"), c.verdict) << c.name;
    const Json& p = record.at("points").at(0);
    EXPECT_EQ(p.at("error_counts"), 3.0) << c.name;
    EXPECT_EQ(p.at("sigma_counts"), 0.0) << c.name;
    EXPECT_EQ(p.at("u_res_counts").get<double>(), Ures) << c.name;
    // Readings that do not scatter: infinite degrees, k of the normal
    // distribution for 95.45 % (2.0000024), U = k u_c; the figures by hand are
    // for k = 2.
    EXPECT_EQ(p.at("nu_eff"), "inf") << c.name;
    EXPECT_EQ(p.at("coverage_probability"), 0.9545) << c.name;
    const double k = p.at("coverage_factor").get<double>();
    EXPECT_NEAR(k, 2.0000024439, 1e-9) << c.name;
    EXPECT_NEAR(p.at("expanded_u_counts").get<double>(), c.expanded * k / 2, 1e-12) << c.name;
    EXPECT_NEAR(p.at("expanded_u_volts").get<double>(), c.expanded * k / 2 * VoltsPerCount, 1e-15) << c.name;
    EXPECT_NEAR(p.at("tur").get<double>(), c.tur * 2 / k, 1e-12) << c.name;
    EXPECT_EQ(p.at("verdict"), c.verdict) << c.name;
    // The table shows U (two significant digits, none of these rounded up),
    // the error to U's last digit, TUR and the verdict; a low TUR is warned
    // about.
    const QString row = r.out.split(QLatin1Char('\n')).filter(QStringLiteral("  ")).value(1);
    EXPECT_TRUE(row.contains(QStringLiteral(" ") + QString::number(c.expanded, 'g', 2) + QStringLiteral(" ")))
        << c.name << "\n"
        << r;
    EXPECT_TRUE(row.contains(c.expanded < 1 ? QStringLiteral(" 3.00 ") : QStringLiteral(" 3.0 "))) << c.name << "\n"
                                                                                                   << r;
    EXPECT_TRUE(row.contains(QString::number(c.tur, 'f', 2))) << c.name << "\n" << r;
    EXPECT_TRUE(
        row.contains(std::string_view(c.verdict) == "fail" ? QStringLiteral("FAIL") : QString::fromLatin1(c.verdict)))
        << c.name << "\n"
        << r;
    EXPECT_EQ(r.err.contains(QStringLiteral("test uncertainty ratio")), c.warned) << c.name << "\n" << r;
  }
  // What was not given is recorded as such; what was, as given.
  ASSERT_EQ(world
                .Run(Verify(world, Words({"--raw", "--at", "0", "--tolerance", "4", "--force", "--record", "v.json",
                                          "--reference-ppm", "2.5", "--operator", "J. Rivera", "--reference",
                                          "Calibrator 4711", "--temperature", "-5.5", "--interval-days", "30"})))
                .exit,
            0);
  const Json record = world.ReadRecord(QStringLiteral("v.json"));
  EXPECT_EQ(record.at("decision_rule"), "simple");
  EXPECT_EQ(record.at("reference_uncertainty_volts"), nullptr);
  EXPECT_EQ(record.at("reference_ppm"), 2.5);
  EXPECT_EQ(record.at("operator"), "J. Rivera");
  EXPECT_EQ(record.at("reference"), "Calibrator 4711");
  EXPECT_EQ(record.at("temperature_c"), -5.5);
  const QDate start =
      QDate::fromString(QString::fromStdString(record.at("time").get<std::string>().substr(0, 10)), Qt::ISODate);
  EXPECT_EQ(record.at("due"), start.addDays(30).toString(Qt::ISODate).toStdString());
  // One sample gives no U: nothing rests on it, and nothing is warned.
  const Json& one = record.at("points").at(0);
  for (const char* key : {"sigma_counts", "u_a_counts", "u_c_counts", "expanded_u_counts", "tur"})
    EXPECT_EQ(one.at(key), nullptr) << key;
}

// The limits decided from the typed figures: a noise-free board 0.8 counts
// low reads 3276 at -9 V, whose ideal count is 3276.8 (no double), so the
// error is exactly -0.8; in floating point it was -0.8000000000001819 and
// failed T = 0.8. U >= T gets no pass. The audit recomputes both verdicts,
// and finds either edited to a pass.
TEST(CliCertificate, VerdictsAtTheLimitAreExactAndUMustSupportThem) {
  World world;
  world.Use(Board(-0.8, 1, 0));
  const struct {
    const char* name;
    QStringList options;
    const char* verdict;
    int exit;
  } cases[] = {
      {"an error of exactly T", Words({"--raw", "--at", "-9", "--tolerance", "0.8"}), "pass", 0},
      {"through a function, an error of exactly T",
       Words({"--function", "CalCounts = 1 * RawCounts - 0.5", "--at", "-9", "--tolerance", "1.3"}), "pass", 0},
      {"just beyond T", Words({"--raw", "--at", "-9", "--tolerance", "0.79999"}), "fail", 1},
      // u_ref = 1e-3 V / (2 x 20 V / 65536) = 1.64 counts: U = 3.3 >= T.
      {"U of T or more", Words({"--raw", "--at", "-9", "--tolerance", "0.8", "--reference-uncertainty", "1e-3"}),
       "inconclusive", 8},
  };
  for (const auto& c : cases) {
    const Result r = world.Run(Verify(world, Words({"--samples", "4", "--force", "--record", "v.json"}) + c.options));
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r;
    clitest::ExpectValidRecord(world.Path(QStringLiteral("v.json")));
    Json record = world.ReadRecord(QStringLiteral("v.json"));
    EXPECT_EQ(record.at("schema"), 5) << c.name;
    EXPECT_EQ(record.at("verdict"), c.verdict) << c.name;
    EXPECT_EQ(record.at("points").at(0).at("verdict"), c.verdict) << c.name;
    const Result audit = world.Run(Words({"audit", "v.json"}));
    EXPECT_EQ(audit.exit, 0) << c.name << "\n" << audit;
    if (std::string_view(c.verdict) == "pass") continue;
    record["points"][0]["verdict"] = "pass";
    record["verdict"] = "pass";
    QFile file(world.Path(QStringLiteral("v.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(record.dump(2)));
    file.close();
    const Result edited = world.Run(Words({"audit", "v.json"}));
    EXPECT_EQ(edited.exit, 1) << c.name << "\n" << edited;
    EXPECT_TRUE(edited.out.contains(QStringLiteral("points[0].verdict: pass, but the simple rule gives ") +
                                    QString::fromLatin1(c.verdict)))
        << c.name << "\n"
        << edited;
  }
}

// A reading that may stand for an input beyond the scale fails, also where
// the correction hides the end of the scale: a table whose entry for raw
// 65535 lies inside it, a function that carries a count past it.
TEST(CliCertificate, VerifyFailsWhatTheCorrectionMayHideAsClipped) {
  World world;
  world.Use(Board(0, 1.01, 0));
  ASSERT_EQ(world.Run(Calibrate(world, Words({"--fit", "two-point", "--out", "cal.bin"}))).exit, 0);
  const QByteArray table = world.Read(QStringLiteral("cal.bin"));
  ASSERT_EQ(table.size(), 131072);
  const double top = static_cast<std::uint8_t>(table[131070]) | static_cast<std::uint8_t>(table[131071]) << 8;
  ASSERT_LT(top, 65535);  // the entry of raw 65535

  // 9.9011 V reads raw 65536.4, clipped to 65535; the table turns that into
  // about 1 count below the ideal 65211.9, inside a tolerance of 2.
  const struct {
    QStringList correction;
    const char* volts;
    bool clipped;
  } cases[] = {
      {Words({"--table", "cal.bin"}), "9.9011", true},
      {Words({"--table", "cal.bin"}), "9.8", false},
      // raw 65208 (9.9 V on a true board) times 1.01 lies past the top
      {Words({"--function", "CalCounts = 1.01 * RawCounts - 0"}), "9.9", true},
  };
  for (const auto& c : cases) {
    if (c.correction.contains(QStringLiteral("--function"))) world.Use(Board(0, 1, 0));
    const Result r =
        world.Run(Verify(world, c.correction + Words({"--tolerance", "2", "--force", "--record", "v.json", "--at"}) +
                                    QStringList{c.volts}));
    EXPECT_EQ(r.exit, c.clipped ? 1 : 0) << c.volts << "\n" << r;
    const Json p = world.ReadRecord(QStringLiteral("v.json")).at("points").at(0);
    EXPECT_EQ(p.at("clipped"), c.clipped) << c.volts;
    EXPECT_EQ(p.at("verdict"), c.clipped ? "fail" : "pass") << c.volts;
    EXPECT_EQ(r.out.contains(QStringLiteral("FAIL (clipped)")), c.clipped) << r;
    if (c.clipped && c.correction.contains(QStringLiteral("--table"))) {
      EXPECT_EQ(p.at("raw_mean"), top);
      EXPECT_LT(std::abs(p.at("error_counts").get<double>()), 2.0);  // what it would pass on
    }
  }
}

// calibrate --check-at reads each voltage as found, calibrates, and reads
// it again as left through the table just written, loaded into the board.
TEST(CliCertificate, CalibrateChecksAsFoundAndAsLeft) {
  World world;
  // raw = round(32768 + 0.9975 (ideal - 32768) + 23), ideal = 32768 + V / volts per count
  world.Use(Board(23, 0.9975, 0));
  const QStringList checks = Words({"--check-at", "-9", "--check-at", "0", "--check-at", "9"});
  // An earlier table, to check as found.
  ASSERT_EQ(world.Run(Calibrate(world, Words({"--out", "old.bin", "--fit", "offset-first"}))).exit, 0);

  const struct {
    const char* name;
    QStringList asFound;
    double foundErrors[3];  // at -9, 0 and 9 V
  } cases[] = {
      // 3373.528 -> 3374 against 3276.8; 32791 against 32768; 62208.472 -> 62208 against 62259.2
      {"raw", {}, {97.2, 23, -51.2}},
      {"through a function", Words({"--as-found-function", "CalCounts = 1 * RawCounts - 23"}), {74.2, 0, -74.2}},
      {"through the earlier table", Words({"--as-found-table", "old.bin"}), {-99, -99, -99}},
  };
  for (const auto& c : cases) {
    for (const char* name : {"cal.bin", "cal.json", "calls.jsonl"})
      QFile::remove(world.Path(QString::fromLatin1(name)));
    const Result r = world.Run(Calibrate(world, checks + c.asFound +
                                                    Words({"--fit", "two-point", "--samples", "4", "--out", "cal.bin",
                                                           "--record", "cal.json", "--tolerance", "1"})));
    EXPECT_EQ(r.exit, 0) << c.name << "\n" << r;  // the as-left verdict
    const Json record = world.ReadRecord(QStringLiteral("cal.json"));
    const Json& found = record.at("as_found");
    ASSERT_EQ(found.at("points").size(), 3u) << c.name;
    EXPECT_EQ(found.at("verdict"), "fail") << c.name;
    for (int i = 0; i < 3; ++i) {
      if (c.foundErrors[i] == -99) continue;
      EXPECT_NEAR(found.at("points")[i].at("error_counts").get<double>(), c.foundErrors[i], 1e-9) << c.name << i;
    }
    const Json& left = record.at("as_left");
    EXPECT_EQ(left.at("verdict"), "pass") << c.name;
    for (const Json& p : left.at("points")) EXPECT_LE(std::abs(p.at("error_counts").get<double>()), 0.75) << p;

    // The board loaded the earlier table for the as-found points (when
    // asked), the identity for the calibration, and the new table last.
    QStringList loaded;
    for (const QByteArray& line : world.Read(QStringLiteral("calls.jsonl")).split('\n')) {
      const Json call = clitest::ParseJson(line);
      if (!call.is_discarded() && call.at("call") == "ADC_SetCal")
        loaded << QFileInfo(QString::fromStdString(call.at("source").get<std::string>())).fileName();
    }
    const QStringList wanted = c.asFound.contains(QStringLiteral("--as-found-table"))
                                   ? Words({":1TO1:", "old.bin", ":1TO1:", "cal.bin"})
                                   : Words({":1TO1:", "cal.bin"});
    EXPECT_EQ(loaded, wanted) << c.name;
    EXPECT_TRUE(r.out.contains(QStringLiteral("as left: pass"))) << r;
    EXPECT_FALSE(r.err.contains(QStringLiteral("offset-first fit leaves"))) << r;  // two-point leaves nothing
  }
  // The earlier table leaves the wizard's 4 counts at the offset point: -9 V
  // lies close to it. Through it, as found, the board is off by about that.
  const Json earlier = world.ReadRecord(QStringLiteral("cal.json")).at("as_found").at("points");
  EXPECT_GT(earlier[0].at("error_counts").get<double>(), 2.5);
  EXPECT_LT(earlier[0].at("error_counts").get<double>(), 6.0);

  // Without a hardware table the new function is applied in software.
  world.Use(Board(23, 0.9975, 0, false));
  const Result software =
      world.Run(Calibrate(world, checks + Words({"--fit", "two-point", "--record", "soft.json", "--tolerance", "1"})));
  EXPECT_EQ(software.exit, 0) << software;
  const Json soft = world.ReadRecord(QStringLiteral("soft.json"));
  EXPECT_EQ(soft.at("table"), nullptr);
  EXPECT_EQ(soft.at("as_left").at("verdict"), "pass");
  EXPECT_TRUE(software.out.contains(QStringLiteral("the new function, applied in software"))) << software;

  // Without --check-at: no series, and the exit status of the calibration.
  ASSERT_EQ(world.Run(Calibrate(world, Words({"--record", "plain.json"}))).exit, 0);
  const Json plain = world.ReadRecord(QStringLiteral("plain.json"));
  EXPECT_EQ(plain.at("as_found"), nullptr);
  EXPECT_EQ(plain.at("as_left"), nullptr);
}

// The exit status follows the as-left verdict.
TEST(CliCertificate, AsLeftDecidesTheExit) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  // The wizard's method leaves about 4 counts near the offset point.
  const Result failing = world.Run(
      Calibrate(world, Words({"--check-at", "-9.5", "--out", "cal.bin", "--record", "cal.json", "--tolerance", "2"})));
  EXPECT_EQ(failing.exit, 1) << failing;
  EXPECT_EQ(world.ReadRecord(QStringLiteral("cal.json")).at("as_left").at("verdict"), "fail");
  // Said once on standard error, with the figure: (0.997... - 1) x raw at -9.5 V.
  const QString note = QStringLiteral("note: the offset-first fit leaves (gain - 1) x raw = ");
  EXPECT_EQ(failing.err.count(note), 1) << failing;
  EXPECT_TRUE(
      failing.err.contains(QStringLiteral("counts at the offset point (-9.5 V), which the as-left check "
                                          "measures; --fit two-point removes it")))
      << failing;
}

// The record keeps the run's facts: when it began (before anything was
// applied) and ended, how the voltages were applied and settled, the limits
// and conditions, what the as-found points were read through, the library
// loaded, every reading, the coverage of each point, the previous record.
TEST(CliCertificate, TheRecordKeepsTheRunsFacts) {
  World world;
  world.Use(Board(23, 0.9975, 1.5));
  ASSERT_EQ(world.Run(Calibrate(world, Words({"--out", "old.bin", "--record", "prev.json"}))).exit, 0);
  const auto sha256 = [&world](const char* name) {
    return QCryptographicHash::hash(world.Read(QString::fromLatin1(name)), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
  };
  // The settle time after the as-found point makes the start a second or
  // more earlier than schema 2's time.
  const Result r =
      world.Run(Calibrate(world, Words({"--check-at", "0", "--as-found-table", "old.bin", "--samples", "4", "--settle",
                                        "1100", "--humidity", "45.5", "--previous", "prev.json", "--tolerance", "100",
                                        "--out", "cal.bin", "--record", "cal.json"})));
  ASSERT_EQ(r.exit, 0) << r;
  const Json record = world.ReadRecord(QStringLiteral("cal.json"));
  const std::string start = record.at("start_time"), time = record.at("time"), end = record.at("end_time");
  EXPECT_LT(start, time);  // one offset from UTC: the texts sort as the times do
  EXPECT_LE(time, end);
  EXPECT_EQ(record.at("settle_seconds"), 1.1);
  EXPECT_EQ(record.at("applied_by"), Json({{"command", world.ApplyCommand().toStdString()}}));
  EXPECT_EQ(record.at("max_deviation_percent"), 2.0);
  EXPECT_EQ(record.at("humidity_percent"), 45.5);
  EXPECT_EQ(record.at("previous_record_sha256"), sha256("prev.json"));
  EXPECT_EQ(record.at("as_found").at("through"),
            (Json{{"path", QFileInfo(world.Path(QStringLiteral("old.bin"))).canonicalFilePath().toStdString()},
                  {"sha256", sha256("old.bin")}}));
  EXPECT_EQ(record.at("library").at("simulated"), true);
  EXPECT_TRUE(record.at("library").at("name").get<std::string>().ends_with("/liborvexsim.so")) << record.dump();
  EXPECT_FALSE(record.contains("unfinished"));
  // Every reading, whose mean is the recorded one; the coverage per point.
  const auto expectReadings = [](const Json& point) {
    const std::vector<double> readings = point.at("readings");
    ASSERT_EQ(readings.size(), 4u) << point;
    EXPECT_EQ((readings[0] + readings[1] + readings[2] + readings[3]) / 4, point.at("raw_mean").get<double>());
  };
  for (const Json& point : record.at("points")) expectReadings(point);
  for (const char* series : {"as_found", "as_left"})
    for (const Json& point : record.at(series).at("points")) {
      expectReadings(point);
      EXPECT_EQ(point.at("coverage_probability"), 0.9545) << point;
      // k = t(nu_eff) lies above 2 for finite degrees and at most GUM's 13.97 at nu = 1 (N = 4 gives nu >= 3).
      EXPECT_GT(point.at("coverage_factor").get<double>(), 2.0) << point;
      EXPECT_LT(point.at("coverage_factor").get<double>(), 3.32) << point;
      EXPECT_TRUE(point.at("nu_eff").is_number()) << point;
    }

  // A function as found; verify keeps the same facts but the deviation limit.
  ASSERT_EQ(world
                .Run(Calibrate(world, Words({"--check-at", "0", "--as-found-function", "CalCounts = 1 * RawCounts - 23",
                                             "--out", "f.bin", "--record", "f.json", "--tolerance", "100"})))
                .exit,
            0);
  EXPECT_EQ(world.ReadRecord(QStringLiteral("f.json")).at("as_found").at("through"),
            (Json{{"function_text", "CalCounts = 1 * RawCounts - 23"}}));
  const Result check = world.Run(Verify(
      world, Words({"--raw", "--at", "0", "--tolerance", "100", "--record", "v.json", "--previous", "cal.json"})));
  ASSERT_EQ(check.exit, 0) << check;
  const Json verified = world.ReadRecord(QStringLiteral("v.json"));
  EXPECT_EQ(verified.at("previous_record_sha256"), sha256("cal.json"));
  EXPECT_FALSE(verified.contains("max_deviation_percent"));
  EXPECT_FALSE(verified.contains("humidity_percent"));  // not given
  EXPECT_EQ(verified.at("points")[0].at("readings").size(), 1u);

  // A previous record that cannot be read ends the run before anything is applied.
  QFile::remove(world.Path(QStringLiteral("calls.jsonl")));
  const Result missing =
      world.Run(Verify(world, Words({"--raw", "--at", "0", "--record", "w.json", "--previous", "gone.json"})));
  EXPECT_EQ(missing.exit, 4) << missing;
  EXPECT_TRUE(missing.err.contains(QStringLiteral("Cannot read record gone.json"))) << missing;
  EXPECT_FALSE(world.Files().contains(QStringLiteral("calls.jsonl")));  // the board was never called
}

// A run that stops after its as-found check keeps what it measured: the
// record is written, marked unfinished with the reason, and the run ends
// with the status of what stopped it.
TEST(CliCertificate, AnUnfinishedRunKeepsItsEvidence) {
  World world;
  // Scans 1-3 (as found, offset, gain) answer; the as-left scan never does.
  world.Use(Board(23, 0.9975, 0, true, R"(, "scan_status": 31, "fail_from": 4)"));
  const Result broken =
      world.Run(Calibrate(world, Words({"--check-at", "0", "--out", "new.bin", "--record", "new.json"})));
  EXPECT_EQ(broken.exit, 3) << broken;
  EXPECT_TRUE(broken.err.contains(QStringLiteral("ADC_GetScan failed"))) << broken;
  EXPECT_TRUE(broken.err.contains(QStringLiteral("the table new.bin is written; the as-left check did not finish")))
      << broken;
  EXPECT_TRUE(broken.err.contains(QStringLiteral("the record holds what it measured, marked unfinished"))) << broken;
  const Json record = world.ReadRecord(QStringLiteral("new.json"));
  EXPECT_TRUE(record.at("unfinished").get<std::string>().starts_with("ADC_GetScan failed")) << record.dump();
  EXPECT_EQ(record.at("as_found").at("points").size(), 1u);
  EXPECT_EQ(record.at("points").size(), 2u);
  EXPECT_EQ(record.at("as_left"), nullptr);
  EXPECT_EQ(record.at("table").at("sha256"),
            QCryptographicHash::hash(world.Read(QStringLiteral("new.bin")), QCryptographicHash::Sha256)
                .toHex()
                .toStdString());

  // A source command that fails during the as-left check (its 4th voltage).
  world.Use(Board(23, 0.9975, 0));
  QFile script(world.Path(QStringLiteral("apply.sh")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("n=$(cat n 2>/dev/null || echo 0); n=$((n + 1)); echo $n > n; [ $n -le 3 ] || exit 7; exec " +
               world.ApplyCommand().replace(QStringLiteral("{volts}"), QStringLiteral("\"$1\"")).toUtf8() + "\n");
  script.close();
  const Result sourceFailed =
      world.Run(Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--apply-command",
                       "sh apply.sh {volts}", "--check-at", "5", "--out", "src.bin", "--record", "src.json"}));
  EXPECT_EQ(sourceFailed.exit, 3) << sourceFailed;
  const Json stopped = world.ReadRecord(QStringLiteral("src.json"));
  EXPECT_TRUE(stopped.at("unfinished").get<std::string>().starts_with("--apply-command: ")) << stopped.dump();
  EXPECT_EQ(stopped.at("applied_by"), Json({{"command", "sh apply.sh {volts}"}}));
  EXPECT_EQ(stopped.at("as_left"), nullptr);

  // The same failing at the as-left check's second point (the 6th voltage):
  // the point already read stays in the record.
  ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
  script.write("n=$(cat n 2>/dev/null || echo 0); n=$((n + 1)); echo $n > n; [ $n -le 5 ] || exit 7; exec " +
               world.ApplyCommand().replace(QStringLiteral("{volts}"), QStringLiteral("\"$1\"")).toUtf8() + "\n");
  script.close();
  QFile::remove(world.Path(QStringLiteral("n")));
  const Result partway = world.Run(Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5",
                                          "--apply-command", "sh apply.sh {volts}", "--check-at", "5", "--check-at",
                                          "6", "--out", "part.bin", "--record", "part.json"}));
  EXPECT_EQ(partway.exit, 3) << partway;
  const Json part = world.ReadRecord(QStringLiteral("part.json"));
  EXPECT_TRUE(part.at("unfinished").get<std::string>().starts_with("--apply-command: ")) << part.dump();
  ASSERT_EQ(part.at("as_left").at("points").size(), 1u) << part.dump();
  EXPECT_EQ(part.at("as_left").at("points")[0].at("applied_volts"), 5) << part.dump();

  // +3000 counts: the gain point at 9.5 V clips, so no correction is made
  // and no table written; the as-found point at 0 V and the offset point stay.
  world.Use(Board(3000, 1, 0));
  const QStringList lenient = Words({"--max-deviation", "10"});  // the offset point 4.6 % off is taken
  const Result refused =
      world.Run(Calibrate(world, lenient + Words({"--check-at", "0", "--out", "no.bin", "--record", "refused.json"})));
  EXPECT_EQ(refused.exit, 6) << refused;
  EXPECT_FALSE(world.Files().contains(QStringLiteral("no.bin")));
  const Json kept = world.ReadRecord(QStringLiteral("refused.json"));
  EXPECT_TRUE(kept.at("unfinished").get<std::string>().starts_with("the gain point cannot give a true correction"))
      << kept.dump();
  EXPECT_EQ(kept.at("as_found").at("points")[0].at("readings"), Json::array({35768}));
  // Both points, the refused one too: it was measured.
  ASSERT_EQ(kept.at("points").size(), 2u);
  EXPECT_EQ(kept.at("points")[1].at("role"), "gain");
  EXPECT_EQ(kept.at("points")[1].at("readings"), Json::array({65535}));
  EXPECT_EQ(kept.at("correction"), nullptr);
  EXPECT_EQ(kept.at("table"), nullptr);

  // Without the lenient limit the offset point, 4.6 % off, is refused: the
  // record holds it alone, and still meets the schema (ReadRecord checks).
  const Result atOffset =
      world.Run(Calibrate(world, Words({"--check-at", "0", "--out", "no.bin", "--record", "offset.json"})));
  EXPECT_NE(atOffset.exit, 0) << atOffset;
  const Json one = world.ReadRecord(QStringLiteral("offset.json"));
  EXPECT_TRUE(one.at("unfinished").get<std::string>().starts_with("the offset point")) << one.dump();
  ASSERT_EQ(one.at("points").size(), 1u) << one.dump();
  EXPECT_EQ(one.at("points")[0].at("role"), "offset");

  // Without --check-at nothing was measured that a new run cannot measure
  // again: no record, as before.
  const Result plain = world.Run(Calibrate(world, lenient + Words({"--out", "no.bin", "--record", "plain.json"})));
  EXPECT_EQ(plain.exit, 6) << plain;
  EXPECT_FALSE(world.Files().contains(QStringLiteral("plain.json")));
}

// The certificate of a calibration with its checks: the PDF's text holds the
// record's facts, the SVG is an SVG document, and existing files are kept
// unless --force.
TEST(CliCertificate, ReportWritesTheCertificateAndThePlot) {
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  ASSERT_EQ(world
                .Run(Calibrate(world, Words({"--check-at",
                                             "-9",
                                             "--check-at",
                                             "0",
                                             "--check-at",
                                             "9",
                                             "--fit",
                                             "two-point",
                                             "--samples",
                                             "16",
                                             "--tolerance",
                                             "2",
                                             "--out",
                                             "cal.bin",
                                             "--record",
                                             "cal.json",
                                             "--operator",
                                             "J. Rivera",
                                             "--reference",
                                             "Calibrator 4711",
                                             "--reference-uncertainty",
                                             "5e-5"})))
                .exit,
            0);
  const Json record = world.ReadRecord(QStringLiteral("cal.json"));
  const Result r = world.Run(Words(
      {"report", "cal.json", "--pdf", "cal.pdf", "--svg", "cal.svg", "--approved-by", "A. Chen, Head of laboratory"}));
  ASSERT_EQ(r.exit, 0) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("certificate written to cal.pdf"))) << r;
  EXPECT_TRUE(r.err.isEmpty()) << r;

  const QString text = QString::fromUtf8(Poppler(QStringLiteral("pdftotext"), {world.Path("cal.pdf"), "-"}));
  for (const std::string& fact :
       {record.at("correction").at("function_text").get<std::string>(),
        record.at("correction").at("gain_hex").get<std::string>(), record.at("table").at("sha256").get<std::string>(),
        std::string("J. Rivera"), std::string("Calibrator 4711"), std::string("VR-3040"),
        std::string("Authorized by A. Chen, Head of laboratory on ") +
            QDate::currentDate().toString(Qt::ISODate).toStdString()})
    EXPECT_TRUE(text.contains(QString::fromStdString(fact))) << fact << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("found"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("left"), Qt::CaseInsensitive)) << text.toStdString();
  // The as-left error at 0 V, to the last digit of its U.
  const Json& zero = record.at("as_left").at("points")[1];
  const model::RoundedFigure u = model::RoundExpandedUncertainty(zero.at("expanded_u_counts").get<double>(), '.');
  const std::string error =
      model::RoundToLastDigit(zero.at("error_counts").get<double>(), u.LastDigitExponent, '.').Text;
  // In its row: the error in counts, in uV, then U in counts.
  const QString layout =
      QString::fromUtf8(Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), world.Path("cal.pdf"), "-"}));
  const QRegularExpression row(QStringLiteral("\\s%1\\s+\\S+\\s+%2\\s")
                                   .arg(QRegularExpression::escape(QString::fromStdString(error)),
                                        QRegularExpression::escape(QString::fromStdString(u.Text))));
  EXPECT_TRUE(layout.contains(row)) << error << " " << u.Text << "\n" << layout.toStdString();
  EXPECT_TRUE(Poppler(QStringLiteral("pdfinfo"), {world.Path("cal.pdf")}).contains("(A4)"));

  QXmlStreamReader svg(world.Read(QStringLiteral("cal.svg")));
  ASSERT_TRUE(svg.readNextStartElement());
  EXPECT_EQ(svg.name(), QStringLiteral("svg"));
  while (!svg.atEnd()) svg.readNext();
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();

  // Kept without --force, replaced with it (and as US Letter).
  const QByteArray before = world.Read(QStringLiteral("cal.pdf"));
  const Result kept = world.Run(Words({"report", "cal.json", "--pdf", "cal.pdf", "--page", "letter"}));
  EXPECT_EQ(kept.exit, 4) << kept;
  EXPECT_TRUE(kept.err.contains(QStringLiteral("cal.pdf exists; give --force"))) << kept;
  EXPECT_EQ(world.Read(QStringLiteral("cal.pdf")), before);
  ASSERT_EQ(world.Run(Words({"report", "cal.json", "--pdf", "cal.pdf", "--page", "letter", "--force"})).exit, 0);
  EXPECT_TRUE(Poppler(QStringLiteral("pdfinfo"), {world.Path("cal.pdf")}).contains("(letter)"));
}

// Records that cannot make a certificate, and outputs that clash: one line,
// the status, and no file written.
TEST(CliCertificate, ReportRefusesWhatItCannotUse) {
  World world;
  world.Use(Board(0, 1, 0));
  ASSERT_EQ(world.Run(Verify(world, Words({"--raw", "--at", "0", "--samples", "4", "--record", "v.json"}))).exit, 0);
  ASSERT_EQ(world.Run(Verify(world, Words({"--raw", "--at", "0", "--record", "one.json"}))).exit, 0);
  ASSERT_EQ(world
                .Run(Verify(world, Words({"--raw", "--at", "0", "--samples", "4", "--decision", "guarded",
                                          "--tolerance", "4", "--record", "guarded.json"})))
                .exit,
            0);
  ASSERT_EQ(world
                .Run(Calibrate(
                    world, Words({"--check-at", "0", "--samples", "4", "--out", "cal.bin", "--record", "cal.json"})))
                .exit,
            0);
  ASSERT_TRUE(QFile::link(world.Path(QStringLiteral("cal.bin")), world.Path(QStringLiteral("link.bin"))));
  const QByteArray good = world.Read(QStringLiteral("v.json"));
  const auto write = [&world](const char* name, const QByteArray& bytes) {
    QFile file(world.Path(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  QByteArray schema1 = good;
  schema1.replace("\"schema\": 5", "\"schema\": 1");
  write("schema1.json", schema1);
  QByteArray noVerdict = good;
  noVerdict.replace("\"verdict\": \"pass\"", "\"verdict\": \"maybe\"");
  write("verdict.json", noVerdict);
  write("text.json", "not JSON");
  // An edit the reader takes but audit does not: its first difference is
  // what report says.
  QByteArray edited = good;
  const qsizetype verdict = edited.indexOf("\"verdict\": \"pass\"");
  ASSERT_GE(verdict, 0);
  edited.replace(verdict, qsizetype(sizeof "\"verdict\": \"pass\"") - 1, "\"verdict\": \"fail\"");
  ASSERT_NE(edited, good);
  write("edited.json", edited);
  const Result audit = world.Run(Words({"audit", "edited.json"}));
  ASSERT_EQ(audit.exit, 1) << audit;
  const std::string difference = audit.out.mid(QStringLiteral("edited.json: ").size()).trimmed().toStdString();
  const struct {
    QStringList args;
    int exit;
    const char* says;
  } cases[] = {
      {Words({"report", "schema1.json", "--pdf", "o.pdf"}), 4, "record schema1.json cannot make a certificate: schema"},
      {Words({"report", "verdict.json", "--pdf", "o.pdf"}), 4, "points[0].verdict: not a verdict"},
      {Words({"report", "text.json", "--pdf", "o.pdf"}), 4, "not JSON"},
      {Words({"report", "missing.json", "--pdf", "o.pdf"}), 4, "Cannot read record missing.json: no such file"},
      {Words({"report", "v.json", "--pdf", "v.json"}), 2, "--pdf v.json and RECORD v.json name the same file"},
      {Words({"report", "v.json", "--pdf", "o.pdf", "--svg", "./o.pdf"}), 2, "name the same file"},
      {Words({"report", "v.json", "--pdf", "folder"}), 4, "Cannot create file folder"},
      {Words({"report", "one.json", "--pdf", "o.pdf"}), 4,
       "record one.json cannot make a calibration certificate: points[0] at 0 V has no uncertainty (one sample); "
       "give --verification-only"},
      {Words({"report", "edited.json", "--pdf", "o.pdf"}), 4, "record edited.json does not hold, so no certificate"},
      {Words({"report", "edited.json", "--pdf", "o.pdf"}), 4, difference.c_str()},
      // The certified table, by its name or through a link, --force or not.
      {Words({"report", "cal.json", "--pdf", "cal.bin", "--force"}), 2,
       "--pdf cal.bin is the table the record cal.json certifies; it is never replaced"},
      {Words({"report", "cal.json", "--pdf", "o.pdf", "--svg", "link.bin", "--force"}), 2,
       "--svg link.bin is the table the record cal.json certifies"},
      {Words({"report", "guarded.json", "--pdf", "o.pdf", "--verification-only"}), 2,
       "--verification-only: record guarded.json judged its points by the guarded rule"},
      {Words({"report", "v.json", "--pdf", "o.pdf", "--approved-by", "A. Chen"}), 2,
       "--approved-by: 'A. Chen' is not \"NAME, FUNCTION\""},
      {Words({"report", "v.json", "--pdf", "o.pdf", "--approved-by", "A. Chen, "}), 2, "--approved-by: 'A. Chen, '"},
      {Words({"report", "v.json"}), 2, "--pdf or --dcc is required"},
      {Words({"report", "--pdf", "o.pdf"}), 2, "a RECORD file is required"},
      {Words({"report", "v.json", "--pdf", "o.pdf", "--page", "legal"}), 2, "--page: 'legal' is not a page size"},
      {Words({"--device", "0", "report", "v.json", "--pdf", "o.pdf"}), 2, "device"},
      {Words({"audit"}), 2, "a RECORD file is required"},
      {Words({"audit", "v.json", "w.json"}), 2, "unexpected argument 'w.json'"},
      {Words({"audit", "missing.json"}), 4, "Cannot read record missing.json"},
  };
  ASSERT_TRUE(QDir(world.Path(QString())).mkdir(QStringLiteral("folder")));
  const QStringList before = world.Files();
  for (const auto& c : cases) {
    const Result r = world.Run(c.args);
    const std::string name = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exit, c.exit) << name << "\n" << r;
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("syscal-cli: "))) << name << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << name << "\n" << r;
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << name << "\n" << r;
    EXPECT_EQ(world.Files(), before) << name;
  }
  // What the refusal asks for is a statement that says what it is.
  const Result statement = world.Run(Words({"report", "one.json", "--pdf", "one.pdf", "--verification-only"}));
  ASSERT_EQ(statement.exit, 0) << statement;
  const QString text = QString::fromUtf8(Poppler(QStringLiteral("pdftotext"), {world.Path("one.pdf"), "-"}));
  EXPECT_TRUE(text.contains(QStringLiteral("Verification statement"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("without uncertainty"))) << text.toStdString();
}

// The new options' mistakes are usage errors found before anything is
// applied or written.
TEST(CliCertificate, CheckOptionsAreRefusedUpFront) {
  World world;
  world.Use(Board(0, 1, 0));
  const QStringList ver = Words({"verify", "--range", "1", "--raw", "--at", "0", "--apply-command", "true"});
  const QStringList cal =
      Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--apply-command", "true"});
  const struct {
    QStringList args;
    const char* says;
  } cases[] = {
      {ver + Words({"--decision", "strict"}), "--decision: 'strict' is not a decision rule"},
      {ver + Words({"--decision", "guarded"}), "--decision guarded needs the expanded uncertainty U"},
      {cal + Words({"--decision", "guarded", "--check-at", "0", "--samples", "3"}), "give --samples 4 or more"},
      {ver + Words({"--reference-uncertainty", "-1e-3"}), "--reference-uncertainty: '-1e-3' is not a number of 0"},
      {ver + Words({"--reference-ppm", "x"}), "--reference-ppm: 'x' is not a number of 0 or more"},
      {ver + Words({"--tolerance", "-1"}), "--tolerance: '-1' is not a number of 0 or more"},
      {ver + Words({"--temperature", "-300"}), "--temperature: '-300' is not a temperature in degrees Celsius"},
      {ver + Words({"--interval-days", "0"}), "--interval-days: '0' is not a whole number from 1 to 3650"},
      {ver + Words({"--operator", " "}), "a text for --operator is required"},
      {cal + Words({"--as-found-table", "old.bin"}), "--as-found-table needs --check-at"},
      {cal + Words({"--check-at", "0", "--as-found-table", "a.bin", "--as-found-function",
                    "CalCounts = 1 * RawCounts - 0"}),
       "give at most one of --as-found-table and --as-found-function"},
      {cal + Words({"--check-at", "0", "--as-found-function", "1.1"}),
       "--as-found-function: '1.1' is not a correction"},
      {cal + Words({"--check-at", "11"}), "--check-at: 11 V is outside the range"},
      {ver + Words({"--decision", "simple", "--decision", "simple"}), "--decision is given more than once"},
  };
  for (const auto& c : cases) {
    const Result r = world.Run(c.args);
    const std::string name = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exit, 2) << name << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << name << "\n" << r;
    EXPECT_FALSE(world.Files().contains(QStringLiteral("calls.jsonl"))) << name;  // the board untouched
  }
  // On a board without a hardware table, no table to check as found.
  world.Use(Board(0, 1, 0, false));
  const Result noTable = world.Run(cal + Words({"--check-at", "0", "--as-found-table", "a.bin"}));
  EXPECT_EQ(noTable.exit, 2) << noTable;
  EXPECT_TRUE(noTable.err.contains(QStringLiteral("--as-found-table: the attached board has no hardware table")))
      << noTable;
}

// audit: a fresh record holds; each change to it or its table is named.
TEST(CliCertificate, AuditFindsTheFirstDifference) {
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  ASSERT_EQ(world
                .Run(Calibrate(world, Words({"--check-at", "0", "--samples", "4", "--fit", "two-point", "--tolerance",
                                             "2", "--out", "cal.bin", "--record", "cal.json"})))
                .exit,
            0);
  const Result fresh = world.Run(Words({"audit", "cal.json"}));
  EXPECT_EQ(fresh.exit, 0) << fresh;
  EXPECT_EQ(fresh.out, QStringLiteral("cal.json: the record holds\n"));

  const Json record = world.ReadRecord(QStringLiteral("cal.json"));
  const QByteArray table = world.Read(QStringLiteral("cal.bin"));
  const auto store = [&world](const QString& name, const QByteArray& bytes) {
    QFile file(world.Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  };
  // Another gain, in both its decimal and its %a text.
  const double otherGain = record.at("correction").at("gain").get<double>() + 1e-4;
  char otherGainHex[64];
  std::snprintf(otherGainHex, sizeof otherGainHex, "%a", otherGain);
  const std::uint16_t at1234 = static_cast<std::uint8_t>(table[2468]) | static_cast<std::uint8_t>(table[2469]) << 8;
  QByteArray changedTable = table;
  changedTable[2468] = static_cast<char>(changedTable[2468] ^ 1);

  struct Case {
    const char* name;
    std::function<void(Json&)> edit;  // of the record
    QByteArray tableBytes;            // written to cal.bin; empty: removed
    std::string says;
  };
  const auto hex = [](unsigned v) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
  };
  const std::vector<Case> cases = {
      {"a changed byte",
       {},
       changedTable,
       QStringLiteral("raw count 1234: the table holds %1, the correction gives %2")
           .arg(hex(at1234 ^ 1u), hex(at1234))
           .toStdString()},
      {"a changed gain and hex",
       [otherGain](Json& r) {
         r["correction"]["gain"] = otherGain;
         char text[64];
         std::snprintf(text, sizeof text, "%a", otherGain);
         r["correction"]["gain_hex"] = text;
       },
       // Found from the readings the record now keeps, before the table is read.
       table, "correction.gain: " + std::string(otherGainHex) + ", but the adjustment points' readings give"},
      {"a changed hex only", [](Json& r) { r["correction"]["gain_hex"] = "0x1p+0"; }, table,
       "correction.gain: differs from gain_hex"},
      {"a missing table", {}, {}, "cal.bin: no such file"},
      {"a changed hash", [](Json& r) { r["table"]["sha256"] = std::string(64, '0'); }, table, "its SHA-256 is"},
      {"an edited verdict", [](Json& r) { r["as_left"]["verdict"] = "conditional-pass"; }, table,
       "as_left.verdict: conditional-pass, but the worst point is"},
      {"an edited tolerance", [](Json& r) { r["tolerance_counts"] = 0.0; }, table, "the tolerance and U give 0"},
      {"an edited function text", [](Json& r) { r["correction"]["function_text"] = "CalCounts = 1.1 * RawCounts - 0"; },
       table, "correction.function_text"},
      {"an edited ideal count", [](Json& r) { r["as_found"]["points"][0]["ideal_counts"] = 1.0; }, table,
       "as_found.points[0].ideal_counts: 1"},
      {"not JSON", [](Json& r) { r = "x"; }, table, "The record is not a JSON object"},
  };
  for (const Case& c : cases) {
    Json edited = record;
    if (c.edit) c.edit(edited);
    store(QStringLiteral("edited.json"), QByteArray::fromStdString(edited.dump(2)));
    if (c.tableBytes.isEmpty()) {
      QFile::remove(world.Path(QStringLiteral("cal.bin")));
    } else {
      store(QStringLiteral("cal.bin"), c.tableBytes);
    }
    const Result r = world.Run(Words({"audit", "edited.json"}));
    EXPECT_EQ(r.exit, 1) << c.name << "\n" << r;
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("edited.json: "))) << c.name << "\n" << r;
    EXPECT_TRUE(r.out.contains(QString::fromStdString(c.says))) << c.name << "\n" << r;
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 1) << c.name << "\n" << r;
  }
}

}  // namespace
