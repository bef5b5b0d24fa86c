// The board's file helpers: bounded reading, replace-by-rename and appending,
// over every kind of thing a path can name, inside a private folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "device/sim/BoardFiles.h"

namespace {

namespace fs = std::filesystem;
using orvexsim::FileContents;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string here, so comparing with "" would not
  // show that the file exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // ASSERT returns from this helper alone; the calling test records the failure and runs on.
  ASSERT_TRUE(out.good()) << path;
}

mode_t ModeOf(const fs::path& path) {
  // lstat does not follow links, so a link reports its own type. An S_ISREG check on this mode
  // therefore fails if a link stands where a file is expected.
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// Sets the umask for one scope.
class Umask {
 public:
  // umask has no plain getter: setting the new mask returns the old one, which the destructor puts
  // back. The mask belongs to the whole process, so without that it would leak into later tests.
  explicit Umask(mode_t mask) : before_(::umask(mask)) {}
  ~Umask() { ::umask(before_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t before_;
};

class BoardFilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvexsim-files-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, which is why it gets the mutable buffer and
    // why the pattern holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing. Links are removed
    // themselves, not followed.
    fs::remove_all(dir_, ignored);
  }
  fs::path At(const std::string& name) const { return dir_ / name; }

  // Every name in the folder, so a stray temporary file shows.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    // The iterator does not descend, so files inside a subfolder are not listed; a link appears
    // under its own name.
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  // Makes a character device in the folder; false where that is not allowed.
  bool MakeDevice(const std::string& name) const {
    return ::mknod(At(name).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  }

  // A listening socket file; its descriptor stays open for the test.
  void MakeSocket(const std::string& name) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = At(name).string();
    // The path must be strictly shorter than the fixed array, because the copy below also moves
    // the terminator.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ~BoardFilesTest() override {
    // Runs after TearDown, so the socket file is already gone when its descriptor closes. A value
    // of -1 means the test made no socket.
    if (socket_ >= 0) ::close(socket_);
  }

 private:
  fs::path dir_;
  int socket_ = -1;
};

// The cases share one folder and run in order, so each uses names of its own. A dangling link
// counts as a file still to be created: the bytes must land in its target.
TEST_F(BoardFilesTest, ReplaceFileWritesRegularFilesAndTheTargetsOfLinks) {
  const struct {
    const char* name;
    std::function<void(BoardFilesTest&)> make;
    fs::path written;  // relative to the folder: the file that gets the bytes
  } cases[] = {
      {"missing", [](BoardFilesTest&) {}, "missing"},
      {"plain", [](BoardFilesTest& t) { WriteAll(t.At("plain"), "old contents, longer than the new"); }, "plain"},
      {"empty", [](BoardFilesTest& t) { WriteAll(t.At("empty"), ""); }, "empty"},
      {"link",
       [](BoardFilesTest& t) {
         WriteAll(t.At("target"), "old");
         // A relative target is resolved against the folder holding the link, not the working
         // directory.
         fs::create_symlink("target", t.At("link"));
       },
       "target"},
      {"dangling", [](BoardFilesTest& t) { fs::create_symlink("not-yet", t.At("dangling")); }, "not-yet"},
      {"chain",
       [](BoardFilesTest& t) {
         fs::create_directory(t.At("sub"));
         WriteAll(t.At("sub/file"), "old");
         fs::create_symlink("file", t.At("sub/inner"));
         // Two hops of different kinds: an absolute link to sub/inner, whose relative target
         // "file" must then be resolved inside sub. Resolving it against the outer folder would
         // write to the wrong place.
         fs::create_symlink(t.At("sub/inner"), t.At("chain"));
       },
       "sub/file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(*this);
    // Taken before the call, since replacing by rename on the link's own path would turn it into a
    // regular file.
    const bool link = fs::is_symlink(At(c.name));
    ASSERT_EQ(orvexsim::ReplaceFile(At(c.name).string(), "-9.5\n"), std::nullopt);
    EXPECT_EQ(ReadAll(At(c.written.string())), "-9.5\n");
    EXPECT_TRUE(S_ISREG(ModeOf(At(c.written.string()))));
    EXPECT_EQ(fs::is_symlink(At(c.name)), link) << "a link stays a link";
  }
  for (const std::string& name : Names()) EXPECT_FALSE(name.starts_with(".")) << "stray temporary " << name;
}

// A new file gets 0666 less the umask: 022 gives 0644, 077 gives 0600, 002 gives 0664. An existing
// file's mode wins over the umask, so 0664 stays 0664 even under 077.
TEST_F(BoardFilesTest, ReplaceFileGivesNewFilesTheUsualModeAndKeepsAnExistingMode) {
  const struct {
    mode_t umask;
    std::optional<mode_t> existing;
    mode_t expected;
  } cases[] = {
      {022, std::nullopt, 0644}, {077, std::nullopt, 0600}, {002, std::nullopt, 0664},
      {022, 0600, 0600},         {077, 0664, 0664},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask);
    // A fresh name each time, so that the cases without an existing mode really start without a
    // file.
    const fs::path path = At("file" + std::to_string(++n));
    if (c.existing) {
      WriteAll(path, "old");
      // chmod is not subject to the umask, so the file has exactly the listed mode before the
      // call.
      ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
    }
    // Lives until the end of this iteration, so the next case sets up its file under the original
    // mask.
    const Umask mask(c.umask);
    ASSERT_EQ(orvexsim::ReplaceFile(path.string(), "1\n"), std::nullopt);
    // 07777 keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(ModeOf(path) & 07777, c.expected);
  }
}

TEST_F(BoardFilesTest, ReplaceFileRefusesAnythingButARegularFile) {
  const struct {
    const char* name;
    std::function<bool(BoardFilesTest&)> make;  // false: cannot be made here
    const char* problem;
  } cases[] = {
      {"folder", [](BoardFilesTest& t) { return fs::create_directory(t.At("folder")); },
       "not a regular file (a folder)"},
      {"fifo", [](BoardFilesTest& t) { return ::mkfifo(t.At("fifo").c_str(), 0600) == 0; },
       "not a regular file (a FIFO)"},
      {"to-fifo",
       [](BoardFilesTest& t) {
         // The link is made before its target exists; the refusal must come from what the link
         // leads to, not from the link itself.
         fs::create_symlink("fifo2", t.At("to-fifo"));
         return ::mkfifo(t.At("fifo2").c_str(), 0600) == 0;
       },
       "not a regular file (a FIFO)"},
      {"device", [](BoardFilesTest& t) { return t.MakeDevice("device"); }, "not a regular file (a device)"},
      {"socket",
       [](BoardFilesTest& t) {
         t.MakeSocket("socket");
         return true;
       },
       "not a regular file (a socket)"},
      {"loop",
       [](BoardFilesTest& t) {
         // Each link names the other, so following either one never reaches a file and the system
         // gives up with an error.
         fs::create_symlink("loop2", t.At("loop"));
         fs::create_symlink("loop", t.At("loop2"));
         return true;
       },
       "Too many levels of symbolic links"},
      {"no-folder/file", [](BoardFilesTest&) { return true; }, "No such file or directory"},
      {"plain/file",
       [](BoardFilesTest& t) {
         WriteAll(t.At("plain"), "x");
         return true;
       },
       "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make(*this)) {
      std::cout << "skipping " << c.name << ": cannot be made here\n";
      continue;
    }
    // Taken after the case has made its own entries, so any difference later comes from
    // ReplaceFile.
    const std::set<std::string> before = Names();
    // For a path with nothing there, symlink_status gives not_found without throwing, so the last
    // two cases can be compared as well.
    const fs::file_type type = fs::symlink_status(At(c.name)).type();
    const std::optional<std::string> problem = orvexsim::ReplaceFile(At(c.name).string(), "1\n");
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    EXPECT_EQ(Names(), before) << "nothing created or removed";
    EXPECT_EQ(fs::symlink_status(At(c.name)).type(), type);
  }
  // The file used as a folder in "plain/file" must come through with its contents intact.
  EXPECT_EQ(ReadAll(At("plain")), "x");
}

// Under a file-size limit the write fails; the file keeps its contents and
// no temporary file is left.
TEST_F(BoardFilesTest, ReplaceFileUnderAFileSizeLimitChangesNothing) {
  const fs::path path = At("source");
  WriteAll(path, "1\n");
  // The size limit and the signal setting apply to a whole process, so a child takes them on and
  // the test process keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process; ignored, it lets the write fail with an error that
    // ReplaceFile can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    // Status 2 tells a failed setup from a wrong result, which is 1. _exit leaves without running
    // the fixture's cleanup, which would delete the folder the parent still checks.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const std::optional<std::string> problem = orvexsim::ReplaceFile(path.string(), std::string(100, '7'));
    ::_exit(problem && problem->find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(path), "1\n");
  EXPECT_EQ(Names(), std::set<std::string>{"source"});
}

TEST_F(BoardFilesTest, ReadSmallFileReadsOnlyBoundedRegularFiles) {
  // The boundary is tested from both sides: 8 bytes are read whole, 9 are too large.
  constexpr std::size_t Max = 8;
  WriteAll(At("fits"), "12345678");
  WriteAll(At("over"), "123456789");
  WriteAll(At("empty"), "");
  fs::create_symlink("fits", At("link"));
  fs::create_symlink("nothing", At("dangling"));
  fs::create_directory(At("folder"));
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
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
    const FileContents file = orvexsim::ReadSmallFile(At(c.name).string(), Max);
    EXPECT_EQ(file.outcome, c.outcome);
    // A successful read is compared in full, an error only by its first characters, as many as the
    // expected text has. For the missing files that is none, so their error text is left open.
    EXPECT_EQ(c.outcome == FileContents::Outcome::Read ? file.bytes : file.error.substr(0, std::strlen(c.text)),
              c.text);
  }
}

TEST_F(BoardFilesTest, AppendToFileAppendsToRegularFilesOnly) {
  {
    // The inner scope limits the mask to the call that creates the log: 0666 less 027 is 0640.
    const Umask mask(027);
    ASSERT_EQ(orvexsim::AppendToFile(At("log").string(), "one\n"), std::nullopt);
  }
  EXPECT_EQ(ModeOf(At("log")) & 07777, 0640u);
  fs::create_symlink("log", At("link"));
  ASSERT_EQ(orvexsim::AppendToFile(At("link").string(), "two\n"), std::nullopt);
  EXPECT_EQ(ReadAll(At("log")), "one\ntwo\n");

  // A FIFO is refused whether or not anyone reads it: a reader that stops
  // reading would block every call.
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  // O_NONBLOCK lets the open return without a writer. With a reader present, even a non-blocking
  // open for writing would succeed, so the refusal cannot come from a lack of readers.
  const int reader = ::open(At("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_directory(At("folder"));
  for (const char* name : {"fifo", "folder", "no-folder/log"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> problem = orvexsim::AppendToFile(At(name).string(), "x\n");
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->empty());
  }
  char byte = 0;
  // Zero means an empty FIFO that no writer holds open. A byte written would give 1, and a writer
  // still open would give -1.
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
}

}  // namespace
