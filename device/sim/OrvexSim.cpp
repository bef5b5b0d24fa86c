// The simulated board: the six operations of the acquisition library over a
// world of boards described by ORVEX_SIM_BOARDS (or the default world).
//
// The world is re-read whenever the variable's value differs from the one
// last loaded, so a test process can switch worlds; a reload resets every
// board. Calls are serialised by one mutex and never let an exception out.
// A slow board's wait happens outside the mutex, so calls a program makes
// at the same time overlap in the log as they did in the program.
//
// The environment (never the program) configures it:
// - ORVEX_SIM_BOARDS: the scenario (Scenario.h). Unset or empty: the default
//   world. Changing the file without changing the value does not reload it.
//   A scenario that cannot be read or is malformed prints one line on stderr
//   ("orvex-sim: scenario PATH: PROBLEM; no boards are present") and gives a
//   world with no boards.
// - ORVEX_SIM_SOURCE: the voltage file (SourceFile.h), read on every scan; a
//   missing file is 0 V, one that cannot be read or holds no one finite
//   number fails the scan with status 7, said once on stderr and again only
//   after a good read.
// - ORVEX_SIM_LOG: every call appends one JSON object a line: "call",
//   "device" (the index passed; none for GetDevices), "status" (GetDevices:
//   the mask), and where they apply "product_id" (a good QueryDeviceInfo),
//   "size" and "config" (ADC_SetConfig: at most 21 bytes, never more than the
//   size says), "source" (ADC_SetCal; null for a null pointer), and on a slow
//   board "start_us" and "end_us" (CLOCK_MONOTONIC, which every process
//   shares). Only a regular file (created 0666 less the umask) is appended
//   to; a FIFO, which could block every call, is refused. A log that cannot be
//   written is said once on stderr and the calls go on.
// Every file goes through files/: only a regular file, or a missing one, is
// read, replaced or appended to.
//
// The operations: a reading is the range of byte 0 of the last accepted
// block (range 0 until the first; bit 3, differential, does not change the
// scale), RawCount of Reading.h, then table[raw] when a table is loaded;
// channel 0 is element 0 of the scan, the other 127 read 0. QueryDeviceInfo
// needs the product ID pointer; the length and name pointers may both be
// null; a name with a null length is refused (its capacity is unknown); a
// null name with a length returns the name's length; the name is copied up to
// the capacity, with a NUL only when there is room, and the length returned
// is always the full name's. ADC_SetConfig takes the block only when *size
// is 21 (else 4, the block kept). ADC_QueryCal: 0 with a hardware table, else
// 5. ADC_SetCal: ":1TO1:" loads the identity table, a path a regular file of
// exactly 131,072 bytes (65,536 little-endian uint16); anything else is 6
// and keeps the loaded table; without a hardware table 5. Statuses:
// SimStatus.h.

// Only the six operations leave the library (see also orvexsim.map).
#pragma GCC visibility push(default)
#include "device/Orvex.h"
#pragma GCC visibility pop

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/sim/Reading.h"
#include "device/sim/Scenario.h"
#include "device/sim/SimStatus.h"
#include "device/sim/SourceFile.h"
#include "files/SmallFiles.h"

namespace orvexsim {
namespace {

using LogEntry = nlohmann::ordered_json;

constexpr char LogEnv[] = "ORVEX_SIM_LOG";
constexpr char MessagePrefix[] = "orvex-sim: ";
constexpr std::uint8_t RangeByteBeforeConfig = 0;

// Each board's noise stream starts from the scenario's seed and the board's
// index, so one board's readings do not depend on calls to another.
constexpr std::uint64_t SeedStride = 0x9E3779B97F4A7C15u;

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void Warn(const std::string& message) {
  const std::string line = MessagePrefix + OneLine(message) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Microseconds of the steady clock, which on Linux is CLOCK_MONOTONIC: one
// clock for every process, so the calls of several programs compare.
std::int64_t MonotonicMicroseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

// Which of a board's latencies a call takes.
enum class Speed { Call, Scan };

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct Board {
  explicit Board(BoardSetup boardSetup, std::uint64_t seed)
      : setup(std::move(boardSetup)), noise(seed + SeedStride * (setup.index + 1)) {
    config.fill(0);
    config[orvex::ConfigRangeByte] = RangeByteBeforeConfig;
  }

  BoardSetup setup;
  std::array<std::uint8_t, orvex::ADCConfigSize> config;
  std::vector<std::uint16_t> table;  // empty: no table loaded
  std::uint64_t scans = 0;
  std::uint64_t configCalls = 0;
  UnitGaussian noise;
};

class World {
 public:
  // Reloads the scenario when ORVEX_SIM_BOARDS changed since the last call.
  void Refresh() {
    std::string value = EnvValue(BoardsEnv);
    if (loaded_ && value == loadedValue_) return;
    loaded_ = true;
    loadedValue_ = std::move(value);
    for (auto& board : boards_) board.reset();
    reserved_.reset();
    sourceProblem_.clear();

    Scenario scenario;
    if (loadedValue_.empty()) {
      scenario = DefaultScenario();
    } else {
      ScenarioResult result = LoadScenario(loadedValue_);
      if (!result.scenario) {
        Warn("scenario " + loadedValue_ + ": " + result.error + "; no boards are present");
        return;
      }
      scenario = std::move(*result.scenario);
    }
    reserved_ = scenario.reservedIndex;
    for (BoardSetup& setup : scenario.boards) {
      const std::uint32_t index = setup.index;
      boards_[index] = std::make_unique<Board>(std::move(setup), scenario.seed);
    }
  }

  // How long a call takes: the addressed board's latency; GetDevices, which
  // asks every board, the longest. A call that reaches no board is quick.
  std::chrono::milliseconds Latency(std::optional<std::uint32_t> deviceIndex, Speed speed) {
    std::uint32_t ms = 0;
    if (deviceIndex) {
      Board* board = nullptr;
      if (Resolve(*deviceIndex, board) == StatusOk) {
        ms = speed == Speed::Scan ? board->setup.scanLatencyMs : board->setup.callLatencyMs;
      }
    } else {
      for (const auto& board : boards_) {
        if (board) ms = std::max(ms, board->setup.callLatencyMs);
      }
    }
    return std::chrono::milliseconds(ms);
  }

  std::uint32_t Mask() const {
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < MaxBoards; ++i) {
      if (boards_[i]) mask |= std::uint32_t{1} << i;
    }
    return mask;
  }

  // The board a device index addresses, or the status that says why none.
  std::uint32_t Resolve(std::uint32_t deviceIndex, Board*& board) {
    board = nullptr;
    std::uint32_t index = deviceIndex;
    if (deviceIndex == orvex::ReservedDeviceIndex) {
      if (reserved_) {
        index = *reserved_;
      } else {
        const std::uint32_t mask = Mask();
        if (mask == 0) return StatusNoSuchDevice;
        if ((mask & (mask - 1)) != 0) return StatusReservedAmbiguous;
        index = static_cast<std::uint32_t>(std::countr_zero(mask));
      }
    }
    if (index >= MaxBoards || !boards_[index]) return StatusNoSuchDevice;
    board = boards_[index].get();
    return StatusOk;
  }

  // The voltage on channel 0, or nothing when its file cannot be used. A
  // problem is reported once, and again only after a good read.
  std::optional<double> SourceVolts() {
    const std::string path = SourcePath().string();
    const files::FileContents file = files::ReadSmallFile(path, MaxSourceBytes);
    std::string problem;
    if (file.outcome == files::FileContents::Outcome::Missing) {
      sourceProblem_.clear();
      return 0.0;
    }
    if (file.outcome != files::FileContents::Outcome::Read) {
      problem = "cannot read it: " + file.error;
    } else if (const std::optional<double> volts = ParseVolts(file.bytes)) {
      sourceProblem_.clear();
      return volts;
    } else {
      problem = "it does not hold one finite number in C-locale notation (e.g. -9.5)";
    }
    if (problem != sourceProblem_) {
      Warn("source voltage file " + path + ": " + problem + "; scans fail with status " +
           std::to_string(StatusSourceUnreadable));
      sourceProblem_ = problem;
    }
    return std::nullopt;
  }

  // Appends one line to $ORVEX_SIM_LOG when set. A log that cannot be
  // written (or is not a regular file, which could block every call) is
  // reported once per path, and the calls go on without it.
  void Log(const LogEntry& entry) {
    const std::string path = EnvValue(LogEnv);
    if (path.empty()) return;
    const std::string line = entry.dump(-1, ' ', false, LogEntry::error_handler_t::replace) + "\n";
    if (const std::optional<std::string> problem = files::AppendToFile(path, line)) {
      if (logProblems_.insert(path).second) Warn("cannot write the call log " + path + ": " + *problem);
    }
  }

 private:
  bool loaded_ = false;
  std::string loadedValue_;
  std::array<std::unique_ptr<Board>, MaxBoards> boards_;
  std::optional<std::uint32_t> reserved_;
  std::string sourceProblem_;
  std::set<std::string> logProblems_;
};

std::mutex& WorldMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never destroyed: a call made while the process exits still finds it.
World& TheWorld() {
  static World* world = new World;
  return *world;
}

// Runs one operation on the refreshed world after the board's latency:
// logs it with its status (and, when it waited, when it began and ended),
// and turns any exception into StatusInternalError.
template <typename Operation>
std::uint32_t Call(const char* name, std::optional<std::uint32_t> deviceIndex, Speed speed, Operation operation) {
  try {
    const std::int64_t start = MonotonicMicroseconds();
    std::chrono::milliseconds latency{0};
    {
      const std::lock_guard lock(WorldMutex());
      World& world = TheWorld();
      world.Refresh();
      latency = world.Latency(deviceIndex, speed);
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);

    const std::lock_guard lock(WorldMutex());
    World& world = TheWorld();
    world.Refresh();
    LogEntry details = LogEntry::object();
    std::uint32_t status = StatusInternalError;
    try {
      status = operation(world, details);
    } catch (...) {
      status = StatusInternalError;
    }
    LogEntry entry = LogEntry::object();
    entry["call"] = name;
    if (deviceIndex) entry["device"] = *deviceIndex;
    entry["status"] = status;
    for (auto& [key, value] : details.items()) entry[key] = value;
    if (latency.count() > 0) {
      entry["start_us"] = start;
      entry["end_us"] = MonotonicMicroseconds();
    }
    world.Log(entry);
    return status;
  } catch (...) {
    return StatusInternalError;
  }
}

std::vector<std::uint16_t> IdentityTable() {
  std::vector<std::uint16_t> table(orvex::CalTableEntries);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(i);
  return table;
}

}  // namespace
}  // namespace orvexsim

using namespace orvexsim;

extern "C" {

std::uint32_t GetDevices(void) {
  // The mask is what GetDevices returns; it is logged as its status.
  return Call("GetDevices", std::nullopt, Speed::Call, [](World& world, LogEntry&) { return world.Mask(); });
}

std::uint32_t QueryDeviceInfo(std::uint32_t deviceIndex, std::uint32_t* productId, std::uint32_t* nameLength,
                              char* name, void* /*reserved1*/, void* /*reserved2*/) {
  return Call("QueryDeviceInfo", deviceIndex, Speed::Call, [&](World& world, LogEntry& details) {
    Board* board = nullptr;
    if (const std::uint32_t status = world.Resolve(deviceIndex, board); status != StatusOk) return status;
    if (board->setup.queryStatus != 0) return board->setup.queryStatus;
    // A name buffer is useless without its capacity.
    if (productId == nullptr || (name != nullptr && nameLength == nullptr)) return StatusNullPointer;
    *productId = board->setup.productId;
    details["product_id"] = board->setup.productId;
    if (nameLength != nullptr) {
      const std::string& full = board->setup.name;
      const std::uint32_t capacity = *nameLength;
      if (name != nullptr) {
        // Never past the caller's capacity; the NUL only when it fits.
        const std::size_t copied = std::min<std::size_t>(capacity, full.size());
        std::memcpy(name, full.data(), copied);
        if (capacity > full.size()) name[full.size()] = '\0';
      }
      *nameLength = static_cast<std::uint32_t>(full.size());
    }
    return StatusOk;
  });
}

std::uint32_t ADC_SetConfig(std::uint32_t deviceIndex, std::uint8_t* config, std::uint32_t* configSize) {
  return Call("ADC_SetConfig", deviceIndex, Speed::Call, [&](World& world, LogEntry& details) {
    if (configSize != nullptr) details["size"] = *configSize;
    if (config != nullptr && configSize != nullptr) {
      // Only as many bytes as the caller says it passed.
      const std::size_t shown = std::min<std::size_t>(*configSize, orvex::ADCConfigSize);
      details["config"] = std::vector<int>(config, config + shown);
    }
    Board* board = nullptr;
    if (const std::uint32_t status = world.Resolve(deviceIndex, board); status != StatusOk) return status;
    // Every call that reaches the board counts, whatever its arguments, so a
    // scenario's count matches the calls in the log.
    const std::uint64_t call = ++board->configCalls;
    if (board->setup.configFailFrom != 0 && call >= board->setup.configFailFrom) return board->setup.configStatus;
    if (config == nullptr || configSize == nullptr) return StatusNullPointer;
    if (*configSize != orvex::ADCConfigSize) return StatusBadConfigSize;
    std::copy(config, config + orvex::ADCConfigSize, board->config.begin());
    return StatusOk;
  });
}

std::uint32_t ADC_GetScan(std::uint32_t deviceIndex, std::uint16_t* counts) {
  return Call("ADC_GetScan", deviceIndex, Speed::Scan, [&](World& world, LogEntry&) {
    Board* board = nullptr;
    if (const std::uint32_t status = world.Resolve(deviceIndex, board); status != StatusOk) return status;
    if (counts == nullptr) return StatusNullPointer;
    const BoardSetup& setup = board->setup;
    const std::uint64_t scan = ++board->scans;
    if ((setup.failEvery != 0 && scan % setup.failEvery == 0) || (setup.failFrom != 0 && scan >= setup.failFrom)) {
      return setup.scanStatus;
    }
    const std::optional<double> volts = world.SourceVolts();
    if (!volts) return StatusSourceUnreadable;
    const double noise = setup.noiseCounts > 0 ? setup.noiseCounts * board->noise.Next() : 0.0;
    const std::uint8_t rangeByte = board->config[orvex::ConfigRangeByte];
    const std::uint16_t raw = RawCount(*volts, ScaleOfRangeByte(rangeByte), ErrorsOf(setup, rangeByte), noise);
    std::fill(counts, counts + orvex::ScanCounts, std::uint16_t{0});
    counts[0] = board->table.empty() ? raw : board->table[raw];
    return StatusOk;
  });
}

std::uint32_t ADC_QueryCal(std::uint32_t deviceIndex) {
  return Call("ADC_QueryCal", deviceIndex, Speed::Call, [&](World& world, LogEntry&) {
    Board* board = nullptr;
    if (const std::uint32_t status = world.Resolve(deviceIndex, board); status != StatusOk) return status;
    return board->setup.hardwareTable ? StatusOk : StatusNoHardwareTable;
  });
}

std::uint32_t ADC_SetCal(std::uint32_t deviceIndex, const char* source) {
  return Call("ADC_SetCal", deviceIndex, Speed::Call, [&](World& world, LogEntry& details) {
    details["source"] = source != nullptr ? LogEntry(source) : LogEntry(nullptr);
    Board* board = nullptr;
    if (const std::uint32_t status = world.Resolve(deviceIndex, board); status != StatusOk) return status;
    if (board->setup.calStatus != 0) return board->setup.calStatus;
    if (source == nullptr) return StatusNullPointer;
    if (!board->setup.hardwareTable) return StatusNoHardwareTable;
    if (std::strcmp(source, orvex::OneToOneSource) == 0) {
      board->table = IdentityTable();
      return StatusOk;
    }
    const files::FileContents file = files::ReadSmallFile(source, orvex::CalTableBytes);
    if (file.outcome != files::FileContents::Outcome::Read || file.bytes.size() != orvex::CalTableBytes) {
      return StatusBadCalSource;
    }
    std::vector<std::uint16_t> table(orvex::CalTableEntries);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const auto low = static_cast<unsigned char>(file.bytes[2 * i]);
      const auto high = static_cast<unsigned char>(file.bytes[2 * i + 1]);
      table[i] = static_cast<std::uint16_t>(low | (high << 8));
    }
    board->table = std::move(table);
    return StatusOk;
  });
}

}  // extern "C"
