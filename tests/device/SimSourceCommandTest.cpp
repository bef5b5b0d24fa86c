// orvex-sim-source: argument checking, the atomic write, the default path
// rule shared with the board.
#include <sys/wait.h>

#include <map>

#include "SimTestSupport.h"
#include "device/sim/SourceFile.h"

namespace {

using namespace simtest;

struct CommandRun {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the command with these arguments and environment changes (nullopt
// removes a variable).
CommandRun RunCommand(const fs::path& dir, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env) {
  const fs::path out = dir / "cmd.out";
  const fs::path err = dir / "cmd.err";
  std::vector<std::string> argv = {ORVEX_SIM_SOURCE_COMMAND};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) SetEnv(name.c_str(), value);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

class SimSourceCommandTest : public SimTest {
 protected:
  fs::path Source() const { return Dir() / "source"; }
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
    EXPECT_EQ(orvexsim::ParseVolts(ReadFile(Source())), c.volts) << ReadFile(Source());
    EXPECT_EQ(Scan().count, c.count);
  }
  // The temporary files were all renamed over the source.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Dir())) names.push_back(entry.path().filename().string());
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with("source.")) << name;
}

TEST_F(SimSourceCommandTest, RejectsAnythingButOneFiniteNumber) {
  ASSERT_EQ(Set({"1.5"}).exitCode, 0);
  const std::string before = ReadFile(Source());
  const std::vector<std::vector<std::string>> cases = {
      {"abc"}, {""}, {"1,5"}, {"nan"}, {"inf"}, {"-inf"}, {"1e999"}, {"0x10"}, {"--5"}, {"+-5"}, {"5V"}, {"1e"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const CommandRun run = Set(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not a finite number"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find('"' + args[0] + '"'), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(Source()), before);
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"1", "2"}}) {
    const CommandRun run = Set(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.starts_with("usage: ")) << run.err;
    EXPECT_EQ(ReadFile(Source()), before);
  }
}

TEST_F(SimSourceCommandTest, UnwritablePlaceIsAClearError) {
  const fs::path missingDir = Dir() / "no-such-dir" / "source";
  const CommandRun run = RunCommand(Dir(), {"1"}, {{orvexsim::SourceEnv, missingDir.string()}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(missingDir.string()), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(missingDir));
}

TEST_F(SimSourceCommandTest, DefaultPathIsTheSameForCommandAndBoard) {
  UseScenario(R"({"boards": [{"index": 0, "product_id": 1}]})");
  ASSERT_EQ(SetRange(0, 1), orvexsim::StatusOk);
  const fs::path runtime = Dir() / "runtime";
  const fs::path temp = Dir() / "temp";
  fs::create_directory(runtime);
  fs::create_directory(temp);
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
  const EnvRestorer restoreRuntime("XDG_RUNTIME_DIR");
  const EnvRestorer restoreTemp("TMPDIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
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
    EXPECT_EQ(Scan().count, 32768);
  }
}

}  // namespace
