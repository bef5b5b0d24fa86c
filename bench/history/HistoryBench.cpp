// A million records in each engine: how fast they go in, and how long `due`
// and `drift` take then (bench/history/README.md).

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
                          1.5, QStringLiteral("pass")});
  return row;
}

double MedianMs(const std::function<std::size_t()>& run, std::size_t& found) {
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    const auto start = Clock::now();
    found = run();
    times.push_back(Seconds(Clock::now() - start) * 1000);
  }
  std::sort(times.begin(), times.end());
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
