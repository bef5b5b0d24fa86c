#pragma once

// Where the history is kept: "sqlite:PATH" or a libpq URI
// "postgresql://[user@]host[:port]/database[?key=value&...]". A password is
// never taken from the URL: it would stand on a command line or in the
// environment for every process to read.

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>

namespace history {

enum class Engine { Sqlite, Postgres };

// Every way the store can fail, with the text a user is shown.
class HistoryError : public std::runtime_error {
 public:
  enum class Kind {
    Location,     // the URL cannot name a store
    Unreachable,  // the store cannot be opened or reached
    Schema,       // the store is of a schema version this program does not know
    Refused,      // a record that does not hold
    Store,        // a statement failed in a store that was reached
  };
  HistoryError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct Location {
  Engine engine = Engine::Sqlite;
  QString shown;  // the URL as a message names it (it holds no password)
  QString path;   // SQLite: the file
  // PostgreSQL: what libpq is given; empty ones are left to its defaults
  // (PGHOST, PGUSER, the service file, ...).
  QString host;
  int port = -1;
  QString user;
  QString database;
  QStringList options;  // "key='value'", libpq's conninfo form
};

// The URL's store. Throws HistoryError(Kind::Location), also for a URL with
// a password, saying where a password belongs.
Location ReadLocation(const QString& url);

// "sqlite:" and $XDG_DATA_HOME/syscal/history.sqlite ($HOME/.local/share
// when XDG_DATA_HOME is unset or not absolute).
QString DefaultUrl();

// The URL in use: the option's, else $SYSCAL_HISTORY's, else the default.
QString ChosenUrl(const std::optional<QString>& option);

}  // namespace history
