/*
 * Keeps calibration and verification records in a SQL database through Qt and answers queries
 * about units from them. Constructing a Store opens a connection of its own, refuses a Postgres
 * encoding that would convert text, and brings the tables up to the wanted version before anything
 * else runs. Adding takes audited rows in batches inside one transaction: records go in first,
 * then their signatures and check points, and last the units table, which keeps for each unit its
 * latest record and the record that set its due date. Queries by unit or date read those tables
 * back, with columns checked on the way, and a failure surfaces as a HistoryError.
 */
#include "history/Store.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "model/Calibration.h"
#include "model/Metrology.h"
#include "sign/Digest.h"

namespace history {

namespace {

// The columns of a record, in the order they are bound and read back.
constexpr char RecordColumns[] =
    "sha256, unit, serial, product, board_name, command, recorded, recorded_utc, schema_version, verdict, "
    "as_found_verdict, due, gain, offset_counts, tolerance_counts, certificate_number";
// Must match the number of names in RecordColumns: it sizes the placeholder list, and EntryOf
// reads the same columns by position. The insert binds one value more than this, the record's json
// after them.
constexpr int RecordColumnCount = 16;
constexpr char PointColumns[] =
    "record_id, series, idx, volts, error_counts, expanded_u, verdict, range_idx, differential, tolerance_counts";
// Must match the names in PointColumns, whose order the binding in AddRowsFrom follows; a column
// added to one has to be added to both.
constexpr int PointColumnCount = 10;
// Due reads these by position from 0 to 10 and appends a column of its own at 11, so a name added
// here moves that one along as well.
constexpr char UnitColumns[] =
    "unit, serial, product, board_name, latest_utc, latest_sha, latest_time, due, latest_verdict, due_utc, due_sha";
constexpr int UnitColumnCount = 11;

// The statements that take a store from the version before to this one
// (index + 1). Written once, never changed: a store of any older version
// is brought up to date by the steps it lacks.
std::vector<QStringList> Migrations(const Dialect& dialect) {
  // The list at index v leads from version v to v + 1: a store at 5 going to 7 runs the lists at 5
  // and 6. Statements within a list run in order and may lean on the ones before, as where due_sha
  // is filled first and due and due_utc are then looked up by it. A new step goes at the end,
  // since the position is the version.
  return {
      {QStringLiteral(
           "CREATE TABLE records (id %1, sha256 TEXT NOT NULL UNIQUE, unit TEXT NOT NULL, serial TEXT, "
           "product BIGINT NOT NULL, board_name TEXT NOT NULL, command TEXT NOT NULL, recorded TEXT NOT NULL, "
           "recorded_utc BIGINT NOT NULL, schema_version INTEGER NOT NULL, verdict TEXT, as_found_verdict TEXT, "
           "due TEXT, gain DOUBLE PRECISION, offset_counts DOUBLE PRECISION, json TEXT NOT NULL)")
           .arg(dialect.IdentityColumn()),
       QStringLiteral("CREATE INDEX records_by_unit ON records (unit, recorded_utc, sha256)"),
       QStringLiteral(
           "CREATE TABLE check_points (record_id BIGINT NOT NULL REFERENCES records (id), series TEXT NOT NULL, "
           "idx INTEGER NOT NULL, volts DOUBLE PRECISION NOT NULL, error_counts DOUBLE PRECISION NOT NULL, "
           "expanded_u DOUBLE PRECISION, verdict TEXT NOT NULL, PRIMARY KEY (record_id, series, idx))")},
      // `due` read every unit's latest record out of all of them; now each
      // unit's is kept as records are added.
      {QStringLiteral("CREATE TABLE units (unit TEXT PRIMARY KEY, serial TEXT, product BIGINT NOT NULL, "
                      "board_name TEXT NOT NULL, latest_utc BIGINT NOT NULL, latest_sha TEXT NOT NULL, "
                      "latest_time TEXT NOT NULL, due TEXT)"),
       QStringLiteral("CREATE INDEX units_by_due ON units (due)"),
       QStringLiteral("INSERT INTO units (%1) SELECT r.unit, r.serial, r.product, r.board_name, r.recorded_utc, "
                      "r.sha256, r.recorded, r.due FROM records r WHERE NOT EXISTS (SELECT 1 FROM records o "
                      "WHERE o.unit = r.unit AND (o.recorded_utc > r.recorded_utc OR "
                      "(o.recorded_utc = r.recorded_utc AND o.sha256 > r.sha256)))")
           .arg(QLatin1String("unit, serial, product, board_name, latest_utc, latest_sha, latest_time, due"))},
      // A check without a due date erased the calibration's; a unit found
      // out of tolerance looked due only on its date. Each unit now keeps
      // the record that set its date (SetsDueDate: a finished run stands for
      // one with a verdict) and how its latest record left it.
      {QStringLiteral("ALTER TABLE units ADD COLUMN latest_verdict TEXT"),
       QStringLiteral("ALTER TABLE units ADD COLUMN due_utc BIGINT"),
       QStringLiteral("ALTER TABLE units ADD COLUMN due_sha TEXT"),
       QStringLiteral("UPDATE units SET latest_verdict = (SELECT COALESCE(r.verdict, r.as_found_verdict) FROM "
                      "records r WHERE r.sha256 = units.latest_sha)"),
       QStringLiteral("UPDATE units SET due_sha = (SELECT r.sha256 FROM records r WHERE r.unit = units.unit AND "
                      "r.verdict IS NOT NULL AND (r.command = 'calibrate' OR r.due IS NOT NULL) "
                      "ORDER BY r.recorded_utc DESC, r.sha256 DESC LIMIT 1)"),
       QStringLiteral("UPDATE units SET due = (SELECT r.due FROM records r WHERE r.sha256 = units.due_sha), "
                      "due_utc = (SELECT r.recorded_utc FROM records r WHERE r.sha256 = units.due_sha)")},
      // The drift plot draws each record's tolerance; the records before
      // give theirs from their own text.
      {QStringLiteral("ALTER TABLE records ADD COLUMN tolerance_counts DOUBLE PRECISION"),
       QStringLiteral("UPDATE records SET tolerance_counts = %1")
           .arg(dialect.JsonNumber(QStringLiteral("json"), QStringLiteral("tolerance_counts")))},
      // A record's signature goes with it, in and out; the keys that checked
      // one let an add without a key tell a signature that no longer holds.
      {QStringLiteral("CREATE TABLE signatures (sha256 TEXT PRIMARY KEY, signature TEXT NOT NULL, fingerprint TEXT)"),
       QStringLiteral("CREATE TABLE signing_keys (fingerprint TEXT PRIMARY KEY, public_key TEXT NOT NULL)")},
      // No two records share a certificate number: each record's is kept
      // and looked up; the records before give theirs from their text.
      {QStringLiteral("ALTER TABLE records ADD COLUMN certificate_number TEXT"),
       QStringLiteral("UPDATE records SET certificate_number = %1")
           .arg(dialect.JsonText(QStringLiteral("json"), QStringLiteral("certificate_number"))),
       QStringLiteral("CREATE INDEX records_by_certificate_number ON records (certificate_number)")},
      // A procedure's record checks every range and mode, each point with a
      // tolerance of its own: each point keeps its range, its mode and its
      // tolerance. The points before are of their record's one range and
      // mode and tolerance.
      {QStringLiteral("ALTER TABLE check_points ADD COLUMN range_idx INTEGER"),
       QStringLiteral("ALTER TABLE check_points ADD COLUMN differential INTEGER"),
       QStringLiteral("ALTER TABLE check_points ADD COLUMN tolerance_counts DOUBLE PRECISION"),
       QStringLiteral("UPDATE check_points SET range_idx = (SELECT CAST(%1 AS INTEGER) FROM records r WHERE r.id = "
                      "check_points.record_id), differential = (SELECT %2 FROM records r WHERE r.id = "
                      "check_points.record_id), tolerance_counts = (SELECT r.tolerance_counts FROM records r WHERE "
                      "r.id = check_points.record_id)")
           .arg(dialect.JsonNumber(QStringLiteral("r.json"),
                                   QStringList{QStringLiteral("range"), QStringLiteral("index")}),
                dialect.JsonFlag(QStringLiteral("r.json"),
                                 QStringList{QStringLiteral("range"), QStringLiteral("differential")}))},
  };
}

// The length is passed along because a string_view need not end in a null. DueNow and the query in
// Due both compare with this text, so they agree on which units count as failed.
QString FailText() {
  const std::string_view text = model::VerdictText(model::Verdict::Fail);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt keeps connections in a process-wide register by name, and opening a second under a name in
// use would replace the first. The atomic counter gives each Store a name of its own,
// syscal-history-0 first, even when several threads construct one at once.
QString NextConnectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("syscal-history-%1").arg(counter++);
}

// Turns an absent value into a null QVariant that still carries the type T, which Qt binds as SQL
// NULL; a present one is bound as it is.
template <typename T>
QVariant Maybe(const std::optional<T>& value) {
  if (!value) return QVariant(QMetaType::fromType<T>());
  return QVariant::fromValue(*value);
}

// "(?, ?, ?), (?, ?, ?)".
QString Placeholders(std::size_t rows, int columns) {
  // The first mark stands outside the loop, so columns must be at least 1. With 0 rows the result
  // is empty, which is no valid VALUES list; callers loop so that they ask for one row or more.
  QString one = QStringLiteral("(?");
  for (int i = 1; i < columns; ++i) one += QStringLiteral(", ?");
  one += QLatin1Char(')');
  QStringList all;
  for (std::size_t i = 0; i < rows; ++i) all << one;
  return all.join(QStringLiteral(", "));
}

// A row read back, every column checked: a store edited by hand, or by a
// newer program that kept the version, gives an error, not a wrong answer.
class Fields {
 public:
  // Reads whatever row the query stands on when a method is called, so next() must have succeeded
  // first. The text in what names the table in an error.
  Fields(const QSqlQuery& query, const QString& what) : query_(query), what_(what) {}
  // For columns that must hold something: a null throws, while an empty string passes and is
  // returned.
  QString Text(int i) const {
    const QVariant v = query_.value(i);
    if (v.isNull()) Bad(i);
    return v.toString();
  }
  std::optional<QString> MaybeText(int i) const {
    const QVariant v = query_.value(i);
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
  }
  // A value that does not convert to a whole number throws instead of turning into the 0 that
  // toLongLong gives on failure.
  std::int64_t Integer(int i) const {
    bool ok = false;
    const qlonglong value = query_.value(i).toLongLong(&ok);
    if (!ok) Bad(i);
    return value;
  }
  double Number(int i) const {
    bool ok = false;
    const double value = query_.value(i).toDouble(&ok);
    if (!ok) Bad(i);
    return value;
  }
  // Null is an answer here, but a value that is present must still be a number: text in the column
  // throws through Number.
  std::optional<double> MaybeNumber(int i) const {
    if (query_.value(i).isNull()) return std::nullopt;
    return Number(i);
  }

 private:
  // Columns are counted from 1 in the message, so index 0 is reported as column 1. It does not
  // return, which lets the readers above go straight on after calling it.
  [[noreturn]] void Bad(int i) const {
    throw HistoryError(HistoryError::Kind::Store,
                       QStringLiteral("the history's %1 holds a value that is not one in column %2")
                           .arg(what_)
                           .arg(i + 1)
                           .toStdString());
  }
  // A reference, not a copy: the query must outlive this object, and moving the query on changes
  // which row is read.
  const QSqlQuery& query_;
  QString what_;
};

// The indexes follow RecordColumns, so the SELECT must name exactly those columns first and in
// that order.
Entry EntryOf(const QSqlQuery& query) {
  const Fields f(query, QStringLiteral("records"));
  Entry e;
  e.sha256 = f.Text(0);
  e.unit = f.Text(1);
  e.serial = f.MaybeText(2);
  // The product is stored in a 64-bit column, where the whole unsigned 32-bit range fits without
  // turning negative; the cast brings it back to its own width.
  e.product = static_cast<std::uint32_t>(f.Integer(3));
  e.boardName = f.Text(4);
  e.command = f.Text(5);
  e.time = f.Text(6);
  e.utc = f.Integer(7);
  e.schema = static_cast<int>(f.Integer(8));
  e.verdict = f.MaybeText(9);
  e.asFoundVerdict = f.MaybeText(10);
  e.due = f.MaybeText(11);
  e.gain = f.MaybeNumber(12);
  e.offset = f.MaybeNumber(13);
  e.tolerance = f.MaybeNumber(14);
  e.finished = e.verdict.has_value();
  return e;
}

// "3 days", "2 hours", "25 minutes".
QString SpanText(std::int64_t seconds) {
  // Division drops the remainder, and a larger unit is used from two of it on: 172800 seconds give
  // "2 days", 172799 give "47 hours", 7199 give "119 minutes". The singular therefore comes up for
  // minutes alone, as with 90 seconds, "1 minute".
  const auto of = [](std::int64_t n, const char* unit) {
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
  };
  if (seconds >= std::int64_t{2} * 86400) return of(seconds / 86400, "day");
  if (seconds >= std::int64_t{2} * 3600) return of(seconds / 3600, "hour");
  return of(seconds / 60, "minute");
}

// Among the records of one add, a comes after b (which was added before it)
// when it is not earlier: at the same second the one added later is later.
bool Later(const Entry& a, const Entry& b) { return a.utc >= b.utc; }

}  // namespace

// A unit whose latest record left it out of tolerance is due whatever its date says. Without a
// latest verdict the answer is false, and the date alone decides.
bool DueUnit::DueNow() const { return latestVerdict && *latestVerdict == FailText(); }

// Brings the store to the newest schema this program knows; the constructor it hands over to can
// stop at another version.
Store::Store(const QString& url) : Store(ReadLocation(url), SchemaVersion) {}

// Leaves either a store migrated to the given version or an exception with the connection
// released. The name is kept because the connection has to be removed by it later.
Store::Store(const Location& where, int version) : where_(where), dialect_(where.engine), name_(NextConnectionName()) {
  db_ = dialect_.Open(where_, name_);
  try {
    if (where_.engine == Engine::Postgres) {
      // Stored text must come back byte for byte: a store that converts it is refused.
      QSqlQuery query(db_);
      if (!query.exec(QStringLiteral("SHOW server_encoding")) || !query.next())
        Fail(QStringLiteral("reading its encoding"), query.lastError().text());
      const QString encoding = query.value(0).toString();
      // SQL_ASCII is accepted beside UTF8 because Postgres then keeps the bytes it is given
      // without converting them.
      if (encoding != QLatin1String("UTF8") && encoding != QLatin1String("SQL_ASCII"))
        Fail(QStringLiteral("opening it"),
             QStringLiteral("its encoding is %1; a history keeps records in UTF8").arg(encoding));
    }
    Migrate(version);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the connection is taken down here in
    // the same order as there.
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    throw;
  }
}

// The order matters: Qt reports a connection as still in use if it is removed while a QSqlDatabase
// refers to it, so the member is replaced by an empty one before the name is removed.
Store::~Store() {
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

// Throws every time, so callers do not handle a return from it. The message reads "history PLACE:
// adding records failed: REASON", so what is given as a phrase that fits before "failed".
void Store::Fail(const QString& what, const QString& why) const {
  throw HistoryError(HistoryError::Kind::Store,
                     QStringLiteral("history %1: %2 failed: %3").arg(where_.shown, what, why).toStdString());
}

// For statements without bound values or results. The error names the statement by its first three
// words, such as "CREATE TABLE records", instead of its full text.
void Store::Exec(const QString& statement) {
  QSqlQuery query(db_);
  if (!query.exec(statement)) Fail(statement.section(QLatin1Char(' '), 0, 2), query.lastError().text());
}

// Gives 0 when the table is there but holds no version, as right after Migrate created it. The
// table itself must exist, since a failing query is an error here, and so is a value that is no
// number.
int Store::version() {
  QSqlQuery query(db_);
  if (!query.exec(QStringLiteral("SELECT value FROM syscal_history WHERE name = 'schema_version'")))
    Fail(QStringLiteral("reading its version"), query.lastError().text());
  if (!query.next()) return 0;
  bool ok = false;
  const int found = query.value(0).toString().toInt(&ok);
  if (!ok)
    Fail(QStringLiteral("reading its version"), QStringLiteral("'%1' is no version").arg(query.value(0).toString()));
  return found;
}

void Store::Migrate(int upTo) {
  // A store already of this version is only read: no write lock for a
  // reading command. Anything else is decided again under the lock.
  {
    // A failing query is no error at this point: a fresh store has no such table yet and goes on
    // to the locked path below, as does one of another version.
    QSqlQuery query(db_);
    if (query.exec(QStringLiteral("SELECT value FROM syscal_history WHERE name = 'schema_version'")) && query.next() &&
        query.value(0).toString() == QString::number(upTo))
      return;
  }
  // The steps and the new version number share this transaction, so a step that fails does not
  // leave a store marked with a version it has not reached.
  Exec(dialect_.BeginWriting());
  try {
    // An empty statement means that the dialect has nothing to run here.
    if (const QString hold = dialect_.HoldOffMigrations(); !hold.isEmpty()) Exec(hold);
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS syscal_history (name TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    // Read again now that the lock is held: another process may have migrated the store since the
    // first look, and its steps must not run twice.
    const int found = version();
    // Compared with what the program knows, not with upTo. A store between the two passes: the
    // loop below has no step to run and the version stays as it was.
    if (found > SchemaVersion)
      throw HistoryError(HistoryError::Kind::Schema,
                         QStringLiteral("the history %1 is of schema version %2, newer than this program's %3: "
                                        "use a newer syscal-cli with it")
                             .arg(where_.shown)
                             .arg(found)
                             .arg(SchemaVersion)
                             .toStdString());
    const std::vector<QStringList> steps = Migrations(dialect_);
    // From 3 up to 7 this runs the lists at index 3, 4, 5 and 6. upTo must not exceed the number
    // of lists, as the index is not checked.
    for (int v = found; v < upTo; ++v)
      for (const QString& statement : steps[static_cast<std::size_t>(v)]) Exec(statement);
    if (found < upTo) {
      // At version 0 the row does not exist yet and has to be inserted; from then on it is
      // updated. Both statements take the version as their one bound value.
      QSqlQuery set(db_);
      set.prepare(found == 0 ? QStringLiteral("INSERT INTO syscal_history (name, value) VALUES ('schema_version', ?)")
                             : QStringLiteral("UPDATE syscal_history SET value = ? WHERE name = 'schema_version'"));
      set.addBindValue(QString::number(upTo));
      if (!set.exec()) Fail(QStringLiteral("setting its version"), set.lastError().text());
    }
    Exec(QStringLiteral("COMMIT"));
  } catch (...) {
    // Run directly and its result ignored: Exec could throw here, and the error that caused the
    // rollback would be lost.
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    throw;
  }
}

// True when the record is new, false when the store had it already. The audit comes before the
// transaction begins, so a refused text takes no write lock.
bool Store::Add(const std::string& text) { return AddRows({AuditedRow(text)}) == 1; }

// Wraps the rows as a source that gives one batch of pointers and then an empty one, which ends
// the loop in AddRowsFrom. Nothing is copied; the pointers stay good because rows outlives the
// call.
std::size_t Store::AddRows(const std::vector<Row>& rows) {
  bool given = false;
  return AddRowsFrom([&rows, &given]() {
    std::vector<const Row*> all;
    if (given) return all;
    given = true;
    all.reserve(rows.size());
    for (const Row& row : rows) all.push_back(&row);
    return all;
  });
}

// Calls next until it gives an empty batch and returns how many records were new. The rows of a
// batch must stay valid until next is called again: what is needed beyond that, such as each
// unit's latest entry, is copied. Everything is one transaction, so a refusal in the last batch,
// or an exception from next itself, undoes the earlier ones too.
std::size_t Store::AddRowsFrom(const std::function<std::vector<const Row*>()>& next) {
  // Each record once, whatever the input holds.
  std::set<QString> seen;
  std::map<QString, QString> numbers;  // the certificate numbers added, to their records
  // Half of what the parameter limit allows for the counted columns, which leaves room for the
  // json bound beside them. A limit of 1000 would give 1000 / 16 / 2 = 31 rows with 31 * 17 = 527
  // parameters. The limit must be at least 32, since with 0 rows a statement the loop below would
  // not advance.
  const std::size_t perStatement = static_cast<std::size_t>(dialect_.MaxParameters() / RecordColumnCount / 2);
  std::size_t added = 0;
  // Each unit's latest among the records added, and its latest that sets its
  // due date: its row is written once per call, not once per statement, so a
  // bulk add leaves no trail of dead rows.
  std::map<QString, LatestAdded> latest;
  Exec(dialect_.BeginWriting());
  try {
    // Read once, so that all records of this add are measured against the same moment.
    const std::int64_t now = NowUtc();
    for (std::vector<const Row*> batch = next(); !batch.empty(); batch = next()) {
      std::vector<const Row*> unique;
      for (const Row* row : batch) {
        // Checked before duplicates are dropped, so a record that the store already has is held to
        // it as well.
        if (const auto future = FutureTime(row->entry, now))
          throw HistoryError(HistoryError::Kind::Refused,
                             QStringLiteral("record %1: ").arg(row->entry.sha256.left(12)).toStdString() + *future);
        // The set spans all batches: a record given again, in this batch or a later one, is passed
        // over here. One that was stored by an earlier add gets through and is caught by ON
        // CONFLICT.
        if (seen.insert(row->entry.sha256).second) unique.push_back(row);
      }
      // Runs before the batch is inserted, so a clash within the batch has to be found through
      // numbers, not in the table.
      RefuseSharedNumbers(unique, numbers);
      for (std::size_t first = 0; first < unique.size(); first += perStatement) {
        const std::size_t count = std::min(perStatement, unique.size() - first);
        QSqlQuery insert(db_);
        insert.prepare(QStringLiteral("INSERT INTO records (%1, json) VALUES %2 ON CONFLICT (sha256) DO NOTHING "
                                      "RETURNING id, sha256")
                           .arg(QLatin1String(RecordColumns), Placeholders(count, RecordColumnCount + 1)));
        for (std::size_t i = first; i < first + count; ++i) {
          const Entry& e = unique[i]->entry;
          // Bound by position: the order must be that of RecordColumns, with the json last as in
          // the statement.
          for (const QVariant& v :
               {QVariant(e.sha256), QVariant(e.unit), Maybe(e.serial), QVariant(qint64{e.product}),
                QVariant(e.boardName), QVariant(e.command), QVariant(e.time), QVariant(qint64{e.utc}),
                QVariant(e.schema), Maybe(e.verdict), Maybe(e.asFoundVerdict), Maybe(e.due), Maybe(e.gain),
                Maybe(e.offset), Maybe(e.tolerance), Maybe(e.certificateNumber),
                QVariant(QString::fromStdString(unique[i]->json))})
            insert.addBindValue(v);
        }
        if (!insert.exec()) Fail(QStringLiteral("adding records"), insert.lastError().text());
        // RETURNING gives no row for a record skipped as a duplicate, so ids holds just the new
        // ones. Of three records with one stored before, two come back and added grows by two.
        std::map<QString, qint64> ids;
        while (insert.next()) ids[insert.value(1).toString()] = insert.value(0).toLongLong();
        insert.finish();
        added += ids.size();
        // Signatures with their records, also for a record there already
        // without one; the key that checked one, once.
        for (std::size_t i = first; i < first + count; ++i) {
          const Row& row = *unique[i];
          if (!row.signature) continue;
          // The first signature kept for a record stays: a different one given later is passed
          // over by the conflict clause.
          QSqlQuery keep(db_);
          keep.prepare(
              QStringLiteral("INSERT INTO signatures (sha256, signature, fingerprint) VALUES (?, ?, ?) "
                             "ON CONFLICT (sha256) DO NOTHING"));
          keep.addBindValue(row.entry.sha256);
          // The column is text, so the bytes go in as hex, 64 of them as 128 characters; Records
          // turns them back and checks them.
          keep.addBindValue(QString::fromLatin1(QByteArray::fromStdString(*row.signature).toHex()));
          keep.addBindValue(row.signedBy ? QVariant(QString::fromStdString(*row.signedBy))
                                         : QVariant(QMetaType::fromType<QString>()));
          if (!keep.exec()) Fail(QStringLiteral("keeping a signature"), keep.lastError().text());
          // A key is kept when both its fingerprint and its bytes are known; the signature above
          // is stored either way, with a null fingerprint if nothing checked it.
          if (!row.signedBy || !row.signingKey) continue;
          QSqlQuery key(db_);
          key.prepare(
              QStringLiteral("INSERT INTO signing_keys (fingerprint, public_key) VALUES (?, ?) "
                             "ON CONFLICT (fingerprint) DO NOTHING"));
          key.addBindValue(QString::fromStdString(*row.signedBy));
          key.addBindValue(QString::fromLatin1(QByteArray::fromStdString(*row.signingKey).toHex()));
          if (!key.exec()) Fail(QStringLiteral("keeping a signing key"), key.lastError().text());
        }

        // The new records' check points.
        std::vector<std::pair<qint64, const PointRow*>> points;
        // A record not in ids was stored before, with its points and its effect on the unit.
        // Adding its points again under a new statement would have no id to refer to, so it is
        // skipped whole.
        for (std::size_t i = first; i < first + count; ++i) {
          const auto id = ids.find(unique[i]->entry.sha256);
          if (id == ids.end()) continue;
          for (const PointRow& p : unique[i]->points) points.emplace_back(id->second, &p);
          const Entry& e = unique[i]->entry;
          // Creates the unit's entry on first sight, and the next line then always fills any;
          // UpdateUnits relies on it being set. settingDue may stay empty.
          LatestAdded& kept = latest[e.unit];
          if (!kept.any || Later(e, *kept.any)) kept.any = e;
          // Followed apart from the latest record: a calibration at second 100 and a later check
          // at 200 without a date leave any at 200 and settingDue at 100.
          if (SetsDueDate(e) && (!kept.settingDue || Later(e, *kept.settingDue))) kept.settingDue = e;
        }
        // The same halving as for the records: a limit of 1000 would give 1000 / 10 / 2 = 50
        // points, 500 parameters, a statement.
        const std::size_t pointsPerStatement =
            static_cast<std::size_t>(dialect_.MaxParameters() / PointColumnCount / 2);
        // Without new points the loop does not run, so no INSERT with an empty VALUES list is
        // sent.
        for (std::size_t p = 0; p < points.size(); p += pointsPerStatement) {
          const std::size_t n = std::min(pointsPerStatement, points.size() - p);
          QSqlQuery add(db_);
          add.prepare(QStringLiteral("INSERT INTO check_points (%1) VALUES %2")
                          .arg(QLatin1String(PointColumns), Placeholders(n, PointColumnCount)));
          for (std::size_t i = p; i < p + n; ++i) {
            const PointRow& point = *points[i].second;
            // In the order of PointColumns. The mode is bound as 1 or 0, the two values that
            // AsFound accepts when it reads the point back.
            for (const QVariant& v : {QVariant(points[i].first), QVariant(point.series), QVariant(point.index),
                                      QVariant(point.volts), QVariant(point.errorCounts), Maybe(point.expandedCounts),
                                      QVariant(point.verdict), QVariant(point.rangeMode.range),
                                      QVariant(point.rangeMode.differential ? 1 : 0), QVariant(point.toleranceCounts)})
              add.addBindValue(v);
          }
          if (!add.exec()) Fail(QStringLiteral("adding check points"), add.lastError().text());
        }
      }
    }
    // Still inside the transaction, so readers do not see new records beside a units table that
    // ignores them.
    UpdateUnits(latest);
    Exec(QStringLiteral("COMMIT"));
  } catch (...) {
    QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    throw;
  }
  // A bulk add changes the tables' shape enough that the planner's figures
  // from before would mislead it (a fresh store has none at all).
  if (added >= AnalyzeAfter) Exec(QStringLiteral("ANALYZE"));
  return added;
}

// Writes one row per unit, inserted if the unit is new and otherwise merged with the one there. In
// the SQL, excluded is the row offered and units the row stored. The latest record and the due
// date move independently: a later check without a date advances the first and leaves the second.
void Store::UpdateUnits(const std::map<QString, LatestAdded>& latest) {
  // The latest record and the latest that set the due date are each
  // replaced only by a later one, whatever order records come in; an update
  // that changes neither is never written. SET reads the row as it was.
  // What this add brings was added after everything there: at the same
  // second it is the later.
  const QString newer =
      QStringLiteral("(excluded.latest_utc >= units.latest_utc AND excluded.latest_sha <> units.latest_sha)");
  // An offered row without due_sha brings nothing that sets a date and changes none. A unit that
  // has no due_sha yet takes any that is offered. Comparing the hashes keeps a record that is
  // already in place from being written again.
  const QString newerDue = QStringLiteral(
      "(excluded.due_sha IS NOT NULL AND (units.due_sha IS NULL OR (excluded.due_utc >= units.due_utc AND "
      "excluded.due_sha <> units.due_sha)))");
  // The columns of this group share one condition, so they switch together and describe the same
  // record.
  QStringList sets;
  for (const char* column :
       {"serial", "product", "board_name", "latest_utc", "latest_sha", "latest_time", "latest_verdict"})
    sets << QStringLiteral("%1 = CASE WHEN %2 THEN excluded.%1 ELSE units.%1 END").arg(QLatin1String(column), newer);
  // The date goes with the record that set it, even when it is null: a finished calibration
  // without a due date clears the one before and puts its own hash in due_sha.
  for (const char* column : {"due", "due_utc", "due_sha"})
    sets << QStringLiteral("%1 = CASE WHEN %2 THEN excluded.%1 ELSE units.%1 END").arg(QLatin1String(column), newerDue);
  // Copied from the map into a vector so that each statement can take its slice by index.
  const std::vector<std::pair<QString, LatestAdded>> units(latest.begin(), latest.end());
  // Halved like the other inserts: a limit of 1000 would give 1000 / 11 / 2 = 45 units, 495
  // parameters.
  const std::size_t perStatement = static_cast<std::size_t>(dialect_.MaxParameters() / UnitColumnCount / 2);
  for (std::size_t first = 0; first < units.size(); first += perStatement) {
    const std::size_t count = std::min(perStatement, units.size() - first);
    QSqlQuery update(db_);
    update.prepare(QStringLiteral("INSERT INTO units (%1) VALUES %2 ON CONFLICT (unit) DO UPDATE SET %3 WHERE %4 OR %5")
                       .arg(QLatin1String(UnitColumns), Placeholders(count, UnitColumnCount),
                            sets.join(QStringLiteral(", ")), newer, newerDue));
    for (std::size_t i = first; i < first + count; ++i) {
      const auto& [unit, kept] = units[i];
      const Entry* e = &*kept.any;
      const Entry* d = kept.settingDue ? &*kept.settingDue : nullptr;
      // In the order of UnitColumns. When no added record sets a date, due, due_utc and due_sha
      // are all null, which the condition on due_sha above takes as nothing to change.
      for (const QVariant& v : {QVariant(unit), Maybe(e->serial), QVariant(qint64{e->product}), QVariant(e->boardName),
                                QVariant(qint64{e->utc}), QVariant(e->sha256), QVariant(e->time),
                                d ? Maybe(d->due) : QVariant(QMetaType::fromType<QString>()), Maybe(StateVerdict(*e)),
                                d ? QVariant(qint64{d->utc}) : QVariant(QMetaType::fromType<qint64>()),
                                d ? QVariant(d->sha256) : QVariant(QMetaType::fromType<QString>())})
        update.addBindValue(v);
    }
    if (!update.exec()) Fail(QStringLiteral("updating the units"), update.lastError().text());
  }
}

// Gives the keys ordered by fingerprint, each turned from the stored hex back into raw bytes as
// they were handed in.
std::vector<SigningKey> Store::SigningKeys() {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  if (!query.exec(QStringLiteral("SELECT fingerprint, public_key FROM signing_keys ORDER BY fingerprint")))
    Fail(QStringLiteral("reading its signing keys"), query.lastError().text());
  std::vector<SigningKey> keys;
  while (query.next()) {
    const Fields f(query, QStringLiteral("signing keys"));
    keys.push_back({f.Text(0).toStdString(), QByteArray::fromHex(f.Text(1).toLatin1()).toStdString()});
  }
  return keys;
}

// Asks the database for the time, in the form the dialect gives it. It must be whole seconds since
// 1970 UTC, because FutureTime compares it with a record's utc.
std::int64_t Store::NowUtc() {
  QSqlQuery query(db_);
  if (!query.exec(dialect_.NowUtc()) || !query.next())
    Fail(QStringLiteral("reading its clock"), query.lastError().text());
  bool ok = false;
  const qlonglong now = query.value(0).toLongLong(&ok);
  if (!ok) Fail(QStringLiteral("reading its clock"), QStringLiteral("'%1' is no time").arg(query.value(0).toString()));
  return now;
}

// Returns the reason for a refusal, or nothing when the time is acceptable. It matters because the
// units table follows the latest time: a record dated far ahead would stay its unit's latest over
// real ones that come after it.
std::optional<std::string> Store::FutureTime(const Entry& e, std::int64_t now) {
  // The bound itself passes: a record exactly MaxClockSkewSeconds ahead is taken, one a second
  // further is not.
  if (e.utc <= now + MaxClockSkewSeconds) return std::nullopt;
  return QStringLiteral(
             "time %1 lies %2 ahead of the history's clock (%3 UTC), more than the %4 minutes clocks may "
             "differ by; a record from the future would take over its unit")
      .arg(e.time, SpanText(e.utc - now), QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate))
      .arg(MaxClockSkewSeconds / 60)
      .toStdString();
}

// Either filter may be left out, and without both the whole table is listed. A unit that is not
// known gives an empty list. Records of the same second come in the order they were added, by id.
std::vector<Entry> Store::List(const std::optional<QString>& unit, std::optional<std::int64_t> sinceUtc) {
  QStringList conditions;
  if (unit) conditions << QStringLiteral("unit = ?");
  if (sinceUtc) conditions << QStringLiteral("recorded_utc >= ?");
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(
      QStringLiteral("SELECT %1 FROM records %2 ORDER BY recorded_utc, id")
          .arg(QLatin1String(RecordColumns),
               conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "))));
  // Bound in the order the conditions were put together, since the marks are matched by position.
  if (unit) query.addBindValue(*unit);
  if (sinceUtc) query.addBindValue(qint64{*sinceUtc});
  if (!query.exec()) Fail(QStringLiteral("listing records"), query.lastError().text());
  std::vector<Entry> entries;
  while (query.next()) entries.push_back(EntryOf(query));
  return entries;
}

// The index on the number is not a unique one, so the table itself allows several holders; the
// lowest hash is taken to give the same answer each time.
std::optional<QString> Store::CertificateNumberHolder(const QString& number) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT sha256 FROM records WHERE certificate_number = ? ORDER BY sha256 LIMIT 1"));
  query.addBindValue(number);
  if (!query.exec()) Fail(QStringLiteral("looking up a certificate number"), query.lastError().text());
  if (!query.next()) return std::nullopt;
  return Fields(query, QStringLiteral("records")).Text(0);
}

// Throws if a number already belongs to another record; numbers carries what earlier batches of
// the same add brought. If record A has number 7, a record B with 7 is refused, while A given once
// more passes because the holder is A itself. Records without a number are left alone.
void Store::RefuseSharedNumbers(const std::vector<const Row*>& rows, std::map<QString, QString>& numbers) {
  // Within the rows added, and against the store (inside the adding
  // transaction).
  for (const Row* row : rows) {
    const Entry& e = row->entry;
    if (!e.certificateNumber) continue;
    // emplace does not overwrite: if the number is there already, at points to the record that
    // brought it first.
    const auto [at, inserted] = numbers.emplace(*e.certificateNumber, e.sha256);
    std::optional<QString> holder;
    if (!inserted && at->second != e.sha256) holder = at->second;
    // The table is asked whenever the rows of this add show no clash, also for a number seen for
    // the first time.
    if (!holder) holder = CertificateNumberHolder(*e.certificateNumber);
    if (holder && *holder != e.sha256)
      throw HistoryError(HistoryError::Kind::Refused,
                         QStringLiteral("certificate_number: %1 is the number of the record %2 already")
                             .arg(*e.certificateNumber, holder->left(12))
                             .toStdString());
  }
}

// Takes the hash from the units table, so it follows the rule there: at the same second the record
// added later counts as the latest. A unit without records gives nothing.
std::optional<std::string> Store::LatestSha256(const QString& unit) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT latest_sha FROM units WHERE unit = ?"));
  query.addBindValue(unit);
  if (!query.exec()) Fail(QStringLiteral("finding the unit's latest record"), query.lastError().text());
  if (!query.next()) return std::nullopt;
  const QString sha = Fields(query, QStringLiteral("units")).Text(0);
  // It goes into the next record's chain as it is: a damaged value is an
  // error here, not a record that names nothing.
  static const QRegularExpression Hex(QStringLiteral("^[0-9a-f]{64}$"));
  if (!Hex.match(sha).hasMatch())
    Fail(QStringLiteral("reading the unit's latest record"), QStringLiteral("latest_sha is not a SHA-256"));
  return sha.toStdString();
}

// Lists units that failed, units without a date, and units whose date is by or earlier. Failed
// ones come first, then dated ones by date, then those without one; ties go by unit.
std::vector<DueUnit> Store::Due(const QDate& by) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  // The time of the record that set the date comes with it.
  query.prepare(QStringLiteral("SELECT %1, (SELECT r.recorded FROM records r WHERE r.sha256 = units.due_sha) "
                               "FROM units WHERE latest_verdict = ? OR due IS NULL OR due <= ? "
                               "ORDER BY CASE WHEN latest_verdict = ? THEN 0 WHEN due IS NULL THEN 2 ELSE 1 END, "
                               "due, unit")
                    .arg(QLatin1String(UnitColumns)));
  // The marks are, in turn, the failing verdict for the filter, the date, and the failing verdict
  // again for the sorting.
  query.addBindValue(FailText());
  // Dates are compared as text, which agrees with the calendar for YYYY-MM-DD: "2025-09-30" sorts
  // before "2025-10-01".
  query.addBindValue(by.toString(Qt::ISODate));
  query.addBindValue(FailText());
  if (!query.exec()) Fail(QStringLiteral("finding the units due"), query.lastError().text());
  std::vector<DueUnit> units;
  while (query.next()) {
    const Fields f(query, QStringLiteral("units"));
    DueUnit u;
    u.unit = f.Text(0);
    u.serial = f.MaybeText(1);
    u.product = static_cast<std::uint32_t>(f.Integer(2));
    u.boardName = f.Text(3);
    u.latestSha256 = f.Text(5);
    u.latestTime = f.Text(6);
    u.due = f.MaybeText(7);
    u.latestVerdict = f.MaybeText(8);
    // Index 11 is the subquery after the eleven unit columns; it is null when no record has set a
    // date for the unit.
    u.dueSetBy = f.MaybeText(11);
    units.push_back(u);
  }
  return units;
}

// Gives the points that show the unit as it was found, from calibrations and verifications alike;
// the as-left series is left out. They come by time of record and, within a record, in the order
// measured, so points of several ranges and modes follow one another.
std::vector<FoundPoint> Store::AsFound(const QString& unit) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral(
      "SELECT r.recorded, r.recorded_utc, r.sha256, r.command, p.volts, p.error_counts, p.expanded_u, p.verdict, "
      "p.tolerance_counts, p.range_idx, p.differential "
      "FROM records r JOIN check_points p ON p.record_id = r.id WHERE r.unit = ? AND p.series IN (?, ?) "
      "ORDER BY r.recorded_utc, r.id, p.idx"));
  query.addBindValue(unit);
  query.addBindValue(QLatin1String(SeriesAsFound));
  query.addBindValue(QLatin1String(SeriesCheck));
  if (!query.exec()) Fail(QStringLiteral("reading the unit's check points"), query.lastError().text());
  std::vector<FoundPoint> points;
  while (query.next()) {
    const Fields f(query, QStringLiteral("check points"));
    // Kept at 64 bits until checked: cut to an int first, a stored 4294967296 would become 0 and
    // pass for a real range.
    const std::int64_t range = f.Integer(9);
    const std::int64_t differential = f.Integer(10);
    if (range < 0 || range >= model::RangeCount || (differential != 0 && differential != 1))
      Fail(QStringLiteral("reading the unit's check points"), QStringLiteral("a point's range or mode is none"));
    // The tolerance may be absent, since points from before the column existed took theirs from a
    // record that could be without one.
    points.push_back({f.Text(0), f.Integer(1), f.Text(2), f.Text(3), f.Number(4), f.Number(5), f.MaybeNumber(6),
                      f.Text(7), f.MaybeNumber(8), RangeMode{static_cast<int>(range), differential == 1}});
  }
  return points;
}

// Returns each record's own text with its signature, oldest first. The left join keeps records
// that have no signature, which come back with none.
std::vector<StoredRecord> Store::Records(const QString& unit) {
  QSqlQuery query(db_);
  query.setForwardOnly(true);
  query.prepare(
      QStringLiteral("SELECT r.sha256, r.recorded, r.json, s.signature FROM records r LEFT JOIN signatures s "
                     "ON s.sha256 = r.sha256 WHERE r.unit = ? ORDER BY r.recorded_utc, r.id"));
  query.addBindValue(unit);
  if (!query.exec()) Fail(QStringLiteral("reading the unit's records"), query.lastError().text());
  std::vector<StoredRecord> records;
  while (query.next()) {
    const Fields f(query, QStringLiteral("records"));
    StoredRecord r{f.Text(0), f.Text(1), f.Text(2).toStdString(), std::nullopt};
    if (const std::optional<QString> signature = f.MaybeText(3)) {
      const QByteArray raw = QByteArray::fromHex(signature->toLatin1());
      // fromHex skips characters that are not hex digits, so the size alone would not show a
      // damaged value. Turning the bytes back into hex and comparing does, and it also refuses
      // upper-case digits.
      if (raw.size() != 64 || raw.toHex() != signature->toLatin1())
        Fail(QStringLiteral("reading record %1").arg(r.sha256), QStringLiteral("its signature is not 64 bytes in hex"));
      r.signature = raw.toStdString();
    }
    // What comes back is what went in, or the store says so.
    if (QString::fromStdString(
            sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(r.json.data()), r.json.size()})) != r.sha256)
      Fail(QStringLiteral("reading record %1").arg(r.sha256), QStringLiteral("its text no longer has that SHA-256"));
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace history
