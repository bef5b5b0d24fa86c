#include "history/Dialect.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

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

}  // namespace

QSqlDatabase Dialect::Open(const Location& where, const QString& name) const {
  const bool sqlite = engine_ == Engine::Sqlite;
  const QString driver = QLatin1String(sqlite ? "QSQLITE" : "QPSQL");
  if (!QSqlDatabase::isDriverAvailable(driver))
    Unreachable(where, QStringLiteral("Qt's %1 driver is not installed (Debian: %2)")
                           .arg(driver, QLatin1String(sqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql")));
  QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
  if (sqlite) {
    const QFileInfo file(where.path);
    if (!file.dir().exists() && !QDir().mkpath(file.absolutePath()))
      Unreachable(where, QStringLiteral("cannot create the folder %1").arg(file.absolutePath()));
    db.setDatabaseName(where.path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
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
      QSqlQuery query(db);
      if (!query.exec(QLatin1String(pragma))) Unreachable(where, query.lastError().text());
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

QString Dialect::JsonNumber(const QString& column, const QString& key) const {
  if (engine_ == Engine::Sqlite) return QStringLiteral("json_extract(%1, '$.%2')").arg(column, key);
  return QStringLiteral("(%1::jsonb ->> '%2')::double precision").arg(column, key);
}

}  // namespace history
