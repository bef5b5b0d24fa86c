// The files syscal-cli writes, the table and the record, on the simulated
// board: every name checked before anything is applied, one file never
// named twice, an existing file replaced only with --force even when it
// appears meanwhile, both written before either is published, the names'
// bytes kept, the record on standard output, and interruptions that leave
// the former files as they were. Hostile names only inside the test's own
// temporary folders.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include <thread>
#include <vector>

#include "CliRun.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "files/detail/TestHooks.h"

namespace {

namespace fs = std::filesystem;
using clitest::Board;
using clitest::Json;
using clitest::Result;
using clitest::World;
using namespace std::chrono_literals;

constexpr std::size_t TableSize = 131072;

// The bytes of a file name inside the world's folder.
std::string At(const World& world, const std::string& relative) {
  return QFile::encodeName(world.Folder()).toStdString() + '/' + relative;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// The files the simulated board, the source and the test's script keep in
// the world, which no case is about.
bool OfTheWorld(const std::string& name) {
  return name == "source" || name == "calls.jsonl" || name == "applied" || name == "apply.sh" ||
         name.ends_with(".pid") || (name.starts_with("world") && name.ends_with(".json"));
}

// What a name of the world stands for: a file's bytes, a link's target, a
// folder's or another kind's name. Temporary files show as what they are.
std::map<std::string, std::string> Snapshot(const World& world) {
  const std::string root = At(world, "");
  std::map<std::string, std::string> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().string().substr(root.size());
    if (OfTheWorld(name)) continue;
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      names[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      names[name] = ReadBytes(it->path().string());
    } else if (fs::is_directory(status)) {
      names[name] = "folder";
    } else {
      names[name] = "neither file nor folder";
    }
  }
  return names;
}

std::vector<std::string> Temporaries(const World& world) {
  std::vector<std::string> found;
  for (const auto& [name, what] : Snapshot(world))
    if (name.find(".syscal-") != std::string::npos) found.push_back(name);
  return found;
}

// What a name holds, shortly: "missing", "folder", "a table" (a file of the
// table's size), "a record" (a JSON object), else the file's bytes.
std::string Holds(const World& world, const std::string& name) {
  const std::string path = At(world, name);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return "missing";
  if (fs::is_directory(status)) return "folder";
  std::string bytes = ReadBytes(path);
  if (bytes.size() == TableSize) return "a table";
  const Json json = Json::parse(bytes, nullptr, false);
  if (!json.is_discarded() && json.is_object() && json.contains("command")) return "a record";
  return bytes;
}

// The source command of the cases: notes each voltage in "applied", runs the
// action between the two points (as the second is applied), then sets the
// simulated source.
void WriteScript(const World& world, const std::string& between = ":") {
  WriteBytes(At(world, "apply.sh"), "echo \"$1\" >> applied\nif [ \"$1\" = 9.5 ]; then\n" + between + "\nfi\nexec \"" +
                                        clitest::SimSource.toStdString() + "\" \"$1\"\n");
}
const QStringList ByScript{QStringLiteral("--apply-command"), QStringLiteral("sh apply.sh {volts}")};

QStringList Calibrate(const QStringList& more) {
  return QStringList{QStringLiteral("calibrate"), QStringLiteral("--range"),
                     QStringLiteral("1"),         QStringLiteral("--offset-point"),
                     QStringLiteral("-9.5"),      QStringLiteral("--gain-point"),
                     QStringLiteral("9.5")} +
         more;
}

QStringList Verify(const QStringList& more) {
  return QStringList{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"),  QStringLiteral("--at"),
                     QStringLiteral("-9.5"),   QStringLiteral("--at"),    QStringLiteral("9.5")} +
         more;
}

QStringList Args(std::initializer_list<const char*> words) {
  QStringList list;
  for (const char* w : words) list << QString::fromUtf8(w);
  return list;
}

QString Sha256(const std::string& bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

// ---------------------------------------------------------------------------

// The table and the record naming one file, however the names are written,
// is a usage error found before the board is touched or anything applied;
// so is a record naming the table under check.
TEST(CliFiles, OneFileNamedTwiceIsAUsageErrorBeforeTheBoardIsTouched) {
  const struct {
    const char* name;
    QStringList args;  // {dir} is the world's folder
  } cases[] = {
      {"the same name", Calibrate(Args({"--out", "cal.bin", "--record", "cal.bin"}))},
      {"through ..", Calibrate(Args({"--out", "cal.bin", "--record", "./sub/../cal.bin"}))},
      {"absolute and relative", Calibrate(Args({"--out", "cal.bin", "--record", "{dir}cal.bin"}))},
      {"a link to a file not there yet", Calibrate(Args({"--out", "new.bin", "--record", "to-new"}))},
      {"through a link to a folder", Calibrate(Args({"--out", "to-sub/cal.bin", "--record", "sub/cal.bin"}))},
      {"a hard link", Calibrate(Args({"--out", "old.bin", "--record", "hard.bin", "--force"}))},
      {"verify: the record over the table", Verify(Args({"--table", "old.bin", "--record", "old.bin", "--force"}))},
      {"verify: the record through a link to the table",
       Verify(Args({"--table", "old.bin", "--record", "to-old", "--force"}))},
  };
  for (const auto& c : cases) {
    World world;
    world.Use(Board(0, 1, 0));
    WriteScript(world);
    fs::create_directory(At(world, "sub"));
    fs::create_directory_symlink("sub", At(world, "to-sub"));
    fs::create_symlink("new.bin", At(world, "to-new"));
    WriteBytes(At(world, "old.bin"), std::string(TableSize, '\x5A'));
    fs::create_hard_link(At(world, "old.bin"), At(world, "hard.bin"));
    fs::create_symlink("old.bin", At(world, "to-old"));
    const auto before = Snapshot(world);
    QStringList args = c.args + ByScript;
    args.replaceInStrings(QStringLiteral("{dir}"), world.Folder() + QLatin1Char('/'));
    const Result r = world.Run(args);
    EXPECT_EQ(r.exit, 2) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("name the same file; give each its own"))) << c.name << "\n" << r;
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.name << "\n" << r;
    EXPECT_EQ(Holds(world, "applied"), "missing") << c.name;
    EXPECT_EQ(Holds(world, "calls.jsonl"), "missing") << c.name << ": the board was touched";
    EXPECT_EQ(Snapshot(world), before) << c.name;
  }
}

// Every name is checked before the first voltage: a case that cannot be
// written ends the run before the source command runs or the prompt shows,
// and leaves every file as it was.
TEST(CliFiles, EveryOutputIsCheckedBeforeAnythingIsApplied) {
  using Setup = std::function<std::string(const World&)>;  // returns why the case cannot be set up, or ""
  const auto nothing = [](const World&) { return std::string(); };
  const auto locked = [](const World& w) {
    fs::create_directory(At(w, "locked"));
    WriteBytes(At(w, "locked/cal.bin"), "former table");
    fs::permissions(At(w, "locked/cal.bin"), fs::perms(0666));
    fs::permissions(At(w, "locked"), fs::perms(0555));
    return std::string();
  };
  const std::string longName(256, 'n');
  const struct {
    const char* name;
    Setup setup;
    QStringList args;
    bool unprivileged;  // needs a folder that refuses new files
    const char* says;
  } cases[] = {
      {"table in a read-only folder", locked, Calibrate(Args({"--out", "locked/new.bin"})), true,
       "Cannot create file locked/new.bin"},
      {"record in a read-only folder", locked, Calibrate(Args({"--out", "cal.bin", "--record", "locked/rec.json"})),
       true, "Cannot create file locked/rec.json"},
      {"an existing table with --force in a read-only folder, written with a record", locked,
       Calibrate(Args({"--out", "locked/cal.bin", "--record", "rec.json", "--force"})), true,
       "Cannot create file locked/cal.bin"},
      {"verify: record in a read-only folder", locked, Verify(Args({"--raw", "--record", "locked/rec.json"})), true,
       "Cannot create file locked/rec.json"},
      {"a 256-byte table name", nothing, Calibrate({QStringLiteral("--out"), QString::fromStdString(longName)}), false,
       "Cannot create file nnnn"},
      {"a 256-byte record name", nothing,
       Calibrate({QStringLiteral("--out"), QStringLiteral("cal.bin"), QStringLiteral("--record"),
                  QString::fromStdString(longName)}),
       false, "Cannot create file nnnn"},
      {"verify: a 256-byte record name", nothing,
       Verify({QStringLiteral("--raw"), QStringLiteral("--record"), QString::fromStdString(longName)}), false,
       "Cannot create file nnnn"},
      {"table: a link into a missing folder",
       [](const World& w) {
         fs::create_symlink("missing/cal.bin", At(w, "dangling"));
         return std::string();
       },
       Calibrate(Args({"--out", "dangling"})), false, "Cannot create file dangling"},
      {"record: a link into a missing folder",
       [](const World& w) {
         fs::create_symlink("missing/rec.json", At(w, "dangling"));
         return std::string();
       },
       Calibrate(Args({"--out", "cal.bin", "--record", "dangling"})), false, "Cannot create file dangling"},
      {"table: a loop of links",
       [](const World& w) {
         fs::create_symlink("loop2", At(w, "loop1"));
         fs::create_symlink("loop1", At(w, "loop2"));
         return std::string();
       },
       Calibrate(Args({"--out", "loop1"})), false, "Cannot create file loop1"},
      {"record: a loop of links",
       [](const World& w) {
         fs::create_symlink("loop2", At(w, "loop1"));
         fs::create_symlink("loop1", At(w, "loop2"));
         return std::string();
       },
       Calibrate(Args({"--out", "cal.bin", "--record", "loop1"})), false, "Cannot create file loop1"},
      {"record: a FIFO",
       [](const World& w) {
         return ::mkfifo(At(w, "fifo").c_str(), 0666) == 0 ? std::string() : std::string("mkfifo failed");
       },
       Calibrate(Args({"--out", "cal.bin", "--record", "fifo", "--force"})), false, "Cannot create file fifo"},
      {"table: a folder",
       [](const World& w) {
         fs::create_directory(At(w, "folder"));
         return std::string();
       },
       Calibrate(Args({"--out", "folder", "--force"})), false, "Cannot create file folder"},
      {"record: a device",
       [](const World& w) {
         return ::mknod(At(w, "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                    ? std::string()
                    : std::string("cannot make a device node in a temporary folder: ") + std::strerror(errno);
       },
       Verify(Args({"--raw", "--record", "null", "--force"})), false, "Cannot create file null"},
      {"an existing record without --force",
       [](const World& w) {
         WriteBytes(At(w, "rec.json"), "former record");
         return std::string();
       },
       Calibrate(Args({"--out", "cal.bin", "--record", "rec.json"})), false,
       "rec.json exists; give --force to replace it"},
      {"verify: an existing record without --force",
       [](const World& w) {
         WriteBytes(At(w, "rec.json"), "former record");
         return std::string();
       },
       Verify(Args({"--raw", "--record", "rec.json"})), false, "rec.json exists; give --force to replace it"},
  };
  const bool canDrop = clitest::CanDropPrivileges();
  for (const auto& c : cases) {
    if (c.unprivileged && !canDrop) {
      std::printf("skipped \"%s\": %s\n", c.name, clitest::CannotDrop);
      continue;
    }
    for (const bool prompt : {false, true}) {
      World world;
      world.Use(Board(0, 1, 0));
      WriteScript(world);
      if (c.unprivileged) world.Unprivileged();
      if (const std::string why = c.setup(world); !why.empty()) {
        std::printf("skipped \"%s\": %s\n", c.name, why.c_str());
        break;
      }
      const auto before = Snapshot(world);
      const Result r = prompt ? world.Run(c.args, "\n\n") : world.Run(c.args + ByScript);
      const std::string what = std::string(c.name) + (prompt ? " (prompt)" : " (command)");
      EXPECT_EQ(r.exit, 4) << what << "\n" << r;
      EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << what << "\n" << r;
      EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << what << "\n" << r;
      EXPECT_FALSE(r.err.contains(QStringLiteral("Apply "))) << what << ": the prompt was shown\n" << r;
      EXPECT_EQ(Holds(world, "applied"), "missing") << what << ": the source command ran";
      EXPECT_EQ(Snapshot(world), before) << what;
    }
  }
}

// A file that appears under a name while the points are measured is not
// replaced without --force; one that cannot be written, or a record name
// taken meanwhile, leaves the former table in place: both are written in
// full before either is published.
TEST(CliFiles, FilesAppearingMeanwhileAreKeptAndTheTableWaitsForTheRecord) {
  const struct {
    const char* name;
    const char* between;  // shell commands run between the points
    bool formerRecord;    // rec.json is there before the run
    QStringList args;
    int exit;
    const char* says;  // nullptr: nothing on standard error but the source's
    std::map<std::string, std::string> after;
  } cases[] = {
      {"the table appears, no --force",
       "printf theirs > cal.bin",
       false,
       Calibrate(Args({"--out", "cal.bin", "--record", "rec.json"})),
       4,
       "cal.bin exists; give --force to replace it",
       {{"cal.bin", "theirs"}, {"rec.json", "missing"}}},
      {"the record appears, no --force",
       "printf theirs > rec.json",
       false,
       Calibrate(Args({"--out", "cal.bin", "--record", "rec.json"})),
       4,
       "rec.json exists; give --force to replace it",
       {{"cal.bin", "missing"}, {"rec.json", "theirs"}}},
      {"the table appears, no --force, no record",
       "printf theirs > cal.bin",
       false,
       Calibrate(Args({"--out", "cal.bin"})),
       4,
       "cal.bin exists; give --force to replace it",
       {{"cal.bin", "theirs"}}},
      {"both appear, --force",
       "printf theirs > cal.bin; printf theirs > rec.json",
       false,
       Calibrate(Args({"--out", "cal.bin", "--record", "rec.json", "--force"})),
       0,
       nullptr,
       {{"cal.bin", "a table"}, {"rec.json", "a record"}}},
      {"the record's folder goes",
       "rm -r sub",
       false,
       Calibrate(Args({"--out", "former.bin", "--record", "sub/rec.json", "--force"})),
       4,
       "Cannot create file sub/rec.json: No such file or directory",
       {{"former.bin", "former table"}, {"sub", "missing"}}},
      {"the record's name becomes a folder",
       "rm rec.json; mkdir rec.json",
       true,
       Calibrate(Args({"--out", "former.bin", "--record", "rec.json", "--force"})),
       4,
       "Cannot create file rec.json: not a regular file (a folder)",
       {{"former.bin", "former table"}, {"rec.json", "folder"}}},
      {"verify: the record appears, no --force",
       "printf theirs > rec.json",
       false,
       Verify(Args({"--raw", "--record", "rec.json"})),
       4,
       "rec.json exists; give --force to replace it",
       {{"rec.json", "theirs"}}},
      {"verify: the record appears, --force",
       "printf theirs > rec.json",
       false,
       Verify(Args({"--raw", "--record", "rec.json", "--force"})),
       0,
       nullptr,
       {{"rec.json", "a record"}}},
  };
  for (const auto& c : cases) {
    World world;
    world.Use(Board(0, 1, 0));
    WriteScript(world, c.between);
    WriteBytes(At(world, "former.bin"), "former table");
    fs::create_directory(At(world, "sub"));
    if (c.formerRecord) WriteBytes(At(world, "rec.json"), "former record");
    const Result r = world.Run(c.args + ByScript);
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r;
    if (c.says) {
      EXPECT_TRUE(r.err.trimmed().endsWith(QString::fromUtf8(c.says))) << c.name << "\n" << r;
    } else {
      EXPECT_FALSE(r.err.contains(QStringLiteral("syscal-cli:"))) << c.name << "\n" << r;
    }
    EXPECT_EQ(Holds(world, "applied"), "-9.5\n9.5\n") << c.name;
    for (const auto& [name, holds] : c.after) EXPECT_EQ(Holds(world, name), holds) << c.name << ": " << name;
    EXPECT_TRUE(Temporaries(world).empty()) << c.name;
  }
}

// Names are the arguments' bytes, whatever the locale: two names that are
// not UTF-8 stay two files, messages show their bytes as the record keeps
// them (\xFF), so no two look alike, and a table of such a name is checked
// from that very file.
TEST(CliFiles, FileNamesAreKeptByteForByteInAnyLocale) {
  for (const QByteArray locale : {"C.UTF-8", "C", "POSIX"}) {
    SCOPED_TRACE(locale.toStdString());
    World world;
    world.Use(Board(23, 0.9975, 0));
    WriteScript(world);
    const auto run = [&](std::vector<QByteArray> args) {
      for (const QString& word : ByScript) args.push_back(word.toUtf8());
      return world.RunBytes(args, {}, locale);
    };
    const std::vector<QByteArray> calibrate{"calibrate", "--range",      "1",  "--offset-point",
                                            "-9.5",      "--gain-point", "9.5"};
    auto with = [](std::vector<QByteArray> base, std::initializer_list<QByteArray> more) {
      base.insert(base.end(), more);
      return base;
    };
    const Result first = run(with(calibrate, {"--out", "\xff\xfe.bin", "--record", "\xfe\xff.json"}));
    ASSERT_EQ(first.exit, 0) << first;
    EXPECT_TRUE(first.outBytes.contains("table written to \\xFF\\xFE.bin\n")) << first;
    // A different name that a decoding would have made the same.
    const Result second = run(with(calibrate, {"--out", "\xfe\xff.bin"}));
    ASSERT_EQ(second.exit, 0) << second;
    std::vector<std::string> written;
    for (const auto& [name, what] : Snapshot(world)) written.push_back(name);  // in byte order
    EXPECT_EQ(written, (std::vector<std::string>{"\xfe\xff.bin", "\xfe\xff.json", "\xff\xfe.bin"}));
    EXPECT_EQ(Holds(world, "\xff\xfe.bin"), "a table");
    EXPECT_EQ(Holds(world, "\xfe\xff.bin"), "a table");
    EXPECT_EQ(Holds(world, "\xfe\xff.json"), "a record");
    // The record keeps the path byte for byte: escaped, as it is not UTF-8.
    const Json record = Json::parse(ReadBytes(At(world, "\xfe\xff.json")));
    clitest::ExpectValidRecordText(QByteArray::fromStdString(ReadBytes(At(world, "\xfe\xff.json"))));
    EXPECT_EQ(record.at("table").at("path"), At(world, "\\xFF\\xFE.bin"));
    EXPECT_EQ(record.at("table").at("path_escaped"), true);
    EXPECT_EQ(record.at("table").at("sha256"), Sha256(ReadBytes(At(world, "\xff\xfe.bin"))).toStdString());

    const Result check = run({"verify", "--range", "1", "--at", "0", "--table", "\xfe\xff.bin", "--record", "\xff.json",
                              "--tolerance", "5"});
    EXPECT_EQ(check.exit, 0) << check;
    EXPECT_TRUE(check.outBytes.contains("correction: table \\xFE\\xFF.bin\n")) << check;
    EXPECT_EQ(Json::parse(ReadBytes(At(world, "\xff.json"))).at("table").at("sha256"),
              Sha256(ReadBytes(At(world, "\xfe\xff.bin"))).toStdString());

    const Result refused = run(with(calibrate, {"--out", "\xff/cal.bin"}));
    EXPECT_EQ(refused.exit, 4) << refused;
    EXPECT_EQ(refused.errBytes, QByteArray("syscal-cli: Cannot create file \\xFF/cal.bin: No such file or directory\n"))
        << refused;
    const Result same = run(with(calibrate, {"--out", "\xff.bin", "--record", "./\xff.bin"}));
    EXPECT_EQ(same.exit, 2) << same;
    EXPECT_TRUE(same.errBytes.contains("--out \\xFF.bin and --record ./\\xFF.bin name the same file")) << same;
  }
}

// --record - puts the record, and nothing else, on standard output; the
// text goes to standard error. verify's --json prints the same record, so
// both together are refused.
TEST(CliFiles, RecordOnStandardOutputAndNothingElse) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  WriteScript(world);
  const Result cal = world.Run(Calibrate(Args({"--out", "cal.bin", "--record", "-"})) + ByScript);
  ASSERT_EQ(cal.exit, 0) << cal;
  const Json record = clitest::ParseJson(cal.out.toUtf8());
  ASSERT_FALSE(record.is_discarded()) << cal;
  EXPECT_EQ(record.at("command"), "calibrate");
  EXPECT_EQ(record.at("table").at("sha256"), Sha256(ReadBytes(At(world, "cal.bin"))).toStdString());
  for (const char* line : {"offset point -9.5 V reads -9.46930 V", "CalCounts = ", "table written to cal.bin"})
    EXPECT_TRUE(cal.err.contains(QString::fromLatin1(line))) << line << "\n" << cal;
  EXPECT_EQ(Holds(world, "-"), "missing");

  const Result check = world.Run(Verify(Args({"--raw", "--tolerance", "1000", "--record", "-"})) + ByScript);
  ASSERT_EQ(check.exit, 0) << check;
  const Json verified = clitest::ParseJson(check.out.toUtf8());
  ASSERT_FALSE(verified.is_discarded()) << check;
  EXPECT_EQ(verified.at("verdict"), "pass");
  EXPECT_TRUE(check.err.contains(QStringLiteral("verdict: pass"))) << check;

  // A file named "-" is written as ./-.
  const Result named = world.Run(Verify(Args({"--raw", "--record", "./-"})) + ByScript);
  EXPECT_EQ(named.exit, 1) << named;
  EXPECT_EQ(Holds(world, "-"), "a record");
  EXPECT_TRUE(named.out.contains(QStringLiteral("verdict: fail"))) << named;

  ::unlink(At(world, "applied").c_str());
  const Result both = world.Run(Verify(Args({"--raw", "--json", "--record", "-"})) + ByScript);
  EXPECT_EQ(both.exit, 2) << both;
  EXPECT_TRUE(both.err.contains(QStringLiteral("--json and --record - both print the record on standard output")))
      << both;
  EXPECT_EQ(Holds(world, "applied"), "missing");
}

// The record names the file the table was really written to: links
// followed, the folder resolved as the system does ("link/.." is the folder
// above the link's target, not the folder holding the link).
TEST(CliFiles, TheRecordNamesTheTableReallyWritten) {
  World world;
  world.Use(Board(23, 0.9975, 0));
  WriteScript(world);
  fs::create_directories(At(world, "x/deep/sub"));
  fs::create_directory_symlink("deep/sub", At(world, "x/link"));
  fs::create_symlink("x/deep/target.bin", At(world, "named.bin"));
  const std::string real = fs::canonical(At(world, "x/deep")).string() + "/";
  const struct {
    const char* out;
    std::string file;  // in the world
  } cases[] = {
      {"x/link/../cal.bin", "x/deep/cal.bin"},  // not x/cal.bin
      {"named.bin", "x/deep/target.bin"},       // the link's target, not the link
  };
  for (const auto& c : cases) {
    const Result r = world.Run(Calibrate(Args({"--out", c.out, "--record", "r.json", "--force"})) + ByScript);
    ASSERT_EQ(r.exit, 0) << c.out << "\n" << r;
    EXPECT_EQ(Holds(world, c.file), "a table") << c.out;
    const Json record = world.ReadRecord(QStringLiteral("r.json"));
    EXPECT_EQ(record.at("table").at("path"), real + fs::path(c.file).filename().string()) << c.out;
    EXPECT_EQ(record.at("table").at("sha256"), Sha256(ReadBytes(At(world, c.file))).toStdString()) << c.out;
  }
  EXPECT_EQ(Holds(world, "x/cal.bin"), "missing");
}

// Standard output that takes nothing: the table is written, and the error
// says that the record is not.
TEST(CliFiles, RecordThatCannotBePrintedIsReportedAfterTheTable) {
  World world;
  world.Use(Board(0, 1, 0));
  WriteScript(world);
  const Result r = world
                       .Start(World::Utf8(Calibrate(Args({"--out", "cal.bin", "--record", "-"})) + ByScript), {},
                              "C.UTF-8", "/dev/full")
                       ->Finish();
  EXPECT_EQ(r.exit, 4) << r;
  EXPECT_TRUE(r.err.endsWith(QStringLiteral(
      "syscal-cli: the table was written to cal.bin, but not the record: cannot write the standard output\n")))
      << r;
  EXPECT_EQ(Holds(world, "cal.bin"), "a table");
}

// ---------------------------------------------------------------------------
// Interruptions

bool Within(std::chrono::seconds limit, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

const struct {
  int signal;
  int exit;
  const char* says;
} Interruptions[] = {
    {SIGINT, 130, "interrupted (SIGINT)"}, {SIGTERM, 143, "terminated (SIGTERM)"}, {SIGHUP, 129, "hung up (SIGHUP)"}};

// Interrupted while the source command applies the gain point, the run ends
// with the signal's status and the former table and record stay.
TEST(CliFiles, InterruptedWhileApplyingLeavesTheFormerFiles) {
  for (const auto& s : Interruptions) {
    World world;
    world.Use(Board(0, 1, 0));
    WriteScript(world, "echo $$ > shell.pid; sleep 300 & wait");
    WriteBytes(At(world, "cal.bin"), "former table");
    WriteBytes(At(world, "rec.json"), "former record");
    const auto before = Snapshot(world);
    auto run =
        world.Start(World::Utf8(Calibrate(Args({"--out", "cal.bin", "--record", "rec.json", "--force"})) + ByScript));
    ASSERT_TRUE(Within(60s, [&] { return Holds(world, "shell.pid").ends_with("\n"); })) << s.says;
    ASSERT_EQ(::kill(run->pid(), s.signal), 0);
    const Result r = run->Finish();
    EXPECT_EQ(r.exit, s.exit) << r;
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(s.says))) << r;
    EXPECT_EQ(Snapshot(world), before) << s.says;
  }
}

// Interrupted in calibrate's as-left check, after the new table took its
// name and one as-left point was read: the table stays and the record holds
// what was measured, the as-left point included, marked unfinished with the
// signal, beside the former record, which stays (--force or not).
TEST(CliFiles, InterruptedInTheAsLeftCheckLeavesTheUnfinishedRecord) {
  for (const auto& s : Interruptions) {
    World world;
    world.Use(Board(0, 1, 0));
    // The second time 5 V is applied is the as-left check's second point.
    WriteBytes(At(world, "apply.sh"),
               "if [ \"$1\" = 5 ] && [ -e found ]; then echo $$ > shell.pid; sleep 300 & wait; fi\n"
               "[ \"$1\" = 5 ] && touch found\nexec \"" +
                   clitest::SimSource.toStdString() + "\" \"$1\"\n");
    WriteBytes(At(world, "rec.json"), "former record");
    auto run = world.Start(World::Utf8(
        Calibrate(Args({"--check-at", "0", "--check-at", "5", "--out", "cal.bin", "--record", "rec.json", "--force"})) +
        ByScript));
    ASSERT_TRUE(Within(60s, [&] { return Holds(world, "shell.pid").ends_with("\n"); })) << s.says;
    ASSERT_EQ(::kill(run->pid(), s.signal), 0);
    const Result r = run->Finish();
    EXPECT_EQ(r.exit, s.exit) << r;
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(s.says))) << r;
    EXPECT_TRUE(r.err.contains(QStringLiteral("the table cal.bin is written; the as-left check did not finish"))) << r;
    EXPECT_EQ(Holds(world, "cal.bin"), "a table") << s.says;
    EXPECT_EQ(Holds(world, "rec.json"), "former record") << s.says;
    std::string stopped;
    for (const auto& entry : fs::directory_iterator(At(world, ".")))
      if (entry.path().filename().string().starts_with("rec.unfinished-")) stopped = entry.path().filename().string();
    ASSERT_EQ(Holds(world, stopped), "a record") << s.says;
    EXPECT_TRUE(stopped.ends_with(".json")) << stopped;
    const Json record = Json::parse(ReadBytes(At(world, stopped)));
    EXPECT_EQ(record.at("unfinished"), s.says) << record.dump();
    EXPECT_EQ(record.at("as_found").at("points").size(), 2U) << record.dump();
    EXPECT_EQ(record.at("points").size(), 2U) << record.dump();
    EXPECT_EQ(record.at("as_left").at("points").size(), 1U) << record.dump();
    for (const auto& entry : fs::directory_iterator(At(world, ".")))
      EXPECT_EQ(entry.path().filename().string().find(".syscal-"), std::string::npos) << entry.path();
#if defined(SYSCAL_RECORD_VALIDATE)
    clitest::ExpectValidRecord(QString::fromStdString(At(world, stopped)));
#endif
  }
}

// Interrupted while verify applies its second point: the record holds the
// first, marked unfinished; a former record is kept without --force.
TEST(CliFiles, InterruptedVerifyLeavesTheUnfinishedRecord) {
  World world;
  world.Use(Board(0, 1, 0));
  WriteBytes(At(world, "apply.sh"), "if [ \"$1\" = 9.5 ]; then echo $$ > shell.pid; sleep 300 & wait; fi\nexec \"" +
                                        clitest::SimSource.toStdString() + "\" \"$1\"\n");
  auto run = world.Start(World::Utf8(Verify(Args({"--raw", "--record", "rec.json"})) + ByScript));
  ASSERT_TRUE(Within(60s, [&] { return Holds(world, "shell.pid").ends_with("\n"); })) << run->Finish();
  ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
  const Result r = run->Finish();
  EXPECT_EQ(r.exit, 143) << r;
  ASSERT_EQ(Holds(world, "rec.json"), "a record") << r;
  const Json record = Json::parse(ReadBytes(At(world, "rec.json")));
  EXPECT_EQ(record.at("unfinished"), "terminated (SIGTERM)") << record.dump();
  EXPECT_EQ(record.at("points").size(), 1U) << record.dump();
#if defined(SYSCAL_RECORD_VALIDATE)
  clitest::ExpectValidRecord(QString::fromStdString(At(world, "rec.json")));
#endif
}

// In a child running the commands itself, so that the writer's hook can
// stop it at a sync: the signal comes while a file is being flushed to disk.
int interruptSignal = 0;
bool interruptAtRecord = false;  // else at the table

// The temporary files in the current folder and their sizes.
std::vector<off_t> TemporarySizes() {
  std::vector<off_t> sizes;
  DIR* folder = ::opendir(".");
  if (folder == nullptr) return sizes;
  while (const dirent* entry = ::readdir(folder)) {
    struct stat status {};
    if (std::string(entry->d_name).find(".syscal-") != std::string::npos && ::stat(entry->d_name, &status) == 0)
      sizes.push_back(status.st_size);
  }
  ::closedir(folder);
  return sizes;
}

// Before a sync: the table's when a temporary file holds a whole table, the
// record's when one holds something else (an empty one is a check's).
void SignalAtSync() {
  const std::vector<off_t> sizes = TemporarySizes();
  const bool table = std::find(sizes.begin(), sizes.end(), static_cast<off_t>(TableSize)) != sizes.end();
  const bool record =
      std::any_of(sizes.begin(), sizes.end(), [](off_t s) { return s != 0 && s != static_cast<off_t>(TableSize); });
  if (interruptAtRecord ? record : table && !record) ::kill(::getpid(), interruptSignal);
}

[[noreturn]] void RunInterruptedWhileWriting(const World& world, const QStringList& args) {
  const QProcessEnvironment env = world.Environment();
  for (const QString& key : env.keys()) ::setenv(key.toUtf8().constData(), env.value(key).toUtf8().constData(), 1);
  if (::chdir(At(world, "").c_str()) != 0) std::_Exit(2);
  files::detail::testHooks.beforeSync = SignalAtSync;
  cli::InstallInterruptHandling();
  std::FILE* null = std::fopen("/dev/null", "w");
  cli::options::Line line;
  line.arguments = QStringList{QStringLiteral("syscal-cli")} + args;
  line.today = "2026-12-19";
  cli::options::Prepare(cli::Companion(), line).run(null, null);
  std::_Exit(0);  // the signal never came
}

TEST(CliFiles, InterruptedWhileTheFilesAreWrittenLeavesTheFormerFiles) {
  const struct {
    const char* name;
    QStringList args;
    bool atRecord;
    bool measuredBeside;  // what verify measured stands beside, marked unfinished
  } cases[] = {
      {"calibrate, at the table's sync", Calibrate(Args({"--out", "cal.bin", "--record", "rec.json", "--force"})),
       false, false},
      {"calibrate, at the record's sync, the table written but not published",
       Calibrate(Args({"--out", "cal.bin", "--record", "rec.json", "--force"})), true, false},
      {"calibrate, the table alone", Calibrate(Args({"--out", "cal.bin", "--force"})), false, false},
      {"verify, at the record's sync", Verify(Args({"--raw", "--record", "rec.json", "--force"})), true, true},
  };
  for (const auto& c : cases) {
    for (const auto& s : Interruptions) {
      SCOPED_TRACE(std::string(c.name) + ", " + s.says);
      World world;
      world.Use(Board(0, 1, 0));
      WriteBytes(At(world, "cal.bin"), "former table");
      WriteBytes(At(world, "rec.json"), "former record");
      const auto before = Snapshot(world);
      interruptSignal = s.signal;
      interruptAtRecord = c.atRecord;
      const QStringList args = c.args + QStringList{QStringLiteral("--apply-command"), world.ApplyCommand()};
      EXPECT_EXIT(RunInterruptedWhileWriting(world, args), testing::ExitedWithCode(s.exit),
                  QString::fromLatin1(s.says)
                      .replace(QLatin1Char('('), QStringLiteral("\\("))
                      .replace(QLatin1Char(')'), QStringLiteral("\\)"))
                      .toStdString());
      auto after = Snapshot(world);
      std::size_t beside = 0;
      for (auto it = after.begin(); it != after.end();) {
        if (!it->first.starts_with("rec.unfinished-")) {
          ++it;
          continue;
        }
        EXPECT_EQ(Json::parse(it->second).at("unfinished"), s.says);
        ++beside;
        it = after.erase(it);
      }
      EXPECT_EQ(after, before);
      EXPECT_EQ(beside, c.measuredBeside ? 1U : 0U);
    }
  }
}

// The record's temporary file gone before its publishing (as a cleaner
// might take it): the table is already published, and the error says so.
void RemoveTheRecordsTemporary() {
  for (const auto& entry : fs::directory_iterator("sub"))
    if (entry.path().filename().string().find(".syscal-") != std::string::npos) fs::remove(entry.path());
}

TEST(CliFiles, RecordFailingAfterTheTableIsPublishedIsReportedAsSuch) {
  World world;
  fs::create_directory(At(world, "sub"));
  const std::string table = At(world, "cal.bin");
  const std::string record = At(world, "sub/rec.json");
  const std::vector<std::uint8_t> bytes(TableSize, 7);
  cli::Outputs outputs(record, false, stdout);
  outputs.SetTable(QStringLiteral("--out"), table);
  outputs.Check();
  const fs::path here = fs::current_path();
  fs::current_path(At(world, ""));
  files::detail::testHooks.beforeSync = RemoveTheRecordsTemporary;
  try {
    outputs.Write(bytes, "{}\n");
    ADD_FAILURE() << "written";
  } catch (const cli::Failure& failure) {
    EXPECT_EQ(failure.problem(), cli::Problem::RecordNotWritten);
    EXPECT_EQ(failure.exit(), cli::Exit::File);
    EXPECT_EQ(failure.message().toStdString(), "the table was written to " + table +
                                                   ", but not the record: Cannot write file " + record +
                                                   ": No such file or directory");
  }
  files::detail::testHooks.beforeSync = nullptr;
  fs::current_path(here);
  EXPECT_EQ(ReadBytes(table), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(Holds(world, "sub/rec.json"), "missing");
  EXPECT_TRUE(Temporaries(world).empty());
}

}  // namespace
