// syscal-cli calibrate with many check points, as a whole process on the
// simulated board, its record signed over a former one (--force): the time
// of a run must grow linearly with its points. No scan latency, 4 samples a
// point, each voltage applied by orvex-sim-source, 100 and 400 check points
// from -9 V to 9 V, the table written. BM_Calibrate/N is one run's wall time;
// BM_CalibrateGrowth takes the best of three runs of each and fails (an
// error, which fails bench/smoke.sh) when 400 points take more than 5x 100.
//
// On the shared development machine (one run each, wall time):
//            100 points            400 points              400 / 100
//   before   862 ms (8.6 ms each)  6,899 ms (17.2 ms each)  8.0
//   after    446 ms (4.5 ms each)  1,561 ms (3.9 ms each)   3.8
// Before, after every as-left point the whole record was serialised, written
// and flushed three times (once for each signal it might stand on). Now the
// record a signal leaves is kept in memory, each point added to it alone, and
// written (and signed) once, by the thread that handles the signal
// (cli/Interrupt.h, cli/Output.h).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunInFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The largest ratio of 400 points' time to 100's that is still linear: 4
// for the points, less the fixed start-up.
constexpr double MostGrowth = 5.0;

// A folder of its own with a key and the simulated board's world.
class Bench {
 public:
  Bench() {
    std::string pattern = (fs::temp_directory_path() / "calibrate-points-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::ofstream(folder_ / "world.json")
        << R"({"seed": 1, "boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", )"
           R"("hardware_table": true, "offset_counts": 3, "gain": 1.001, "noise_counts": 0.5}]})";
    ::setenv("ORVEX_SIM_BOARDS", (folder_ / "world.json").c_str(), 1);
    ::setenv("ORVEX_SIM_SOURCE", (folder_ / "source").c_str(), 1);
    ::unsetenv("ORVEX_SIM_LOG");
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);  // no lab file of the user's
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ok_ = Run({"key", "new", "--out", "lab.key"});
  }
  ~Bench() {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  bool ok() const { return ok_; }

  // One calibration with points check points, from -9 V to 9 V; its wall time.
  double Calibrate(int points) {
    std::vector<std::string> args = {"calibrate",
                                     "--range",
                                     "1",
                                     "--offset-point",
                                     "-9.5",
                                     "--gain-point",
                                     "9.5",
                                     "--samples",
                                     "4",
                                     "--fit",
                                     "two-point",
                                     "--tolerance",
                                     "20",
                                     "--out",
                                     "cal.bin",
                                     "--record",
                                     "cal.json",
                                     "--sign",
                                     "lab.key",
                                     "--force",
                                     "--apply-command",
                                     std::string(SYSCAL_SIM_SOURCE) + " {volts}"};
    args.reserve(args.size() + 2 * static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
      args.emplace_back("--check-at");
      args.push_back(std::to_string(-9.0 + 18.0 * i / (points - 1)));
    }
    const auto start = Clock::now();
    ok_ = ok_ && Run(args);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  bool Run(const std::vector<std::string>& args) const {
    std::vector<std::string> words{SYSCAL_CLI};
    words.insert(words.end(), args.begin(), args.end());
    return bench::RunInFolder(folder_, std::move(words));
  }

  fs::path folder_;
  bool ok_ = false;
};

// One run with range(0) check points.
void BM_Calibrate(benchmark::State& state) {
  Bench bench;
  const int points = static_cast<int>(state.range(0));
  bench.Calibrate(points);  // the former record the runs replace
  double total = 0;
  for (auto _ : state) {
    const double seconds = bench.Calibrate(points);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  if (!bench.ok()) state.SkipWithError("syscal-cli calibrate failed");
  state.counters["ms_per_point"] = 1000.0 * total / static_cast<double>(state.iterations()) / points;
}
BENCHMARK(BM_Calibrate)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond);

// 400 points against 100, each the best of three: an error when it grows
// faster than linearly.
void BM_CalibrateGrowth(benchmark::State& state) {
  Bench bench;
  bench.Calibrate(100);
  double ratio = 0;
  for (auto _ : state) {
    double small = 1e9;
    double large = 1e9;
    for (int i = 0; i < 3; ++i) {
      small = std::min(small, bench.Calibrate(100));
      large = std::min(large, bench.Calibrate(400));
    }
    ratio = large / small;
    state.SetIterationTime(small + large);
  }
  state.counters["ratio_400_to_100"] = ratio;
  if (!bench.ok()) {
    state.SkipWithError("syscal-cli calibrate failed");
  } else if (ratio > MostGrowth) {
    state.SkipWithError("calibrate's time grows faster than its points");
  }
}
BENCHMARK(BM_CalibrateGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
