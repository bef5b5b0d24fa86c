// Runs the real syscal-cli on a simulated world private to one test: a
// temporary folder with the scenario, the applied voltage and the files.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace clitest {

inline const QString Program = QStringLiteral(SYSCAL_BINARY_DIR "/bin/syscal-cli");
inline const QString SimSource = QStringLiteral(SYSCAL_BINARY_DIR "/bin/orvex-sim-source");

// Keys in the order they were written.
using Json = nlohmann::ordered_json;

// The JSON in text; a discarded value (is_discarded()) when it is not JSON.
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
  int exit = -1;
  QString out;
  QString err;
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

  // No scenario: the simulated board's default world.
  void UseDefault() { scenario_.clear(); }
  void Use(const QByteArray& boards, unsigned seed = 1) {
    scenario_ = Path(QStringLiteral("world%1.json").arg(++worlds_));
    QFile f(scenario_);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"seed\": " + QByteArray::number(seed) + ", \"boards\": [" + boards + "]}");
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }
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

  // args after the program's name; input is fed to standard input.
  Result Run(const QStringList& args, const QByteArray& input = {}, const QByteArray& locale = "C.UTF-8") const {
    QProcess process;
    process.setProcessEnvironment(Environment(locale));
    process.setWorkingDirectory(dir_.path());
    process.start(Program, args);
    EXPECT_TRUE(process.waitForStarted()) << Program.toStdString();
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    Result r;
    r.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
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
};

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "exit " << r.exit << "\nstdout:\n" << r.out.toStdString() << "stderr:\n" << r.err.toStdString();
}

}  // namespace clitest
