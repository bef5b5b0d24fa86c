// The file writer over every kind of thing a path can name, inside private
// folders: what is written, what is refused and what is left untouched; the
// two phases; the file-size limit; the in-place fallback; the ending signals.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/SafeFile.h"
#include "files/detail/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using files::Error;
using files::Existing;
using Kind = files::Error::Kind;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// Bytes that differ from position to position, so a misplaced block shows.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
  return bytes;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The outcome of one call: "ok" or the kind and text of its error.
template <typename Call>
std::string Outcome(Call call) {
  try {
    call();
  } catch (const Error& e) {
    const char* kind = e.kind() == Kind::Create ? "Create" : e.kind() == Kind::Write ? "Write" : "Exists";
    return std::string(kind) + ": " + e.what();
  }
  return "ok";
}

std::string Created(const std::string& name) { return "Create: Cannot create file " + files::ShownName(name); }
std::string Exists(const std::string& name) { return "Exists: " + files::ShownName(name) + " already exists"; }
std::string WriteFailed(const std::string& name) { return "Write: Cannot write file " + files::ShownName(name); }

// Everything under a folder without following links: a link by where it
// points, a regular file by its mode and bytes, anything else by its kind.
// Nothing but a regular file is opened.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    const std::string relative = path.substr(root.size() + 1);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      entries[relative] = "vanished";
    } else if (S_ISLNK(status.st_mode)) {
      entries[relative] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(status.st_mode)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
      entries[relative] = std::string("file ") + mode + " " + ReadText(path);
    } else if (S_ISDIR(status.st_mode)) {
      entries[relative] = "folder";
    } else {
      entries[relative] = "other " + std::to_string(status.st_mode & S_IFMT);
    }
  }
  return entries;
}

// How many descriptors the process holds, so that a leak shows.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

bool IsTemporary(const std::string& name) {
  const std::string base = name.substr(name.rfind('/') + 1);
  return base.starts_with(".") && base.ends_with(".tmp");
}

std::vector<std::string> Temporaries(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& [name, what] : Snapshot(root)) {
    if (IsTemporary(name)) found.push_back(name);
  }
  return found;
}

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "safefileXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Traversable by anyone, so that a child may drop its privileges.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(dir_, ignored);
  }
  std::string At(const std::string& relative) const { return dir_ + "/" + relative; }

  std::string dir_;
};

// ---------------------------------------------------------------------------
// Path kinds x outcomes

struct Layout {
  std::string root;
  int socket = -1;  // a bound socket stays open while the case runs
  ~Layout() {
    if (socket >= 0) ::close(socket);
  }
  std::string At(const std::string& relative) const { return root + "/" + relative; }
  void Link(const std::string& link, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), At(link).c_str()), 0) << link;
  }
};

constexpr char FormerContents[] = "former contents";
constexpr mode_t FormerMode = 0640;

struct PathCase {
  const char* what;
  std::function<std::optional<std::string>(Layout&)> make;  // a reason when it cannot be made here
  std::string name;                                         // relative to the case's folder
  std::optional<std::string> written;                       // the file that gets the bytes; none: refused
  bool existing;                                            // Keep refuses it as existing
  std::string detail = {};                                  // what a refusal says the system reported
};

std::vector<PathCase> PathCases() {
  const auto nothing = [](Layout&) -> std::optional<std::string> { return std::nullopt; };
  const std::string longest(NAME_MAX, 'n');
  std::string overLong = "sub";
  while (overLong.size() < PATH_MAX) overLong += "/.";
  overLong += "/new.bin";
  return {
      {"missing file", nothing, "new.bin", "new.bin", false},
      {"regular file", nothing, "old.bin", "old.bin", true},
      {"empty file",
       [](Layout& l) -> std::optional<std::string> {
         WriteText(l.At("empty"), "");
         ::chmod(l.At("empty").c_str(), FormerMode);
         return std::nullopt;
       },
       "empty", "empty", true},
      {"file in a subfolder", nothing, "sub/../sub/./inner.bin", "sub/inner.bin", false},
      {"link to a file",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("link", "old.bin");
         return std::nullopt;
       },
       "link", "old.bin", true},
      {"link to a missing file in an existing folder",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("link", "sub/new.bin");
         return std::nullopt;
       },
       "link", "sub/new.bin", false},
      {"link relative to its own folder",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("sub/link", "../up.bin");
         return std::nullopt;
       },
       "sub/link", "up.bin", false},
      {"absolute link",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("link", l.At("sub/abs.bin"));
         return std::nullopt;
       },
       "link", "sub/abs.bin", false},
      {"chain of links",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("first", "sub/second");
         l.Link("sub/second", "../old.bin");
         return std::nullopt;
       },
       "first", "old.bin", true},
      {"dangling link into a missing folder",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("link", "missing/new.bin");
         return std::nullopt;
       },
       "link", std::nullopt, false, std::strerror(ENOENT)},
      {"missing folder", nothing, "missing/new.bin", std::nullopt, false, std::strerror(ENOENT)},
      {"under a regular file", nothing, "old.bin/new.bin", std::nullopt, false, std::strerror(ENOTDIR)},
      {"loop of links",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("loop-a", "loop-b");
         l.Link("loop-b", "loop-a");
         return std::nullopt;
       },
       "loop-a", std::nullopt, false, std::strerror(ELOOP)},
      {"link to itself",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("self", "self");
         return std::nullopt;
       },
       "self", std::nullopt, false, std::strerror(ELOOP)},
      {"folder", nothing, "sub", std::nullopt, false, "not a regular file (a folder)"},
      {"folder with a trailing slash", nothing, "sub/", std::nullopt, false},
      {"missing name with a trailing slash", nothing, "new.bin/", std::nullopt, false},
      {"link to a folder",
       [](Layout& l) -> std::optional<std::string> {
         l.Link("link", "sub");
         return std::nullopt;
       },
       "link", std::nullopt, false, "not a regular file (a folder)"},
      {"FIFO",
       [](Layout& l) -> std::optional<std::string> {
         if (::mkfifo(l.At("fifo").c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
         return std::nullopt;
       },
       "fifo", std::nullopt, false, "not a regular file (a FIFO)"},
      {"link to a FIFO",
       [](Layout& l) -> std::optional<std::string> {
         if (::mkfifo(l.At("fifo").c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
         l.Link("link", "fifo");
         return std::nullopt;
       },
       "link", std::nullopt, false, "not a regular file (a FIFO)"},
      {"device like /dev/null",
       [](Layout& l) -> std::optional<std::string> {
         if (::mknod(l.At("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           return std::string("cannot make a device node in a temporary folder: ") + std::strerror(errno);
         }
         return std::nullopt;
       },
       "null", std::nullopt, false, "not a regular file (a device)"},
      {"socket",
       [](Layout& l) -> std::optional<std::string> {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = l.At("socket");
         if (path.size() >= sizeof address.sun_path) return std::string("the folder's path is too long for a socket");
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         l.socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         if (l.socket < 0 || ::bind(l.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
           return std::string("socket: ") + std::strerror(errno);
         }
         return std::nullopt;
       },
       "socket", std::nullopt, false, "not a regular file (a socket)"},
      {"NUL inside the name (the part before it exists)", nothing, std::string("old.bin\0.x", 10), std::nullopt, false},
      {"NUL at the end of the name", nothing, std::string("old.bin\0", 8), std::nullopt, false},
      {"empty name", nothing, "", std::nullopt, false},
      {"component of NAME_MAX bytes", nothing, longest, longest, false},
      {"component of NAME_MAX + 1 bytes", nothing, longest + "x", std::nullopt, false, std::strerror(ENAMETOOLONG)},
      {"whole name of PATH_MAX bytes or more", nothing, overLong, std::nullopt, false, std::strerror(ENAMETOOLONG)},
      {"bytes that are no UTF-8, kept as they are", nothing, "\xff\xfe.bin", "\xff\xfe.bin", false},
  };
}

// Each case is laid out afresh for CheckWritable and Replace, with Replace
// and with Keep. Both must agree; a refusal changes nothing at all, and a
// write changes exactly the file the name stands for (links stay links, the
// former mode is kept, no temporary file is left).
TEST_F(SafeFileTest, EveryKindOfPathIsWrittenOrRefusedAsItShouldBe) {
  const std::vector<std::uint8_t> bytes = Pattern(131072, 7);
  const mode_t newMode = 0666 & ~CurrentUmask();
  const std::vector<PathCase> cases = PathCases();
  const std::size_t descriptors = OpenDescriptors();
  int caseNumber = 0;
  for (const PathCase& c : cases) {
    for (const Existing existing : {Existing::Replace, Existing::Keep}) {
      SCOPED_TRACE(std::string(c.what) + (existing == Existing::Keep ? ", Keep" : ", Replace"));
      Layout layout;
      layout.root = At("case" + std::to_string(++caseNumber));
      fs::create_directories(layout.root + "/sub");
      WriteText(layout.At("old.bin"), FormerContents);
      ASSERT_EQ(::chmod(layout.At("old.bin").c_str(), FormerMode), 0);
      if (const std::optional<std::string> reason = c.make(layout)) {
        std::printf("[  SKIPPED ] %s: %s\n", c.what, reason->c_str());
        break;
      }
      const std::string name = c.name.empty() ? std::string() : layout.At(c.name);
      const std::map<std::string, std::string> before = Snapshot(layout.root);

      const std::string expected = !c.written                                 ? Created(name)
                                   : c.existing && existing == Existing::Keep ? Exists(name)
                                                                              : "ok";
      EXPECT_EQ(Outcome([&] { files::CheckWritable(name, existing); }), expected);
      EXPECT_EQ(Snapshot(layout.root), before) << "the check leaves nothing behind";

      EXPECT_EQ(Outcome([&] { files::Replace(name, bytes, existing); }), expected);
      if (!c.detail.empty()) {
        try {
          files::Replace(name, bytes, existing);
        } catch (const Error& e) {
          EXPECT_EQ(e.detail(), c.detail);
          EXPECT_EQ(e.name(), name);
        }
      }
      std::map<std::string, std::string> after = before;
      if (expected == "ok") {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.existing ? FormerMode : newMode));
        after[*c.written] = std::string("file ") + mode + " " + AsText(bytes);
      }
      EXPECT_EQ(Snapshot(layout.root), after);
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "no descriptor left open";
}

TEST(ShownName, KeepsEveryByteButShowsANulAsItsSign) {
  EXPECT_EQ(files::ShownName(std::string("a\0b", 3)), "a\u2400b");
  EXPECT_EQ(files::ShownName("\xff\xfe.bin"), "\xff\xfe.bin");
  EXPECT_EQ(Error(Kind::Create, std::string("x\0", 2), "why").what(), std::string("Cannot create file x\u2400"));
  EXPECT_EQ(Error(Kind::Exists, "cal.bin").what(), std::string("cal.bin already exists"));
  EXPECT_EQ(Error(Kind::Write, "cal.bin", "File too large").detail(), "File too large");
}

TEST_F(SafeFileTest, ARelativeNameIsRelativeToTheCurrentFolder) {
  fs::create_directory(At("sub"));
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const std::string outcome = Outcome([] { files::Replace("sub/cal", files::Bytes("table")); });
  const std::string check = Outcome([] { files::CheckWritable("cal", Existing::Keep); });
  fs::current_path(before);
  EXPECT_EQ(outcome, "ok");
  EXPECT_EQ(check, "ok");
  EXPECT_EQ(ReadText(At("sub/cal")), "table");
  EXPECT_EQ(Snapshot(dir_).size(), 2u) << "sub and sub/cal, nothing else";
}

TEST_F(SafeFileTest, ANewFileHonoursTheUmaskAndAReplacedFileKeepsItsMode) {
  const struct {
    mode_t umask;
    std::optional<mode_t> existing;
    mode_t expected;
  } cases[] = {
      {022, std::nullopt, 0644}, {077, std::nullopt, 0600}, {002, std::nullopt, 0664},
      {022, 0600, 0600},         {077, 0664, 0664},         {022, 0444 | 0200, 0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask);
    const std::string path = At("file" + std::to_string(++n));
    if (c.existing) {
      WriteText(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
    }
    const mode_t before = ::umask(c.umask);
    const std::string outcome = Outcome([&] { files::Replace(path, files::Bytes("1\n")); });
    ::umask(before);
    ASSERT_EQ(outcome, "ok");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Same file

TEST_F(SafeFileTest, SameFileResolvesLinksDotsAndHardLinks) {
  fs::create_directories(At("sub/inner"));
  WriteText(At("old.bin"), FormerContents);
  WriteText(At("copy.bin"), FormerContents);
  ASSERT_EQ(::link(At("old.bin").c_str(), At("hard").c_str()), 0);
  fs::create_symlink("out.bin", At("to-out"));
  fs::create_symlink("sub", At("sublink"));
  fs::create_symlink("sub/inner", At("deep"));
  fs::create_symlink("loop-b", At("loop-a"));
  fs::create_symlink("loop-a", At("loop-b"));

  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"out.bin", "out.bin", true},
      {"out.bin", "./sub/../out.bin", true},  // neither exists yet
      {"out.bin", At("out.bin"), true},
      {"out.bin", "sub/out.bin", false},
      {"to-out", "out.bin", true},  // a link to a file not there yet
      {"sub//./new.bin", "sublink/new.bin", true},
      {"sublink/../old.bin", "old.bin", true},
      {"deep/../x", "sub/x", true},  // ".." after a link leaves the link's target
      {"deep/../x", "x", false},
      {"old.bin", "hard", true},  // one file under two names
      {"old.bin", "copy.bin", false},
      {"missing/a/../b", "missing/b", true},
      {"loop-a", "loop-b", false},
      {std::string("old.bin\0x", 9), "old.bin", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::SameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(files::SameFile(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  fs::current_path(before);
}

// ---------------------------------------------------------------------------
// Two phases and Keep

TEST_F(SafeFileTest, APreparedFileTouchesNothingUntilPublished) {
  WriteText(At("old.bin"), FormerContents);
  fs::create_symlink("old.bin", At("link"));
  {
    files::Prepared prepared(At("link"), files::Bytes("new"));
    EXPECT_EQ(prepared.target(), At("old.bin"));
    EXPECT_EQ(prepared.name(), At("link"));
    EXPECT_EQ(ReadText(At("old.bin")), FormerContents);
    ASSERT_EQ(Temporaries(dir_).size(), 1u);
    EXPECT_EQ(ReadText(At(Temporaries(dir_).front())), "new") << "complete before it is published";
    prepared.Publish(Existing::Replace);
    EXPECT_TRUE(prepared.published());
    EXPECT_EQ(Outcome([&] { prepared.Publish(Existing::Replace); }), WriteFailed(At("link")));
  }
  EXPECT_EQ(ReadText(At("old.bin")), "new");
  EXPECT_TRUE(fs::is_symlink(At("link")));
  EXPECT_TRUE(Temporaries(dir_).empty());

  // Moved from, the temporary file belongs to the new object alone.
  std::optional<files::Prepared> moved;
  {
    files::Prepared first(At("moved.bin"), files::Bytes("moved"));
    moved.emplace(std::move(first));
  }
  ASSERT_EQ(Temporaries(dir_).size(), 1u);
  moved->Publish(Existing::Keep);
  EXPECT_EQ(ReadText(At("moved.bin")), "moved");
}

// A temporary file a killed process leaves (SIGKILL cannot be handled)
// names the file it was for, so that it is found beside it: the target's
// name leads (its first 24 bytes), hidden, and no name is too long for it.
TEST_F(SafeFileTest, ATemporaryFileNamesTheFileItIsFor) {
  const std::string longest(NAME_MAX, 'r');
  const struct {
    std::string target;
    std::string leads;
  } cases[] = {
      {"cal.json", ".cal.json.syscal-"},
      {".hidden", "..hidden.syscal-"},
      {longest, "." + longest.substr(0, 24) + ".syscal-"},
  };
  for (const auto& c : cases) {
    files::Prepared prepared(At(c.target), files::Bytes("new"));
    ASSERT_EQ(Temporaries(dir_).size(), 1u) << c.target;
    const std::string name = Temporaries(dir_).front();
    EXPECT_TRUE(name.starts_with(c.leads)) << name;
    EXPECT_EQ(name.size(), c.leads.size() + 16 + 4) << name;
    prepared.Publish(Existing::Replace);
    EXPECT_EQ(ReadText(At(c.target)), "new");
    EXPECT_TRUE(Temporaries(dir_).empty());
  }
}

// Several files published as one result: when the second cannot be
// prepared, the first is never published and leaves nothing behind.
TEST_F(SafeFileTest, AFailingSecondPreparedLeavesTheFirstUnpublished) {
  fs::create_directory(At("folder"));
  const std::map<std::string, std::string> before = Snapshot(dir_);
  const std::string outcome = Outcome([&] {
    files::Prepared table(At("table.bin"), files::Bytes("table"));
    files::Prepared record(At("folder"), files::Bytes("record"));
    table.Publish(Existing::Keep);
    record.Publish(Existing::Keep);
  });
  EXPECT_EQ(outcome, Created(At("folder")));
  EXPECT_EQ(Snapshot(dir_), before);
}

// The target appears between the check and the publishing: Keep reports it
// and leaves it untouched, with the no-replace rename and with the link()
// fallback of filesystems that lack it. The temporary file stays for a
// Publish(Replace) once the user agreed; two runs never both create the file.
TEST_F(SafeFileTest, KeepNeverReplacesAFileThatAppearedMeanwhile) {
  for (const bool noReplaceRename : {true, false}) {
    SCOPED_TRACE(noReplaceRename ? "no-replace rename" : "link() and unlink()");
    files::detail::testHooks.noReplaceRenameMissing = !noReplaceRename;
    const std::string name = At(noReplaceRename ? "rename.bin" : "link.bin");
    EXPECT_EQ(Outcome([&] { files::CheckWritable(name, Existing::Keep); }), "ok");
    {
      files::Prepared ours(name, files::Bytes("ours"));
      WriteText(name, "theirs");
      EXPECT_EQ(Outcome([&] { ours.Publish(Existing::Keep); }), Exists(name));
      EXPECT_EQ(ReadText(name), "theirs");
      EXPECT_EQ(Temporaries(dir_).size(), 1u);
      EXPECT_EQ(Outcome([&] { ours.Publish(Existing::Replace); }), "ok");
      EXPECT_EQ(ReadText(name), "ours");
    }
    {
      fs::remove(name);
      files::Prepared first(name, files::Bytes("first"));
      files::Prepared second(name, files::Bytes("second"));
      EXPECT_EQ(Outcome([&] { first.Publish(Existing::Keep); }), "ok");
      EXPECT_EQ(Outcome([&] { second.Publish(Existing::Keep); }), Exists(name));
    }
    EXPECT_EQ(ReadText(name), "first");
    EXPECT_TRUE(Temporaries(dir_).empty());
    // Something else in the file's place meanwhile is not replaced either.
    {
      const std::string other = At(noReplaceRename ? "other-rename" : "other-link");
      files::Prepared ours(other, files::Bytes("ours"));
      fs::create_directory(other);
      EXPECT_EQ(Outcome([&] { ours.Publish(Existing::Replace); }), Created(other));
      EXPECT_EQ(Outcome([&] { ours.Publish(Existing::Replace); }), WriteFailed(other)) << "failed once, done";
      EXPECT_TRUE(fs::is_directory(other));
    }
    EXPECT_TRUE(Temporaries(dir_).empty());
  }
  files::detail::testHooks.noReplaceRenameMissing = false;
}

// A name that must be a new file: a link there, dangling or not, is refused
// and nothing is written where it points; a file there is Exists; a new
// name is created.
TEST_F(SafeFileTest, ANewFileIsNeverWrittenThroughALink) {
  ASSERT_TRUE(fs::create_directory(At("out")));
  fs::create_symlink(At("outside.json"), At("out/dangling.json"));
  WriteText(At("elsewhere.json"), "theirs");
  fs::create_symlink(At("elsewhere.json"), At("out/link.json"));
  WriteText(At("out/there.json"), "there");
  struct Case {
    const char* name;
    std::string outcome;
  };
  const Case cases[] = {
      {"out/dangling.json", Created(At("out/dangling.json"))},
      {"out/link.json", Created(At("out/link.json"))},
      {"out/there.json", Exists(At("out/there.json"))},
      {"out/new.json", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome([&] { files::CheckWritable(At(c.name), Existing::New); }), c.outcome);
    EXPECT_EQ(Outcome([&] { files::Replace(At(c.name), files::Bytes("ours"), Existing::New); }), c.outcome);
  }
  try {
    files::Replace(At("out/dangling.json"), files::Bytes("ours"), Existing::New);
  } catch (const Error& e) {
    EXPECT_EQ(e.detail(), "not a regular file (a symbolic link)");
  }
  EXPECT_FALSE(fs::exists(At("outside.json")));
  EXPECT_EQ(ReadText(At("elsewhere.json")), "theirs");
  EXPECT_EQ(ReadText(At("out/there.json")), "there");
  EXPECT_EQ(ReadText(At("out/new.json")), "ours");
  EXPECT_TRUE(Temporaries(At("out")).empty());
}

TEST_F(SafeFileTest, RemoveTemporariesLeavesAPreparedFileUnpublishable) {
  WriteText(At("old.bin"), FormerContents);
  files::Prepared prepared(At("old.bin"), files::Bytes("new"));
  ASSERT_EQ(Temporaries(dir_).size(), 1u);
  files::RemoveTemporaries();
  EXPECT_TRUE(Temporaries(dir_).empty());
  EXPECT_EQ(Outcome([&] { prepared.Publish(Existing::Replace); }), WriteFailed(At("old.bin")));
  EXPECT_EQ(ReadText(At("old.bin")), FormerContents);
}

// ---------------------------------------------------------------------------
// In children: dropped privileges, file-size limits, signals

// As root, where permission bits stop nothing, a child drops to an
// unprivileged user for the cases that need a folder refusing new files.
constexpr uid_t Nobody = 65534;

bool DropPrivileges() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0);
}

bool CanDropPrivileges() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(DropPrivileges() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr char CannotDrop[] = "running as root without the right to drop to an unprivileged user";

// Checks made in a child: it exits with 0 when all of them held, 1 otherwise
// (its stderr says which).
struct ChildChecks {
  int failures = 0;
  void Expect(const std::string& got, const std::string& expected, const std::string& what) {
    if (got != expected) {
      std::fprintf(stderr, "%s: expected \"%s\", got \"%s\"\n", what.c_str(), expected.c_str(), got.c_str());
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

const std::vector<std::uint8_t>& Table() {
  static const std::vector<std::uint8_t> TableBytes = Pattern(131072, 3);
  return TableBytes;
}

// A folder that refuses new files keeps the atomic replace out of reach; a
// file in it that may be written is overwritten in place instead, cut to the
// new size when it was longer. A new name there, a file that may not be
// written, or Keep, is refused and left alone.
TEST_F(SafeFileTest, AFolderThatRefusesNewFilesOverwritesAWritableFileInPlace) {
  if (!CanDropPrivileges()) GTEST_SKIP() << CannotDrop;
  fs::create_directory(At("writable"));
  ASSERT_EQ(::chmod(At("writable").c_str(), 0777), 0);
  WriteText(At("writable/protected.bin"), "protected contents");
  ASSERT_EQ(::chmod(At("writable/protected.bin").c_str(), 0444), 0);

  fs::create_directory(At("locked"));
  const std::string longer(200000, 'x');
  WriteText(At("locked/longer.bin"), longer);
  WriteText(At("locked/shorter.bin"), FormerContents);
  WriteText(At("locked/readonly.bin"), "read-only contents");
  WriteText(At("locked/kept.bin"), "kept contents");
  for (const char* name : {"locked/longer.bin", "locked/shorter.bin", "locked/kept.bin"}) {
    ASSERT_EQ(::chmod(At(name).c_str(), 0666), 0);
  }
  ASSERT_EQ(::chmod(At("locked/readonly.bin").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(At("locked").c_str(), 0555), 0);

  EXPECT_EXIT(
      {
        ChildChecks checks;
        checks.That(DropPrivileges(), "dropped to an unprivileged user");
        const auto replace = [&](const std::string& name, Existing existing) {
          const std::string check = Outcome([&] { files::CheckWritable(name, existing); });
          std::string write = Outcome([&] { files::Replace(name, Table(), existing); });
          checks.Expect(write, check, name + ": the check foresees the write");
          return write;
        };
        checks.Expect(replace(At("writable/cal.bin"), Existing::Replace), "ok", "the child can write at all");
        checks.Expect(replace(At("writable/protected.bin"), Existing::Replace), Created(At("writable/protected.bin")),
                      "a file we may not write");
        checks.Expect(replace(At("locked/new.bin"), Existing::Replace), Created(At("locked/new.bin")), "new name");
        checks.Expect(replace(At("locked/readonly.bin"), Existing::Replace), Created(At("locked/readonly.bin")),
                      "read-only file");
        checks.Expect(replace(At("locked/kept.bin"), Existing::Keep), Exists(At("locked/kept.bin")), "Keep");
        checks.Expect(replace(At("locked/longer.bin"), Existing::Replace), "ok", "longer file");
        checks.Expect(replace(At("locked/shorter.bin"), Existing::Replace), "ok", "shorter file");
        checks.Exit();
      },
      testing::ExitedWithCode(0), "");

  for (const char* name : {"locked/longer.bin", "locked/shorter.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadText(At(name)), AsText(Table()));
    EXPECT_EQ(fs::status(At(name)).permissions(), fs::perms(0666));
  }
  EXPECT_EQ(ReadText(At("locked/readonly.bin")), "read-only contents");
  EXPECT_EQ(ReadText(At("locked/kept.bin")), "kept contents");
  EXPECT_EQ(Snapshot(At("locked")).size(), 4u);
  EXPECT_EQ(ReadText(At("writable/cal.bin")), AsText(Table()));
  EXPECT_EQ(ReadText(At("writable/protected.bin")), "protected contents");
  EXPECT_EQ(Snapshot(At("writable")).size(), 2u);
}

// A replaced file keeps its owner and group as well as its mode (the set-ID
// bits too, which a change of owner clears), so that root replacing another
// user's file does not take it over, through Replace and through Prepared.
// The new file is a new inode: a hard link to the former file keeps the
// former bytes. An unprivileged user cannot give a file away: the write
// still succeeds, and the new file is theirs.
TEST_F(SafeFileTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the former file to another user";
  constexpr uid_t OtherUser = 1234;
  constexpr gid_t OtherGroup = 2345;
  constexpr mode_t SetIdMode = 06750;
  const auto ownedBy = [](const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::string("missing");
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(status.st_uid),
                  static_cast<unsigned>(status.st_gid), static_cast<unsigned>(status.st_mode & 07777));
    return std::string(text);
  };
  const std::string theirs = std::to_string(OtherUser) + ":" + std::to_string(OtherGroup) + " 6750";
  const struct {
    const char* what;
    std::function<void(const std::string&)> write;
  } writers[] = {
      {"Replace", [](const std::string& path) { files::Replace(path, files::Bytes("new")); }},
      {"Prepared",
       [](const std::string& path) {
         files::Prepared prepared(path, files::Bytes("new"));
         prepared.Publish(Existing::Replace);
       }},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.what);
    const std::string path = At(std::string(writer.what) + ".bin");
    const std::string hardLink = path + ".link";
    WriteText(path, "former");
    ASSERT_EQ(::chown(path.c_str(), OtherUser, OtherGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), SetIdMode), 0);
    ASSERT_EQ(::link(path.c_str(), hardLink.c_str()), 0);
    ASSERT_EQ(Outcome([&] { writer.write(path); }), "ok");
    EXPECT_EQ(ownedBy(path), theirs);
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(ReadText(hardLink), "former");
  }

  if (!CanDropPrivileges()) {
    std::printf("[  SKIPPED ] the unprivileged writer: %s\n", CannotDrop);
    return;
  }
  fs::create_directory(At("shared"));
  ASSERT_EQ(::chmod(At("shared").c_str(), 0777), 0);
  const std::string rootsFile = At("shared/root.bin");
  WriteText(rootsFile, "root's");
  ASSERT_EQ(::chmod(rootsFile.c_str(), 0666), 0);
  EXPECT_EXIT(
      {
        ChildChecks checks;
        checks.That(DropPrivileges(), "dropped to an unprivileged user");
        checks.Expect(Outcome([&] { files::Replace(rootsFile, files::Bytes("nobody's")); }), "ok",
                      "a file that may not be given away is still replaced");
        checks.Exit();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ownedBy(rootsFile), std::to_string(Nobody) + ":" + std::to_string(Nobody) + " 0666");
  EXPECT_EQ(ReadText(rootsFile), "nobody's");
}

enum class SignalHandling { Default, Ignored, Handled, Blocked };

volatile sig_atomic_t fileSizeSignals = 0;
void CountFileSizeSignal(int) { fileSizeSignals = 1; }

// In a child: sets up the caller's handling of SIGXFSZ and a file-size limit
// of 64 KiB, writes each name (each write must fail with "File too large")
// and checks that the handling is as it was.
[[noreturn]] void WriteUnderAFileSizeLimit(SignalHandling handling, const std::vector<std::string>& names,
                                           bool unprivileged) {
  ChildChecks checks;
  struct sigaction action {};
  action.sa_handler = handling == SignalHandling::Ignored   ? SIG_IGN
                      : handling == SignalHandling::Handled ? CountFileSizeSignal
                                                            : SIG_DFL;
  ::sigaction(SIGXFSZ, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGXFSZ);
  ::sigprocmask(handling == SignalHandling::Blocked ? SIG_BLOCK : SIG_UNBLOCK, &only, nullptr);
  if (unprivileged) checks.That(DropPrivileges(), "dropped to an unprivileged user");
  constexpr rlim_t Limit = rlim_t{64} * 1024;
  const rlimit limit{Limit, Limit};
  checks.That(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "the file-size limit is set");

  const std::size_t descriptors = OpenDescriptors();
  for (const std::string& name : names) {
    std::string detail;
    checks.Expect(Outcome([&] {
                    try {
                      files::Replace(name, Table());
                    } catch (const Error& e) {
                      detail = e.detail();
                      throw;
                    }
                  }),
                  WriteFailed(name), name);
    checks.Expect(detail, std::strerror(EFBIG), name + ": the reason");
  }
  // Where a new file may be made, the first phase alone fails the same way,
  // from its constructor.
  if (!unprivileged) {
    checks.Expect(Outcome([&] { files::Prepared prepared(names.front(), Table()); }), WriteFailed(names.front()),
                  names.front() + ", prepared");
  }

  checks.That(OpenDescriptors() == descriptors, "no descriptor left open");
  struct sigaction after {};
  ::sigaction(SIGXFSZ, nullptr, &after);
  checks.That(after.sa_handler == action.sa_handler, "the disposition is kept");
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, nullptr, &mask);
  checks.That(sigismember(&mask, SIGXFSZ) == (handling == SignalHandling::Blocked ? 1 : 0), "the mask is kept");
  sigset_t pending;
  ::sigpending(&pending);
  checks.That(sigismember(&pending, SIGXFSZ) == 0, "no signal is left pending");
  checks.That(fileSizeSignals == 0, "the handler is not called");
  checks.Exit();
}

// A file-size limit below the new size makes the write fail part-way, as a
// full disk does. The limit raises SIGXFSZ, whose default action would end
// the program: the write reports the failure instead, and the process's
// handling of the signal (disposition, mask, pending set) is as it was. The
// in-place case runs as an unprivileged user in a folder that refuses new
// files, where the former bytes are put back.
TEST_F(SafeFileTest, AFileSizeLimitFailsTheWriteAndKeepsTheFormerFile) {
  fs::create_directory(At("open"));
  ASSERT_EQ(::chmod(At("open").c_str(), 0777), 0);
  WriteText(At("open/cal.bin"), FormerContents);
  ASSERT_EQ(::chmod(At("open/cal.bin").c_str(), 0666), 0);
  fs::create_directory(At("locked"));
  const std::string longer(200000, 'x');
  WriteText(At("locked/longer.bin"), longer);
  WriteText(At("locked/shorter.bin"), FormerContents);
  ASSERT_EQ(::chmod(At("locked/longer.bin").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(At("locked/shorter.bin").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(At("locked").c_str(), 0555), 0);
  const bool canDrop = CanDropPrivileges();
  if (!canDrop) std::printf("[  SKIPPED ] the in-place case: %s\n", CannotDrop);

  for (const SignalHandling handling :
       {SignalHandling::Default, SignalHandling::Ignored, SignalHandling::Handled, SignalHandling::Blocked}) {
    SCOPED_TRACE(static_cast<int>(handling));
    EXPECT_EXIT(WriteUnderAFileSizeLimit(handling, {At("open/cal.bin"), At("open/new.bin")}, false),
                testing::ExitedWithCode(0), "");
    if (canDrop) {
      EXPECT_EXIT(WriteUnderAFileSizeLimit(handling, {At("locked/longer.bin"), At("locked/shorter.bin")}, true),
                  testing::ExitedWithCode(0), "");
    }
  }
  EXPECT_EQ(ReadText(At("open/cal.bin")), FormerContents);
  EXPECT_EQ(Snapshot(At("open")).size(), 1u) << "no temporary file left";
  EXPECT_EQ(ReadText(At("locked/longer.bin")), longer);
  EXPECT_EQ(ReadText(At("locked/shorter.bin")), FormerContents);
  EXPECT_EQ(Snapshot(At("locked")).size(), 2u);
}

// The child's side of the signal tests: where it stops, and how.
enum class Window {
  BeforeSync,     // Replace, all bytes in the temporary file, about to fsync
  AwaitsPublish,  // a Prepared file, complete, not yet published
  InPlaceSync,    // overwriting in place (as an unprivileged user), about to fsync
};

int readyFd = -1;
int holdFd = -1;

// Says "ready" to the parent, then waits for a byte that never comes (the
// parent closes its end only after the child ended, or to let it go on).
void ReadyAndHold() {
  const char ready = 'r';
  if (::write(readyFd, &ready, 1) != 1) std::_Exit(4);
  char byte = 0;
  while (::read(holdFd, &byte, 1) < 0 && errno == EINTR) {
  }
}

struct SignalRun {
  int status = 0;
  std::map<std::string, std::string> inWindow;  // the folder while the child waited
};

// Forks a child that takes the signals' default dispositions (changed by
// prepare), writes bytes to name and stops in the window; sends signal (0:
// none) and lets the child go on.
SignalRun RunUntilSignal(const std::string& folder, const std::string& name, Window window, int signal,
                         const std::function<void()>& prepare) {
  int ready[2];
  int hold[2];
  SignalRun run;
  if (::pipe(ready) != 0 || ::pipe(hold) != 0) return run;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    readyFd = ready[1];
    holdFd = hold[0];
    for (const int each : {SIGINT, SIGTERM, SIGHUP}) ::signal(each, SIG_DFL);
    prepare();
    if (window == Window::InPlaceSync && !DropPrivileges()) std::_Exit(5);
    try {
      if (window == Window::AwaitsPublish) {
        files::Prepared prepared(name, Table());
        ReadyAndHold();
        prepared.Publish(Existing::Replace);
      } else {
        files::detail::testHooks.beforeSync = ReadyAndHold;
        files::Replace(name, Table());
      }
    } catch (const Error& e) {
      std::fprintf(stderr, "%s: %s\n", e.what(), e.detail().c_str());
      std::_Exit(3);
    }
    std::_Exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) == 1) {
    run.inWindow = Snapshot(folder);
    if (signal != 0) ::kill(child, signal);
  }
  ::close(hold[1]);  // lets a child that lived through it go on
  ::waitpid(child, &run.status, 0);
  ::close(ready[0]);
  return run;
}

// SIGINT, SIGTERM and SIGHUP at any moment of a write remove the temporary
// file (or put the former bytes back in place), leave the former file as it
// was, and end the process by that signal, as a shell would see it.
TEST_F(SafeFileTest, AnEndingSignalRemovesTheTemporaryFileAndEndsTheProcessByIt) {
  const bool canDrop = CanDropPrivileges();
  if (!canDrop) std::printf("[  SKIPPED ] the in-place window: %s\n", CannotDrop);
  const std::string former = AsText(Pattern(300000, 11));
  int n = 0;
  for (const Window window : {Window::BeforeSync, Window::AwaitsPublish, Window::InPlaceSync}) {
    if (window == Window::InPlaceSync && !canDrop) continue;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(::testing::Message() << "window " << static_cast<int>(window) << ", " << strsignal(signal));
      const std::string folder = At("run" + std::to_string(++n));
      fs::create_directory(folder);
      const std::string name = folder + "/cal.bin";
      WriteText(name, former);
      ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
      if (window == Window::InPlaceSync) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
      }

      const SignalRun run = RunUntilSignal(folder, name, window, signal, [] {});
      // The child really was in the middle of the write.
      if (window == Window::InPlaceSync) {
        ASSERT_EQ(run.inWindow.size(), 1u);
        EXPECT_NE(run.inWindow.begin()->second, "file 0666 " + former) << "the new bytes were on their way";
      } else {
        ASSERT_EQ(run.inWindow.size(), 2u);
        EXPECT_TRUE(IsTemporary(std::prev(run.inWindow.end())->first) || IsTemporary(run.inWindow.begin()->first))
            << "the temporary file beside the target";
      }
      ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
      EXPECT_EQ(WTERMSIG(run.status), signal);
      EXPECT_EQ(ReadText(name), former);
      EXPECT_EQ(Snapshot(folder).size(), 1u) << "no temporary file left";
    }
  }
}

// A prepared file marked to stand on a signal is published when that signal
// ends the process, by the rule it was marked with (Keep: never over an
// existing file), and removed on any other; nothing else is left.
TEST_F(SafeFileTest, APreparedFileMarkedForASignalIsPublishedByIt) {
  const struct {
    const char* name;
    bool formerExists;
    files::Existing existing;
    int marked;
    int sent;
    const char* expected;  // what the name holds after
  } cases[] = {
      {"new, Keep", false, files::Existing::Keep, SIGTERM, SIGTERM, "standing"},
      {"existing, Replace", true, files::Existing::Replace, SIGINT, SIGINT, "standing"},
      {"existing, Keep", true, files::Existing::Keep, SIGHUP, SIGHUP, "former"},
      {"another signal", true, files::Existing::Replace, SIGINT, SIGTERM, "former"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = At("stand" + std::to_string(++n));
    fs::create_directory(folder);
    const std::string name = folder + "/rec.json";
    if (c.formerExists) WriteText(name, "former");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      files::Prepared prepared(name, files::Bytes("standing"));
      prepared.PublishOnSignal(c.marked, c.existing);
      ::raise(c.sent);
      std::_Exit(99);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.sent);
    EXPECT_EQ(ReadText(name), c.expected);
    EXPECT_EQ(Snapshot(folder).size(), 1u) << "no temporary file left";
  }
}

volatile sig_atomic_t programHandlerRan = 0;
void ProgramHandler(int) { std::_Exit(42); }
void NoteSignal(int) { programHandlerRan = 1; }

// A program's own handling of the signals stays in force: an ignored signal
// does not end the write, a handler of its own runs once the temporary file
// is gone, and the dispositions are back once no temporary file is left.
TEST_F(SafeFileTest, TheProgramsOwnHandlingOfTheSignalsIsKept) {
  const std::string former = AsText(Pattern(1000, 5));
  WriteText(At("cal.bin"), former);

  const SignalRun ignored =
      RunUntilSignal(dir_, At("cal.bin"), Window::BeforeSync, SIGHUP, [] { ::signal(SIGHUP, SIG_IGN); });
  ASSERT_TRUE(WIFEXITED(ignored.status)) << "status " << ignored.status;
  EXPECT_EQ(WEXITSTATUS(ignored.status), 0) << "the write went on";
  EXPECT_EQ(ReadText(At("cal.bin")), AsText(Table()));

  WriteText(At("cal.bin"), former);
  const SignalRun handled =
      RunUntilSignal(dir_, At("cal.bin"), Window::AwaitsPublish, SIGTERM, [] { ::signal(SIGTERM, ProgramHandler); });
  ASSERT_TRUE(WIFEXITED(handled.status)) << "status " << handled.status;
  EXPECT_EQ(WEXITSTATUS(handled.status), 42) << "the program's handler ran";
  EXPECT_EQ(ReadText(At("cal.bin")), former);
  EXPECT_EQ(Snapshot(dir_).size(), 1u) << "its temporary file was gone before";

  // In this process: our handler only while a temporary file exists.
  struct sigaction saved[3];
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], nullptr, &saved[i]);
  ::signal(SIGINT, NoteSignal);
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGTERM, SIG_DFL);
  {
    files::Prepared prepared(At("new.bin"), files::Bytes("new"));
    struct sigaction during {};
    ::sigaction(SIGINT, nullptr, &during);
    EXPECT_NE(during.sa_handler, NoteSignal);
    ::sigaction(SIGHUP, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, SIG_DFL);
  }
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, NoteSignal);
  ::sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  EXPECT_EQ(programHandlerRan, 0);
  for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
