// orvex-sim-source: argument checking, the atomic write, the default path
// rule shared with the board.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <functional>
#include <map>

#include "SimTestSupport.h"
#include "device/sim/SourceFile.h"

namespace {

using namespace simtest;

// What one run left behind. The exit code is -1 if the command was ended by a signal, which no
// normal exit status can equal.
struct CommandRun {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the command with these arguments and environment changes (nullopt
// removes a variable).
CommandRun RunCommand(const fs::path& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env,
                      const std::function<void()>& inChild = {}) {
  // The output files have fixed names and are emptied by each run, so their text is read into the
  // result before this function returns.
  const fs::path out = dir / "cmd.out";
  const fs::path err = dir / "cmd.err";
  std::vector<std::string> argv = {ORVEX_SIM_SOURCE_COMMAND};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    // These changes happen in the child, after the fork, so the environment of the test process,
    // where the simulated board runs, stays as it was.
    for (const auto& [name, value] : env) SetEnv(name.c_str(), value);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // The hook runs after both output files are open and redirected, and before the command
    // starts. It can therefore point standard error elsewhere, and a umask or size limit it sets
    // does not affect opening those files but does carry over to the command.
    if (inChild) inChild();
    // The pointers lead into the strings of argv, which must not change from here until execv has
    // used them.
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv) pointers.push_back(arg.data());
    // execv needs a null pointer at the end of the list. It returns only on failure, and
    // _exit(127) then ends the child without running the exit handlers or flushing the buffers it
    // inherited from the test process.
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  // Waiting for the child comes first, as its output files are complete only once it has ended.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

class SimSourceCommandTest : public SimTest {
 protected:
  fs::path Source() const { return Dir() / "source"; }
  // Names the source file through the environment of the child, so the command writes the file
  // that the test then reads and the board scans.
  CommandRun Set(const std::vector<std::string>& args) {
    return RunCommand(Dir(), args, {{orvexsim::SourceEnv, Source().string()}});
  }
};

TEST_F(SimSourceCommandTest, WritesTheVoltageTheBoardThenReads) {
  UseScenario(R"({"boards": [{"index": 0, "product_id": 1}]})");
  ASSERT_EQ(SetRange(0, 1), orvexsim::StatusOk);
  const struct {
    const char* arg;
    double volts;
    // 1.25e-3 V is 65536 * 0.00125 / 20 = 4.096 counts above 32768, read as 32772.
    std::uint16_t count;  // on +-10 V, gain 1, no offset
  } cases[] = {
      {"-9.5", -9.5, 1638},   {"+9.5", 9.5, 63898},        {" 0 ", 0, 32768},
      {"-95e-1", -9.5, 1638}, {"1.25e-3", 1.25e-3, 32772},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const CommandRun run = Set({c.arg});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(Source().string()), std::string::npos) << run.out;
    // Compared as a number, so the check does not depend on how the command spells it. The scan
    // below then confirms that the board understands the same text.
    EXPECT_EQ(orvexsim::ParseVolts(ReadFile(Source())), c.volts) << ReadFile(Source());
    EXPECT_EQ(Scan().count, c.count);
  }
  // The temporary files were all renamed over the source.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir())) names.push_back(entry.path().filename().string());
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with("source.")) << name;
}

TEST_F(SimSourceCommandTest, RejectsAnythingButOneFiniteNumber) {
  // A good value goes in first, so that each refusal can be shown to leave the file byte for byte
  // as it was.
  ASSERT_EQ(Set({"1.5"}).exitCode, 0);
  const std::string before = ReadFile(Source());
  const std::vector<std::vector<std::string>> cases = {
      {"abc"}, {""}, {"1,5"}, {"nan"}, {"inf"}, {"-inf"}, {"1e999"}, {"0x10"}, {"--5"}, {"+-5"}, {"5V"}, {"1e"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const CommandRun run = Set(args);
    // Status 2 stands for a bad command line. A good number that cannot be written gives status 1,
    // as the tests on files further down expect.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not a finite number"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find('"' + args[0] + '"'), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(Source()), before);
  }
  // No argument and two arguments are errors of usage, not bad numbers, and get the usage line
  // instead.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"1", "2"}}) {
    const CommandRun run = Set(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("usage: ")) << run.err;
    EXPECT_EQ(ReadFile(Source()), before);
  }
}

// --help and --version answer on standard output with status 0; an unknown
// option is one line and status 2 (while "--5" stays a bad number); none
// touches the source file.
TEST_F(SimSourceCommandTest, AnswersHelpAndVersionAndRefusesUnknownOptions) {
  ASSERT_EQ(Set({"1.5"}).exitCode, 0);
  const std::string before = ReadFile(Source());
  // Standard output is matched by its beginning, as the help goes on after its first line, while
  // standard error must match in full.
  const struct {
    const char* arg;
    int status;
    const char* outStart;
    const char* err;
  } cases[] = {
      {"--help", 0, "Usage: orvex-sim-source VOLTS\n", ""},
      {"-h", 0, "Usage: orvex-sim-source VOLTS\n", ""},
      {"--version", 0, "orvex-sim-source " SYSCAL_VERSION "\n", ""},
      {"-v", 0, "orvex-sim-source " SYSCAL_VERSION "\n", ""},
      {"--frob", 2, "", "orvex-sim-source: unknown option \"--frob\" (--help lists the options)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const CommandRun run = Set({c.arg});
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFile(Source()), before);
  }
  const std::string help = Set({"--help"}).out;
  EXPECT_NE(help.find("\n  orvex-sim-source -9.5\n"), std::string::npos) << "an example: " << help;
  EXPECT_NE(help.find("--apply-command"), std::string::npos) << help;
}

// These numbers are closer to zero than the smallest double, about 4.9e-324, and would turn into 0
// when parsed. Writing 0 V for them would hide that, so they are refused with a message of their
// own. The long one does it with hundreds of zeros and no exponent.
TEST_F(SimSourceCommandTest, TooSmallANumberIsOutOfRange) {
  ASSERT_EQ(Set({"1.5"}).exitCode, 0);
  for (const char* arg : {"1e-400", "-2.5e-330",
                          "0.0000000000000000000000000000000000000000000000000000000000000000"
                          "000000000000000000000000000000000000000000000000000000000000000000"
                          "000000000000000000000000000000000000000000000000000000000000000000"
                          "000000000000000000000000000000000000000000000000000000000000000000"
                          "000000000000000000000000000000000000000000000000000000000000000000"
                          "00000000000000000000000000000000000000000000000000000000000001"}) {
    SCOPED_TRACE(arg);
    const CommandRun run = Set({arg});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is out of range"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(Source()), "1.5\n");
  }
  // Zero itself, and small numbers a double holds, are fine.
  for (const char* arg : {"0e-400", "-0.000", "1e-300"}) {
    // "0e-400" has a tiny exponent but is exactly zero, so nothing is lost and it must pass.
    SCOPED_TRACE(arg);
    EXPECT_EQ(Set({arg}).exitCode, 0);
  }
}

TEST_F(SimSourceCommandTest, OnlyARegularFileIsReplacedAndALinkKeepsPointing) {
  fs::create_directory(Dir() / "folder");
  ASSERT_EQ(::mkfifo((Dir() / "fifo").c_str(), 0600), 0);
  // The target of a relative link is looked up in the folder of the link, so this leads to the
  // FIFO made above.
  fs::create_symlink("fifo", Dir() / "to-fifo");
  fs::create_symlink("loop-b", Dir() / "loop-a");
  fs::create_symlink("loop-a", Dir() / "loop-b");
  // Making a device node usually needs privileges. Where it fails, the loop leaves out that row
  // instead of failing the test.
  const bool device = ::mknod((Dir() / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const struct {
    const char* name;
    const char* problem;
  } refused[] = {
      {"folder", "not a regular file (a folder)"}, {"fifo", "not a regular file (a FIFO)"},
      {"to-fifo", "not a regular file (a FIFO)"},  {"loop-a", "Too many levels of symbolic links"},
      {"device", "not a regular file (a device)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "device" && !device) continue;
    const fs::path path = Dir() / c.name;
    // symlink_status looks at the link itself, not at its target, so the check after the run also
    // notices a link replaced by a regular file.
    const fs::file_type type = fs::symlink_status(path).type();
    // The command has to find out the kind of file before it opens it for writing: a plain open of
    // a FIFO waits for a reader, and this run would never end.
    const CommandRun run = RunCommand(Dir(), {"1"}, {{orvexsim::SourceEnv, path.string()}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(path.string() + ": " + c.problem), std::string::npos) << run.err;
    EXPECT_EQ(fs::symlink_status(path).type(), type) << "left as it was";
  }

  // A link, even to a file not there yet, writes its target.
  fs::create_symlink("real", Dir() / "link");
  // The first pass creates the target and the second replaces it. A rename onto the link's own
  // path would put a regular file in its place, which the is_symlink check would catch.
  for (const char* volts : {"-9.5", "2.25"}) {
    const CommandRun run = RunCommand(Dir(), {volts}, {{orvexsim::SourceEnv, (Dir() / "link").string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(Dir() / "link"));
    EXPECT_EQ(ReadFile(Dir() / "real"), std::string(volts) + "\n");
  }
  for (const auto& entry : fs::directory_iterator(Dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "stray " << entry.path();
  }
}

TEST_F(SimSourceCommandTest, NewSourceFileHonoursTheUmask) {
  // New files get 0666 without the umask bits: 022 leaves 0644 and 077 leaves 0600. A file made
  // with mkstemp has 0600 under either umask, so the first row shows that the final mode does
  // follow the umask.
  const struct {
    mode_t umask;
    fs::perms perms;
  } cases[] = {
      {022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
      {077, fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& c : cases) {
    // Removed before each row, so that the command creates the file and does not replace one from
    // the row before.
    fs::remove(Source());
    const CommandRun run =
        RunCommand(Dir(), {"1"}, {{orvexsim::SourceEnv, Source().string()}}, [&c] { ::umask(c.umask); });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fs::status(Source()).permissions(), c.perms) << std::oct << c.umask;
  }
}

TEST_F(SimSourceCommandTest, FileSizeLimitIsAnErrorThatLeavesTheFile) {
  ASSERT_EQ(Set({"1.5"}).exitCode, 0);
  // The limit holds for every file the command writes, so its message goes
  // through a pipe.
  int pipeFds[2];
  // RunCommand waits for the child before anything is read here, so the message must fit into the
  // pipe's buffer, or the child would block and the wait would not end.
  ASSERT_EQ(::pipe(pipeFds), 0);
  const CommandRun run = RunCommand(Dir(), {"-10.123456789"}, {{orvexsim::SourceEnv, Source().string()}}, [&] {
    ::dup2(pipeFds[1], 2);
    // Four bytes are fewer than the 13 characters of "-10.123456789". Writing past the limit
    // raises SIGXFSZ, which ends a process by default; if the signal is ignored, the write fails
    // with "File too large".
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ::close(pipeFds[1]);
  // The test's own writing end is closed by now, so the read returns 0 instead of waiting if the
  // command wrote nothing. A failed or empty read becomes an empty string below.
  std::string err(4096, '\0');
  const ssize_t got = ::read(pipeFds[0], err.data(), err.size());
  ::close(pipeFds[0]);
  err.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(run.exitCode, 1) << "not killed by the limit";
  EXPECT_NE(err.find("Cannot write file " + Source().string() + ": File too large"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(Source()), "1.5\n");
  for (const auto& entry : fs::directory_iterator(Dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "stray " << entry.path();
  }
}

TEST_F(SimSourceCommandTest, UnwritablePlaceIsAClearError) {
  const fs::path missingDir = Dir() / "no-such-dir" / "source";
  const CommandRun run = RunCommand(Dir(), {"1"}, {{orvexsim::SourceEnv, missingDir.string()}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(missingDir.string()), std::string::npos) << run.err;
  // The missing folder must not be created along the way.
  EXPECT_FALSE(fs::exists(missingDir));
}

TEST_F(SimSourceCommandTest, DefaultPathIsTheSameForCommandAndBoard) {
  UseScenario(R"({"boards": [{"index": 0, "product_id": 1}]})");
  ASSERT_EQ(SetRange(0, 1), orvexsim::StatusOk);
  const fs::path runtime = Dir() / "runtime";
  const fs::path temp = Dir() / "temp";
  fs::create_directory(runtime);
  fs::create_directory(temp);
  // With the source variable unset, the path lies in XDG_RUNTIME_DIR; if that is unset too, or is
  // a relative path, it lies in TMPDIR.
  const struct {
    std::optional<std::string> source;
    std::optional<std::string> runtimeDir;
    fs::path expected;
  } cases[] = {
      {std::nullopt, runtime.string(), runtime / orvexsim::SourceFileName},
      {"", runtime.string(), runtime / orvexsim::SourceFileName},
      {std::nullopt, std::nullopt, temp / orvexsim::SourceFileName},
      {std::nullopt, "relative/dir", temp / orvexsim::SourceFileName},
  };
  // The loop sets these two variables in the test process as well, for the board, so their old
  // values are kept for afterwards.
  const EnvRestorer restoreRuntime("XDG_RUNTIME_DIR");
  const EnvRestorer restoreTemp("TMPDIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    // Several rows expect the same path, so a file from an earlier row must not stand in for one
    // this run failed to write.
    fs::remove(c.expected);
    const std::map<std::string, std::optional<std::string>> env = {
        {orvexsim::SourceEnv, c.source}, {"XDG_RUNTIME_DIR", c.runtimeDir}, {"TMPDIR", temp.string()}};
    const CommandRun run = RunCommand(Dir(), {"-9.5"}, env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(orvexsim::ParseVolts(ReadFile(c.expected)), -9.5);
    // The board, under the same environment, finds the same file.
    for (const auto& [name, value] : env) SetEnv(name.c_str(), value);
    EXPECT_EQ(orvexsim::SourcePath(), c.expected);
    EXPECT_EQ(Scan().count, 1638);
    fs::remove(c.expected);
    // With the file gone the count falls back to 0 V, which proves that the 1638 came from this
    // very file.
    EXPECT_EQ(Scan().count, 32768);
  }
}

}  // namespace
