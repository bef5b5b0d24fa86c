// A PostgreSQL server of the caller's own, for the history's tests and its
// benchmark.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace historytest {

// The server will not run as root: as root it runs as nobody.
constexpr uid_t Nobody = 65534;

// initdb and pg_ctl in a temporary folder, listening only on a Unix socket
// there, as nobody when the tests run as root (the server refuses root).
// Stopped by its destructor, which gtest's environment runs however the
// tests ended.
class Postgres {
 public:
  static QString BinDir() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    if (!onPath.isEmpty()) return QFileInfo(onPath).canonicalPath();
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    const QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& v : found)
      if (QFileInfo::exists(versions.filePath(v + QStringLiteral("/bin/pg_ctl"))))
        return versions.filePath(v + QStringLiteral("/bin"));
    return {};
  }

  // Empty when it runs; why not otherwise.
  QString Start() {
    bin_ = BinDir();
    if (bin_.isEmpty()) return QStringLiteral("the PostgreSQL server programs (initdb, pg_ctl) are not installed");
    if (!dir_.isValid()) return QStringLiteral("no temporary folder");
    if (::geteuid() == 0 && ::chown(QFile::encodeName(dir_.path()).constData(), Nobody, Nobody) != 0)
      return QStringLiteral("cannot give the folder to nobody");
    if (QString why =
            Run(QStringLiteral("initdb"),
                {QStringLiteral("-D"), Data(), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                 QStringLiteral("syscal"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")});
        !why.isEmpty())
      return why;
    const QString options = QStringLiteral("-k %1 -c listen_addresses= -F").arg(dir_.path());
    if (QString why = Run(QStringLiteral("pg_ctl"),
                          {QStringLiteral("-D"), Data(), QStringLiteral("-o"), options, QStringLiteral("-l"),
                           dir_.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")});
        !why.isEmpty())
      return why;
    started_ = true;
    return {};
  }

  ~Postgres() {
    if (started_)
      Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), Data(), QStringLiteral("-m"), QStringLiteral("immediate"),
                                     QStringLiteral("-w"), QStringLiteral("stop")});
  }

  // A database of its own for each test, so that none sees another's records.
  QString NewDatabase() {
    const QString name = QStringLiteral("t%1").arg(++databases_);
    Run(QStringLiteral("createdb"),
        {QStringLiteral("-h"), dir_.path(), QStringLiteral("-U"), QStringLiteral("syscal"), name});
    return QStringLiteral("postgresql:///%1?host=%2&user=syscal").arg(name, dir_.path());
  }

  QString SocketFolder() const { return dir_.path(); }

 private:
  QString Data() const { return dir_.filePath(QStringLiteral("data")); }

  QString Run(const QString& program, const QStringList& args) const {
    QProcess p;
    QString exe = bin_ + QLatin1Char('/') + program;
    QStringList all = args;
    if (::geteuid() == 0) {
      all = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), exe} +
            args;
      exe = QStringLiteral("setpriv");
    }
    p.setWorkingDirectory(dir_.path());
    p.start(exe, all);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
      return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return {};
  }

  QTemporaryDir dir_;
  QString bin_;
  bool started_ = false;
  int databases_ = 0;
};

}  // namespace historytest
