// Loading a scenario must take time linear in its size: the largest file the
// board accepts (1 MiB) loads in well under a second whatever its shape:
// one board with many keys, many top-level keys holding objects, many small
// boards; and an ordinary four-board scenario.
//
// CPU time per load on the shared 2-core machine:
//   shape                                before    after
//   one board, many keys                 108 ms    40 ms
//   many top-level keys holding objects  68.8 s    84 ms
//   many small boards                    12.6 s    42 ms
//   four ordinary boards                 31 us     29 us
// The parser used to build the document through a per-value callback that
// scanned the enclosing container after every object; it now builds it from
// the parser's events directly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "device/sim/Scenario.h"

namespace {

constexpr std::size_t MaxScenarioBytes = std::size_t{1} << 20;

// One board object holding as many (unknown) keys as fit.
std::string ManyKeys(std::size_t bytes) {
  std::string text = R"({"boards": [{"index": 0, "product_id": 1)";
  for (std::size_t i = 0; text.size() + 32 < bytes; ++i)
    text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  return text + "}]}";
}

// Keys at the top level, each holding an empty object.
std::string ManyObjectKeys(std::size_t bytes) {
  std::string text = R"({"boards": [])";
  for (std::size_t i = 0; text.size() + 32 < bytes; ++i) text += ", \"k" + std::to_string(i) + "\": {}";
  return text + "}";
}

// As many empty boards as fit.
std::string ManySmallBoards(std::size_t bytes) {
  std::string text = R"({"boards": [{})";
  while (text.size() + 8 < bytes) text += ", {}";
  return text + "]}";
}

// Four ordinary boards with every key set.
std::string Normal() {
  std::string text = R"({"seed": 7, "reserved_index": "auto", "boards": [)";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += ", ";
    text += R"({"index": )" + std::to_string(i) +
            R"(, "product_id": "0x8040", "name": "VR-3040", "hardware_table": true, "offset_counts": 23,
               "gain": 0.9975, "noise_counts": 0.6, "query_status": 0, "scan_status": 1167, "fail_from": 50,
               "cal_status": 0, "config_status": 1170, "config_fail_from": 3})";
  }
  return text + "]}";
}

void Parse(benchmark::State& state, const std::string& text, bool valid) {
  for (auto _ : state) {
    orvexsim::ScenarioResult result = orvexsim::ParseScenario(text);
    if (result.scenario.has_value() != valid) state.SkipWithError(("unexpected result: " + result.error).c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ManyKeys(benchmark::State& state) { Parse(state, ManyKeys(MaxScenarioBytes), false); }
void BM_ManyObjectKeys(benchmark::State& state) { Parse(state, ManyObjectKeys(MaxScenarioBytes), false); }
void BM_ManySmallBoards(benchmark::State& state) { Parse(state, ManySmallBoards(MaxScenarioBytes), false); }
void BM_Normal(benchmark::State& state) { Parse(state, Normal(), true); }

BENCHMARK(BM_ManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyObjectKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManySmallBoards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Normal)->Unit(benchmark::kMicrosecond);

}  // namespace
