// The small-file helpers: bounded reading and appending, over every kind of
// thing a path can name, inside a private folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/SmallFiles.h"

namespace {

namespace fs = std::filesystem;
using files::FileContents;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// Sets the umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : before_(::umask(mask)) {}
  ~Umask() { ::umask(before_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t before_;
};

class SmallFilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "smallfiles-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path At(const std::string& name) const { return dir_ / name; }

  // Makes a character device in the folder; false where that is not allowed.
  bool MakeDevice(const std::string& name) const {
    return ::mknod(At(name).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  }

 private:
  fs::path dir_;
};

TEST_F(SmallFilesTest, ReadSmallFileReadsOnlyBoundedRegularFiles) {
  constexpr std::size_t Max = 8;
  WriteAll(At("fits"), "12345678");
  WriteAll(At("over"), "123456789");
  WriteAll(At("empty"), "");
  fs::create_symlink("fits", At("link"));
  fs::create_symlink("nothing", At("dangling"));
  fs::create_directory(At("folder"));
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  const bool device = MakeDevice("device");
  const struct {
    const char* name;
    FileContents::Outcome outcome;
    const char* text;  // the bytes, or part of the error
  } cases[] = {
      {"fits", FileContents::Outcome::Read, "12345678"},
      {"empty", FileContents::Outcome::Read, ""},
      {"link", FileContents::Outcome::Read, "12345678"},
      {"over", FileContents::Outcome::TooLarge, "larger than 8 bytes"},
      {"missing", FileContents::Outcome::Missing, ""},
      {"dangling", FileContents::Outcome::Missing, ""},
      {"folder", FileContents::Outcome::Failed, "not a regular file (a folder)"},
      {"fifo", FileContents::Outcome::Failed, "not a regular file (a FIFO)"},
      {"device", FileContents::Outcome::Failed, "not a regular file (a device)"},
      {"fits/x", FileContents::Outcome::Failed, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "device" && !device) continue;
    const FileContents file = files::ReadSmallFile(At(c.name).string(), Max);
    EXPECT_EQ(file.outcome, c.outcome);
    EXPECT_EQ(c.outcome == FileContents::Outcome::Read ? file.bytes : file.error.substr(0, std::strlen(c.text)),
              c.text);
  }
}

// A small file under a large bound costs its own size, not the bound's: every
// record read goes through here with a bound of megabytes.
TEST_F(SmallFilesTest, ReadSmallFileTakesWhatTheFileHoldsNotItsBound) {
  constexpr std::size_t Max = std::size_t{64} << 20;
  const std::string text(1000, 'r');
  WriteAll(At("record"), text);
  const FileContents file = files::ReadSmallFile(At("record").string(), Max);
  ASSERT_EQ(file.outcome, FileContents::Outcome::Read);
  EXPECT_EQ(file.bytes, text);
  EXPECT_LT(file.bytes.capacity(), 2 * text.size() + 64);
}

TEST_F(SmallFilesTest, AppendToFileAppendsToRegularFilesOnly) {
  {
    const Umask mask(027);
    ASSERT_EQ(files::AppendToFile(At("log").string(), "one\n"), std::nullopt);
  }
  EXPECT_EQ(ModeOf(At("log")) & 07777, 0640u);
  fs::create_symlink("log", At("link"));
  ASSERT_EQ(files::AppendToFile(At("link").string(), "two\n"), std::nullopt);
  EXPECT_EQ(ReadAll(At("log")), "one\ntwo\n");

  // A FIFO is refused whether or not anyone reads it: a reader that stops
  // reading would block every call.
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  const int reader = ::open(At("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_directory(At("folder"));
  for (const char* name : {"fifo", "folder", "no-folder/log"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> problem = files::AppendToFile(At(name).string(), "x\n");
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->empty());
  }
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
}

}  // namespace
