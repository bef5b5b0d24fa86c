#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// Root may write into any directory and file, so as root the write runs in a child
// that has dropped to an unprivileged user. A writable sibling shows that the
// child fails for the read-only directory and for nothing else.
TEST_F(CalFileTest, ReadOnlyDirectoryOrFileKeepsTheFormerFile) {
  const fs::path writable = dir_ / "writable";
  fs::create_directory(writable);
  fs::permissions(writable, fs::perms::all);
  const std::string writableName = (writable / "cal.bin").string();
  const fs::path readOnly = dir_ / "readonly";
  fs::create_directory(readOnly);
  WriteText(readOnly / "cal.bin", "former contents");
  fs::permissions(readOnly / "cal.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::others_read | fs::perms::others_write);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string name = (readOnly / "cal.bin").string();
  // A file we may not write to, in a directory we may write to.
  const std::string protectedName = (writable / "protected.bin").string();
  WriteText(protectedName, "protected contents");
  fs::permissions(protectedName, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  EXPECT_EXIT(
      {
        constexpr uid_t Nobody = 65534;
        if (geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) std::_Exit(2);
        if (ErrorOf(WithCorrection(1, 0), writableName) != "no error") std::_Exit(3);
        if (ErrorOf(WithCorrection(1, 0), protectedName) != "Cannot create file " + protectedName) std::_Exit(4);
        std::_Exit(ErrorOf(WithCorrection(1, 0), name) == "Cannot create file " + name ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadText(name), "former contents");
  EXPECT_EQ(Names(readOnly), std::vector<std::string>{"cal.bin"});
  EXPECT_EQ(fs::file_size(writableName), 131072u);
  EXPECT_EQ(ReadText(protectedName), "protected contents");
  EXPECT_EQ(Names(writable), (std::vector<std::string>{"cal.bin", "protected.bin"}));
}

// A file-size limit makes the write fail part-way, as a full disk does.
TEST_F(CalFileTest, AFailedWriteKeepsTheFormerFile) {
  const fs::path name = dir_ / "cal.bin";
  WriteText(name, "former contents");

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string error = ErrorOf(WithCorrection(1, 0), name.string());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);

  EXPECT_EQ(error, "Cannot write file " + name.string());
  EXPECT_EQ(ReadText(name), "former contents");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"cal.bin"});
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
