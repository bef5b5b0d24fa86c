#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/Model.h"

namespace {

namespace fs = std::filesystem;

model::CalState WithCorrection(double gain, double offset) {
  model::CalState state;
  model::SelectRange(state, 0);
  state.CalGain = gain;
  state.CalOffset = offset;
  return state;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint16_t> ReadTable(const fs::path& path) {
  const auto bytes = ReadAll(path);
  std::vector<std::uint16_t> words(bytes.size() / 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return words;
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const fs::path& path) {
  const auto bytes = ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

std::string ErrorOf(const model::CalState& state, const std::string& name) {
  try {
    model::WriteCalFile(state, name);
  } catch (const model::Error& error) {
    return error.what();
  }
  return "no error";
}

std::tm Time(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return tm;
}

TEST(DefaultCalFileName, DirectoryDateAndTime) {
  EXPECT_EQ(model::DefaultCalFileName("/home/user", Time(2004, 3, 7, 14, 5)), "/home/user/2004-03-07 14-05.bin");
  EXPECT_EQ(model::DefaultCalFileName("/home/user/", Time(2004, 3, 7, 14, 5)), "/home/user/2004-03-07 14-05.bin");
  EXPECT_EQ(model::DefaultCalFileName("/", Time(2031, 12, 31, 23, 59)), "/2031-12-31 23-59.bin");
  EXPECT_EQ(model::DefaultCalFileName("/d", Time(987, 1, 1, 0, 0)), "/d/0987-01-01 00-00.bin");
  EXPECT_EQ(model::DefaultCalFileName("/d", Time(12345, 1, 1, 0, 0)), "/d/12345-01-01 00-00.bin");
  EXPECT_EQ(model::DefaultCalFileName("", Time(2004, 3, 7, 14, 5)), "2004-03-07 14-05.bin");
}

TEST(CalTable, IdentityOffsetAndTies) {
  const auto identity = model::BuildCalTable(WithCorrection(1, 0));
  ASSERT_EQ(identity.size(), model::CalTableEntries);
  for (std::size_t i = 0; i < identity.size(); ++i) ASSERT_EQ(identity[i], i);

  const auto shifted = model::BuildCalTable(WithCorrection(1, -100));
  for (std::size_t i = 0; i <= 100; ++i) EXPECT_EQ(shifted[i], 0) << i;
  EXPECT_EQ(shifted[101], 1);
  EXPECT_EQ(shifted[65535], 65435);

  const auto half = model::BuildCalTable(WithCorrection(0.5, 0));
  EXPECT_EQ(half[5], 2);
  EXPECT_EQ(half[7], 4);
  EXPECT_EQ(half[65535], 32768);  // 32767.5 goes to the even neighbour

  const auto steep = model::BuildCalTable(WithCorrection(2, 10.5));
  EXPECT_EQ(steep[0], 10);
  EXPECT_EQ(steep[32761], 65532);  // 65532.5
  EXPECT_EQ(steep[32762], 65534);  // 65534.5
  EXPECT_EQ(steep[32763], 65535);  // 65536.5, limited
  EXPECT_EQ(steep[65535], 65535);
}

TEST(CalTable, RefusesUnsetAndUnusableValues) {
  for (const auto& [gain, offset] : {std::pair{model::CalUnset, 0.0}, std::pair{1.0, model::CalUnset},
                                     std::pair{1e16, 0.0}, std::pair{1.0, -1e17}}) {
    EXPECT_THROW(model::BuildCalTable(WithCorrection(gain, offset)), model::Error) << gain << ", " << offset;
  }
}

TEST(CalTable, SerializesLittleEndian) {
  const std::vector<std::uint16_t> words{0x1234, 0xABCD, 0x00FF};
  EXPECT_EQ(model::SerializeCalTable(words), (std::vector<std::uint8_t>{0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00}));
}

class CalFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "calfileXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Traversable by anyone, so that a test may drop its privileges.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }
  // The names in a directory, to see that no temporary file was left behind.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(CalFileTest, WritesTheTableUnderTheNameAsGiven) {
  const fs::path name = dir_ / "table";  // no extension is added
  model::WriteCalFile(WithCorrection(1, 0), name.string());
  EXPECT_EQ(fs::file_size(name), model::CalFileSize);
  EXPECT_EQ(fs::file_size(name), 131072u);
  const auto words = ReadTable(name);
  for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], i);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"table"});

  model::WriteCalFile(WithCorrection(1, -100), (dir_ / "offset.bin").string());
  const auto shifted = ReadTable(dir_ / "offset.bin");
  ASSERT_EQ(shifted.size(), 65536u);
  EXPECT_EQ(shifted[100], 0);
  EXPECT_EQ(shifted[101], 1);
  EXPECT_EQ(shifted[65535], 65435);
}

TEST_F(CalFileTest, RelativeNameIsRelativeToTheCurrentDirectory) {
  fs::create_directory(dir_ / "sub");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  model::WriteCalFile(WithCorrection(1, 0), "sub/cal");
  fs::current_path(before);
  EXPECT_EQ(fs::file_size(dir_ / "sub" / "cal"), 131072u);
  EXPECT_EQ(Names(dir_ / "sub"), std::vector<std::string>{"cal"});
}

TEST_F(CalFileTest, ReplacesAFormerFileAndKeepsItsPermissions) {
  const fs::path name = dir_ / "cal.bin";
  WriteText(name, "former contents");
  fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  model::WriteCalFile(WithCorrection(1, 0), name.string());
  EXPECT_EQ(fs::file_size(name), 131072u);
  EXPECT_EQ(ReadTable(name)[65535], 65535);
  EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"cal.bin"});
}

TEST_F(CalFileTest, ALinkKeepsPointingAtTheReplacedFile) {
  WriteText(dir_ / "real.bin", "former contents");
  fs::create_symlink("real.bin", dir_ / "link");
  model::WriteCalFile(WithCorrection(1, 0), (dir_ / "link").string());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(fs::file_size(dir_ / "real.bin"), 131072u);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"link", "real.bin"}));
}

TEST_F(CalFileTest, CannotCreateLeavesNothingBehind) {
  const std::string missing = (dir_ / "missing" / "cal.bin").string();
  EXPECT_EQ(ErrorOf(WithCorrection(1, 0), missing), "Cannot create file " + missing);

  fs::create_directory(dir_ / "adir");
  const std::string directory = (dir_ / "adir").string();
  EXPECT_EQ(ErrorOf(WithCorrection(1, 0), directory), "Cannot create file " + directory);
  EXPECT_TRUE(fs::is_directory(directory));

  WriteText(dir_ / "plain", "x");
  const std::string underAFile = (dir_ / "plain" / "cal.bin").string();
  EXPECT_EQ(ErrorOf(WithCorrection(1, 0), underAFile), "Cannot create file " + underAFile);

  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  const std::string pipe = (dir_ / "pipe").string();
  EXPECT_EQ(ErrorOf(WithCorrection(1, 0), pipe), "Cannot create file " + pipe);
  EXPECT_TRUE(fs::is_fifo(pipe));

  EXPECT_EQ(ErrorOf(WithCorrection(1, 0), ""), "Cannot create file ");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"adir", "pipe", "plain"}));
  EXPECT_TRUE(Names(dir_ / "adir").empty());
}

TEST_F(CalFileTest, ANameWithANulCharacterTouchesNothing) {
  // The part before the NUL is an existing file, which must not be written.
  WriteText(dir_ / "cal", "former contents");
  const std::string prefix = (dir_ / "cal").string();
  for (const std::string& name : {prefix + std::string("\0.bin", 5), prefix + std::string(1, '\0'),
                                  (dir_ / "").string() + std::string(1, '\0')}) {
    // The NUL shows as a visible sign, so that the text names the whole name.
    std::string shown = name;
    shown.replace(shown.find('\0'), 1, "\u2400");
    EXPECT_EQ(ErrorOf(WithCorrection(1, 0), name), "Cannot create file " + shown);
  }
  EXPECT_EQ(ReadText(dir_ / "cal"), "former contents");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"cal"});
}

TEST_F(CalFileTest, ANameInAFolderThatIsNotTextIsWritten) {
  const fs::path folder = dir_ / "caf\xE9";  // Latin-1, not valid UTF-8
  fs::create_directory(folder);
  const std::string name = model::DefaultCalFileName(folder.string(), Time(2004, 3, 7, 14, 5));
  EXPECT_EQ(name, dir_.string() + "/caf\xE9/2004-03-07 14-05.bin");
  model::WriteCalFile(WithCorrection(1, 0), name);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"2004-03-07 14-05.bin"});
  EXPECT_EQ(fs::file_size(name), 131072u);
}

// Each case lays out links (name, where it points; "@" stands for the test's
// folder) and writes through the first. A link is followed to the file it
// names, existing or not; that file gets the table beside which its temporary
// file was made, and every link still points where it did.
TEST_F(CalFileTest, LinksWriteTheFileTheyName) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
    std::string written;  // the file that gets the table; empty: "Cannot create file"
  };
  const std::vector<Case> cases{
      {"existing file", {{"link", "real.bin"}}, "real.bin"},
      {"missing file", {{"link", "new.bin"}}, "new.bin"},
      {"missing file in a subfolder", {{"link", "sub/new.bin"}}, "sub/new.bin"},
      {"absolute name", {{"link", "@/sub/abs.bin"}}, "sub/abs.bin"},
      {"chain of links", {{"first", "second"}, {"second", "sub/end.bin"}}, "sub/end.bin"},
      {"relative to the link's folder", {{"sub/link", "../up.bin"}}, "up.bin"},
      {"loop", {{"a", "b"}, {"b", "a"}}, ""},
      {"link to itself", {{"self", "self"}}, ""},
      {"link to a folder", {{"link", "sub"}}, ""},
      {"missing folder", {{"link", "missing/new.bin"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "t");
    const fs::path root = dir_ / "t";
    fs::create_directories(root / "sub");
    WriteText(root / "real.bin", "former contents");
    for (const auto& [link, target] : c.links) {
      std::string pointsAt = target;
      if (pointsAt[0] == '@') pointsAt = root.string() + pointsAt.substr(1);
      fs::create_symlink(pointsAt, root / link);
    }
    const std::string name = (root / c.links.front().first).string();
    const std::string error = ErrorOf(WithCorrection(1, 0), name);

    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_symlink() && entry.is_regular_file()) {
        files.push_back(fs::relative(entry.path(), root).string());
      }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected{"real.bin"};
    if (c.written.empty()) {
      EXPECT_EQ(error, "Cannot create file " + name);
    } else {
      EXPECT_EQ(error, "no error");
      EXPECT_EQ(fs::file_size(root / c.written), 131072u);
      if (c.written != "real.bin") expected.push_back(c.written);
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(files, expected);  // no temporary file left, no link replaced by a file
    if (c.written != "real.bin") {
      EXPECT_EQ(ReadText(root / "real.bin"), "former contents");
    }
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(root / link)) << link;
    }
  }
}

// Runs checks in a child process and exits with 0 when all of them held, 1
// otherwise (the child's stderr says which). As root, where permission bits
// stop nothing, the child first drops to an unprivileged user.
constexpr uid_t Nobody = 65534;

bool DropPrivileges() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(Nobody) == 0 && setuid(Nobody) == 0);
}

bool CanDropPrivileges() {
  const pid_t child = fork();
  if (child == 0) std::_Exit(DropPrivileges() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct ChildChecks {
  int failures = 0;
  void Expect(const std::string& name, const std::string& error) {
    const std::string got = ErrorOf(WithCorrection(1, 0), name);
    if (got != error) {
      std::fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", name.c_str(), error.c_str(), got.c_str());
      ++failures;
    }
  }
  void That(bool holds, const char* what) {
    if (!holds) {
      std::fprintf(stderr, "does not hold: %s\n", what);
      ++failures;
    }
  }
  [[noreturn]] void Exit() const { std::_Exit(failures == 0 ? 0 : 1); }
};

volatile sig_atomic_t SignalsHandled = 0;
void CountSignal(int) { SignalsHandled = 1; }

constexpr auto ReadWriteForAll = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
constexpr auto ReadOnlyForAll = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto ReadOnlyFolder = ReadOnlyForAll | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// A folder that refuses new files keeps the atomic replace out of reach; a
// file in it that may be written is overwritten in place instead, cut to the
// table's size when it was longer. A new name there, or a file that may not
// be written, is refused and left alone.
TEST_F(CalFileTest, AFolderThatRefusesNewFilesOverwritesAWritableFileInPlace) {
  if (!CanDropPrivileges()) GTEST_SKIP() << "running as root without the right to drop to an unprivileged user";
  const fs::path writable = dir_ / "writable";
  fs::create_directory(writable);
  fs::permissions(writable, fs::perms::all);
  WriteText(writable / "protected.bin", "protected contents");
  fs::permissions(writable / "protected.bin", ReadOnlyForAll);

  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  const std::string longer(200000, 'x');
  WriteText(locked / "longer.bin", longer);
  WriteText(locked / "shorter.bin", "former contents");
  WriteText(locked / "readonly.bin", "read-only contents");
  fs::permissions(locked / "longer.bin", ReadWriteForAll);
  fs::permissions(locked / "shorter.bin", ReadWriteForAll);
  fs::permissions(locked / "readonly.bin", ReadOnlyForAll);
  fs::permissions(locked, ReadOnlyFolder);

  const auto in = [](const fs::path& folder, const char* name) { return (folder / name).string(); };
  EXPECT_EXIT(
      {
        ChildChecks checks;
        checks.That(DropPrivileges(), "dropped to an unprivileged user");
        checks.Expect(in(writable, "cal.bin"), "no error");  // the child can write at all
        checks.Expect(in(writable, "protected.bin"), "Cannot create file " + in(writable, "protected.bin"));
        checks.Expect(in(locked, "new.bin"), "Cannot create file " + in(locked, "new.bin"));
        checks.Expect(in(locked, "readonly.bin"), "Cannot create file " + in(locked, "readonly.bin"));
        checks.Expect(in(locked, "longer.bin"), "no error");
        checks.Expect(in(locked, "shorter.bin"), "no error");
        checks.Exit();
      },
      testing::ExitedWithCode(0), "");

  for (const char* name : {"longer.bin", "shorter.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::file_size(locked / name), 131072u);
    const auto words = ReadTable(locked / name);
    for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], i);
    EXPECT_EQ(fs::status(locked / name).permissions(), ReadWriteForAll);
  }
  EXPECT_EQ(ReadText(locked / "readonly.bin"), "read-only contents");
  EXPECT_EQ(Names(locked), (std::vector<std::string>{"longer.bin", "readonly.bin", "shorter.bin"}));
  EXPECT_EQ(fs::file_size(writable / "cal.bin"), 131072u);
  EXPECT_EQ(ReadText(writable / "protected.bin"), "protected contents");
  EXPECT_EQ(Names(writable), (std::vector<std::string>{"cal.bin", "protected.bin"}));
}

enum class SignalHandling { Default, Ignored, Handled, Blocked };

// In a child: sets up the caller's handling of SIGXFSZ and a file-size limit
// of 64 KiB, writes each name in folder (each write must fail) and checks that
// the handling is as it was.
[[noreturn]] void WriteUnderAFileSizeLimit(SignalHandling handling, const fs::path& folder,
                                           const std::vector<std::string>& names, bool unprivileged) {
  ChildChecks checks;
  struct sigaction action {};
  action.sa_handler = handling == SignalHandling::Ignored   ? SIG_IGN
                      : handling == SignalHandling::Handled ? CountSignal
                                                            : SIG_DFL;
  sigaction(SIGXFSZ, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGXFSZ);
  sigprocmask(handling == SignalHandling::Blocked ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
  if (unprivileged) checks.That(DropPrivileges(), "dropped to an unprivileged user");
  constexpr rlim_t Limit = rlim_t{64} * 1024;
  const rlimit limit{Limit, Limit};
  checks.That(setrlimit(RLIMIT_FSIZE, &limit) == 0, "the file-size limit is set");

  for (const std::string& name : names) {
    checks.Expect((folder / name).string(), "Cannot write file " + (folder / name).string());
  }

  struct sigaction after {};
  sigaction(SIGXFSZ, nullptr, &after);
  checks.That(after.sa_handler == action.sa_handler, "the disposition is kept");
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  checks.That(sigismember(&mask, SIGXFSZ) == (handling == SignalHandling::Blocked ? 1 : 0), "the mask is kept");
  sigset_t pending;
  sigpending(&pending);
  checks.That(sigismember(&pending, SIGXFSZ) == 0, "no signal is left pending");
  checks.That(SignalsHandled == 0, "the handler is not called");
  checks.Exit();
}

// A file-size limit below the table's size makes the write fail part-way, as
// a full disk does. The limit raises SIGXFSZ, whose default action would end
// the program: the write reports the failure instead, and the process's
// handling of the signal (disposition, mask, pending set) is as it was. Each
// case runs in a child with the limit; the in-place case as an unprivileged
// user in a folder that refuses new files, where the former bytes are put back.
TEST_F(CalFileTest, AFileSizeLimitFailsTheWriteAndKeepsTheFormerFile) {
  const fs::path open = dir_ / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  const std::string longer(200000, 'x');
  WriteText(locked / "longer.bin", longer);
  WriteText(locked / "shorter.bin", "former contents");
  fs::permissions(locked / "longer.bin", ReadWriteForAll);
  fs::permissions(locked / "shorter.bin", ReadWriteForAll);
  fs::permissions(locked, ReadOnlyFolder);
  WriteText(open / "cal.bin", "former contents");
  fs::permissions(open / "cal.bin", ReadWriteForAll);

  for (const SignalHandling handling :
       {SignalHandling::Default, SignalHandling::Ignored, SignalHandling::Handled, SignalHandling::Blocked}) {
    SCOPED_TRACE(static_cast<int>(handling));
    EXPECT_EXIT(WriteUnderAFileSizeLimit(handling, open, {"cal.bin", "new.bin"}, false), testing::ExitedWithCode(0),
                "");
    if (CanDropPrivileges()) {
      EXPECT_EXIT(WriteUnderAFileSizeLimit(handling, locked, {"longer.bin", "shorter.bin"}, true),
                  testing::ExitedWithCode(0), "");
    }
  }
  EXPECT_EQ(ReadText(open / "cal.bin"), "former contents");
  EXPECT_EQ(Names(open), std::vector<std::string>{"cal.bin"});
  if (CanDropPrivileges()) {
    EXPECT_EQ(ReadText(locked / "longer.bin"), longer);
    EXPECT_EQ(ReadText(locked / "shorter.bin"), "former contents");
    EXPECT_EQ(Names(locked), (std::vector<std::string>{"longer.bin", "shorter.bin"}));
  }
}

TEST_F(CalFileTest, AnUnsetValueTouchesNoFile) {
  const fs::path name = dir_ / "cal.bin";
  WriteText(name, "former contents");
  EXPECT_THROW(model::WriteCalFile(WithCorrection(model::CalUnset, 0), name.string()), model::Error);
  EXPECT_THROW(model::WriteCalFile(WithCorrection(1, model::CalUnset), (dir_ / "new.bin").string()), model::Error);
  EXPECT_THROW(model::WriteCalFile(WithCorrection(1e20, 0), name.string()), model::Error);
  EXPECT_EQ(ReadText(name), "former contents");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"cal.bin"});
}

}  // namespace
