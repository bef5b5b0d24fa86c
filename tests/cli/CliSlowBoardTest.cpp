// syscal-cli on a slow board (80 ms a scan): sampling takes as many scans as
// asked, the progress on a terminal moves, and Ctrl+C ends it at once with
// nothing written.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CliRun.h"

namespace {

using clitest::Board;
using clitest::Result;
using clitest::World;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr qint64 ScanMs = 80;

QByteArray SlowBoard() { return Board(0, 1, 0, true, R"(, "scan_latency_ms": 80)"); }

// The board's scans in the call log as [start, end] in microseconds.
std::vector<std::pair<qint64, qint64>> Scans(const World& world) {
  std::vector<std::pair<qint64, qint64>> scans;
  for (const QByteArray& line : world.Read(QStringLiteral("calls.jsonl")).split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const nlohmann::json call = nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
    if (call.is_object() && call.value("call", std::string()) == "ADC_GetScan")
      scans.emplace_back(call.value("start_us", qint64{-1}), call.value("end_us", qint64{-1}));
  }
  return scans;
}

// syscal-cli on a terminal of its own, as a person runs it: what it writes
// there, and the keys typed into it.
class OnTerminal {
 public:
  OnTerminal(const World& world, const QStringList& args) {
    // Everything the child needs is made before it exists: between fork and
    // exec only async-signal-safe calls are allowed.
    const auto keep = [this](const QString& text) { strings_.push_back(text.toStdString()); };
    keep(clitest::Program);
    for (const QString& arg : args) keep(arg);
    const std::size_t argc = strings_.size();
    const QStringList set = {QStringLiteral("ORVEX_SIM_BOARDS=") + world.ScenarioPath(),
                             QStringLiteral("ORVEX_SIM_SOURCE=") + world.Path(QStringLiteral("source")),
                             QStringLiteral("ORVEX_SIM_LOG=") + world.Path(QStringLiteral("calls.jsonl")),
                             QStringLiteral("LC_ALL=C.UTF-8")};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const QString entry = QString::fromLocal8Bit(*variable);
      bool replaced = false;
      for (const QString& mine : set) replaced = replaced || entry.section(u'=', 0, 0) == mine.section(u'=', 0, 0);
      if (!replaced) keep(entry);
    }
    for (const QString& mine : set) keep(mine);
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::size_t i = 0; i < strings_.size(); ++i) (i < argc ? argv : envp).push_back(strings_[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string folder = world.Path(QStringLiteral(".")).toStdString();

    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // As from a shell: Ctrl+C does what the program makes of it, whatever
      // the test runner ignores.
      ::signal(SIGINT, SIG_DFL);
      if (::chdir(folder.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    EXPECT_GT(pid_, 0) << "forkpty failed";
  }
  ~OnTerminal() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // Reads what the program writes until `enough` says so or it stops
  // writing; false when neither happened within the timeout.
  bool ReadUntil(const std::function<bool(const std::string&)>& enough, milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!enough(shown_)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{master_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) return enough(shown_);  // EIO: the program has ended
      shown_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  const std::string& Shown() const { return shown_; }

  // Ctrl+C typed on the terminal: its line discipline sends SIGINT.
  void CtrlC() { EXPECT_EQ(::write(master_, "\x03", 1), 1); }

  // The wait status once the program has ended, or none within the timeout.
  std::optional<int> Wait(milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
      } else if (done < 0 || Clock::now() > deadline) {
        return std::nullopt;
      } else {
        // Keep the terminal drained, so the program never blocks on it.
        ReadUntil([](const std::string&) { return false; }, milliseconds(5));
      }
    }
    return status_;
  }

 private:
  std::vector<std::string> strings_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string shown_;
};

// The "sampling k/n" counts the terminal has shown, in order.
std::vector<int> ProgressCounts(const std::string& shown, int total) {
  std::vector<int> counts;
  const QRegularExpression progress(QStringLiteral("\rsampling (\\d+)/%1").arg(total));
  for (auto it = progress.globalMatch(QString::fromStdString(shown)); it.hasNext();)
    counts.push_back(it.next().captured(1).toInt());
  return counts;
}

TEST(CliSlowBoard, SamplingTakesOneScanPerSampleAndTimeInProportion) {
  World world;
  world.Use(SlowBoard());
  for (const int samples : {3, 15}) {
    SCOPED_TRACE(samples);
    QFile::remove(world.Path(QStringLiteral("calls.jsonl")));
    const Result r = world.Run({QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"),
                                QStringLiteral("--samples"), QString::number(samples)});
    ASSERT_EQ(r.exit, 0) << r;
    EXPECT_TRUE(r.out.contains(QStringLiteral(", %1 scans\n").arg(samples))) << r;
    const auto scans = Scans(world);
    ASSERT_EQ(scans.size(), static_cast<std::size_t>(samples)) << "one scan per sample, no more";
    // From the first scan's start to the last one's end: the scans, one
    // after the other, and little else (generous for a busy machine).
    const qint64 sampling = scans.back().second - scans.front().first;
    EXPECT_GE(sampling, samples * ScanMs * 1000);
    EXPECT_LE(sampling, samples * ScanMs * 2000 + 1000000);
    for (std::size_t i = 1; i < scans.size(); ++i) EXPECT_GE(scans[i].first, scans[i - 1].second);
  }
}

TEST(CliSlowBoard, ProgressMovesOnATerminal) {
  World world;
  world.Use(SlowBoard());
  constexpr int Samples = 30;  // about 2.4 s
  OnTerminal run(world, {QStringLiteral("read"), QStringLiteral("--range"), QStringLiteral("1"),
                         QStringLiteral("--samples"), QString::number(Samples)});
  ASSERT_TRUE(
      run.ReadUntil([](const std::string& s) { return s.find("reading: ") != std::string::npos; }, milliseconds(60000)))
      << run.Shown();
  const std::optional<int> status = run.Wait(milliseconds(10000));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Shown();
  const std::vector<int> counts = ProgressCounts(run.Shown(), Samples);
  ASSERT_GE(counts.size(), 5u) << run.Shown();
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()) &&
              std::adjacent_find(counts.begin(), counts.end()) == counts.end())
      << "every line a step further: " << run.Shown();
  EXPECT_LT(counts.front(), Samples / 2);
  EXPECT_EQ(counts.back(), Samples);
  // The line is wiped before the result is printed.
  EXPECT_LT(run.Shown().rfind("sampling"), run.Shown().find("\r\033[K")) << run.Shown();
}

TEST(CliSlowBoard, CtrlCWhileSamplingEndsAtOnceAndWritesNothing) {
  World world;
  world.Use(SlowBoard());
  constexpr int Samples = 100;  // 8 s a point: long enough to be interrupted
  OnTerminal run(world, {QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                         QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                         QStringLiteral("9.5"), QStringLiteral("--samples"), QString::number(Samples),
                         QStringLiteral("--out"), QStringLiteral("cal.bin"), QStringLiteral("--record"),
                         QStringLiteral("cal.json"), QStringLiteral("--apply-command"), world.ApplyCommand()});
  ASSERT_TRUE(
      run.ReadUntil([](const std::string& s) { return ProgressCounts(s, Samples).size() >= 2; }, milliseconds(60000)))
      << run.Shown();
  const Clock::time_point typed = Clock::now();
  run.CtrlC();
  const std::optional<int> status = run.Wait(milliseconds(10000));
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - typed);
  ASSERT_TRUE(status) << "still sampling 10 s after Ctrl+C";
  // The documented status of a run ended by SIGINT.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGINT) << "status " << *status;
  // At most the scan under way, with room for a busy machine.
  EXPECT_LE(took.count(), ScanMs + 420);
  EXPECT_LT(Scans(world).size(), static_cast<std::size_t>(Samples)) << "ended during the offset point";
  EXPECT_EQ(run.Shown().find("CalCounts"), std::string::npos) << run.Shown();
  // The progress line is wiped before the reason, which stands on a line of its own.
  EXPECT_NE(run.Shown().find("\r\033[Ksyscal-cli: interrupted (SIGINT)"), std::string::npos) << run.Shown();
  // Only what the test itself put in the folder, and the board's log.
  QStringList expected{QStringLiteral("calls.jsonl"), QStringLiteral("source"),
                       QFileInfo(world.ScenarioPath()).fileName()};
  expected.sort();
  EXPECT_EQ(world.Files(), expected);
}

// A documented procedure's run shows which point of how many it reads, the
// time gone and the time left, on one line it rewrites, wiped before each
// result row.
TEST(CliSlowBoard, AProceduresRunShowsItsPointsAndTimeOnATerminal) {
  World world;
  world.Use(Board(0, 1, 0, true, R"(, "scan_latency_ms": 40)"));
  {
    QFile file(world.Path(QStringLiteral("p.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"schema": 1, "id": "SLOW", "revision": "1", "title": "one range", "product_ids": ["0x8040"],)"
               R"( "adjust": {"range": 1, "differential": false, "offset_point": -9.5, "gain_point": 9.5,)"
               R"( "fit": "two-point", "samples": 4},)"
               R"( "checks": [{"range": 1, "differential": false, "points_volts": [-5, 0, 5], "samples": 8,)"
               R"( "settle_seconds": 0, "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 4}}],)"
               R"( "decision": "simple"})");
  }
  OnTerminal run(world, {QStringLiteral("verify"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
                         QStringLiteral("--raw"), QStringLiteral("--apply-command"), world.ApplyCommand()});
  const std::optional<int> status = run.Wait(milliseconds(60000));
  ASSERT_TRUE(status) << run.Shown();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.Shown();
  const QString shown = QString::fromStdString(run.Shown());
  const QRegularExpression line(
      QStringLiteral("\r(point (\\d) of 3, sampling (\\d)/8, elapsed 0:\\d\\d, remaining (-|0:\\d\\d))\033\\[K"));
  std::vector<std::pair<int, int>> seen;  // (point, sampled)
  for (auto it = line.globalMatch(shown); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    seen.emplace_back(m.captured(2).toInt(), m.captured(3).toInt());
  }
  ASSERT_FALSE(seen.empty()) << run.Shown();
  EXPECT_EQ(seen.front(), std::make_pair(1, 0));
  EXPECT_EQ(seen.back(), std::make_pair(3, 8));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << run.Shown();
  // Once a scan was read the time left is known.
  EXPECT_TRUE(shown.contains(QStringLiteral("remaining 0:0"))) << run.Shown();
  // Each point's line is wiped before its row: the row starts on a clean line.
  const qsizetype row = shown.indexOf(QStringLiteral("  -5.00000"));
  ASSERT_GE(row, 0) << run.Shown();
  EXPECT_EQ(shown.mid(row - 4, 4), QStringLiteral("\r\033[K")) << run.Shown();
}

}  // namespace
