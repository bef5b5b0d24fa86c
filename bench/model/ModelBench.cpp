// Speed of the calibration model: the table, the correction of one count,
// the number text of a reading and the whole file write (through files/).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/SafeFile.h"
#include "model/Model.h"

namespace {

model::CalState Calibrated() {
  model::CalState state;
  model::SelectRange(state, 1);
  model::ComputeOffset(state, "-9.5", "-9.51234", '.');
  model::ComputeGain(state, "9.5", "9.49321", '.');
  if (model::IsUnset(state.CalOffset) || model::IsUnset(state.CalGain)) std::abort();
  return state;
}

// Files go into the current directory's disk (not a RAM-backed /tmp), in a
// directory of their own that is removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::current_path() / "model_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

const std::string& ScratchDirectory() {
  static const Scratch Folder;
  return Folder.dir();
}

void BM_BuildCalTable(benchmark::State& bench) {
  const model::CalState state = Calibrated();
  for (auto _ : bench) {
    auto table = model::BuildCalTable(state);
    benchmark::DoNotOptimize(table.data());
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(model::CalTableEntries));
}
BENCHMARK(BM_BuildCalTable)->Unit(benchmark::kMicrosecond);

void BM_BuildAndSerializeCalTable(benchmark::State& bench) {
  const model::CalState state = Calibrated();
  for (auto _ : bench) {
    auto bytes = model::SerializeCalTable(model::BuildCalTable(state));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_BuildAndSerializeCalTable)->Unit(benchmark::kMicrosecond);

void BM_CalibratedCounts(benchmark::State& bench) {
  const model::CalState state = Calibrated();
  std::uint16_t raw = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(model::CalibratedCounts(state, raw));
    raw += 7;
  }
}
BENCHMARK(BM_CalibratedCounts);

// A live reading as the Confirm page shows it: counts to volts, five decimals.
void BM_FormatFixedReading(benchmark::State& bench) {
  const model::CalState state = Calibrated();
  std::uint16_t raw = 1000;
  for (auto _ : bench) {
    const double volts = model::CountsToVolts(state, model::ObservedCounts(state, raw, model::ReadingTarget::Confirm));
    auto text = model::FormatFixed(volts, 5, '.');
    benchmark::DoNotOptimize(text.data());
    raw += 13;
  }
}
BENCHMARK(BM_FormatFixedReading);

void BM_FormatFixedOnly(benchmark::State& bench) {
  double volts = -9.49876;
  for (auto _ : bench) {
    auto text = model::FormatFixed(volts, 5, ',');
    benchmark::DoNotOptimize(text.data());
    volts += 0.000305;
  }
}
BENCHMARK(BM_FormatFixedOnly);

void BM_ReadNumber(benchmark::State& bench) {
  for (auto _ : bench) {
    auto value = model::ReadNumber(" -9.49876 ", '.');
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadNumber);

void BM_FunctionText(benchmark::State& bench) {
  const model::CalState state = Calibrated();
  for (auto _ : bench) {
    auto text = model::FunctionText(state, '.');
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FunctionText);

// The whole write as Finish does it: table, bytes, then the file writer's
// temporary file, fsync, close and rename.
void BM_WriteCalFile(benchmark::State& bench) {
  const model::CalState state = Calibrated();
  const std::string name = ScratchDirectory() + "/cal.bin";
  for (auto _ : bench) files::Replace(name, model::CalFileBytes(state));
  std::filesystem::remove(name);
}
BENCHMARK(BM_WriteCalFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The disk's share of that write, apart: fsync of a freshly written 131,072-byte file.
void BM_SyncOfTableFile(benchmark::State& bench) {
  const std::vector<std::uint8_t> bytes(model::CalFileSize, 0x5A);
  const std::string name = ScratchDirectory() + "/sync.bin";
  for (auto _ : bench) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      bench.SkipWithError("cannot write the scratch file");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    const int synced = ::fsync(fd);
    const auto stop = std::chrono::steady_clock::now();
    ::close(fd);
    if (synced != 0) {
      bench.SkipWithError("fsync failed");
      break;
    }
    bench.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  std::filesystem::remove(name);
}
BENCHMARK(BM_SyncOfTableFile)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
namespace {
void BM_SerializeCalTable(benchmark::State& bench) {
  const auto table = model::BuildCalTable(Calibrated());
  for (auto _ : bench) {
    auto bytes = model::SerializeCalTable(table);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_SerializeCalTable)->Unit(benchmark::kMicrosecond);
}  // namespace
