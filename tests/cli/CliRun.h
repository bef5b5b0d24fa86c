// Runs the real syscal-cli on a simulated world private to one test: a
// temporary folder with the scenario, the applied voltage and the files.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace clitest {

inline const QString Program = QStringLiteral(SYSCAL_BINARY_DIR "/bin/syscal-cli");
inline const QString SimSource = QStringLiteral(SYSCAL_BINARY_DIR "/bin/orvex-sim-source");

// Keys in the order they were written.
using Json = nlohmann::ordered_json;

// The JSON in text; a discarded value (is_discarded()) when it is not JSON.
// A command line from C strings, as a test writes it.
inline QStringList Words(std::initializer_list<const char*> words) {
  QStringList list;
  for (const char* w : words) list << QString::fromUtf8(w);
  return list;
}

inline Json ParseJson(const QByteArray& text) { return Json::parse(text.constData(), nullptr, false); }

#if defined(SYSCAL_RECORD_SCHEMA) && defined(SYSCAL_RECORD_VALIDATE)
// Checks the record file against the record's JSON Schema (a failed
// expectation with the validator's findings when it does not hold).
inline void ExpectValidRecord(const QString& path) {
  QProcess validator;
  validator.start(QStringLiteral(SYSCAL_RECORD_VALIDATE), {QStringLiteral(SYSCAL_RECORD_SCHEMA), path});
  ASSERT_TRUE(validator.waitForFinished(60000)) << path.toStdString();
  EXPECT_EQ(validator.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(validator.exitCode(), 0) << validator.readAllStandardOutput().toStdString()
                                     << validator.readAllStandardError().toStdString();
}

// The same for a record's text, e.g. one printed on standard output.
inline void ExpectValidRecordText(const QByteArray& text) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("record.json")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(text), text.size());
  file.close();
  ExpectValidRecord(file.fileName());
}
#endif

struct Result {
  int exit = -1;  // -1 when a signal ended it
  QString out;
  QString err;
  QByteArray outBytes;  // as written, for what is not UTF-8
  QByteArray errBytes;
};

// As root, where permission bits stop nothing, a program runs as this
// unprivileged user where a test needs a folder that refuses new files.
constexpr uid_t Nobody = 65534;

inline bool DropPrivileges() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0);
}

inline bool CanDropPrivileges() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(DropPrivileges() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline constexpr char CannotDrop[] = "running as root without the right to drop to an unprivileged user";

// A started program: its standard input, output and error are files in
// memory, read once it has ended.
class Running {
 public:
  Running(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  pid_t pid() const { return pid_; }

  Result Finish() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    Result r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.outBytes = ReadAll(out_);
    r.errBytes = ReadAll(err_);
    r.out = QString::fromUtf8(r.outBytes);
    r.err = QString::fromUtf8(r.errBytes);
    return r;
  }

 private:
  static QByteArray ReadAll(int fd) {
    QByteArray bytes;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  }
  pid_t pid_;
  int out_;
  int err_;
};

// One board at index 0 (the reserved index resolves to it).
inline QByteArray Board(double offset, double gain, double noise, bool hardwareTable = true, const char* extra = "") {
  return QStringLiteral(R"({"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": %1,)"
                        R"( "offset_counts": %2, "gain": %3, "noise_counts": %4%5})")
      .arg(hardwareTable ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(offset, 0, 'g', 17)
      .arg(gain, 0, 'g', 17)
      .arg(noise, 0, 'g', 17)
      .arg(QString::fromLatin1(extra))
      .toUtf8();
}

class World {
 public:
  World() { EXPECT_TRUE(dir_.isValid()); }
  // Also what Qt cannot remove: names that are not UTF-8, folders a test
  // made read-only.
  ~World() {
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(dir_.path()).toStdString());
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_directory(error) && !it->is_symlink(error)) fs::permissions(it->path(), fs::perms::owner_all, error);
    for (const auto& entry : fs::directory_iterator(root, error)) fs::remove_all(entry.path(), error);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // No scenario: the simulated board's default world.
  void UseDefault() { scenario_.clear(); }
  void Use(const QByteArray& boards, unsigned seed = 1) {
    scenario_ = Path(QStringLiteral("world%1.json").arg(++worlds_));
    QFile f(scenario_);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"seed\": " + QByteArray::number(seed) + ", \"boards\": [" + boards + "]}");
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  // The scenario in use; empty for the default world.
  QString ScenarioPath() const { return scenario_; }
  QString Folder() const { return dir_.path(); }
  QString ApplyCommand() const { return QLatin1Char('"') + SimSource + QStringLiteral("\" {volts}"); }

  // The simulated world of this folder, for a program started here.
  QProcessEnvironment Environment(const QByteArray& locale = "C.UTF-8") const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVEX_SIM_BOARDS"), scenario_);
    env.insert(QStringLiteral("ORVEX_SIM_SOURCE"), Path(QStringLiteral("source")));
    env.insert(QStringLiteral("ORVEX_SIM_LOG"), Path(QStringLiteral("calls.jsonl")));
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
    return env;
  }

  // From now on the program runs as an unprivileged user (when the test
  // runs as root), in this folder opened to everyone.
  void Unprivileged() {
    unprivileged_ = true;
    EXPECT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0777), 0);
  }

  // args after the program's name; input is fed to standard input.
  Result Run(const QStringList& args, const QByteArray& input = {}, const QByteArray& locale = "C.UTF-8") const {
    return RunBytes(Utf8(args), input, locale);
  }
  // The arguments as bytes, which need not be UTF-8.
  Result RunBytes(const std::vector<QByteArray>& args, const QByteArray& input = {},
                  const QByteArray& locale = "C.UTF-8") const {
    return Start(args, input, locale)->Finish();
  }
  static std::vector<QByteArray> Utf8(const QStringList& args) {
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<std::size_t>(args.size()));
    for (const QString& a : args) bytes.push_back(a.toUtf8());
    return bytes;
  }

  // Starts the program in this folder with the interrupt signals at their
  // defaults; output names a file for its standard output instead of memory.
  std::unique_ptr<Running> Start(const std::vector<QByteArray>& args, const QByteArray& input = {},
                                 const QByteArray& locale = "C.UTF-8", const char* output = nullptr) const {
    std::vector<QByteArray> argStorage{QFile::encodeName(Program)};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argStorage.size() + 1);
    for (QByteArray& a : argStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage = Utf8(Environment(locale).toStringList());
    std::vector<char*> envp;
    envp.reserve(envStorage.size() + 1);
    for (QByteArray& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(dir_.path());

    const int in = ::memfd_create("stdin", MFD_CLOEXEC);
    const int out = output ? ::open(output, O_WRONLY | O_CLOEXEC) : ::memfd_create("stdout", MFD_CLOEXEC);
    const int err = ::memfd_create("stderr", MFD_CLOEXEC);
    EXPECT_TRUE(in >= 0 && out >= 0 && err >= 0);
    EXPECT_EQ(::write(in, input.constData(), static_cast<std::size_t>(input.size())), input.size());
    ::lseek(in, 0, SEEK_SET);
    const bool drop = unprivileged_;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
          ::chdir(folder.constData()) != 0 || (drop && !DropPrivileges()))
        ::_exit(126);
      struct sigaction defaults {};
      defaults.sa_handler = SIG_DFL;
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &defaults, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    ::close(in);
    if (output) {
      ::close(out);
      return std::make_unique<Running>(pid, ::memfd_create("stdout", MFD_CLOEXEC), err);
    }
    return std::make_unique<Running>(pid, out, err);
  }

  QByteArray Read(const QString& name) const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  Json ReadJson(const QString& name) const { return ParseJson(Read(name)); }
#if defined(SYSCAL_RECORD_SCHEMA) && defined(SYSCAL_RECORD_VALIDATE)
  // A record the program wrote, checked against the schema first.
  Json ReadRecord(const QString& name) const {
    ExpectValidRecord(Path(name));
    return ReadJson(name);
  }
#endif
  QStringList Files() const {
    return QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  }

 private:
  QTemporaryDir dir_;
  QString scenario_;
  int worlds_ = 0;
  bool unprivileged_ = false;
};

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "exit " << r.exit << "\nstdout:\n" << r.out.toStdString() << "stderr:\n" << r.err.toStdString();
}

}  // namespace clitest
