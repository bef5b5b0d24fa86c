// A million records in each engine: how fast they go in, and how long `due`
// and `drift` take then.
//
//   history_bench [RECORDS]
// fills a new SQLite store and a new PostgreSQL store (a server of its own in
// a temporary folder, as in tests/history/) with RECORDS synthetic records
// (default 1,000,000: 1,000 units, each calibrated every 3.65 days over ten
// years, three as-found points a record) through Store::AddRows, the path
// `history add` takes after its audit, in transactions of 50,000 records. It
// prints the insertion rate, then the median of 20 runs of `due` (every
// unit's latest record) and of `drift` for one unit (1,000 records, 3,000
// points), right after the bulk add and after 1,000 more records added one
// at a time. Goal: under 50 ms each, on both engines, in both states. The
// records' text is a short JSON object, not a whole record: the figures are
// the store's. bench/smoke.sh runs it with 3,000 records.
//
// On the development machine (shared, 15 cores, Debian 12, SQLite 3.40,
// PostgreSQL 15), nothing vacuumed or analysed by hand:
//   engine      filling                  state               due     drift
//   SQLite      93 s, 10,700 records/s   after the bulk add  1.3 ms  11.8 ms
//                                        after 1,000 single  1.3 ms  12.8 ms
//   PostgreSQL  90 s, 11,100 records/s   after the bulk add  2.4 ms  12.0 ms
//                                        after 1,000 single  2.2 ms  11.6 ms
// Two things keep them there right after a bulk add: the store runs ANALYZE
// after an add of 1,000 records or more, so the planner never plans for the
// empty tables it last saw, and a unit's row in `units` is written once per
// add (only when a later record changes it), so a bulk add leaves no trail
// of dead rows. The filling is bound by Qt SQL's binding of each value; the
// statements keep SQLite at 1,000 parameters, as Qt's SQLite driver takes
// time quadratic in their number.

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "Postgres.h"
#include "history/Store.h"
#include "sign/Digest.h"

namespace {

// With the default 1,000,000 records each unit gets 1000 rounds, so a query for one unit has to
// pick 1 record in 1000.
constexpr int Units = 1000;
constexpr std::size_t PerTransaction = 50000;
constexpr int Runs = 20;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Record n: unit n % Units, its (n / Units)-th calibration, 3.65 days after
// the one before, from 2016 on.
history::Row Synthetic(std::size_t n) {
  history::Row row;
  const int unit = static_cast<int>(n % Units);
  const auto round = static_cast<std::int64_t>(n / Units);
  history::Entry& e = row.entry;
  row.json = "{\"synthetic\": " + std::to_string(n) + "}\n";
  e.sha256 = QString::fromStdString(
      sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(row.json.data()), row.json.size()}));
  e.serial = QStringLiteral("SIM-%1").arg(unit, 4, 10, QLatin1Char('0'));
  e.unit = *e.serial;
  e.product = 0x8040;
  e.boardName = QStringLiteral("VR-3040");
  e.command = QStringLiteral("calibrate");
  e.utc = std::int64_t{1451606400} + round * 315360 + std::int64_t{unit} * 60;
  e.time = QDateTime::fromSecsSinceEpoch(e.utc, Qt::UTC).toString(Qt::ISODate);
  e.schema = 2;
  e.verdict = QStringLiteral("pass");
  e.asFoundVerdict = round % 7 == 0 ? QStringLiteral("fail") : QStringLiteral("pass");
  e.due = QDateTime::fromSecsSinceEpoch(e.utc + std::int64_t{365} * 86400, Qt::UTC).date().toString(Qt::ISODate);
  e.gain = 1 + 1e-6 * static_cast<double>(round);
  e.offset = -100 + 0.01 * static_cast<double>(round);
  for (int i = 0; i < 3; ++i)
    row.points.push_back({QLatin1String(history::SeriesAsFound), i, -9.0 + 9.0 * i, 0.01 * static_cast<double>(round),
                          1.5, QStringLiteral("pass"), history::RangeMode{1, false}, 3.0});
  return row;
}

// The count of the last run is left in found; the result is used, and it can be printed beside the
// time.
double MedianMs(const std::function<std::size_t()>& run, std::size_t& found) {
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    const auto start = Clock::now();
    found = run();
    times.push_back(Seconds(Clock::now() - start) * 1000);
  }
  std::sort(times.begin(), times.end());
  // With 20 runs this is the 11th smallest time, the upper of the two middle ones.
  return times[times.size() / 2];
}

void Queries(const char* engine, const char* when, history::Store& store) {
  std::size_t due = 0;
  std::size_t drift = 0;
  // Every unit: their latest records are due in the last weeks of 2026.
  const double dueMs = MedianMs([&] { return store.Due(QDate(2027, 1, 1)).size(); }, due);
  const double driftMs = MedianMs(
      [&] {
        const QString unit = QStringLiteral("SIM-0420");
        return store.List(unit, std::nullopt).size() + store.AsFound(unit).size();
      },
      drift);
  std::printf("%-10s %-26s due %6.2f ms (%zu units); drift %6.2f ms (%zu rows)\n", engine, when, dueMs, due, driftMs,
              drift);
  std::fflush(stdout);
}

void Measure(const char* engine, const QString& url, std::size_t records) {
  history::Store store(url);
  const auto start = Clock::now();
  std::vector<history::Row> rows;
  for (std::size_t first = 0; first < records; first += PerTransaction) {
    rows.clear();
    for (std::size_t n = first; n < std::min(records, first + PerTransaction); ++n) rows.push_back(Synthetic(n));
    store.AddRows(rows);
  }
  const double fill = Seconds(Clock::now() - start);
  std::printf("%-10s %9zu records in %6.1f s: %8.0f records/s\n", engine, records, fill,
              static_cast<double>(records) / fill);
  Queries(engine, "right after the bulk add", store);
  // Then as stations use it: one more record for every unit, one at a time.
  for (int unit = 0; unit < Units; ++unit) store.AddRows({Synthetic(records + static_cast<std::size_t>(unit))});
  Queries(engine, "after 1,000 single adds", store);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::size_t records = argc > 1 ? std::stoul(argv[1]) : 1000000;
  try {
    QTemporaryDir dir;
    Measure("sqlite", QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("history.sqlite")), records);
    historytest::Postgres server;
    const QString problem = server.Start();
    // Without a server the run still counts as a success, as the SQLite figures are already out.
    if (!problem.isEmpty()) {
      std::printf("postgresql skipped: %s\n", problem.toLocal8Bit().constData());
      return 0;
    }
    Measure("postgresql", server.NewDatabase(), records);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "history_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
