#include "history/Dialect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <chrono>
#include <string_view>
#include <thread>

#include "files/SafeFile.h"

namespace history {

namespace {

// How long a writer waits for another's transaction on SQLite, in ms.
constexpr int BusyTimeoutMs = 30000;
// pg_advisory_xact_lock's key for migrations: "syscal" in ASCII.
constexpr long long MigrationLockKey = 0x73797363616cLL;

[[noreturn]] void Unreachable(const Location& where, const QString& why) {
  throw HistoryError(HistoryError::Kind::Unreachable,
                     QStringLiteral("cannot open the history %1: %2").arg(where.shown, why).toStdString());
}

// The writer's rule for the store's file and the ones SQLite keeps beside
// it: a regular file or a new one (a link writes its target), never a FIFO,
// a device or a folder, which SQLite would write a header onto or block on.
// Looked at without opening, so a FIFO never blocks. True when the store
// exists and may only be read: it is then opened read-only.
bool CheckStoreFiles(const Location& where) {
  const QByteArray path = QFile::encodeName(where.path);
  const QByteArray real = QFile::encodeName(QFileInfo(where.path).canonicalFilePath());
  for (const QByteArray& base : {path, real}) {
    if (base.isEmpty()) continue;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const QByteArray name = base + suffix;
      struct stat status {};
      if (::stat(name.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        Unreachable(where,
                    QStringLiteral("%1 is %2; a history is kept in a regular file")
                        .arg(QFile::decodeName(name), QString::fromStdString(files::NotRegularReason(status.st_mode))));
    }
  }
  const QFileInfo file(where.path);
  return file.exists() && (::access(path.constData(), W_OK) != 0 ||
                           ::access(QFile::encodeName(file.absolutePath()).constData(), W_OK) != 0);
}

}  // namespace

QSqlDatabase Dialect::Open(const Location& where, const QString& name) const {
  const bool sqlite = engine_ == Engine::Sqlite;
  bool readOnly = false;
  const QString driver = QLatin1String(sqlite ? "QSQLITE" : "QPSQL");
  if (!QSqlDatabase::isDriverAvailable(driver))
    Unreachable(where, QStringLiteral("Qt's %1 driver is not installed (Debian: %2)")
                           .arg(driver, QLatin1String(sqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql")));
  QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
  if (sqlite) {
    const QFileInfo file(where.path);
    if (!file.dir().exists() && !QDir().mkpath(file.absolutePath()))
      Unreachable(where, QStringLiteral("cannot create the folder %1").arg(file.absolutePath()));
    readOnly = CheckStoreFiles(where);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs);
    if (!readOnly) {
      db.setDatabaseName(where.path);
    } else if (QFileInfo::exists(where.path + QStringLiteral("-wal"))) {
      // A writer's log beside it: read through it.
      db.setDatabaseName(where.path);
      options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    } else {
      // No log, and none can be made in a folder we may not write: the file
      // is read as it stands.
      db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded) +
                         QStringLiteral("?mode=ro&immutable=1"));
      options += QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    }
    db.setConnectOptions(options);
  } else {
    if (!where.host.isEmpty()) db.setHostName(where.host);
    if (where.port > 0) db.setPort(where.port);
    if (!where.user.isEmpty()) db.setUserName(where.user);
    if (!where.database.isEmpty()) db.setDatabaseName(where.database);
    // Qt passes these on to libpq as they are, ';' standing for a space.
    db.setConnectOptions(where.options.join(QLatin1Char(';')));
  }
  if (!db.open()) Unreachable(where, db.lastError().text());
  if (sqlite) {
    // WAL lets readers go on beside a writer; a crashed writer's transaction
    // is rolled back from the log when the file is next opened.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
      // A store that may only be read is listed as it is.
      if (readOnly && std::string_view(pragma) != "PRAGMA foreign_keys=ON") continue;
      // Turning a new file to WAL takes its lock without SQLite's busy
      // wait (a reader cannot wait for a writer that waits for it): stations
      // creating one store at once wait here as long as for any writer.
      QElapsedTimer waited;
      waited.start();
      for (unsigned attempt = 0;; ++attempt) {
        QSqlQuery query(db);
        if (query.exec(QLatin1String(pragma))) break;
        const QString code = query.lastError().nativeErrorCode();
        const bool busy = code == QLatin1String("5") || code == QLatin1String("6");  // SQLITE_BUSY, SQLITE_LOCKED
        if (!busy || waited.elapsed() > BusyTimeoutMs) Unreachable(where, query.lastError().text());
        query.finish();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(5 + (qint64{attempt} * 7 + QCoreApplication::applicationPid()) % 20));
      }
    }
  }
  return db;
}

QString Dialect::IdentityColumn() const {
  return QLatin1String(engine_ == Engine::Sqlite ? "INTEGER PRIMARY KEY"
                                                 : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

QString Dialect::BeginWriting() const { return QLatin1String(engine_ == Engine::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN"); }

QString Dialect::HoldOffMigrations() const {
  if (engine_ == Engine::Sqlite) return {};
  return QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(MigrationLockKey);
}

int Dialect::MaxParameters() const { return engine_ == Engine::Sqlite ? 1000 : 16000; }

QString Dialect::NowUtc() const {
  return QLatin1String(engine_ == Engine::Sqlite ? "SELECT CAST(strftime('%s', 'now') AS INTEGER)"
                                                 : "SELECT CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)");
}

QString Dialect::JsonNumber(const QString& column, const QString& key) const {
  if (engine_ == Engine::Sqlite) return QStringLiteral("json_extract(%1, '$.%2')").arg(column, key);
  return QStringLiteral("(%1::jsonb ->> '%2')::double precision").arg(column, key);
}

QString Dialect::JsonText(const QString& column, const QString& key) const {
  if (engine_ == Engine::Sqlite) return QStringLiteral("json_extract(%1, '$.%2')").arg(column, key);
  return QStringLiteral("(%1::jsonb ->> '%2')").arg(column, key);
}

QString Dialect::JsonNumber(const QString& column, const QStringList& path) const {
  if (engine_ == Engine::Sqlite)
    return QStringLiteral("json_extract(%1, '$.%2')").arg(column, path.join(QLatin1Char('.')));
  return QStringLiteral("(%1::jsonb #>> '{%2}')::double precision").arg(column, path.join(QLatin1Char(',')));
}

QString Dialect::JsonFlag(const QString& column, const QStringList& path) const {
  if (engine_ == Engine::Sqlite)
    return QStringLiteral("CASE json_type(%1, '$.%2') WHEN 'true' THEN 1 WHEN 'false' THEN 0 END")
        .arg(column, path.join(QLatin1Char('.')));
  return QStringLiteral("CASE (%1::jsonb #> '{%2}') WHEN 'true'::jsonb THEN 1 WHEN 'false'::jsonb THEN 0 END")
      .arg(column, path.join(QLatin1Char(',')));
}

}  // namespace history
