// Hostile input on the real programs: JSON nested far beyond any of our
// formats, in every file a command reads, ends with the usual one-line error
// and status, never on the stack.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "CliRun.h"

namespace {

using clitest::World;

// Objects inside one another, then a key after them (what took the parser's
// callback down).
QByteArray Nested(int levels) {
  QByteArray text;
  for (int i = 0; i < levels; ++i) text += "{\"a\": ";
  text += '1';
  for (int i = 0; i < levels; ++i) text += i + 1 < levels ? "}" : ", \"x\": 1}";
  return text;
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(CliHostileInput, DeeplyNestedJsonIsRefusedInOneLineByEveryReader) {
  struct Case {
    const char* what;
    QStringList args;
    int exit;
    int lines = 2;  // at most: the error, a note
  };
  const QStringList verify =
      clitest::Words({"verify", "--range", "1", "--at", "0", "--raw", "--apply-command", "true"});
  const Case cases[] = {
      {"audit", clitest::Words({"audit", "deep.json"}), 1},
      {"audit --chain", clitest::Words({"audit", "--chain", "deep.json", "deep.json"}), 1, 5},
      {"report", clitest::Words({"report", "deep.json", "--pdf", "out.pdf"}), 4},
      {"history add", clitest::Words({"history", "add", "deep.json", "--history", "sqlite:store.sqlite"}), 1},
      {"calibrate --lab",
       clitest::Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--apply-command",
                       "true", "--lab", "deep.json", "--record", "r.json"}),
       4},
      {"verify --lab", verify + clitest::Words({"--lab", "deep.json"}), 4},
      {"verify with the default lab file", verify, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    Write(world.Path(QStringLiteral("deep.json")), Nested(100000));
    // The default lab file of this world, as deep.
    ASSERT_TRUE(QDir().mkpath(world.Path(QStringLiteral("config/syscal"))));
    Write(world.Path(QStringLiteral("config/syscal/lab.json")), Nested(100000));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(world.Path(QStringLiteral("config"))));
    const clitest::Result r = world.Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << r.out.toStdString() << r.err.toStdString();
    const QString said = r.out + r.err;
    EXPECT_TRUE(said.contains(QStringLiteral("nested more than 64 levels"))) << said.left(400).toStdString();
    EXPECT_LE(said.count(QLatin1Char('\n')), c.lines) << said.left(400).toStdString();
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("out.pdf"))));
    EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("r.json"))));
  }
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
