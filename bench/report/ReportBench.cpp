// The certificate drawn from a record whose operator is one word of N
// characters (no space to wrap at): the layout must take time linear in N.
// BM_LongWord reports each length; BM_LinearInText draws N and 16 N and fails
// (an error Google Benchmark reports) when the longer one takes more than
// 48 times as long (linear is 16; the former layout took about 200). The
// record is tests/record/examples/verify3.json, drawn to an A4 PDF in memory;
// records bound their texts (2,000 characters), so these lengths are beyond
// any record's: no text, however long, may cost more than its length.
//
// On the development machine (shared, 15 cores, Debian 12, Qt 6.4):
//   N        before     now
//   2,000    11.3 ms    11.7 ms
//   16,384   43.5 ms    25.0 ms
//   128,000  1,390 ms   131 ms
//   fit      0.09 N^2   1,045 N (ns)
// Before, the layout's own break inside a word looked at the whole rest of
// the word for each line; the certificate now breaks a word longer than a
// line where the line ends anyway, one advance per character.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <chrono>
#include <string>

#include "record/Reader.h"
#include "report/Certificate.h"

namespace {

record::Record WithOperator(std::size_t length) {
  QFile file(QStringLiteral(RECORD_EXAMPLES "/verify3.json"));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read the example record");
  record::Record d = record::ReadRecord(std::string_view(file.readAll().toStdString()));
  d.conditions->operatorName = std::string(length, 'o');
  return d;
}

const report::Issue Issued{QStringLiteral("2026-12-18"), QStringLiteral("A. Chen, Head of laboratory"), false,
                           std::nullopt};

double Seconds(const record::Record& d) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(report::RenderCertificate(d, Issued, report::PageSize::A4));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LongWord(benchmark::State& state) {
  const record::Record d = WithOperator(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(report::RenderCertificate(d, Issued, report::PageSize::A4));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongWord)->RangeMultiplier(4)->Range(2000, 128000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LinearInText(benchmark::State& state) {
  const record::Record shortText = WithOperator(8000);
  const record::Record longText = WithOperator(128000);
  for (auto _ : state) {
    // The best of three each: the machine is shared.
    double shortest = 1e9, longest = 1e9;
    for (int i = 0; i < 3; ++i) {
      shortest = std::min(shortest, Seconds(shortText));
      longest = std::min(longest, Seconds(longText));
    }
    state.counters["ratio"] = longest / shortest;
    if (longest > 48 * shortest) {
      state.SkipWithError("16 times the text took more than 48 times as long: not linear");
      break;
    }
  }
}
BENCHMARK(BM_LinearInText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
