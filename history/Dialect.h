#pragma once

// Everything that differs between SQLite and PostgreSQL, in one place: how a
// connection is opened and set up, the identity column, how a transaction
// that writes begins, and how the one that migrates holds off the others.
// The statements themselves are the same on both (ON CONFLICT, RETURNING).

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "history/Location.h"

namespace history {

class Dialect {
 public:
  explicit Dialect(Engine engine) : engine_(engine) {}
  Engine engine() const { return engine_; }

  // A connection named name, open and set up: SQLite in WAL mode with a busy
  // timeout, so that several processes may write one file; PostgreSQL with
  // the URL's parts. Throws HistoryError(Kind::Unreachable).
  QSqlDatabase Open(const Location& where, const QString& name) const;

  // The primary key that numbers rows.
  QString IdentityColumn() const;
  // Begins a transaction that will write: SQLite takes the write lock at
  // once (BEGIN IMMEDIATE), so two writers never meet halfway, each read
  // then upgrade.
  QString BeginWriting() const;
  // Run first in the migrating transaction: PostgreSQL takes a lock of the
  // transaction's length, so two processes opening a new store do not both
  // create it; SQLite's BEGIN IMMEDIATE has already done it. Empty: none.
  QString HoldOffMigrations() const;
  // The parameters one statement is given at most: within each engine's
  // limit, and for SQLite well within it, as Qt's driver looks each bound
  // value up among those before it (quadratic in their number).
  int MaxParameters() const;
  // A statement that reads the engine's clock as seconds since 1970 UTC.
  QString NowUtc() const;
  // The number under a top-level key of the JSON text in column, or NULL.
  QString JsonNumber(const QString& column, const QString& key) const;
  // The text under a top-level key of the JSON text in column, or NULL.
  QString JsonText(const QString& column, const QString& key) const;
  // The same under a path of keys, e.g. {"range", "index"}.
  QString JsonNumber(const QString& column, const QStringList& path) const;
  // 1 or 0 for true or false under a path of keys of the JSON text in
  // column, NULL for anything else.
  QString JsonFlag(const QString& column, const QStringList& path) const;

 private:
  Engine engine_;
};

}  // namespace history
