// A run stopped by a signal past its as-found check, on the real program:
// the former record, its signature and its table stay byte for byte, and
// the stopped run's evidence, signed as the run would have signed it, stands
// beside them under a name of its own; where no record stood, it takes the
// record's name.
#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "CliRun.h"
#include "sign/Keys.h"
#include "sign/Signatures.h"

namespace {

using namespace std::chrono_literals;
using clitest::Board;
using clitest::Json;
using clitest::Result;
using clitest::Words;
using clitest::World;

// Every file of the folder and its bytes, the scenario's and the call log aside.
std::map<QString, QByteArray> Snapshot(const World& world) {
  std::map<QString, QByteArray> files;
  for (const QString& name : world.Files())
    if (!name.startsWith(QStringLiteral("world")) && name != QStringLiteral("calls.jsonl") &&
        name != QStringLiteral("source") && !name.startsWith(QStringLiteral("h.sqlite")))
      files[name] = world.Read(name);
  return files;
}

// The writer's temporary files left in the folder.
QStringList Temporaries(const World& world) {
  return world.Files().filter(QStringLiteral(".syscal-")).filter(QStringLiteral(".tmp"));
}

// The records a stopped run left under a name of their own.
QStringList StoppedRecords(const World& world, const QString& stem) {
  return QDir(world.Folder())
      .entryList({stem + QStringLiteral(".unfinished-*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
}

bool SignatureHolds(const World& world, const QString& record) {
  const sign::PublicKey key = sign::LoadPublicKey(world.Path(QStringLiteral("lab.key.pub")).toStdString());
  return sign::VerifyFile(key, world.Path(record).toStdString()).outcome == sign::Verdict::Outcome::Good;
}

bool Within(std::chrono::seconds limit, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void MakeKey(const World& world) {
  const Result r = world.Run(Words({"key", "new", "--out", "lab.key"}));
  ASSERT_EQ(r.exit, 0) << r;
}

// The source command, which waits (and says so in waiting) the time-th
// time it is asked for volts.
void WaitOn(const World& world, const char* volts, int time) {
  QFile script(world.Path(QStringLiteral("apply.sh")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("if [ \"$1\" = %1 ]; then echo >> seen; fi\n"
                              "if [ \"$1\" = %1 ] && [ $(wc -l < seen) = %3 ]; then echo $$ > waiting; sleep 300 & "
                              "wait; fi\nexec \"%2\" \"$1\"\n")
                   .arg(QString::fromLatin1(volts), clitest::SimSource)
                   .arg(time)
                   .toUtf8());
}

const QStringList ByScript = Words({"--apply-command", "sh apply.sh {volts}"});

QStringList Calibrate(const QStringList& more) {
  return Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--samples", "4", "--fit",
                "two-point", "--tolerance", "200", "--out", "cal.bin", "--record", "cal.json", "--sign", "lab.key"}) +
         more;
}

QStringList Verify(const QStringList& more) {
  return Words({"verify", "--range", "1", "--raw", "--at", "-9", "--at", "9", "--samples", "4", "--tolerance", "200",
                "--record", "cal.json", "--sign", "lab.key"}) +
         more;
}

const struct {
  int signal;
  int exit;
  const char* says;
} Interruptions[] = {
    {SIGINT, 130, "interrupted (SIGINT)"}, {SIGTERM, 143, "terminated (SIGTERM)"}, {SIGHUP, 129, "hung up (SIGHUP)"}};

// Stopped in calibrate's as-left check (the second time 5 V is applied) or
// in verify's second point, with --force over a former signed record: the
// former files stay, and the stopped run's record, signed, stands beside
// them; audit --key holds on it. Without a former record it takes the name.
TEST(CliStop, ASignalKeepsTheFormerSignedRecordAndLeavesTheStoppedOneBeside) {
  const struct {
    const char* name;
    QStringList args;
    const char* waitAt;
    int time;  // the time it is applied
    bool former;
    std::size_t points;  // measured points of the stopped record's last series
  } cases[] = {
      {"calibrate --force over a signed record", Calibrate(Words({"--check-at", "0", "--check-at", "5", "--force"})),
       "5", 2, true, 1},
      {"verify --force over a signed record", Verify(Words({"--force"})), "9", 1, true, 1},
      {"calibrate, no record before", Calibrate(Words({"--check-at", "0", "--check-at", "5", "--force"})), "5", 2,
       false, 1},
  };
  for (const auto& c : cases) {
    for (const auto& s : Interruptions) {
      SCOPED_TRACE(std::string(c.name) + ", " + s.says);
      World world;
      // A noisy board, another seed for each run: each run's table differs.
      world.Use(Board(0, 1, 3), 1);
      MakeKey(world);
      if (c.former) {
        const Result first = world.Run(c.args + QStringList{QStringLiteral("--apply-command"), world.ApplyCommand()});
        ASSERT_TRUE(first.exit == 0 || first.exit == 1) << first;
        ASSERT_TRUE(SignatureHolds(world, QStringLiteral("cal.json")));
      }
      world.Use(Board(0, 1, 3), 2);
      const auto before = Snapshot(world);
      WaitOn(world, c.waitAt, c.time);
      auto run = world.Start(World::Utf8(c.args + ByScript));
      ASSERT_TRUE(Within(60s, [&] { return world.Read(QStringLiteral("waiting")).endsWith('\n'); })) << run->Finish();
      ASSERT_EQ(::kill(run->pid(), s.signal), 0);
      const Result r = run->Finish();
      EXPECT_EQ(r.exit, s.exit) << r;
      EXPECT_TRUE(Temporaries(world).isEmpty()) << Temporaries(world).join(u' ').toStdString();

      QString stopped = QStringLiteral("cal.json");
      if (c.former) {
        // Byte for byte: the record, its signature, the table it certifies.
        for (const auto& [name, bytes] : before) EXPECT_EQ(world.Read(name), bytes) << name.toStdString();
        const QStringList beside = StoppedRecords(world, QStringLiteral("cal"));
        ASSERT_EQ(beside.size(), 1) << r;
        stopped = beside.front();
        EXPECT_TRUE(r.err.contains(QStringLiteral("written to %1, marked unfinished, signed in %1.sig; cal.json stays "
                                                  "as it was")
                                       .arg(stopped)))
            << r;
      } else {
        EXPECT_TRUE(StoppedRecords(world, QStringLiteral("cal")).isEmpty());
      }
      const Json record = world.ReadJson(stopped);
      ASSERT_FALSE(record.is_discarded()) << stopped.toStdString();
      EXPECT_EQ(record.at("unfinished"), s.says);
      const Json& points = record.at("command") == "verify" ? record.at("points") : record.at("as_left").at("points");
      EXPECT_EQ(points.size(), c.points) << record.dump();
      EXPECT_TRUE(SignatureHolds(world, stopped)) << stopped.toStdString();
      if (record.at("command") == "calibrate") {
        // The table it measured through stands too, beside the former one,
        // and the record names it.
        const QStringList tables = QDir(world.Folder()).entryList({QStringLiteral("cal.unfinished-*.bin")});
        const QString table = c.former ? tables.value(0) : QStringLiteral("cal.bin");
        EXPECT_EQ(tables.size(), c.former ? 1 : 0) << r;
        EXPECT_TRUE(QString::fromStdString(record.at("table").at("path")).endsWith(QLatin1Char('/') + table))
            << record.at("table").dump();
        EXPECT_EQ(record.at("table").at("sha256").get<std::string>(),
                  QCryptographicHash::hash(world.Read(table), QCryptographicHash::Sha256).toHex().toStdString());
        if (c.former) {
          EXPECT_NE(world.Read(table), before.at(QStringLiteral("cal.bin")));
        }
      }
      const Result audit =
          world.Run({QStringLiteral("audit"), stopped, QStringLiteral("--key"), QStringLiteral("lab.key.pub")});
      EXPECT_EQ(audit.exit, 0) << audit;
#if defined(SYSCAL_RECORD_VALIDATE)
      clitest::ExpectValidRecord(world.Path(stopped));
#endif
    }
  }
}

// Signals at random moments of calibrate --record --sign --force --history
// on a slow board, one run after another in one folder: each leaves the
// former signed pair and its table byte for byte or a complete new set,
// any stopped run's record signed under a name of its own, no temporary
// file, and a
// store that opens and holds whole records only.
TEST(CliStop, SignalsAtRandomMomentsNeverBreakTheSignedPair) {
  World world;
  world.Use(Board(0, 1, 0.5, true, R"(, "scan_latency_ms": 4)"));
  MakeKey(world);
  const QStringList args = Calibrate(Words({"--check-at", "-5", "--check-at", "0", "--check-at", "5", "--force",
                                            "--history", "sqlite:h.sqlite", "--apply-command"})) +
                           QStringList{world.ApplyCommand()};
  const auto started = std::chrono::steady_clock::now();
  const Result first = world.Run(args);
  ASSERT_TRUE(first.exit == 0 || first.exit == 1) << first;
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(SignatureHolds(world, QStringLiteral("cal.json")));

  std::mt19937 random(32);
  // Past the end too, so that some runs finish.
  std::uniform_int_distribution<long> moment(0, length.count() * 5 / 4);
  const int kinds[] = {SIGINT, SIGTERM, SIGHUP};
  int complete = 1;
  int stoppedBeside = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const QByteArray formerRecord = world.Read(QStringLiteral("cal.json"));
    const QByteArray formerSignature = world.Read(QStringLiteral("cal.json.sig"));
    const QByteArray formerTable = world.Read(QStringLiteral("cal.bin"));
    world.Use(Board(0, 1, 0.5, true, R"(, "scan_latency_ms": 4)"), 2 + trial);  // another table each run
    auto run = world.Start(World::Utf8(args));
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(run->pid(), kinds[trial % 3]);
    const Result r = run->Finish();
    // -1: ended by the signal itself, before the program took the signals over.
    EXPECT_TRUE(r.exit == 0 || r.exit == 1 || r.exit == 128 + kinds[trial % 3] || r.exit == -1) << r;
    EXPECT_TRUE(Temporaries(world).isEmpty()) << Temporaries(world).join(u' ').toStdString();

    const QByteArray record = world.Read(QStringLiteral("cal.json"));
    if (record != formerRecord) {
      // A complete new pair.
      EXPECT_TRUE(SignatureHolds(world, QStringLiteral("cal.json"))) << r;
      const Json json = clitest::ParseJson(record);
      EXPECT_FALSE(json.contains("unfinished")) << r;
      EXPECT_EQ(json.at("table").at("sha256").get<std::string>(),
                QCryptographicHash::hash(world.Read(QStringLiteral("cal.bin")), QCryptographicHash::Sha256)
                    .toHex()
                    .toStdString());
      ++complete;
    } else {
      EXPECT_EQ(world.Read(QStringLiteral("cal.json.sig")), formerSignature) << r;
      EXPECT_EQ(world.Read(QStringLiteral("cal.bin")), formerTable) << r;
    }
    const QStringList beside = StoppedRecords(world, QStringLiteral("cal"));
    if (beside.size() > stoppedBeside) {
      EXPECT_EQ(beside.size(), stoppedBeside + 1) << r;
      EXPECT_EQ(record, formerRecord) << "a stopped run's record beside a new complete one\n" << r;
      stoppedBeside = static_cast<int>(beside.size());
    }
    for (const QString& name : beside) EXPECT_TRUE(SignatureHolds(world, name)) << name.toStdString();
  }
  const Result listed = world.Run(Words({"history", "list", "--history", "sqlite:h.sqlite"}));
  ASSERT_EQ(listed.exit, 0) << listed;
  const int rows = static_cast<int>(listed.out.count(QStringLiteral(" calibrate ")));
  EXPECT_LE(rows, complete) << listed;
  EXPECT_GE(rows, 1) << listed;
  std::printf("%d complete runs, %d stopped beside the former record, %d in the store\n", complete, stoppedBeside,
              rows);
}

}  // namespace
