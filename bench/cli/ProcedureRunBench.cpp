// syscal-cli calibrate --procedure as a whole process on a simulated board
// whose every scan takes 1 ms: a procedure of 16 range-mode pairs (every
// range, both input modes) x 5 points x 16 samples, checked as found and as
// left, the adjustment's two points of 16 samples, each voltage applied by
// orvex-sim-source, the table and the record written. The run is bound by
// the board and the source, not the program: it must take at most 1.15x its
// physical floor (every scan's latency and every settling time) plus 0.5 s,
// or the benchmark reports an error, which fails bench/smoke.sh. It prints
// the run's time, the floor and their ratio, and beside them what the
// board's waits (a sleep of 1 ms per scan, which the system rounds up) and
// the source command (162 process starts) take alone; the rest is the
// program's.
//
// On the shared development machine (best of three, wall time), floor 2.592 s,
// at most 3.481 s:
//   source file on disk, load 24:    run 4.880 s (1.88x): the source's 162
//                                    writes each waited for the disk
//   source file in memory, load 6-10: run 3.03-3.07 s (1.17x); alone the
//                                    board's waits 2.78 s, the source 0.18 s,
//                                    the program 0.06-0.10 s

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RunInFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ScanLatencyMs = 1;
constexpr int Ranges = 8;
constexpr int PointsPerCheck = 5;
constexpr int Samples = 16;
// The goal: at most this much above the floor.
constexpr double MostFactor = 1.15;
constexpr double MostExtraSeconds = 0.5;

// Every range, both modes: 16 checks of 5 points.
std::string ProcedureText() {
  std::string checks;
  for (int range = 0; range < Ranges; ++range)
    for (const char* differential : {"false", "true"}) {
      // The odd ranges are the +- ones.
      const char* points = range % 2 == 1 ? "[-95, -50, 0, 50, 95]" : "[5, 25, 50, 75, 95]";
      if (!checks.empty()) checks += ",\n";
      checks += std::string(R"(  {"range": )") + std::to_string(range) + R"(, "differential": )" + differential +
                R"(, "points_percent": )" + points + R"(, "samples": )" + std::to_string(Samples) +
                R"(, "settle_seconds": 0, "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 200}})";
    }
  return std::string(R"({"schema": 1, "id": "BENCH-ALL-RANGES", "revision": "1", "title": "every range and mode",)") +
         R"( "accuracy_reference": "example figures", "product_ids": ["0x8040"],)" +
         R"( "adjust": {"range": 1, "differential": false, "offset_point": -9.5, "gain_point": 9.5,)" +
         R"( "fit": "two-point", "samples": )" + std::to_string(Samples) + "},\n \"checks\": [\n" + checks +
         "],\n \"decision\": \"simple\"}\n";
}

// The points of the run, as found and as left and the adjustment's two, and
// their scans.
constexpr int Points = 2 * Ranges * 2 * PointsPerCheck + 2;
constexpr int Scans = Points * Samples;

// What the simulated board's waits take here: one sleep of the latency per
// scan, which the system rounds up.
double BoardWaits() {
  const auto start = Clock::now();
  for (int i = 0; i < Scans; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(ScanLatencyMs));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Bench {
 public:
  Bench() {
    std::string pattern = (fs::temp_directory_path() / "procedure-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::ofstream(folder_ / "world.json")
        << R"({"seed": 1, "boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", )"
           R"("hardware_table": true, "offset_counts": 3, "gain": 1.001, "noise_counts": 0.5, "inl_counts": 1, )"
           R"("scan_latency_ms": )"
        << ScanLatencyMs << "}]}";
    std::ofstream(folder_ / "procedure.json") << ProcedureText();
    ::setenv("ORVEX_SIM_BOARDS", (folder_ / "world.json").c_str(), 1);
    // The applied voltage in memory, as in the simulated source's default
    // folder ($XDG_RUNTIME_DIR, a tmpfs): on a disk each of its 162 writes
    // waits for the disk, which is the simulated source's cost, not the run's.
    std::string memory = "/dev/shm/procedure-run-XXXXXX";
    source_ = fs::is_directory("/dev/shm") && ::mkdtemp(memory.data()) != nullptr ? fs::path(memory) : folder_;
    ::setenv("ORVEX_SIM_SOURCE", (source_ / "source").c_str(), 1);
    ::unsetenv("ORVEX_SIM_LOG");
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);  // no lab file of the user's
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
  ~Bench() {
    std::error_code error;
    fs::remove_all(folder_, error);
    fs::remove_all(source_, error);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  bool ok() const { return ok_; }

  // One run of the procedure; its wall time.
  double Calibrate() {
    const auto start = Clock::now();
    ok_ = Run({SYSCAL_CLI, "calibrate", "--procedure", "procedure.json", "--out", "cal.bin", "--record", "cal.json",
               "--force", "--apply-command", std::string(SYSCAL_SIM_SOURCE) + " {volts}"}) &&
          ok_;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The source command alone, once for each point of the run; its wall time.
  double SourceAlone() {
    const auto start = Clock::now();
    for (int i = 0; i < Points; ++i) ok_ = Run({SYSCAL_SIM_SOURCE, std::to_string(i % 10)}) && ok_;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  bool Run(std::vector<std::string> args) const { return bench::RunInFolder(folder_, std::move(args)); }

  fs::path folder_;
  fs::path source_;
  bool ok_ = true;
};

void BM_ProcedureRun(benchmark::State& state) {
  Bench bench;
  const double floor = Scans * ScanLatencyMs / 1000.0;  // no settling time
  double best = 1e9;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) best = std::min(best, bench.Calibrate());
    state.SetIterationTime(best);
  }
  const double most = MostFactor * floor + MostExtraSeconds;
  const double waits = BoardWaits();
  const double sources = bench.SourceAlone();
  state.counters["run_s"] = best;
  state.counters["floor_s"] = floor;
  state.counters["most_s"] = most;
  state.counters["run_over_floor"] = best / floor;
  std::printf("calibrate --procedure: %d points, %d scans of %d ms, floor %.3f s, run %.3f s (%.3fx), at most %.3f s\n",
              Points, Scans, ScanLatencyMs, floor, best, best / floor, most);
  std::printf("  alone: the board's waits %.3f s, the source command %d times %.3f s, the rest %.3f s\n", waits, Points,
              sources, best - waits - sources);
  if (!bench.ok()) {
    state.SkipWithError("syscal-cli calibrate --procedure failed");
  } else if (best > most) {
    state.SkipWithError("the procedure's run takes more than 1.15x its floor plus 0.5 s");
  }
}
BENCHMARK(BM_ProcedureRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
