// The operator's source command as syscal-cli runs it: its output passed
// through without being kept, its time limit, and its process group ended
// with the program when that is interrupted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"

namespace {

using clitest::Board;
using clitest::World;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a condition is looked at while waiting for it.
constexpr auto PollInterval = 20ms;

// syscal-cli started in the world's folder with the interrupt signals at
// their defaults (whatever this test inherited), its standard error read by
// the test as it comes.
class Started {
 public:
  Started(const World& world, const QStringList& args) {
    int errPipe[2];
    int inPipe[2];
    EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
    err_ = errPipe[0];
    in_ = inPipe[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    const QByteArray folder = QFile::encodeName(world.Path(QString()));
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<QByteArray> argStorage{QFile::encodeName(clitest::Program)};
    for (const QString& a : args) argStorage.push_back(a.toUtf8());
    std::vector<char*> argv;
    argv.reserve(argStorage.size() + 1);
    for (QByteArray& a : argStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (const QString& e : world.Environment().toStringList()) envStorage.push_back(e.toUtf8());
    std::vector<char*> envp;
    envp.reserve(envStorage.size() + 1);
    for (QByteArray& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);

    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errPipe[1]);
    ::close(inPipe[0]);
  }
  ~Started() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
    if (in_ >= 0) ::close(in_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  // Reads standard error until it holds wanted (or, for an empty one, until
  // its end); false when the time is up first.
  bool ReadUntil(const QByteArray& wanted, std::chrono::seconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    char buffer[65536];
    for (;;) {
      if (!wanted.isEmpty() && tail_.contains(wanted)) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd watch{err_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = ::read(err_, buffer, sizeof buffer);
      if (n == 0) return wanted.isEmpty();
      if (n < 0) return false;
      bytes_ += n;
      // Only the end is kept, whatever the amount.
      tail_.append(buffer, n);
      if (tail_.size() > 2 * static_cast<qsizetype>(sizeof buffer)) tail_ = tail_.right(sizeof buffer);
    }
  }
  bool ReadToEnd(std::chrono::seconds limit) { return ReadUntil({}, limit); }

  // The wait status, and in usage what the program and its waited-for
  // children used.
  int Wait(rusage* usage = nullptr) {
    int status = 0;
    rusage ignored{};
    EXPECT_EQ(::wait4(pid_, &status, 0, usage ? usage : &ignored), pid_);
    reaped_ = true;
    return status;
  }

  long long bytes() const { return bytes_; }
  QString tail() const { return QString::fromUtf8(tail_); }

 private:
  pid_t pid_ = 0;
  int err_ = -1;
  int in_ = -1;  // held open: the prompt waits rather than meeting the end of input
  bool reaped_ = false;
  long long bytes_ = 0;
  QByteArray tail_;
};

// A process that is gone, or a zombie no longer running (no one may reap an
// orphan in a container).
bool Ended(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) == "Z";
}

template <typename Condition>
bool Within(std::chrono::seconds limit, Condition condition) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(PollInterval);
  }
  return true;
}

// The process ID a shell wrote into a file of the world, once it is all there.
pid_t PidIn(const World& world, const QString& name) {
  pid_t pid = 0;
  Within(30s, [&] {
    const QByteArray text = world.Read(name);
    if (!text.endsWith('\n')) return false;
    pid = text.trimmed().toInt();
    return true;
  });
  return pid;
}

// A command that starts a long sleep in its own group and waits for it;
// both write their process IDs.
const QString Lingering =
    QStringLiteral(R"(sh -c "echo $$ > shell.pid; sleep 300 & echo $! > sleeper.pid; wait" {volts})");

QStringList CheckZeroVolts(const QString& command, const QStringList& more = {}) {
  return QStringList{QStringLiteral("verify"),
                     QStringLiteral("--range"),
                     QStringLiteral("1"),
                     QStringLiteral("--raw"),
                     QStringLiteral("--at"),
                     QStringLiteral("0"),
                     QStringLiteral("--apply-command"),
                     command} +
         more;
}

// Memory stays flat whatever the command prints: 300 MB pass through.
TEST(CliSource, CommandOutputPassesThroughWithoutBeingKept) {
  World world;
  world.Use(Board(0, 1, 0));
  constexpr long long Printed = 300000000;
  Started run(world, CheckZeroVolts(QStringLiteral(R"(sh -c "yes 0123456789abcdef | head -c %1")").arg(Printed)));
  ASSERT_TRUE(run.ReadToEnd(120s)) << run.tail().toStdString();
  rusage usage{};
  const int status = run.Wait(&usage);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.tail().right(2000).toStdString();
  EXPECT_GE(run.bytes(), Printed);
  // ru_maxrss is in KiB: far below what was printed.
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << usage.ru_maxrss;
}

TEST(CliSource, CommandThatOutlastsTheTimeoutIsEndedWithItsGroup) {
  World world;
  world.Use(Board(0, 1, 0));
  Started run(world, CheckZeroVolts(Lingering, {QStringLiteral("--apply-timeout"), QStringLiteral("1")}));
  const pid_t shell = PidIn(world, QStringLiteral("shell.pid"));
  const pid_t sleeper = PidIn(world, QStringLiteral("sleeper.pid"));
  ASSERT_GT(shell, 0) << run.tail().toStdString();
  ASSERT_GT(sleeper, 0) << run.tail().toStdString();
  // The end of standard error: nothing of the group holds it open any more.
  EXPECT_TRUE(run.ReadToEnd(60s)) << run.tail().toStdString();
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(run.tail().contains(QStringLiteral("did not finish within 1 s; its process group was ended")))
      << run.tail().toStdString();
  EXPECT_TRUE(Within(10s, [&] { return Ended(shell) && Ended(sleeper); }));
}

// Interrupted while the command runs, or while it waits at the prompt, the
// program ends the command's group and exits with 128 + the signal.
TEST(CliSource, InterruptionEndsTheCommandsGroupAndExitsWithTheSignalsStatus) {
  const struct {
    int signal;
    int exit;
    const char* says;
  } interruptions[] = {
      {SIGINT, 130, "interrupted (SIGINT)"}, {SIGTERM, 143, "terminated (SIGTERM)"}, {SIGHUP, 129, "hung up (SIGHUP)"}};
  for (const auto& s : interruptions) {
    for (const bool prompt : {false, true}) {
      World world;
      world.Use(Board(0, 1, 0));
      const QStringList atPrompt{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),
                                 QStringLiteral("--raw"),  QStringLiteral("--at"),    QStringLiteral("0")};
      Started run(world, prompt ? atPrompt : CheckZeroVolts(Lingering));
      pid_t shell = 0;
      pid_t sleeper = 0;
      if (prompt) {
        ASSERT_TRUE(run.ReadUntil("then press Enter", 30s)) << run.tail().toStdString();
      } else {
        shell = PidIn(world, QStringLiteral("shell.pid"));
        sleeper = PidIn(world, QStringLiteral("sleeper.pid"));
        ASSERT_GT(sleeper, 0) << run.tail().toStdString();
      }
      ASSERT_EQ(::kill(run.pid(), s.signal), 0);
      EXPECT_TRUE(run.ReadToEnd(60s)) << s.says << " " << run.tail().toStdString();
      const int status = run.Wait();
      ASSERT_TRUE(WIFEXITED(status)) << s.says << " prompt " << prompt << " status " << status;
      EXPECT_EQ(WEXITSTATUS(status), s.exit) << s.says;
      EXPECT_TRUE(run.tail().contains(QString::fromLatin1(s.says))) << run.tail().toStdString();
      if (!prompt) {
        EXPECT_TRUE(Within(10s, [&] { return Ended(shell) && Ended(sleeper); })) << s.says;
      }
    }
  }
}

}  // namespace
