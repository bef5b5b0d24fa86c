/*
 * Decides which store a history URL names and splits the URL into what the database driver needs.
 * ChosenUrl picks the text, and ReadLocation goes by its prefix: a sqlite: URL is cut into a file
 * path, while a PostgreSQL one goes through Postgres, where query parameters are applied after the
 * URL's own parts and so replace them. Whatever is not accepted ends in Refuse, which throws.
 */
#include "history/Location.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace history {

namespace {

constexpr char SqlitePrefix[] = "sqlite:";

const QString PasswordHelp = QStringLiteral(
    "a password does not belong in the history URL, where every process could read it: put it in libpq's "
    "password file (~/.pgpass, or the file PGPASSFILE names), name a service of the service file with "
    "?service=NAME or PGSERVICE, or use a client certificate through the sslmode, sslcert and sslkey parameters");

[[noreturn]] void Refuse(const QString& text) { throw HistoryError(HistoryError::Kind::Location, text.toStdString()); }

// libpq's conninfo quoting: backslash and quote escaped, the whole quoted.
QString Quoted(const QString& value) {
  QString escaped = value;
  // Backslashes go first: doubled after the quotes, they would also double the ones put before
  // each quote. The value a'b becomes 'a\'b'.
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

Location Postgres(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) Refuse(QStringLiteral("history URL '%1' cannot be read: %2").arg(url, parsed.errorString()));
  if (!parsed.password().isEmpty()) Refuse(PasswordHelp);
  Location where;
  where.engine = Engine::Postgres;
  where.shown = url;
  where.host = parsed.host(QUrl::FullyDecoded);
  where.port = parsed.port(-1);
  where.user = parsed.userName(QUrl::FullyDecoded);
  // The path of .../lab is "/lab", and the name is what follows the slash. Without a path the name
  // stays empty and is left to libpq.
  QString database = parsed.path(QUrl::FullyDecoded);
  if (database.startsWith(QLatin1Char('/'))) database.remove(0, 1);
  if (database.contains(QLatin1Char('/')))
    Refuse(QStringLiteral("history URL '%1': the database name holds a '/'").arg(url));
  where.database = database;
  if (parsed.hasFragment()) Refuse(QStringLiteral("history URL '%1': a '#' has no meaning there").arg(url));
  const QUrlQuery query(parsed);
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String("password")) Refuse(PasswordHelp);
    // Qt joins the options with ';', so a value holding one would split.
    static const QRegularExpression KeyForm(QStringLiteral("^[a-z_]+$"));
    // The key is written unquoted before the '=', so only lower-case letters and underscores are
    // let through. This check also covers the parameters that are not put into the options.
    if (!KeyForm.match(key).hasMatch() || value.contains(QLatin1Char(';')))
      Refuse(QStringLiteral("history URL '%1': the parameter '%2' cannot be passed to libpq").arg(url, key));
    // host and dbname as parameters (a socket folder, for one) override the URL's parts.
    if (key == QLatin1String("host")) {
      where.host = value;
    } else if (key == QLatin1String("port")) {
      bool ok = false;
      where.port = value.toInt(&ok);
      // toInt gives 0 for text that is no number. The -1 that stands for "no port given" can come
      // only from a URL without one, never from this parameter.
      if (!ok || where.port <= 0 || where.port > 65535)
        Refuse(QStringLiteral("history URL '%1': '%2' is not a port").arg(url, value));
    } else if (key == QLatin1String("dbname")) {
      where.database = value;
    } else if (key == QLatin1String("user")) {
      where.user = value;
    } else {
      where.options << key + QLatin1Char('=') + Quoted(value);
    }
  }
  return where;
}

}  // namespace

Location ReadLocation(const QString& url) {
  if (url.startsWith(QLatin1String(SqlitePrefix))) {
    // sizeof counts the terminating zero, hence the - 1: seven characters are dropped. The rest is
    // taken literally, with no percent-decoding.
    const QString path = url.mid(static_cast<qsizetype>(sizeof SqlitePrefix - 1));
    if (path.isEmpty()) Refuse(QStringLiteral("history URL '%1' names no file").arg(url));
    Location where;
    where.shown = url;
    where.path = path;
    return where;
  }
  if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://")))
    return Postgres(url);
  Refuse(QStringLiteral("history URL '%1' is neither sqlite:PATH nor postgresql://...").arg(url));
}

QString DefaultUrl() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset variable reads as an empty string, which is not absolute either, so one test covers
  // both cases.
  if (!QDir::isAbsolutePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  return QLatin1String(SqlitePrefix) + data + QStringLiteral("/syscal/history.sqlite");
}

QString ChosenUrl(const std::optional<QString>& option) {
  // An option that was given wins even when it is empty, and ReadLocation then refuses it; an
  // empty environment variable counts as unset.
  if (option) return *option;
  const QString variable = qEnvironmentVariable("SYSCAL_HISTORY");
  return variable.isEmpty() ? DefaultUrl() : variable;
}

}  // namespace history
