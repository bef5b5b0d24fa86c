// The history: the URL, and the store on SQLite and on a real PostgreSQL
// server started here, through the real syscal-cli on the simulated board.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "CliRun.h"
#include "Postgres.h"
#include "history/Interval.h"
#include "history/Location.h"
#include "history/Plot.h"
#include "history/Store.h"
#include "record/Record.h"
#include "record/Writer.h"
#include "tests/record/ProcedureRecord.h"

namespace {

using clitest::Json;
using clitest::World;

// --- The URL -------------------------------------------------------------------

TEST(HistoryLocationTest, ReadsStoresAndRefusesPasswords) {
  struct Case {
    const char* url;
    bool taken;
    const char* saying;  // in the message, or the host taken
  };
  const Case cases[] = {
      {"sqlite:/var/lib/syscal/h.sqlite", true, ""},
      {"postgresql://calib@db.lab:5433/syscal?sslmode=verify-full", true, "db.lab"},
      {"postgresql:///syscal?host=/run/postgresql", true, "/run/postgresql"},
      {"postgresql://calib:secret@db.lab/syscal", false, "PGPASSFILE"},
      {"postgresql://db.lab/syscal?password=secret", false, "password file"},
      {"postgresql://db.lab/syscal?options=a;b", false, "cannot be passed"},
      {"postgresql://db.lab/syscal?port=70000", false, "not a port"},
      {"sqlite:", false, "names no file"},
      {"mysql://db.lab/syscal", false, "neither"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      const history::Location where = history::ReadLocation(QString::fromLatin1(c.url));
      EXPECT_TRUE(c.taken);
      if (where.engine == history::Engine::Postgres) {
        EXPECT_EQ(where.host, QLatin1String(c.saying));
      }
      EXPECT_FALSE(where.shown.contains(QLatin1String("secret")));
    } catch (const history::HistoryError& e) {
      EXPECT_FALSE(c.taken);
      EXPECT_EQ(e.kind(), history::HistoryError::Kind::Location);
      EXPECT_NE(std::string(e.what()).find(c.saying), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "the password is repeated";
    }
  }
}

// --- The interval, by the simple response method ----------------------------------

// Dated records of one unit and the interval the method gives: lengthened
// only within the 80 % margin, kept beyond it, shortened after a fail; the
// interval judged by the next calibration's as-found result, never by a
// check without a due date; later calibrations without one skipped.
TEST(HistoryIntervalTest, FollowsTheMarginRuleOnDatedRecords) {
  struct Rec {
    const char* day;  // its time is 10:00 that day, +01:00; "+15s" for 15 s after the one before
    const char* command;
    std::optional<int> intervalDays;
    const char* asFound;  // nullptr: none (calibrate without --check-at)
    double largest;       // |error| / tolerance as found
  };
  struct Case {
    const char* what;
    std::vector<Rec> records;
    std::optional<int> previousDays;  // nullopt: no advice
    int nextDays;
    std::vector<int> used;     // indices into records
    std::vector<int> skipped;  // indices into records
  };
  const char* cal = "calibrate";
  const char* ver = "verify";
  const Case cases[] = {
      {"found at half the tolerance: lengthened",
       {{"2025-01-06", cal, 365, "pass", 0.2}, {"2026-01-06", cal, 365, "pass", 0.5}},
       365,
       456,
       {0, 1},
       {}},
      {"found at 88 % of it: a pass, but kept",
       {{"2025-01-06", cal, 365, "pass", 0.2}, {"2026-01-06", cal, 365, "pass", 0.88}},
       365,
       365,
       {0, 1},
       {}},
      {"found at exactly the margin: lengthened",
       {{"2025-01-06", cal, 200, "pass", 0.2}, {"2025-07-25", cal, 200, "pass", 0.8}},
       200,
       250,
       {0, 1},
       {}},
      {"found out of tolerance: shortened",
       {{"2025-01-06", cal, 365, "pass", 0.2}, {"2026-01-06", cal, 365, "fail", 1.4}},
       365,
       183,
       {0, 1},
       {}},
      {"a conditional pass: kept",
       {{"2025-01-06", cal, 180, "pass", 0.2}, {"2025-07-05", cal, 180, "conditional-pass", 0.7}},
       180,
       180,
       {0, 1},
       {}},
      {"no due date set: the days that ran",
       {{"2025-01-06", cal, std::nullopt, "pass", 0.2}, {"2025-04-16", cal, std::nullopt, "pass", 0.3}},
       100,
       125,
       {0, 1},
       {}},
      {"a check 15 s after the calibration judges nothing",
       {{"2025-01-06", cal, 365, "pass", 0.1}, {"+15s", ver, std::nullopt, "fail", 1.2}},
       365,
       456,
       {0},
       {}},
      {"a check between calibrations judges nothing either",
       {{"2025-01-06", cal, 365, "pass", 0.1},
        {"2025-06-01", ver, std::nullopt, "pass", 0.95},
        {"2026-01-06", cal, 365, "pass", 0.3}},
       365,
       456,
       {0, 2},
       {}},
      {"a check that sets a due date judges the interval",
       {{"2025-01-06", cal, 90, "pass", 0.1}, {"2025-04-06", ver, 90, "fail", 1.1}},
       90,
       45,
       {0, 1},
       {}},
      {"later calibrations without an as-found result are skipped and named",
       {{"2025-01-06", cal, 365, "pass", 0.1},
        {"2026-01-06", cal, 365, "pass", 0.3},
        {"2027-01-06", cal, 365, nullptr, 0},
        {"2027-06-01", cal, 200, nullptr, 0}},
       365,
       456,
       {0, 1},
       {2, 3}},
      {"the interval a calibration without an as-found result started is judged all the same",
       {{"2025-01-06", cal, 100, nullptr, 0}, {"2025-04-16", cal, 100, "fail", 2.0}},
       100,
       50,
       {0, 1},
       {}},
      {"held within 3650 days",
       {{"2020-01-06", cal, 3000, "pass", 0.1}, {"2028-03-25", cal, 3000, "pass", 0.1}},
       3000,
       3650,
       {0, 1},
       {}},
      {"held within 30 days",
       {{"2025-01-06", cal, 40, "pass", 0.1}, {"2025-02-15", cal, 40, "fail", 3.0}},
       40,
       30,
       {0, 1},
       {}},
      {"the first calibration alone: the interval it set", {{"2025-01-06", cal, 200, "pass", 0.3}}, 200, 250, {0}, {}},
      {"no record starting an interval says how the unit was found",
       {{"2025-01-06", cal, 365, nullptr, 0}, {"+15s", ver, std::nullopt, "pass", 0.1}},
       std::nullopt,
       0,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<history::IntervalRecord> records;
    QDateTime at;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      const Rec& r = c.records[i];
      at = std::string(r.day) == "+15s"
               ? at.addSecs(15)
               : QDateTime::fromString(QLatin1String(r.day) + QStringLiteral("T10:00:00+01:00"), Qt::ISODate);
      ASSERT_TRUE(at.isValid());
      history::IntervalRecord record;
      record.time = at.toString(Qt::ISODateWithMs).left(19) + QStringLiteral("+01:00");
      record.sha256 = QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0'));
      record.command = QLatin1String(r.command);
      if (r.intervalDays) record.due = at.date().addDays(*r.intervalDays).toString(Qt::ISODate);
      history::Entry entry;
      entry.command = record.command;
      entry.due = record.due;
      record.startsInterval = history::SetsDueDate(entry);
      if (r.asFound) {
        record.asFoundVerdict = QLatin1String(r.asFound);
        record.largestErrorOfTolerance = r.largest;
      }
      records.push_back(record);
    }
    const auto advice = history::RecommendInterval(records);
    ASSERT_EQ(advice.has_value(), c.previousDays.has_value());
    if (!advice) continue;
    EXPECT_EQ(advice->previousDays, *c.previousDays);
    EXPECT_EQ(advice->nextDays, c.nextDays);
    std::vector<QString> used, skipped, expectedUsed, expectedSkipped;
    for (const auto& u : advice->used) used.push_back(u.sha256);
    for (const auto& u : advice->skipped) skipped.push_back(u.sha256);
    for (int i : c.used) expectedUsed.push_back(records[static_cast<std::size_t>(i)].sha256);
    for (int i : c.skipped) expectedSkipped.push_back(records[static_cast<std::size_t>(i)].sha256);
    EXPECT_EQ(used, expectedUsed);
    EXPECT_EQ(skipped, expectedSkipped);
    for (int i : c.skipped)
      EXPECT_TRUE(advice->reasoning.contains(records[static_cast<std::size_t>(i)].time + QStringLiteral(" is skipped")))
          << advice->reasoning.toStdString();
  }
}

// One day is "1 day": the interval judged, whether the days ran or a due
// date set them.
TEST(HistoryIntervalTest, SaysOneDayInTheSingular) {
  for (const bool dated : {false, true}) {
    std::vector<history::IntervalRecord> records(2);
    for (int i = 0; i < 2; ++i) {
      history::IntervalRecord& r = records[static_cast<std::size_t>(i)];
      r.time = QStringLiteral("2025-01-0%1T10:00:00+01:00").arg(6 + i);
      r.sha256 = QString(64, QLatin1Char(static_cast<char>('a' + i)));
      r.command = QStringLiteral("calibrate");
      if (dated) r.due = QStringLiteral("2025-01-0%1").arg(7 + i);
      r.startsInterval = true;
      r.asFoundVerdict = QStringLiteral("pass");
      r.largestErrorOfTolerance = 0.1;
    }
    const auto advice = history::RecommendInterval(records);
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->previousDays, 1);
    const QString judged = dated ? QStringLiteral("The interval judged is the 1 day the calibration of ")
                                 : QStringLiteral("The interval judged is the 1 day since the calibration of ");
    EXPECT_TRUE(advice->reasoning.contains(judged)) << advice->reasoning.toStdString();
    EXPECT_FALSE(advice->reasoning.contains(QStringLiteral("1 days"))) << advice->reasoning.toStdString();
  }
}

// Which records set a unit's due date, and how a record left the unit: a
// calibration stopped after its as-found check sets none and leaves the unit
// as found.
TEST(HistoryDueRuleTest, WhatSetsTheDateAndHowTheUnitWasLeft) {
  struct Case {
    const char* what;
    const char* command;
    bool finished;
    bool due;
    std::optional<const char*> verdict, asFound;
    bool setsDue;
    std::optional<const char*> state;
  };
  const Case cases[] = {
      {"a calibration with a date", "calibrate", true, true, "pass", "fail", true, "pass"},
      {"a calibration without one: none", "calibrate", true, false, "pass", std::nullopt, true, "pass"},
      {"a calibration stopped after its as-found check", "calibrate", false, true, std::nullopt, "fail", false, "fail"},
      {"a check without a date", "verify", true, false, "fail", "fail", false, "fail"},
      {"a check with one", "verify", true, true, "pass", "pass", true, "pass"},
      {"a stopped check", "verify", false, true, "pass", "pass", false, "pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    history::Entry e;
    e.command = QLatin1String(c.command);
    e.finished = c.finished;
    if (c.due) e.due = QStringLiteral("2027-06-01");
    if (c.verdict) e.verdict = QLatin1String(*c.verdict);
    if (c.asFound) e.asFoundVerdict = QLatin1String(*c.asFound);
    EXPECT_EQ(history::SetsDueDate(e), c.setsDue);
    EXPECT_EQ(history::StateVerdict(e), c.state ? std::optional<QString>(QLatin1String(*c.state)) : std::nullopt);
  }
}

// --- A PostgreSQL server of our own ---------------------------------------------

// --- The drift plot's axes -------------------------------------------------------

TEST(HistoryPlotTest, ValueAxesTickAtRoundNumbers) {
  const struct {
    double low, high;
    std::vector<double> ticks;
    int decimals;
  } cases[] = {
      {-19.7, 108, {-20, 0, 20, 40, 60, 80, 100, 120}, 0},
      {0.12, 0.97, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}, 1},
      {-3, 3, {-3, -2, -1, 0, 1, 2, 3}, 0},
      {2400, 2600, {2400, 2450, 2500, 2550, 2600}, 0},
      {-0.0042, 0.0013, {-0.005, -0.004, -0.003, -0.002, -0.001, 0, 0.001, 0.002}, 3},
      {5, 5, {4.4, 4.6, 4.8, 5.0, 5.2, 5.4, 5.6}, 1},  // one value: room around it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " to " << c.high);
    const history::ValueTicks t = history::NiceTicks(c.low, c.high);
    ASSERT_EQ(t.values.size(), c.ticks.size());
    for (std::size_t i = 0; i < t.values.size(); ++i) EXPECT_NEAR(t.values[i], c.ticks[i], 1e-9) << i;
    EXPECT_EQ(t.decimals, c.decimals);
  }
}

TEST(HistoryPlotTest, TimeAxesShowTheTimeOfDayWhereDatesRepeat) {
  const auto at = [](const char* iso) {
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toSecsSinceEpoch();
  };
  const struct {
    const char* from;
    const char* to;
    QStringList labels;
  } cases[] = {
      // Five runs of one morning: times, the day under the first.
      {"2027-01-04T09:58:00Z", "2027-01-04T11:03:00Z", {"10:00\n2027-01-04", "10:15", "10:30", "10:45", "11:00"}},
      // Across midnight the new day is named again.
      {"2027-01-04T21:10:00Z",
       "2027-01-05T02:50:00Z",
       {"22:00\n2027-01-04", "23:00", "00:00\n2027-01-05", "01:00", "02:00"}},
      // Seconds apart.
      {"2027-01-04T23:50:01Z",
       "2027-01-04T23:50:11Z",
       {"23:50:02\n2027-01-04", "23:50:04", "23:50:06", "23:50:08", "23:50:10"}},
      {"2027-01-02T00:00:00Z", "2027-01-09T12:00:00Z", {"2027-01-02", "2027-01-04", "2027-01-06", "2027-01-08"}},
      {"2026-01-15T00:00:00Z",
       "2027-01-04T00:00:00Z",
       {"2026-03", "2026-05", "2026-07", "2026-09", "2026-11", "2027-01"}},
      {"2016-01-01T00:00:00Z", "2026-12-31T00:00:00Z", {"2016", "2018", "2020", "2022", "2024", "2026"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    QStringList labels;
    for (const history::TimeTick& t : history::TimeTicks(at(c.from), at(c.to))) {
      EXPECT_GE(t.utc, at(c.from));
      EXPECT_LE(t.utc, at(c.to));
      labels << t.label;
    }
    EXPECT_EQ(labels, c.labels);
  }
}

using historytest::Postgres;

Postgres* Server = nullptr;
QString ServerProblem;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<Postgres>();
    ServerProblem = server_->Start();
    if (ServerProblem.isEmpty()) Server = server_.get();
  }
  void TearDown() override {
    Server = nullptr;
    server_.reset();
  }

 private:
  std::unique_ptr<Postgres> server_;
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// --- Records made by real runs -----------------------------------------------------

QString Text(const clitest::Result& r) { return r.out + r.err; }

// A record's text with its time and due date moved: the same run, as it
// would have been recorded that day (the record still holds).
std::string Moved(const std::string& text, const QDate& day, int seconds, std::optional<int> intervalDays) {
  const QString time = QStringLiteral("%1T10:%2:%3+01:00")
                           .arg(day.toString(Qt::ISODate))
                           .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  QString t = QString::fromStdString(text);
  // The run's start and end move with it: the audit holds start <= time <= end.
  for (const char* key : {"time", "start_time", "end_time"})
    t.replace(QRegularExpression(QStringLiteral("\"%1\": \"[^\"]*\"").arg(QLatin1String(key))),
              QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(key), time));
  // A record of its own has a number of its own: the store takes no two
  // records with one number.
  t.replace(QRegularExpression(QStringLiteral("\"certificate_number\": \"([^\"]*)\"")),
            QStringLiteral("\"certificate_number\": \"\\1-%1\"").arg(time));
  if (intervalDays)
    t.replace(QRegularExpression(QStringLiteral("\"due\": \"[^\"]*\"")),
              QStringLiteral("\"due\": \"%1\"").arg(day.addDays(*intervalDays).toString(Qt::ISODate)));
  return t.toStdString();
}

class HistoryStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "postgresql") {
      if (!Server) GTEST_SKIP() << "PostgreSQL tests skipped: " << ServerProblem.toStdString();
      url_ = Server->NewDatabase();
    } else {
      url_ = QStringLiteral("sqlite:") + world_.Path(QStringLiteral("store/history.sqlite"));
    }
  }

  clitest::Result History(QStringList args) const {
    args.prepend(QStringLiteral("history"));
    args << QStringLiteral("--history") << url_;
    return world_.Run(args);
  }

  // calibrate --check-at on a board whose offset is `offset` counts; the
  // record's text.
  std::string Calibrate(double offset, const QString& name, const QStringList& extra = {}, bool checkAt = true) {
    world_.Use(clitest::Board(offset, 1.0, 0.0, false));
    QStringList checks{QStringLiteral("--check-at"), QStringLiteral("0"), QStringLiteral("--check-at"),
                       QStringLiteral("9")};
    if (!checkAt) checks.clear();
    const clitest::Result r =
        world_.Run(QStringList{QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                               QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                               QStringLiteral("9.5"), QStringLiteral("--fit"), QStringLiteral("two-point"),
                               QStringLiteral("--tolerance"), QStringLiteral("3"), QStringLiteral("--apply-command"),
                               world_.ApplyCommand(), QStringLiteral("--record"), name, QStringLiteral("--force")} +
                   checks + extra);
    EXPECT_TRUE(r.exit == 0 || r.exit == 1) << Text(r).toStdString();
    return world_.Read(name).toStdString();
  }

  void Write(const QString& name, const std::string& text) const {
    QFile f(world_.Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
  }

  Json JsonOf(const QStringList& args) const {
    const clitest::Result r = History(args + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(r.exit, 0) << Text(r).toStdString();
    return clitest::ParseJson(r.outBytes);
  }

  World world_;
  QString url_;
};

const QString Unit = QStringLiteral("VR-3040/0x8040");

// Months of calibrations of a unit whose offset drifts: added once whatever
// is given twice, listed, due, its drift and its next interval, exported
// byte for byte.
TEST_P(HistoryStoreTest, KeepsAUnitsCalibrationsOverMonths) {
  // Two years ago, so that the latest due date has passed.
  const QDate first = QDate::currentDate().addYears(-2);
  std::vector<std::string> records;
  QStringList names;
  for (int month = 0; month < 4; ++month) {
    // As found the offset has moved 1 count a month since the last run.
    // Four samples a point, so that each has its U.
    const std::string made = Calibrate(
        40.0 + month, QStringLiteral("made.json"),
        {QStringLiteral("--interval-days"), QStringLiteral("90"), QStringLiteral("--samples"), QStringLiteral("4")});
    records.push_back(Moved(made, first.addMonths(month * 3), month, 90));
    names << QStringLiteral("cal%1.json").arg(month);
    Write(names.back(), records.back());
  }
  clitest::Result r = History(QStringList{QStringLiteral("add")} + names + QStringList{names.front()});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("4 of 5 records added"))) << r.out.toStdString();
  r = History(QStringList{QStringLiteral("add")} + names);
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("0 of 4 records added"))) << r.out.toStdString();

  const Json list = JsonOf({QStringLiteral("list"), QStringLiteral("--serial"), Unit});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["time"], (first.toString(Qt::ISODate) + QStringLiteral("T10:00:00+01:00")).toStdString());
  EXPECT_EQ(list[3]["due"], first.addMonths(9).addDays(90).toString(Qt::ISODate).toStdString());
  EXPECT_EQ(
      JsonOf({QStringLiteral("list"), QStringLiteral("--since"), first.addMonths(5).toString(Qt::ISODate)}).size(), 2u);

  // The latest record's due date, in the past, is what `due` reports.
  const Json due = JsonOf({QStringLiteral("due")});
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["unit"], Unit.toStdString());
  EXPECT_EQ(due[0]["due"], list[3]["due"]);
  EXPECT_EQ(due[0]["overdue"], true);

  // The error as found at 0 V follows the offset: a count more each time.
  const Json drift = JsonOf({QStringLiteral("drift"), QStringLiteral("--serial"), Unit, QStringLiteral("--svg"),
                             QStringLiteral("drift.svg")});
  std::vector<double> atZero;
  for (const Json& p : drift["as_found"])
    if (p["applied_volts"] == 0.0) atZero.push_back(p["error_counts"].get<double>());
  ASSERT_EQ(atZero.size(), 4u);
  for (std::size_t i = 1; i < atZero.size(); ++i) EXPECT_NEAR(atZero[i] - atZero[i - 1], 1.0, 0.5);
  EXPECT_EQ(drift["correction"].size(), 4u);
  QXmlStreamReader svg(world_.Read(QStringLiteral("drift.svg")));
  int polylines = 0;
  int bars = 0;
  int tolerances = 0;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement) {
      if (svg.name() == QLatin1String("polyline")) ++polylines;
      const QStringView kind = svg.attributes().value(QLatin1String("class"));
      if (kind == QLatin1String("uncertainty")) ++bars;
      if (kind == QLatin1String("tolerance")) ++tolerances;
    }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(polylines, 4);       // 0 V and 9 V; offset and gain
  EXPECT_EQ(bars, 8 + 1);        // each as-found point's ±U, and the legend's
  EXPECT_EQ(tolerances, 2 + 1);  // ±3 counts, and the legend's

  // The same plot as one PDF page, beside the SVG; a file there is replaced
  // only with --force, and then neither file is touched.
  const QStringList drawn = {QStringLiteral("drift"),   QStringLiteral("--serial"),  Unit,
                             QStringLiteral("--pdf"),   QStringLiteral("drift.pdf"), QStringLiteral("--svg"),
                             QStringLiteral("both.svg")};
  Write(QStringLiteral("drift.pdf"), "mine");
  const clitest::Result kept = History(drawn);
  EXPECT_EQ(kept.exit, 4) << Text(kept).toStdString();
  EXPECT_EQ(world_.Read(QStringLiteral("drift.pdf")), "mine");
  EXPECT_FALSE(QFileInfo::exists(world_.Path(QStringLiteral("both.svg"))));
  const clitest::Result forced = History(drawn + QStringList{QStringLiteral("--force")});
  ASSERT_EQ(forced.exit, 0) << Text(forced).toStdString();
  EXPECT_EQ(world_.Read(QStringLiteral("both.svg")), world_.Read(QStringLiteral("drift.svg")));
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {world_.Path(QStringLiteral("drift.pdf")), QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(60000));
  ASSERT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QStringLiteral("Drift of ") + Unit)) << text.toStdString();
  EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << text.toStdString();  // one page
  // The footer names the unit, the store and the day it was drawn.
  EXPECT_TRUE(text.contains(QStringLiteral("Unit %1 \u00B7 history ").arg(Unit))) << text.toStdString();
  EXPECT_TRUE(text.contains(QDate::currentDate().toString(Qt::ISODate))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of 1"))) << text.toStdString();
  // Only drift draws a PDF.
  const clitest::Result listed = History({QStringLiteral("list"), QStringLiteral("--pdf"), QStringLiteral("list.pdf")});
  EXPECT_EQ(listed.exit, 2) << Text(listed).toStdString();
  EXPECT_TRUE(Text(listed).contains(QStringLiteral("--pdf"))) << Text(listed).toStdString();
  EXPECT_FALSE(QFileInfo::exists(world_.Path(QStringLiteral("list.pdf"))));

  // The latest as-found fails the 3-count tolerance only when it has; the
  // method's answer follows that verdict from the 90 days that ran.
  const Json interval = JsonOf({QStringLiteral("interval"), QStringLiteral("--serial"), Unit});
  const std::string verdict = list[3]["as_found_verdict"];
  const bool withinMargin = interval["largest_error_of_tolerance"].get<double>() <= 0.8;
  EXPECT_EQ(interval["previous_days"], 90);
  EXPECT_EQ(interval["next_days"], verdict == "pass" && withinMargin ? 113 : verdict == "fail" ? 45 : 90) << verdict;
  EXPECT_NE(interval["reasoning"].get<std::string>().find("simple response"), std::string::npos);

  // Exported byte for byte; again changes nothing; another file's bytes stop it.
  ASSERT_TRUE(QDir(world_.Folder()).mkdir(QStringLiteral("out")));
  r = History(
      {QStringLiteral("export"), QStringLiteral("--serial"), Unit, QStringLiteral("--dir"), QStringLiteral("out")});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  QDir out(world_.Path(QStringLiteral("out")));
  const QStringList files = out.entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(world_.Read(QStringLiteral("out/") + files[i]).toStdString(), records[static_cast<std::size_t>(i)]);
  EXPECT_EQ(History({QStringLiteral("export"), QStringLiteral("--serial"), Unit, QStringLiteral("--dir"),
                     QStringLiteral("out")})
                .exit,
            0);
  Write(QStringLiteral("out/") + files[0], "{}\n");
  r = History(
      {QStringLiteral("export"), QStringLiteral("--serial"), Unit, QStringLiteral("--dir"), QStringLiteral("out")});
  EXPECT_EQ(r.exit, 4) << Text(r).toStdString();
  EXPECT_EQ(world_.Read(QStringLiteral("out/") + files[0]), QByteArray("{}\n"));
}

// The due date is the last calibration's: a check without one leaves it,
// whatever order the records come in; a unit found out of tolerance and not
// adjusted since is due now, whatever its date; the next calibration ends
// that. interval names the calibration without --check-at it skips.
TEST_P(HistoryStoreTest, KeepsTheCalibrationsDueDateAndListsAFailedUnitAsDueNow) {
  const QDate day = QDate::currentDate().addDays(-20);
  const QStringList oneYear{QStringLiteral("--interval-days"), QStringLiteral("365")};
  Write(QStringLiteral("cal.json"), Moved(Calibrate(3, QStringLiteral("made.json"), oneYear), day, 0, 365));
  const auto verify = [this](double offset, const QString& name) {
    world_.Use(clitest::Board(offset, 1.0, 0.0, false));
    const clitest::Result r =
        world_.Run({QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw"),
                    QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("--tolerance"), QStringLiteral("3"),
                    QStringLiteral("--apply-command"), world_.ApplyCommand(), QStringLiteral("--record"), name,
                    QStringLiteral("--force")});
    EXPECT_TRUE(r.exit == 0 || r.exit == 1) << Text(r).toStdString();
    return world_.Read(name).toStdString();
  };
  Write(QStringLiteral("good.json"), Moved(verify(0, QStringLiteral("made.json")), day.addDays(5), 0, std::nullopt));
  Write(QStringLiteral("bad.json"), Moved(verify(40, QStringLiteral("made.json")), day.addDays(10), 0, std::nullopt));
  const std::string due = day.addDays(365).toString(Qt::ISODate).toStdString();
  const auto dueUnits = [this](const char* within) {
    return JsonOf({QStringLiteral("due"), QStringLiteral("--within"), QLatin1String(within)});
  };

  // The check first, then the calibration before it: the date is the calibration's.
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("good.json")}).exit, 0);
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("cal.json")}).exit, 0);
  Json units = dueUnits("3650");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["due"], due);
  EXPECT_EQ(units[0]["due_now"], false);
  EXPECT_EQ(units[0]["due_set_by"], (day.toString(Qt::ISODate) + QStringLiteral("T10:00:00+01:00")).toStdString());
  EXPECT_EQ(units[0]["latest_time"],
            (day.addDays(5).toString(Qt::ISODate) + QStringLiteral("T10:00:00+01:00")).toStdString());
  EXPECT_EQ(dueUnits("30").size(), 0u) << "due in a year, not now";
  const struct {
    QStringList within;
    const char* said;
  } nothingDue[] = {{{}, "no unit is due today or overdue\n"},
                    {{QStringLiteral("--within"), QStringLiteral("1")}, "no unit is due within 1 day\n"},
                    {{QStringLiteral("--within"), QStringLiteral("30")}, "no unit is due within 30 days\n"}};
  for (const auto& c : nothingDue) {
    const clitest::Result r = History(QStringList{QStringLiteral("due")} + c.within);
    EXPECT_EQ(r.exit, 0) << Text(r).toStdString();
    EXPECT_EQ(r.out.toStdString(), c.said);
  }

  // Found out of tolerance and not adjusted: due now, its date kept.
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("bad.json")}).exit, 0);
  units = dueUnits("0");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["due_now"], true);
  EXPECT_EQ(units[0]["due"], due);
  const clitest::Result shown = History({QStringLiteral("due")});
  EXPECT_TRUE(shown.out.contains(QStringLiteral("due now: out of tolerance"))) << shown.out.toStdString();
  {
    // The same store as version 2 left it: upgraded, it answers the same.
    const QString name = QStringLiteral("version2");
    const history::Location where = history::ReadLocation(url_);
    QSqlDatabase db = history::Dialect(where.engine).Open(where, name);
    QSqlQuery q(db);
    for (const char* column : {"latest_verdict", "due_utc", "due_sha"})
      EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE units DROP COLUMN %1").arg(QLatin1String(column))));
    EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE records DROP COLUMN tolerance_counts")));
    for (const char* table : {"signatures", "signing_keys"})
      EXPECT_TRUE(q.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
    EXPECT_TRUE(q.exec(QStringLiteral("DROP INDEX records_by_certificate_number")));
    EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE records DROP COLUMN certificate_number")));
    for (const char* column : {"range_idx", "differential", "tolerance_counts"})
      EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE check_points DROP COLUMN %1").arg(QLatin1String(column))));
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE units SET due = NULL")));  // as the check left it
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE syscal_history SET value = '2' WHERE name = 'schema_version'")));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }
  EXPECT_EQ(dueUnits("0"), units);

  // Adjusted by a calibration without --check-at: not due now, its own date;
  // interval skips it by name.
  Write(QStringLiteral("again.json"),
        Moved(Calibrate(3, QStringLiteral("made.json"), {QStringLiteral("--interval-days"), QStringLiteral("200")}),
              day.addDays(12), 0, 200));
  const std::string plain = Calibrate(3, QStringLiteral("made.json"), oneYear, false);
  Write(QStringLiteral("plain.json"), Moved(plain, day.addDays(15), 0, 365));
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("again.json"), QStringLiteral("plain.json")}).exit, 0);
  units = dueUnits("3650");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["due_now"], false);
  EXPECT_EQ(units[0]["due"], day.addDays(15 + 365).toString(Qt::ISODate).toStdString());
  const Json interval = JsonOf({QStringLiteral("interval"), QStringLiteral("--serial"), Unit});
  EXPECT_EQ(interval["margin"], 0.8);
  EXPECT_EQ(interval["previous_days"], 365) << "the interval cal.json set, judged by again.json";
  ASSERT_EQ(interval["used"].size(), 2u);
  EXPECT_EQ(interval["used"][1]["time"],
            (day.addDays(12).toString(Qt::ISODate) + QStringLiteral("T10:00:00+01:00")).toStdString());
  ASSERT_EQ(interval["skipped"].size(), 1u);
  EXPECT_EQ(interval["skipped"][0]["time"],
            (day.addDays(15).toString(Qt::ISODate) + QStringLiteral("T10:00:00+01:00")).toStdString());
  EXPECT_NE(interval["reasoning"].get<std::string>().find("without --check-at"), std::string::npos);
}

// A unit whose latest record gives no due date is listed as such; a record
// that does not hold is refused with the others given with it; a unit the
// store does not hold is an error.
TEST_P(HistoryStoreTest, RefusesWhatDoesNotHoldAndListsUnitsWithoutADueDate) {
  world_.Use(clitest::Board(3, 1.0, 0.0, false, R"(, "name": "VR-3040 <B&C>")"));
  const std::string plain = Calibrate(3, QStringLiteral("plain.json"));
  Write(QStringLiteral("plain.json"), plain);
  std::string edited = Moved(plain, QDate(2026, 3, 1), 0, std::nullopt);
  const auto at = edited.find("\"error_counts\": ");
  ASSERT_NE(at, std::string::npos);
  edited.insert(at + 16, "1");  // an error that no longer follows from its counts
  Write(QStringLiteral("edited.json"), edited);
  clitest::Result r = History({QStringLiteral("add"), QStringLiteral("plain.json"), QStringLiteral("edited.json")});
  EXPECT_EQ(r.exit, 1) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("edited.json does not hold"))) << r.err.toStdString();
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), 0u);

  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("plain.json")}).exit, 0);
  r = History({QStringLiteral("due")});
  EXPECT_TRUE(r.out.contains(QStringLiteral("no due date"))) << r.out.toStdString();
  r = History({QStringLiteral("drift"), QStringLiteral("--serial"), QStringLiteral("nobody's")});
  EXPECT_EQ(r.exit, 2) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("holds no record of unit"))) << r.err.toStdString();
}

// Several processes add at once, each some records of its own and some that
// others add too: every record is there exactly once.
TEST_P(HistoryStoreTest, StationsAddingAtOnceLoseAndDoubleNothing) {
  const std::string made =
      Calibrate(10, QStringLiteral("made.json"), {QStringLiteral("--interval-days"), QStringLiteral("30")});
  // Created before the stations start, as a line's store is.
  ASSERT_EQ(History({QStringLiteral("list")}).exit, 0);
  constexpr int Stations = 4;
  constexpr int Each = 30;
  std::set<std::string> expected;
  std::vector<std::unique_ptr<clitest::Running>> running;
  for (int s = 0; s < Stations; ++s) {
    std::vector<QByteArray> args{"history", "add"};
    for (int i = 0; i < Each; ++i) {
      // Half of each station's records are also the next station's.
      const int n = s * Each / 2 + i;
      const QString name = QStringLiteral("s%1-%2.json").arg(s).arg(i);
      const std::string text = Moved(made, QDate(2025, 1, 1).addDays(n), n, 30);
      Write(name, text);
      expected.insert(text);
      args.push_back(name.toUtf8());
      // One record a process, as calibrate --history adds them, for half.
      if (s % 2 == 1) {
        args.emplace_back("--history");
        args.push_back(url_.toUtf8());
        running.push_back(world_.Start(args));
        args = {"history", "add"};
      }
    }
    if (s % 2 == 0) {
      args.emplace_back("--history");
      args.push_back(url_.toUtf8());
      running.push_back(world_.Start(args));
    }
  }
  for (auto& process : running) {
    const clitest::Result r = process->Finish();
    EXPECT_EQ(r.exit, 0) << Text(r).toStdString();
  }
  const Json list = JsonOf({QStringLiteral("list")});
  std::set<std::string> shas;
  for (const Json& e : list) shas.insert(e["sha256"].get<std::string>());
  EXPECT_EQ(list.size(), expected.size());
  EXPECT_EQ(shas.size(), expected.size());
  const Json due = JsonOf({QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("3650")});
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["latest_time"], list.back()["time"]);
}

// Eight stations adding to a store that does not exist yet: one creates
// it, the others wait for it as for any writer; none is refused as locked.
TEST_P(HistoryStoreTest, StationsCreatingTheStoreAtOnceAllGetIn) {
  const std::string made = Calibrate(10, QStringLiteral("made.json"));
  constexpr int Stations = 8;
  for (int s = 0; s < Stations; ++s)
    Write(QStringLiteral("n%1.json").arg(s), Moved(made, QDate(2025, 1, 1).addDays(s), s, std::nullopt));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (std::string(GetParam()) == "postgresql") {
      url_ = Server->NewDatabase();
    } else {
      url_ = QStringLiteral("sqlite:") + world_.Path(QStringLiteral("new%1/history.sqlite").arg(round));
    }
    std::vector<std::unique_ptr<clitest::Running>> running;
    running.reserve(Stations);
    for (int s = 0; s < Stations; ++s)
      running.push_back(
          world_.Start({"history", "add", QStringLiteral("n%1.json").arg(s).toUtf8(), "--history", url_.toUtf8()}));
    for (auto& process : running) {
      const clitest::Result r = process->Finish();
      EXPECT_EQ(r.exit, 0) << Text(r).toStdString();
    }
    EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), static_cast<std::size_t>(Stations));
  }
}

// A store of the first version is upgraded, its records kept and its units
// found; one of a newer version is refused and left as it was.
TEST_P(HistoryStoreTest, UpgradesAnOlderStoreAndRefusesANewerOne) {
  for (int i = 0; i < 3; ++i)
    Write(QStringLiteral("r%1.json").arg(i),
          Moved(Calibrate(5, QStringLiteral("made.json"), {QStringLiteral("--interval-days"), QStringLiteral("60")}),
                QDate(2026, 2, 1).addDays(qint64{i} * 60), i, 60));
  {
    // Version 1 as a release left it, with records in it.
    history::Store old(history::ReadLocation(url_), 1);
    EXPECT_EQ(old.version(), 1);
  }
  ASSERT_EQ(History({QStringLiteral("list")}).exit, 0);  // upgraded to the current version
  ASSERT_EQ(
      History({QStringLiteral("add"), QStringLiteral("r0.json"), QStringLiteral("r1.json"), QStringLiteral("r2.json")})
          .exit,
      0);
  {
    // Back to version 1: its tables, which are the current ones' first part.
    history::Store store(url_);
    EXPECT_EQ(store.version(), history::SchemaVersion);
    const QString name = QStringLiteral("downgrade");
    const history::Location where = history::ReadLocation(url_);
    QSqlDatabase db = history::Dialect(where.engine).Open(where, name);
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QStringLiteral("DROP TABLE units")));
    EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE records DROP COLUMN tolerance_counts")));
    for (const char* table : {"signatures", "signing_keys"})
      EXPECT_TRUE(q.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
    EXPECT_TRUE(q.exec(QStringLiteral("DROP INDEX records_by_certificate_number")));
    EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE records DROP COLUMN certificate_number")));
    for (const char* column : {"range_idx", "differential", "tolerance_counts"})
      EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE check_points DROP COLUMN %1").arg(QLatin1String(column))));
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE syscal_history SET value = '1' WHERE name = 'schema_version'")));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }
  const Json due = JsonOf({QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("3650")});
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["due"], QDate(2026, 2, 1).addDays(180).toString(Qt::ISODate).toStdString());
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), 3u);
  // The records' tolerance, taken from their text by the upgrade.
  const Json drift = JsonOf({QStringLiteral("drift"), QStringLiteral("--serial"), Unit});
  ASSERT_FALSE(drift["as_found"].empty());
  for (const Json& p : drift["as_found"]) EXPECT_EQ(p["tolerance_counts"], 3.0) << p.dump();

  {
    const QString name = QStringLiteral("newer");
    const history::Location where = history::ReadLocation(url_);
    QSqlDatabase db = history::Dialect(where.engine).Open(where, name);
    EXPECT_TRUE(
        QSqlQuery(db).exec(QStringLiteral("UPDATE syscal_history SET value = '99' WHERE name = 'schema_version'")));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }
  const clitest::Result r = History({QStringLiteral("list")});
  EXPECT_EQ(r.exit, 7);
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("schema version 99, newer than this program's %1").arg(history::SchemaVersion)))
      << r.err.toStdString();
}

// A store of version 6 holds no range, mode or tolerance beside each point:
// the upgrade takes each from its record's text, on both engines.
TEST_P(HistoryStoreTest, UpgradesItsPointsToTheirRangeModeAndTolerance) {
  world_.Use(clitest::Board(5, 1.0, 0.0, false));
  const struct {
    const char* range;
    bool differential;
    const char* tolerance;
    const char* offset;
    const char* gain;
  } runs[] = {{"3", true, "2.5", "-4.75", "4.75"}, {"1", false, "3", "-9.5", "9.5"}};
  QStringList names;
  for (const auto& run : runs) {
    names << QStringLiteral("r%1.json").arg(names.size());
    QStringList args{QStringLiteral("calibrate"),
                     QStringLiteral("--range"),
                     QLatin1String(run.range),
                     QStringLiteral("--tolerance"),
                     QLatin1String(run.tolerance),
                     QStringLiteral("--check-at"),
                     QStringLiteral("0"),
                     QStringLiteral("--apply-command"),
                     world_.ApplyCommand(),
                     QStringLiteral("--record"),
                     names.back()};
    args << QStringLiteral("--offset-point") << QLatin1String(run.offset) << QStringLiteral("--gain-point")
         << QLatin1String(run.gain);
    if (run.differential) args << QStringLiteral("--differential");
    const clitest::Result made = world_.Run(args);
    ASSERT_TRUE(made.exit == 0 || made.exit == 1) << Text(made).toStdString();
    ::usleep(1'100'000);  // a second apart: one after the other
  }
  ASSERT_EQ(History(QStringList{QStringLiteral("add")} + names).exit, 0);
  {
    const QString name = QStringLiteral("downgrade");
    const history::Location where = history::ReadLocation(url_);
    QSqlDatabase db = history::Dialect(where.engine).Open(where, name);
    QSqlQuery q(db);
    for (const char* column : {"range_idx", "differential", "tolerance_counts"})
      EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE check_points DROP COLUMN %1").arg(QLatin1String(column))));
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE syscal_history SET value = '6' WHERE name = 'schema_version'")));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
  }
  const Json drift = JsonOf({QStringLiteral("drift"), QStringLiteral("--serial"), Unit});
  ASSERT_EQ(drift["as_found"].size(), 2u) << drift.dump();
  EXPECT_EQ(drift["as_found"][0]["range"], 3);
  EXPECT_EQ(drift["as_found"][0]["differential"], true);
  EXPECT_EQ(drift["as_found"][0]["tolerance_counts"], 2.5);
  EXPECT_EQ(drift["as_found"][1]["range"], 1);
  EXPECT_EQ(drift["as_found"][1]["differential"], false);
  EXPECT_EQ(drift["as_found"][1]["tolerance_counts"], 3.0);
  EXPECT_EQ(history::Store(url_).version(), history::SchemaVersion);
}

// A record that names its unit's serial (schema 3 on) is kept under it, not
// under the board's name.
TEST_P(HistoryStoreTest, KeepsARecordUnderItsSerial) {
  std::string text = Calibrate(7, QStringLiteral("made.json"));
  const std::string schema = "\"schema\": 5,\n";
  const auto at = text.find(schema);
  ASSERT_NE(at, std::string::npos) << text.substr(0, 40);
  text.insert(at + schema.size(), "  \"serial\": \"SN <0042> & co\",\n");
  Write(QStringLiteral("serial.json"), text);
  const clitest::Result r = History({QStringLiteral("add"), QStringLiteral("serial.json")});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  const Json list = JsonOf({QStringLiteral("list"), QStringLiteral("--serial"), QStringLiteral("SN <0042> & co")});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["serial"], "SN <0042> & co");
  EXPECT_EQ(JsonOf({QStringLiteral("list"), QStringLiteral("--serial"), Unit}).size(), 0u);
  // The serial is text in the plot, escaped.
  ASSERT_EQ(History({QStringLiteral("drift"), QStringLiteral("--serial"), QStringLiteral("SN <0042> & co"),
                     QStringLiteral("--svg"), QStringLiteral("serial.svg")})
                .exit,
            0);
  QXmlStreamReader svg(world_.Read(QStringLiteral("serial.svg")));
  QString title;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == QLatin1String("title"))
      title = svg.readElementText();
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(title, QStringLiteral("Drift of SN <0042> & co"));
}

// No two records share a certificate number: runs of one unit within a
// second get numbers of their own, with or without a history; a number
// given that the history holds is refused before anything is applied, and
// the store takes no second record with a number it holds.
TEST_P(HistoryStoreTest, NoTwoRecordsShareACertificateNumber) {
  const QStringList unit{QStringLiteral("--serial"), QStringLiteral("SN-1")};
  const QStringList inStore{QStringLiteral("--history"), url_};
  const auto number = [](const std::string& text) {
    return clitest::ParseJson(QByteArray::fromStdString(text)).at("certificate_number").get<std::string>();
  };
  std::set<std::string> numbers;
  for (const QStringList& extra : {unit, unit, unit + inStore, unit + inStore})
    numbers.insert(number(Calibrate(7, QStringLiteral("default.json"), extra, false)));
  EXPECT_EQ(numbers.size(), 4u);
  for (const std::string& n : numbers)
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^SN-1-[0-9]{8}T[0-9]{6}-[0-9A-HJKMNP-TV-Z]{5}$"))
                    .match(QString::fromStdString(n))
                    .hasMatch())
        << n;

  const QStringList given = unit + QStringList{QStringLiteral("--certificate-number"), QStringLiteral("LAB-2027-001")};
  EXPECT_EQ(number(Calibrate(7, QStringLiteral("first.json"), given + inStore, false)), "LAB-2027-001");
  ASSERT_TRUE(QFile::remove(world_.Path(QStringLiteral("source"))));  // the source command writes it again
  const clitest::Result again =
      world_.Run(QStringList{QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                             QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                             QStringLiteral("9.5"), QStringLiteral("--apply-command"), world_.ApplyCommand(),
                             QStringLiteral("--record"), QStringLiteral("second.json")} +
                 given + inStore);
  EXPECT_EQ(again.exit, 2) << Text(again).toStdString();
  EXPECT_TRUE(again.err.contains(QStringLiteral("--certificate-number: 'LAB-2027-001' is the number of the record ")))
      << again.err.toStdString();
  EXPECT_FALSE(QFile::exists(world_.Path(QStringLiteral("source")))) << "a voltage was applied";
  EXPECT_FALSE(QFile::exists(world_.Path(QStringLiteral("second.json"))));

  // Made without the history, the second is refused when added.
  Calibrate(7, QStringLiteral("second.json"), given, false);
  const clitest::Result added = History({QStringLiteral("add"), QStringLiteral("second.json")});
  EXPECT_EQ(added.exit, 1) << Text(added).toStdString();
  EXPECT_TRUE(added.err.contains(QStringLiteral("certificate_number: LAB-2027-001 is the number of the record ")))
      << added.err.toStdString();
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), 3u);  // two default numbers and the first given
}

// add --key: every record is refused unless each one's RECORD.sig holds by
// that key: unsigned, signed by another key, or changed after signing.
TEST_P(HistoryStoreTest, AddsOnlyRecordsItsKeySigned) {
  for (const char* key : {"lab.key", "other.key"})
    ASSERT_EQ(
        world_.Run({QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--out"), QLatin1String(key)}).exit,
        0);
  const std::string made =
      Calibrate(4, QStringLiteral("signed.json"), {QStringLiteral("--sign"), QStringLiteral("lab.key")});
  ASSERT_FALSE(world_.Read(QStringLiteral("signed.json.sig")).isEmpty());
  Calibrate(4, QStringLiteral("plain.json"));
  Calibrate(4, QStringLiteral("other.json"), {QStringLiteral("--sign"), QStringLiteral("other.key")});
  // Still a record that holds, not the bytes signed; a number of its own,
  // as the store takes no second record with one number.
  const std::string number = "\"certificate_number\": \"";
  std::string changed = made;
  ASSERT_NE(changed.find(number), std::string::npos);
  changed.insert(changed.find(number) + number.size(), "X");
  Write(QStringLiteral("changed.json"), changed);
  Write(QStringLiteral("changed.json.sig"), world_.Read(QStringLiteral("signed.json.sig")).toStdString());
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("changed.json")}).exit, 0) << "the change does not hold";
  for (const char* refused : {"plain.json", "other.json"}) {
    SCOPED_TRACE(refused);
    const clitest::Result r = History({QStringLiteral("add"), QStringLiteral("signed.json"), QLatin1String(refused),
                                       QStringLiteral("--key"), QStringLiteral("lab.key.pub")});
    EXPECT_EQ(r.exit, 1) << Text(r).toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(refused) + QStringLiteral(" does not hold"))) << r.err.toStdString();
  }
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), 1u);  // changed.json alone, added without --key
  clitest::Result r = History(
      {QStringLiteral("add"), QStringLiteral("changed.json"), QStringLiteral("--key"), QStringLiteral("lab.key.pub")});
  EXPECT_EQ(r.exit, 1) << Text(r).toStdString();
  r = History(
      {QStringLiteral("add"), QStringLiteral("signed.json"), QStringLiteral("--key"), QStringLiteral("lab.key.pub")});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("1 of 1 record added"))) << r.out.toStdString();
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), 2u);
}

std::string Sha256Of(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// calibrate and verify --history without --previous: the record names the
// unit's latest record in the store; with --previous, the one given.
TEST_P(HistoryStoreTest, ChainsARunToTheUnitsLatestRecord) {
  const QStringList store{QStringLiteral("--history"), url_, QStringLiteral("--serial"), QStringLiteral("SN-7")};
  Calibrate(6, QStringLiteral("first.json"), store);
  const Json first = world_.ReadJson(QStringLiteral("first.json"));
  EXPECT_FALSE(first.contains("previous_record_sha256")) << "the store held nothing of the unit";
  // Records are ordered by their time, to the second: each run in a second
  // of its own, as a station's runs are.
  const auto nextSecond = [] { ::usleep(1'100'000); };
  nextSecond();
  Calibrate(6, QStringLiteral("second.json"), store);
  EXPECT_EQ(world_.ReadJson(QStringLiteral("second.json"))["previous_record_sha256"],
            Sha256Of(world_.Read(QStringLiteral("first.json"))));
  // Another unit starts its own chain.
  Calibrate(6, QStringLiteral("elsewhere.json"),
            {QStringLiteral("--history"), url_, QStringLiteral("--serial"), QStringLiteral("SN-8")});
  EXPECT_FALSE(world_.ReadJson(QStringLiteral("elsewhere.json")).contains("previous_record_sha256"));
  nextSecond();
  const clitest::Result r = world_.Run(
      QStringList{QStringLiteral("verify"), QStringLiteral("--range"), QStringLiteral("1"), QStringLiteral("--raw"),
                  QStringLiteral("--at"), QStringLiteral("0"), QStringLiteral("--apply-command"), world_.ApplyCommand(),
                  QStringLiteral("--record"), QStringLiteral("verify.json")} +
      store);
  ASSERT_TRUE(r.exit == 0 || r.exit == 1) << Text(r).toStdString();
  EXPECT_EQ(world_.ReadJson(QStringLiteral("verify.json"))["previous_record_sha256"],
            Sha256Of(world_.Read(QStringLiteral("second.json"))));
  // --previous wins over the store.
  Calibrate(6, QStringLiteral("given.json"),
            store + QStringList{QStringLiteral("--previous"), QStringLiteral("first.json")});
  EXPECT_EQ(world_.ReadJson(QStringLiteral("given.json"))["previous_record_sha256"],
            Sha256Of(world_.Read(QStringLiteral("first.json"))));
  // The audit's chain holds over what the store chained.
  const clitest::Result chain =
      world_.Run({QStringLiteral("audit"), QStringLiteral("--chain"), QStringLiteral("first.json"),
                  QStringLiteral("second.json"), QStringLiteral("verify.json")});
  EXPECT_EQ(chain.exit, 0) << Text(chain).toStdString();
}

// A station killed in the middle of an add (SIGKILL, its transaction open
// and partly written) leaves the store with all of that add's records or
// none, and the next add takes them all.
TEST_P(HistoryStoreTest, AKilledStationLeavesAllOrNone) {
  const bool postgres = std::string(GetParam()) == "postgresql";
  const std::string made =
      Calibrate(9, QStringLiteral("made.json"), {QStringLiteral("--interval-days"), QStringLiteral("30")});
  ASSERT_EQ(History({QStringLiteral("list")}).exit, 0);  // the store made
  // SQLite: enough that the transaction spills pages into the WAL before it
  // commits; PostgreSQL: held in the middle by a lock of another connection.
  const int count = postgres ? 50 : 3000;
  std::vector<QByteArray> args{"history", "add"};
  for (int i = 0; i < count; ++i) {
    const QString name = QStringLiteral("k%1.json").arg(i);
    Write(name, Moved(made, QDate(2015, 1, 1).addDays(i), i % 3600, 30));
    args.push_back(name.toUtf8());
  }
  args.emplace_back("--history");
  args.push_back(url_.toUtf8());

  const QString connection = QStringLiteral("holder");
  const history::Location where = history::ReadLocation(url_);
  {
    QSqlDatabase db = history::Dialect(where.engine).Open(where, connection);
    QSqlQuery q(db);
    if (postgres) {
      // Records and check points go in; the units' update waits.
      ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
      ASSERT_TRUE(q.exec(QStringLiteral("LOCK TABLE units IN EXCLUSIVE MODE")));
    }
    const QString wal = where.path + QStringLiteral("-wal");
    const qint64 walBefore = QFileInfo(wal).size();
    std::unique_ptr<clitest::Running> station = world_.Start(args);
    bool middle = false;
    // The add audits every record first, which under the sanitizers takes
    // minutes rather than seconds: wait for the transaction as long as that.
    for (int tries = 0; tries < 60000 && !middle; ++tries) {
      if (postgres) {
        QSqlQuery waiting(db);
        ASSERT_TRUE(
            waiting.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = "
                                        "'units'::regclass")));
        middle = waiting.next() && waiting.value(0).toInt() > 0;
      } else {
        middle = QFileInfo(wal).size() > walBefore + qint64{1024} * 1024;
      }
      if (!middle) ::usleep(5000);
    }
    ASSERT_TRUE(middle) << "the add never got into its transaction";
    ::kill(station->pid(), SIGKILL);
    const clitest::Result killed = station->Finish();
    EXPECT_EQ(killed.exit, -1) << Text(killed).toStdString();
    if (postgres) {
      ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(connection);

  const std::size_t held = JsonOf({QStringLiteral("list")}).size();
  EXPECT_TRUE(held == 0 || held == static_cast<std::size_t>(count)) << held << " of " << count;
  if (postgres) {
    EXPECT_EQ(held, 0u) << "committed although the units were never updated";
  }
  const clitest::Result r = world_.Start(args)->Finish();
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), static_cast<std::size_t>(count));
  const Json due = JsonOf({QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("3650")});
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["latest_time"], JsonOf({QStringLiteral("list")}).back()["time"]);
}

// True when bytes hold nothing a terminal obeys: no control byte but the
// line break, no bidirectional control, no zero-width space.
bool ShownSafely(const QByteArray& bytes) {
  for (const char c : bytes)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) return false;
  const QString text = QString::fromUtf8(bytes);
  return !text.contains(QChar(0x202E)) && !text.contains(QChar(0x200B)) && !text.contains(QChar(0x2011));
}

// What the store holds is text from outside: a unit's name with a line break
// forges no line, an escape sequence colours nothing, an override reorders
// nothing and a lookalike is told apart, in every command that prints it;
// a file name the same in add's and audit's notes.
TEST_P(HistoryStoreTest, PrintsWhatTheStoreHoldsSafely) {
  const bool postgres = std::string(GetParam()) == "postgresql";
  Calibrate(8, QStringLiteral("made.json"),
            {QStringLiteral("--history"), url_, QStringLiteral("--serial"), QStringLiteral("SN-1"),
             QStringLiteral("--interval-days"), QStringLiteral("30")});
  // A store is written by others too (an older program, a hand): its texts
  // are shown as they are, whatever they hold.
  const QString hostile = QStringLiteral("SN\u2011\u200B1\n2031-01-01  due 2031-01-01\x1b[31m \u202Eevil");
  // A NUL where list shows it (no argument can hold one, PostgreSQL's text
  // neither).
  const QString command = postgres ? hostile : hostile + QChar(0) + QStringLiteral("cut");
  {
    const history::Location where = history::ReadLocation(url_);
    const QString connection = QStringLiteral("editor");
    QSqlDatabase db = history::Dialect(where.engine).Open(where, connection);
    for (const char* statement : {"UPDATE records SET unit = ?, serial = ?, command = ?",
                                  "UPDATE units SET unit = ?, serial = ?, board_name = ?"}) {
      QSqlQuery q(db);
      q.prepare(QLatin1String(statement));
      for (const QString& value : {hostile, hostile, command}) q.addBindValue(value);
      EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
  }
  ASSERT_TRUE(QDir(world_.Folder()).mkdir(QStringLiteral("out")));
  struct Case {
    QStringList args;
    int lines;
  };
  const Case cases[] = {
      {{QStringLiteral("list")}, 1},
      {{QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("3650")}, 1},
      {{QStringLiteral("drift"), QStringLiteral("--serial"), hostile}, 5},
      {{QStringLiteral("export"), QStringLiteral("--serial"), hostile, QStringLiteral("--dir"), QStringLiteral("out")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front().toStdString());
    const clitest::Result r = History(c.args);
    ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
    EXPECT_TRUE(ShownSafely(r.outBytes)) << r.outBytes.toStdString();
    EXPECT_TRUE(ShownSafely(r.errBytes)) << r.errBytes.toStdString();
    EXPECT_EQ(r.outBytes.count('\n'), c.lines) << r.outBytes.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("SN<U+2011><U+200B>1<LF>2031-01-01  due 2031-01-01<ESC>[31m <U+202E>evil")))
        << r.out.toStdString();
    if (!postgres && c.args.front() == QLatin1String("list")) {
      EXPECT_TRUE(r.out.contains(QStringLiteral("evil<NUL>cut"))) << r.out.toStdString();
    }
  }
  // A unit the store does not hold, named in the error.
  clitest::Result r =
      History({QStringLiteral("drift"), QStringLiteral("--serial"), QStringLiteral("no\x1b[2J\u202Ene")});
  EXPECT_EQ(r.exit, 2) << Text(r).toStdString();
  EXPECT_TRUE(ShownSafely(r.errBytes)) << r.errBytes.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("no<ESC>[2J<U+202E>ne"))) << r.err.toStdString();

  // File names in add's and audit's notes.
  const QString name = QStringLiteral("bad\x1b[31m\n\u202E.json");
  Write(name, "{}\n");
  r = History({QStringLiteral("add"), name});
  EXPECT_EQ(r.exit, 1) << Text(r).toStdString();
  EXPECT_TRUE(ShownSafely(r.errBytes)) << r.errBytes.toStdString();
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("bad<ESC>[31m<LF><U+202E>.json does not hold"))) << r.err.toStdString();
  Write(QStringLiteral("cal\x1b[31m\n.json"), world_.Read(QStringLiteral("made.json")).toStdString());
  r = world_.Run({QStringLiteral("audit"), QStringLiteral("cal\x1b[31m\n.json")});
  EXPECT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_TRUE(ShownSafely(r.errBytes)) << r.errBytes.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("cal<ESC>[31m<LF>.json: unsigned (no cal<ESC>[31m<LF>.json.sig)")))
      << r.err.toStdString();
  EXPECT_TRUE(ShownSafely(r.outBytes)) << r.outBytes.toStdString();
}

// A bulk add leaves the planner figures of what the tables now hold: without
// them a store filled in one go plans its queries for empty tables.
TEST_P(HistoryStoreTest, ABulkAddLeavesThePlannerItsStatistics) {
  const bool postgres = std::string(GetParam()) == "postgresql";
  std::vector<history::Row> rows;
  for (int n = 0; n < 1200; ++n) {
    history::Row row;
    row.json = "{\"bulk\": " + std::to_string(n) + "}\n";
    history::Entry& e = row.entry;
    e.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(row.json), QCryptographicHash::Sha256).toHex());
    e.serial = QStringLiteral("BULK-%1").arg(n % 40);
    e.unit = *e.serial;
    e.product = 0x8040;
    e.boardName = QStringLiteral("VR-3040");
    e.command = QStringLiteral("calibrate");
    e.utc = std::int64_t{1700000000} + std::int64_t{n} * 3600;
    e.time = QDateTime::fromSecsSinceEpoch(e.utc, Qt::UTC).toString(Qt::ISODate);
    e.schema = 3;
    row.points.push_back({QLatin1String(history::SeriesAsFound), 0, 1.0, 0.5, 1.0, QStringLiteral("pass"),
                          history::RangeMode{1, false}, 3});
    rows.push_back(std::move(row));
  }
  {
    history::Store store(url_);
    ASSERT_EQ(store.AddRows(rows), rows.size());
    // Each unit's row names its latest record.
    const std::vector<history::DueUnit> due = store.Due(QDate(2100, 1, 1));
    ASSERT_EQ(due.size(), 40u);
    for (const history::DueUnit& u : due)
      EXPECT_EQ(u.latestSha256, rows[rows.size() - 40 + u.unit.mid(5).toUInt()].entry.sha256);
  }
  const QString connection = QStringLiteral("statistics");
  {
    const history::Location where = history::ReadLocation(url_);
    QSqlDatabase db = history::Dialect(where.engine).Open(where, connection);
    QSqlQuery q(db);
    for (const char* table : {"records", "check_points", "units"}) {
      SCOPED_TRACE(table);
      ASSERT_TRUE(q.exec(
          postgres ? QStringLiteral("SELECT reltuples FROM pg_class WHERE relname = '%1'").arg(QLatin1String(table))
                   : QStringLiteral("SELECT count(*) FROM sqlite_stat1 WHERE tbl = '%1'").arg(QLatin1String(table))))
          << q.lastError().text().toStdString();
      ASSERT_TRUE(q.next());
      EXPECT_GT(q.value(0).toDouble(), 0) << "no statistics";
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(connection);
}

// export's names are new files in --dir: a link planted under one, even a
// dangling one to a file outside, is refused and nothing is written where it
// points; a file there with other bytes is refused with what to do, since
// export replaces nothing.
TEST_P(HistoryStoreTest, ExportsNewFilesOnlyInsideItsFolder) {
  Calibrate(8, QStringLiteral("made.json"), {QStringLiteral("--history"), url_});
  const Json list = JsonOf({QStringLiteral("list")});
  ASSERT_EQ(list.size(), 1u);
  const QString name = QString::fromStdString(list[0]["time"].get<std::string>()).remove(QLatin1Char(':')) +
                       QLatin1Char('_') + QString::fromStdString(list[0]["sha256"].get<std::string>()).left(12) +
                       QStringLiteral(".json");
  ASSERT_TRUE(QDir(world_.Folder()).mkdir(QStringLiteral("out")));
  const QString outside = world_.Path(QStringLiteral("outside.json"));
  ASSERT_EQ(::symlink(outside.toLocal8Bit().constData(),
                      world_.Path(QStringLiteral("out/") + name).toLocal8Bit().constData()),
            0);
  const QStringList exporting{QStringLiteral("export"), QStringLiteral("--serial"), Unit, QStringLiteral("--dir"),
                              QStringLiteral("out")};
  clitest::Result r = History(exporting);
  EXPECT_EQ(r.exit, 4) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("not a regular file (a symbolic link)"))) << r.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(outside)) << "written through the link";

  ASSERT_TRUE(QFile::remove(world_.Path(QStringLiteral("out/") + name)));
  Write(QStringLiteral("out/") + name, "other bytes\n");
  r = History(exporting);
  EXPECT_EQ(r.exit, 4) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("export never replaces a file: move it away or give another --dir")))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("--force"))) << "export has no --force";
  EXPECT_EQ(world_.Read(QStringLiteral("out/") + name), QByteArray("other bytes\n"));
}

// The record's text with its times set to `time` (the audit holds start <=
// time <= end) and its due date, when it has one, `intervalDays` later.
std::string At(const std::string& text, const QDateTime& time, int intervalDays) {
  QString t = QString::fromStdString(text);
  const QString when = time.toOffsetFromUtc(3600).toString(Qt::ISODate);
  for (const char* key : {"time", "start_time", "end_time"})
    t.replace(QRegularExpression(QStringLiteral("\"%1\": \"[^\"]*\"").arg(QLatin1String(key))),
              QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(key), when));
  t.replace(QRegularExpression(QStringLiteral("\"due\": \"[^\"]*\"")),
            QStringLiteral("\"due\": \"%1\"")
                .arg(time.toOffsetFromUtc(3600).date().addDays(intervalDays).toString(Qt::ISODate)));
  // A number of its own: the store takes no two records with one number.
  t.replace(QRegularExpression(QStringLiteral("\"certificate_number\": \"([^\"]*)\"")),
            QStringLiteral("\"certificate_number\": \"\\1-%1-%2\"").arg(when).arg(intervalDays));
  return t.toStdString();
}

// A record dated beyond the store's clock by more than the skew clocks may
// have is refused, so that it cannot take over its unit; one within it is
// taken. At one second, the record added later is the unit's latest,
// whatever the SHA-256s.
TEST_P(HistoryStoreTest, RefusesRecordsFromTheFutureAndOrdersTiesByWhenAdded) {
  const std::string made = Calibrate(
      5, QStringLiteral("made.json"),
      {QStringLiteral("--serial"), QStringLiteral("SN-F"), QStringLiteral("--interval-days"), QStringLiteral("30")});
  const QDateTime now = QDateTime::currentDateTimeUtc();
  Write(QStringLiteral("before.json"), At(made, now.addDays(-1), 30));
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("before.json")}).exit, 0);
  Write(QStringLiteral("2031.json"), At(made, QDateTime(QDate(2031, 1, 1), QTime(10, 0), Qt::UTC), 30));
  Write(QStringLiteral("late.json"), At(made, now.addSecs(history::MaxClockSkewSeconds + 120), 30));
  for (const char* future : {"2031.json", "late.json"}) {
    SCOPED_TRACE(future);
    const clitest::Result r = History({QStringLiteral("add"), QStringLiteral("before.json"), QLatin1String(future)});
    EXPECT_EQ(r.exit, 1) << Text(r).toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(future) + QStringLiteral(" is refused, so no record was added")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ahead of the history's clock"))) << r.err.toStdString();
  }
  EXPECT_THROW(history::Store(url_).Add(world_.Read(QStringLiteral("2031.json")).toStdString()), history::HistoryError);
  EXPECT_EQ(JsonOf({QStringLiteral("list")}).size(), 1u);
  const Json due = JsonOf({QStringLiteral("due"), QStringLiteral("--within"), QStringLiteral("3650")});
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0]["latest_sha256"], Sha256Of(world_.Read(QStringLiteral("before.json"))));
  // Within the skew: a station whose clock runs a little ahead.
  Write(QStringLiteral("ahead.json"), At(made, now.addSecs(history::MaxClockSkewSeconds / 2), 30));
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("ahead.json")}).exit, 0);

  // Two records of one second, the one with the greater SHA-256 added first.
  const QDateTime tie = now.addDays(-3);
  std::vector<std::string> pair = {At(made, tie, 30), At(made, tie, 60)};
  std::sort(pair.begin(), pair.end(), [](const std::string& a, const std::string& b) {
    return Sha256Of(QByteArray::fromStdString(a)) > Sha256Of(QByteArray::fromStdString(b));
  });
  // Of a unit of their own.
  for (std::string& text : pair) text.replace(text.find("SN-F"), 4, "SN-T");
  Write(QStringLiteral("first.json"), pair[0]);
  Write(QStringLiteral("second.json"), pair[1]);
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("first.json")}).exit, 0);
  ASSERT_EQ(History({QStringLiteral("add"), QStringLiteral("second.json")}).exit, 0);
  EXPECT_EQ(history::Store(url_).LatestSha256(QStringLiteral("SN-T")), Sha256Of(QByteArray::fromStdString(pair[1])));
  const Json list = JsonOf({QStringLiteral("list"), QStringLiteral("--serial"), QStringLiteral("SN-T")});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["sha256"], Sha256Of(QByteArray::fromStdString(pair[1])));
}

// One serial on boards of two models is no one unit: drift says so rather
// than drawing both as one.
TEST_P(HistoryStoreTest, DriftOfASerialOnTwoModelsSaysSo) {
  const QStringList serial{QStringLiteral("--serial"), QStringLiteral("SN-2"), QStringLiteral("--history"), url_};
  Calibrate(5, QStringLiteral("a.json"), serial);
  world_.Use(
      clitest::Board(5, 1.0, 0.0, false)
          .replace(R"("product_id": "0x8040", "name": "VR-3040")", R"("product_id": "0x8041", "name": "VR-3060")"));
  ::usleep(1'100'000);
  const clitest::Result made =
      world_.Run(QStringList{QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                             QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                             QStringLiteral("9.5"), QStringLiteral("--apply-command"), world_.ApplyCommand(),
                             QStringLiteral("--record"), QStringLiteral("b.json"), QStringLiteral("--device"),
                             QStringLiteral("0")} +
                 serial);
  ASSERT_EQ(made.exit, 0) << Text(made).toStdString();
  const clitest::Result r = History({QStringLiteral("drift"), QStringLiteral("--serial"), QStringLiteral("SN-2")});
  EXPECT_EQ(r.exit, 2) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("from 2 board models (VR-3040/0x8040, VR-3060/0x8041)")))
      << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

// --- A unit calibrated on every range and mode -------------------------------------

// A procedure's record, built as its reader gives it: per range and mode the
// as-found errors (counts) at its points, each with its own tolerance, and
// as left all within.
struct RangeCase {
  int range;
  bool differential;
  std::vector<std::pair<double, double>> found;  // (volts, error) as found
  std::vector<double> tolerance;                 // the points' T
};

history::Row ProcedureRow(const QString& serial, const QString& time, int intervalDays,
                          const std::vector<RangeCase>& ranges) {
  record::Record r;
  r.schema = 5;
  r.command = "calibrate";
  r.time = time.toStdString();
  r.boardName = "VR-3040";
  r.productId = 0x8040;
  r.serial = serial.toStdString();
  r.range = ranges.front().range;
  r.differential = ranges.front().differential;
  r.conditions.emplace();
  r.conditions->toleranceCounts = 0;
  r.conditions->due =
      QDateTime::fromString(time, Qt::ISODate).date().addDays(intervalDays).toString(Qt::ISODate).toStdString();
  r.correction = record::CorrectionOf(1.0001, -3, "CalCounts = 1.000100 * RawCounts - 3.00");
  r.procedure = record::ProcedureUsed{"SYSCAL-VR3040-DC", "1", "DC voltage", "data sheet", std::string(64, 'a')};
  for (const RangeCase& c : ranges) {
    record::RangeSeries s;
    s.range = c.range;
    s.differential = c.differential;
    const auto series = [&c](bool found) {
      record::Series out;
      out.verdict = model::Verdict::Pass;
      for (std::size_t i = 0; i < c.found.size(); ++i) {
        record::CheckResult point;
        point.point.AppliedVolts = c.found[i].first;
        point.point.ToleranceCounts = c.tolerance[i];
        point.point.ErrorCounts = found ? c.found[i].second : 0.1;
        point.point.ExpandedCounts = 0.5;
        point.point.Verdict =
            std::abs(point.point.ErrorCounts) > c.tolerance[i] ? model::Verdict::Fail : model::Verdict::Pass;
        out.verdict = std::max(out.verdict, point.point.Verdict);
        out.points.push_back(point);
      }
      return out;
    };
    s.asFound = series(true);
    s.asLeft = series(false);
    r.ranges.push_back(s);
  }
  // The text only names the record: its bytes are its SHA-256.
  return history::RowOf(r, "{\"procedure run\": \"" + serial.toStdString() + " " + time.toStdString() + "\"}\n");
}

// On ±10 V the points' T grows with |V| (6 counts at 0 V, 16 at ±9.5 V):
// differential the unit is found at 90 % of the tighter one though its
// largest error is only half the wider one; on ±5 V it fails. ±1 V
// differential only the first calibration checked.
const std::vector<double> GrowingT{16, 6, 16};
const std::vector<RangeCase> FirstRun{{1, false, {{-9.5, 1}, {0, 1}, {9.5, 1}}, GrowingT},
                                      {1, true, {{-9.5, 1}, {0, 1}, {9.5, 1}}, GrowingT},
                                      {3, false, {{-4.75, 1}, {0, 1}, {4.75, 1}}, GrowingT},
                                      {7, true, {{-0.95, 1}, {0, 1}, {0.95, 1}}, GrowingT}};
const std::vector<RangeCase> SecondRun{{1, false, {{-9.5, 4}, {0, 3}, {9.5, 8}}, GrowingT},
                                       {1, true, {{-9.5, 2}, {0, 5.4}, {9.5, 8}}, GrowingT},
                                       {3, false, {{-4.75, 1}, {0, 7}, {4.75, 1}}, GrowingT}};

// Each range and mode is judged on its own records, each point by its own
// tolerance; the unit's interval is its shortest. A record of one range
// judges only that range.
TEST(HistoryIntervalTest, JudgesEachRangeAndModeOnItsOwn) {
  const QString unit = QStringLiteral("PROC-1");
  std::vector<history::Row> rows{ProcedureRow(unit, QStringLiteral("2025-01-06T10:00:00+01:00"), 365, FirstRun),
                                 ProcedureRow(unit, QStringLiteral("2026-01-06T10:00:00+01:00"), 365, SecondRun)};
  const auto advice = history::RecommendIntervals(rows);
  ASSERT_TRUE(advice);
  struct Expected {
    history::RangeMode rangeMode;
    double largest;
    int nextDays;
  };
  const Expected expected[] = {{{1, false}, 0.5, 456}, {{1, true}, 0.9, 365}, {{3, false}, 7.0 / 6, 183}};
  ASSERT_EQ(advice->ranges.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const history::RangeAdvice& r = advice->ranges[i];
    SCOPED_TRACE(history::RangeModeText(r.rangeMode).toStdString());
    EXPECT_EQ(r.rangeMode, expected[i].rangeMode);
    EXPECT_NEAR(*r.advice.largestErrorOfTolerance, expected[i].largest, 1e-12);
    EXPECT_EQ(r.advice.previousDays, 365);
    EXPECT_EQ(r.advice.nextDays, expected[i].nextDays);
    EXPECT_EQ(r.advice.used.size(), 2u);
  }
  EXPECT_EQ(advice->earliest, 2u);
  EXPECT_EQ(advice->ranges[0].advice.verdict, QStringLiteral("pass"));
  EXPECT_EQ(advice->ranges[2].advice.verdict, QStringLiteral("fail"));

  // One asked for: its own latest record judges it, here the first.
  const auto seven = history::RecommendIntervals(rows, history::RangeMode{7, true});
  ASSERT_TRUE(seven);
  ASSERT_EQ(seven->ranges.size(), 1u);
  EXPECT_EQ(seven->ranges[0].advice.used.size(), 1u);
  EXPECT_EQ(seven->ranges[0].advice.nextDays, 456);  // the 365 days it set itself, found at a sixth of T
  EXPECT_FALSE(history::RecommendIntervals(rows, history::RangeMode{0, false}));

  // A later record of one range (calibrate --range 1 --check-at, T 10)
  // judges that range alone, from the procedure's run before it.
  std::vector<RangeCase> one{{1, false, {{0, 9}}, {10}}};
  history::Row single = ProcedureRow(unit, QStringLiteral("2026-07-06T10:00:00+02:00"), 180, one);
  single.ranges = {{{1, false}, QStringLiteral("pass"), QStringLiteral("pass")}};
  rows.push_back(single);
  const auto later = history::RecommendIntervals(rows);
  ASSERT_TRUE(later);
  ASSERT_EQ(later->ranges.size(), 1u);
  EXPECT_EQ(later->ranges[0].rangeMode, (history::RangeMode{1, false}));
  EXPECT_EQ(later->ranges[0].advice.previousDays, 365);
  EXPECT_EQ(later->ranges[0].advice.nextDays, 365);  // 90 % of its T: kept
}

// A record that names one range and mode twice would give it two histories
// in one run: refused.
TEST(HistoryRowsTest, RefusesARangeAndModeTwiceInOneRecord) {
  std::vector<RangeCase> twice{FirstRun[0], FirstRun[1], FirstRun[0]};
  try {
    ProcedureRow(QStringLiteral("PROC-2"), QStringLiteral("2025-01-06T10:00:00+01:00"), 365, twice);
    ADD_FAILURE() << "taken";
  } catch (const history::HistoryError& e) {
    EXPECT_EQ(e.kind(), history::HistoryError::Kind::Refused);
    EXPECT_EQ(std::string(e.what()), "ranges: \u00B110 Volts, single-ended is given twice");
  }
}

// drift follows each range and mode on its own, each point with its own
// tolerance, a page each.
TEST_P(HistoryStoreTest, DriftsPerRangeAndMode) {
  const QString unit = QStringLiteral("PROC-1");
  {
    history::Store store(url_);
    ASSERT_EQ(store.AddRows({ProcedureRow(unit, QStringLiteral("2025-01-06T10:00:00+01:00"), 365, FirstRun),
                             ProcedureRow(unit, QStringLiteral("2026-01-06T10:00:00+01:00"), 365, SecondRun)}),
              2u);
  }
  const QStringList serial{QStringLiteral("--serial"), unit};

  // The record's verdict as found is its worst range's.
  const Json list = JsonOf(QStringList{QStringLiteral("list")} + serial);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["as_found_verdict"], "pass");
  EXPECT_EQ(list[1]["as_found_verdict"], "fail");
  EXPECT_EQ(list[1]["verdict"], "pass");
  clitest::Result r;

  // drift: each point with its range, mode and own tolerance; the text a
  // block for each range and mode.
  const Json drift = JsonOf(QStringList{QStringLiteral("drift")} + serial);
  EXPECT_EQ(drift["ranges"].size(), 4u);
  EXPECT_EQ(drift["as_found"].size(), 21u);
  std::map<std::tuple<int, bool, double>, std::vector<double>> tolerances;
  for (const Json& p : drift["as_found"])
    tolerances[{p["range"].get<int>(), p["differential"].get<bool>(), p["applied_volts"].get<double>()}].push_back(
        p["tolerance_counts"].get<double>());
  EXPECT_EQ(tolerances[std::make_tuple(1, true, 0.0)], (std::vector<double>{6, 6}));
  EXPECT_EQ(tolerances[std::make_tuple(1, true, 9.5)], (std::vector<double>{16, 16}));
  EXPECT_EQ(tolerances[std::make_tuple(7, true, 0.95)], (std::vector<double>{16}));
  r = History(QStringList{QStringLiteral("drift")} + serial);
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_EQ(r.out.count(QStringLiteral(": error as found")), 4) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("PROC-1, \u00B11 Volt, differential: error as found, in counts (U)\n")))
      << r.out.toStdString();

  // The SVG a page for each, one under the other; the PDF a page each; the
  // ±T of ±10 V a line at each tolerance.
  r = History(QStringList{QStringLiteral("drift"), QStringLiteral("--svg"), QStringLiteral("d.svg"),
                          QStringLiteral("--pdf"), QStringLiteral("d.pdf")} +
              serial);
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  QXmlStreamReader svg(world_.Read(QStringLiteral("d.svg")));
  int pages = 0;
  int tolerancesOnFirst = 0;
  while (!svg.atEnd())
    if (svg.readNext() == QXmlStreamReader::StartElement) {
      const QStringView kind = svg.attributes().value(QLatin1String("class"));
      if (kind == QLatin1String("page")) ++pages;
      if (kind == QLatin1String("tolerance") && pages == 1) ++tolerancesOnFirst;
    }
  EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
  EXPECT_EQ(pages, 4);
  EXPECT_EQ(tolerancesOnFirst, 2 * 2 + 1);  // ±6 and ±16 counts, and the legend's
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"), {world_.Path(QStringLiteral("d.pdf")), QStringLiteral("-")});
  ASSERT_TRUE(pdftotext.waitForFinished(60000));
  const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
  EXPECT_EQ(text.count(QLatin1Char('\f')), 4) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Page 4 of 4"))) << text.toStdString();

  // One range asked for: its points alone, named.
  const Json five =
      JsonOf(QStringList{QStringLiteral("drift"), QStringLiteral("--range"), QStringLiteral("3")} + serial);
  EXPECT_EQ(five["as_found"].size(), 6u);
  for (const Json& p : five["as_found"]) EXPECT_EQ(p["range"], 3);
  // A range and mode the unit was never found on, and a mode without its range.
  for (const QStringList& wrong :
       {QStringList{QStringLiteral("drift"), QStringLiteral("--range"), QStringLiteral("3"),
                    QStringLiteral("--differential")},
        QStringList{QStringLiteral("drift"), QStringLiteral("--differential")},
        QStringList{QStringLiteral("interval"), QStringLiteral("--differential")},
        QStringList{QStringLiteral("drift"), QStringLiteral("--range"), QStringLiteral("8")}}) {
    r = History(wrong + serial);
    EXPECT_EQ(r.exit, 2) << (wrong.join(QLatin1Char(' ')) + Text(r)).toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
  EXPECT_TRUE(History(QStringList{QStringLiteral("drift"), QStringLiteral("--range"), QStringLiteral("3"),
                                  QStringLiteral("--differential")} +
                      serial)
                  .err.contains(QStringLiteral("no record of how unit 'PROC-1' was found on \u00B15 Volts, "
                                               "differential")));
}

// Records of a documented procedure's run, as calibrate writes them, a year
// apart: added through the audit, then drift and interval of each range and
// mode through the real program.
TEST_P(HistoryStoreTest, FollowsAProceduresRecordsPerRangeAndMode) {
  QStringList names;
  for (const char* year : {"2025", "2026"}) {
    record::Record r = recordtest::ProcedureRecord();
    const auto on = [year](const std::string& time) { return year + time.substr(4); };
    r.time = on(r.time);
    r.startTime = on(*r.startTime);
    r.endTime = on(*r.endTime);
    r.conditions->due = std::to_string(std::stoi(year) + 1) + "-01-05";
    names << QStringLiteral("proc%1.json").arg(QLatin1String(year));
    Write(names.back(), record::JsonText(record::RecordJson(r)));
  }
  // A check between them without a due date: drawn, but it judges nothing.
  {
    record::Record check = recordtest::ProcedureRecord({.calibrate = false});
    for (std::string* time : {&check.time, &*check.startTime, &*check.endTime}) time->replace(0, 10, "2025-07-01");
    Write(QStringLiteral("check.json"), record::JsonText(record::RecordJson(check)));
  }
  clitest::Result r = History(QStringList{QStringLiteral("add"), QStringLiteral("check.json")} + names);
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  const QStringList serial{QStringLiteral("--serial"), QStringLiteral("DAQ-0042")};

  // Each point with its range, mode and the tolerance its record judged it by.
  const Json written = clitest::ParseJson(world_.Read(names.back()));
  std::map<std::tuple<int, bool, double>, double> tolerances;
  for (const Json& range : written["ranges"])
    for (const Json& p : range["as_found"]["points"])
      tolerances[{range["range"]["index"].get<int>(), range["range"]["differential"].get<bool>(),
                  p["applied_volts"].get<double>()}] = p["tolerance_counts"].get<double>();
  ASSERT_EQ(tolerances.size(), 6u);
  const Json drift = JsonOf(QStringList{QStringLiteral("drift")} + serial);
  ASSERT_EQ(drift["as_found"].size(), 18u) << drift.dump();
  EXPECT_EQ(drift["as_found"][6]["command"], "verify");
  for (const Json& p : drift["as_found"]) {
    SCOPED_TRACE(p.dump());
    const auto at =
        tolerances.find({p["range"].get<int>(), p["differential"].get<bool>(), p["applied_volts"].get<double>()});
    ASSERT_NE(at, tolerances.end());
    EXPECT_EQ(p["tolerance_counts"].get<double>(), at->second);
  }
  EXPECT_EQ(drift["ranges"], Json::parse(R"([{"range": 1, "range_text": "\u00b110 Volts", "differential": false},
                                              {"range": 3, "range_text": "\u00b15 Volts", "differential": true}])"));

  // The board is found 20 counts off on both: each interval the first set
  // (2025-01-05 to 2026-01-05, 365 days) is halved, and so the unit's.
  const Json interval = JsonOf(QStringList{QStringLiteral("interval")} + serial);
  ASSERT_EQ(interval["ranges"].size(), 2u) << interval.dump();
  for (const Json& range : interval["ranges"]) {
    SCOPED_TRACE(range.dump());
    EXPECT_EQ(range["as_found_verdict"], "fail");
    EXPECT_EQ(range["previous_days"], 365);
    EXPECT_EQ(range["next_days"], 183);
    EXPECT_EQ(range["used"].size(), 2u);
  }
  EXPECT_EQ(interval["ranges"][1]["range"], 3);
  EXPECT_EQ(interval["next_days"], 183);
  r = History(QStringList{QStringLiteral("interval"), QStringLiteral("--range"), QStringLiteral("3"),
                          QStringLiteral("--differential")} +
              serial);
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_TRUE(r.out.startsWith(QStringLiteral("DAQ-0042, \u00B15 Volts, differential: next interval 183 days\n")))
      << r.out.toStdString();
}

// calibrate --procedure with --history, twice: the store takes its record
// and follows the unit on each range and mode the procedure checks.
TEST_P(HistoryStoreTest, TakesACalibrateProceduresRunsFromTheProgram) {
  world_.Use(clitest::Board(12, 1.0015, 0.0, false));
  Write(QStringLiteral("p.json"),
        R"({"schema": 1, "id": "TEST-3040", "revision": "1", "title": "two ranges, both modes",)"
        R"( "accuracy_reference": "example figures", "product_ids": ["0x8040"],)"
        R"( "adjust": {"range": 1, "differential": false, "offset_point": -9.5, "gain_point": 9.5,)"
        R"( "fit": "two-point", "samples": 4},)"
        R"( "checks": [)"
        R"({"range": 1, "differential": false, "points_volts": [-9, 0, 9], "samples": 2, "settle_seconds": 0,)"
        R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 4}},)"
        R"({"range": 1, "differential": true, "points_percent": [-50, 50], "samples": 2, "settle_seconds": 0,)"
        R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 40}},)"
        R"({"range": 0, "differential": false, "points_percent": [10, 90], "samples": 2, "settle_seconds": 0,)"
        R"( "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 40}}],)"
        R"( "decision": "simple"})");
  for (int run = 0; run < 2; ++run) {
    if (run > 0) ::usleep(1'100'000);  // a second apart: one after the other
    const clitest::Result made = world_.Run(
        {QStringLiteral("calibrate"), QStringLiteral("--procedure"), QStringLiteral("p.json"),
         QStringLiteral("--serial"), QStringLiteral("DAQ-9"), QStringLiteral("--interval-days"), QStringLiteral("365"),
         QStringLiteral("--apply-command"), world_.ApplyCommand(), QStringLiteral("--record"),
         QStringLiteral("run%1.json").arg(run), QStringLiteral("--history"), url_});
    ASSERT_TRUE(made.exit == 0 || made.exit == 1) << Text(made).toStdString();
    EXPECT_TRUE(made.err.contains(QStringLiteral("record added to the history"))) << Text(made).toStdString();
  }
  const QStringList serial{QStringLiteral("--serial"), QStringLiteral("DAQ-9")};
  const Json drift = JsonOf(QStringList{QStringLiteral("drift")} + serial);
  EXPECT_EQ(drift["ranges"].size(), 3u) << drift.dump();
  EXPECT_EQ(drift["as_found"].size(), 2u * (3 + 2 + 2));
  // The second run judges the 365 days the first set, on each range and mode.
  const Json interval = JsonOf(QStringList{QStringLiteral("interval")} + serial);
  ASSERT_EQ(interval["ranges"].size(), 3u) << interval.dump();
  // Each judged by how the second run found it there.
  std::map<std::pair<int, bool>, std::string> found;
  const Json second = world_.ReadJson(QStringLiteral("run1.json"));
  for (const Json& range : second["ranges"])
    found[{range["range"]["index"].get<int>(), range["range"]["differential"].get<bool>()}] =
        range["as_found"]["verdict"].get<std::string>();
  ASSERT_EQ(found.size(), 3u);
  int shortest = 3650;
  for (const Json& range : interval["ranges"]) {
    SCOPED_TRACE(range.dump());
    EXPECT_EQ(range["previous_days"], 365);
    const std::pair<int, bool> pair{range["range"].get<int>(), range["differential"].get<bool>()};
    EXPECT_EQ(range["as_found_verdict"], found[pair]);
    shortest = std::min(shortest, range["next_days"].get<int>());
  }
  EXPECT_EQ(interval["next_days"], shortest);
}

// A record's signature is kept with it and exported beside it, where
// OpenSSL checks it; added without --key, a signature that no longer holds
// under the keys the store knows is said, and not kept.
TEST_P(HistoryStoreTest, KeepsSignaturesWithTheirRecords) {
  ASSERT_EQ(
      world_.Run({QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--out"), QStringLiteral("lab.key")})
          .exit,
      0);
  const std::string made = Calibrate(
      4, QStringLiteral("signed.json"),
      {QStringLiteral("--sign"), QStringLiteral("lab.key"), QStringLiteral("--serial"), QStringLiteral("SN-S")});
  clitest::Result r = History(
      {QStringLiteral("add"), QStringLiteral("signed.json"), QStringLiteral("--key"), QStringLiteral("lab.key.pub")});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();

  ASSERT_TRUE(QDir(world_.Folder()).mkdir(QStringLiteral("out")));
  const QStringList exporting{QStringLiteral("export"), QStringLiteral("--serial"), QStringLiteral("SN-S"),
                              QStringLiteral("--dir"), QStringLiteral("out")};
  ASSERT_EQ(History(exporting).exit, 0);
  QStringList files = QDir(world_.Path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
  ASSERT_EQ(files[1], files[0] + QStringLiteral(".sig"));
  EXPECT_EQ(world_.Read(QStringLiteral("out/") + files[1]), world_.Read(QStringLiteral("signed.json.sig")));
  QProcess openssl;
  openssl.setWorkingDirectory(world_.Folder());
  openssl.start(
      QStringLiteral("openssl"),
      {QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"), QStringLiteral("-inkey"),
       QStringLiteral("lab.key.pub"), QStringLiteral("-rawin"), QStringLiteral("-in"),
       QStringLiteral("out/") + files[0], QStringLiteral("-sigfile"), QStringLiteral("out/") + files[1]});
  ASSERT_TRUE(openssl.waitForFinished(60000));
  EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardOutput().toStdString()
                                   << openssl.readAllStandardError().toStdString();
  // Exporting again finds both there.
  EXPECT_EQ(History(exporting).exit, 0);

  // Changed after signing, its signature beside it: added without --key,
  // the store's key says the signature no longer holds. (A number of its
  // own: the store takes no second record with one number.)
  const std::string number = "\"certificate_number\": \"";
  std::string changed = made;
  ASSERT_NE(changed.find(number), std::string::npos);
  changed.insert(changed.find(number) + number.size(), "X");
  Write(QStringLiteral("changed.json"), changed);
  Write(QStringLiteral("changed.json.sig"), world_.Read(QStringLiteral("signed.json.sig")).toStdString());
  r = History({QStringLiteral("add"), QStringLiteral("changed.json")});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("changed.json: its signature changed.json.sig does not hold under any key "
                                    "the history knows")))
      << r.err.toStdString();
  ASSERT_TRUE(QDir(world_.Path(QStringLiteral("out"))).removeRecursively());
  ASSERT_TRUE(QDir(world_.Folder()).mkdir(QStringLiteral("out")));
  ASSERT_EQ(History(exporting).exit, 0);
  files = QDir(world_.Path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files.filter(QStringLiteral(".sig")).size(), 1) << files.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, HistoryStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// An SQLite store follows the writer's rule: a regular file or a new one.
// A FIFO is refused without blocking, a device (a link to /dev/null) without
// a byte written or a file made beside it; a store the user may only read is
// still listed.
TEST(HistorySqliteFileTest, TakesOnlyARegularFileAndListsOneItMayOnlyRead) {
  World world;
  ASSERT_EQ(::mkfifo(world.Path(QStringLiteral("fifo")).toLocal8Bit().constData(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", world.Path(QStringLiteral("null")).toLocal8Bit().constData()), 0);
  for (const char* name : {"fifo", "null"}) {
    SCOPED_TRACE(name);
    const clitest::Result r = world.Run({QStringLiteral("history"), QStringLiteral("list"), QStringLiteral("--history"),
                                         QStringLiteral("sqlite:") + world.Path(QLatin1String(name))});
    EXPECT_EQ(r.exit, 7) << Text(r).toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("is not a regular file"))) << r.err.toStdString();
  }
  for (const char* beside : {"/dev/null-journal", "/dev/null-wal", "/dev/null-shm"})
    EXPECT_FALSE(QFileInfo::exists(QLatin1String(beside))) << beside;
  // Nothing made beside them.
  EXPECT_EQ(QDir(world.Folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
            (QStringList{QStringLiteral("fifo"), QStringLiteral("null")}));

  if (!clitest::CanDropPrivileges()) GTEST_SKIP() << clitest::CannotDrop;
  const QString store = QStringLiteral("sqlite:") + world.Path(QStringLiteral("kept/h.sqlite"));
  world.Use(clitest::Board(2, 1.0, 0.0, false));
  const clitest::Result made =
      world.Run({QStringLiteral("calibrate"), QStringLiteral("--range"), QStringLiteral("1"),
                 QStringLiteral("--offset-point"), QStringLiteral("-9.5"), QStringLiteral("--gain-point"),
                 QStringLiteral("9.5"), QStringLiteral("--apply-command"), world.ApplyCommand(),
                 QStringLiteral("--record"), QStringLiteral("cal.json"), QStringLiteral("--history"), store});
  ASSERT_EQ(made.exit, 0) << Text(made).toStdString();
  ASSERT_EQ(::chmod(world.Path(QStringLiteral("kept/h.sqlite")).toLocal8Bit().constData(), 0444), 0);
  ASSERT_EQ(::chmod(world.Path(QStringLiteral("kept")).toLocal8Bit().constData(), 0555), 0);
  world.Unprivileged();
  const clitest::Result listed = world.Run({QStringLiteral("history"), QStringLiteral("list"), QStringLiteral("--json"),
                                            QStringLiteral("--history"), store});
  EXPECT_EQ(listed.exit, 0) << Text(listed).toStdString();
  EXPECT_EQ(clitest::ParseJson(listed.outBytes).size(), 1u) << Text(listed).toStdString();
  const clitest::Result added = world.Run({QStringLiteral("history"), QStringLiteral("add"), QStringLiteral("cal.json"),
                                           QStringLiteral("--history"), store});
  EXPECT_EQ(added.exit, 7) << Text(added).toStdString();
  ASSERT_EQ(::chmod(world.Path(QStringLiteral("kept")).toLocal8Bit().constData(), 0755), 0);
}

// calibrate --history: the record goes in; a store that cannot be reached
// leaves the record file written, says how to add it later and ends with
// the history's own status; a URL with a password is refused before the
// board is touched.
TEST(HistoryCalibrateTest, AddsItsRecordOrSaysHowToLater) {
  World world;
  world.Use(clitest::Board(20, 1.0, 0.0, false));
  const QStringList calibrate = {QStringLiteral("calibrate"), QStringLiteral("--range"),
                                 QStringLiteral("1"),         QStringLiteral("--offset-point"),
                                 QStringLiteral("-9.5"),      QStringLiteral("--gain-point"),
                                 QStringLiteral("9.5"),       QStringLiteral("--apply-command"),
                                 world.ApplyCommand(),        QStringLiteral("--record"),
                                 QStringLiteral("cal.json")};
  const QString store = QStringLiteral("sqlite:") + world.Path(QStringLiteral("h.sqlite"));
  clitest::Result r = world.Run(calibrate + QStringList{QStringLiteral("--history"), store});
  ASSERT_EQ(r.exit, 0) << Text(r).toStdString();
  r = world.Run({QStringLiteral("history"), QStringLiteral("list"), QStringLiteral("--json"),
                 QStringLiteral("--history"), store});
  const Json list = clitest::ParseJson(r.outBytes);
  ASSERT_EQ(list.size(), 1u);

  // No server listens in this folder.
  const QString nowhere = QStringLiteral("postgresql:///syscal?host=%1&connect_timeout=2").arg(world.Folder());
  // Without --previous the unit's previous record is the store's: refused
  // before anything is applied, the record not written.
  QByteArray calls = world.Read(QStringLiteral("calls.jsonl"));
  const QByteArray kept = world.Read(QStringLiteral("cal.json"));
  ASSERT_TRUE(QFile::remove(world.Path(QStringLiteral("source"))));  // the source command writes it again
  r = world.Run(calibrate + QStringList{QStringLiteral("--history"), nowhere, QStringLiteral("--force")});
  EXPECT_EQ(r.exit, 7) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("give --previous RECORD or make the history reachable")))
      << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("source")))) << "a voltage was applied";
  // The board was found (its name is the unit's), but neither read nor written.
  const QByteArray since = world.Read(QStringLiteral("calls.jsonl")).mid(calls.size());
  EXPECT_FALSE(since.contains("ADC_GetScan") || since.contains("ADC_SetCal")) << since.toStdString();
  EXPECT_EQ(world.Read(QStringLiteral("cal.json")), kept);
  // With it, the store is first needed at the end.
  std::rename(world.Path(QStringLiteral("cal.json")).toLocal8Bit().constData(),
              world.Path(QStringLiteral("before.json")).toLocal8Bit().constData());
  r = world.Run(calibrate + QStringList{QStringLiteral("--history"), nowhere, QStringLiteral("--previous"),
                                        QStringLiteral("before.json")});
  EXPECT_EQ(r.exit, 7) << Text(r).toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("the history was not updated"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("syscal-cli history add cal.json"))) << r.err.toStdString();
  const Json written = clitest::ParseJson(world.Read(QStringLiteral("cal.json")));
  ASSERT_FALSE(written.is_discarded());
  EXPECT_EQ(written["command"], "calibrate");

  std::remove(world.Path(QStringLiteral("cal.json")).toLocal8Bit().constData());
  calls = world.Read(QStringLiteral("calls.jsonl"));
  r = world.Run(calibrate + QStringList{QStringLiteral("--history"), QStringLiteral("postgresql://lab:pw@db/syscal")});
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("PGPASSFILE"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(world.Path(QStringLiteral("cal.json"))));
  EXPECT_EQ(world.Read(QStringLiteral("calls.jsonl")), calls) << "the board was touched";
}

}  // namespace
