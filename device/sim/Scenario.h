// The simulated world: which boards are present and how each behaves, as
// the JSON file $ORVEX_SIM_BOARDS names (at most 1 MiB):
//
//   {"seed": 7, "reserved_index": "auto",
//    "boards": [
//      {"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": true,
//       "offset_counts": 23, "gain": 0.9975, "noise_counts": 0.6},
//      {"index": 9, "product_id": 33088, "name": "VR-3060",
//       "query_status": 0, "scan_status": 1167, "fail_from": 50,
//       "cal_status": 0, "config_status": 1170, "config_fail_from": 3,
//       "scan_latency_ms": 80, "call_latency_ms": 10}]}
//
// - Top level: boards (required), seed (0 to 2^64-1, default 1, also for the
//   default world; each board's noise is seeded from it and its index, so
//   the same scans read the same in every run), reserved_index ("auto", the
//   default, or 0-31). With "auto" the reserved index addresses the only
//   present board; with none it fails with status 1, with several status 2.
//   A number that names no present board fails with status 1.
// - Board: index (required, 0-31, unique: bit n of the GetDevices mask),
//   product_id (required, 0 to 0xFFFFFFFF or a "0x..." string of 1-8 hex
//   digits), name (at most 4096 bytes, default ""), hardware_table (default
//   false), offset_counts (|x| <= 1e12, default 0), gain (above 0 and at most
//   1e6, default 1), noise_counts (rms, 0 to 1e12, default 0).
// - range_errors: at most 16 {"range": 0-7, "differential": bool (default
//   false), "offset_counts", "gain"}, each replacing the board's offset and
//   gain on that range and mode (a key left out is the board's; one range and
//   mode at most once); inl_counts (|x| <= 65536, default 0): the peak of a
//   bow over the scale, added at every range and mode (Reading.h).
// - Faults: query_status (non-zero: QueryDeviceInfo returns it and writes
//   nothing); scan_status with fail_every N (scans N, 2N, ... fail) and/or
//   fail_from N (scan N and every later one fails, as if unplugged; the
//   board stays in the mask); cal_status (every ADC_SetCal returns it and
//   changes nothing, even without a hardware table); config_status with
//   config_fail_from N (ADC_SetConfig call N and later ones return it and
//   keep the previous block; 1 = from the first). Scans and ADC_SetConfig
//   calls (whatever their size or pointers) are counted from 1 since the
//   scenario was loaded; a failed scan leaves the buffer untouched. A status
//   without its trigger, or a trigger without a non-zero status, is an error.
// - A slow board: scan_latency_ms (0-60000) for each ADC_GetScan,
//   call_latency_ms for each of the others; GetDevices takes the longest
//   call_latency_ms of the boards present. The call waits first, whatever its
//   status; a call that addresses no board does not wait.
// Unknown keys, keys given twice, wrong types, out-of-range values and
// repeated indices are errors: a typo in fault injection must not go
// unnoticed. Loading takes time linear in the file's size (bench/device).
// Noise is Gaussian: std::mt19937_64 and our own Box-Muller transform, so a
// seed gives the same noise with any standard library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/sim/Reading.h"

namespace orvexsim {

inline constexpr char BoardsEnv[] = "ORVEX_SIM_BOARDS";
// Board indices are bits of the 32-bit GetDevices mask.
inline constexpr std::uint32_t MaxBoards = 32;

// A range and input mode whose offset and gain differ from the board's.
struct RangeErrors {
  std::uint8_t range = 0;  // 0-7
  bool differential = false;
  double offsetCounts = 0;
  double gain = 1;
};

struct BoardSetup {
  std::uint32_t index = 0;
  std::uint32_t productId = 0;
  std::string name;
  bool hardwareTable = false;
  double offsetCounts = 0;
  double gain = 1;
  double noiseCounts = 0;
  std::vector<RangeErrors> rangeErrors;  // at most one per range and mode
  double inlCounts = 0;
  // Fault injection; 0 means none.
  std::uint32_t queryStatus = 0;
  std::uint32_t scanStatus = 0;
  std::uint64_t failEvery = 0;
  std::uint64_t failFrom = 0;
  std::uint32_t calStatus = 0;
  std::uint32_t configStatus = 0;
  std::uint64_t configFailFrom = 0;
  // How long a call on the board takes: ADC_GetScan, and each of the others.
  std::uint32_t scanLatencyMs = 0;
  std::uint32_t callLatencyMs = 0;
};

struct Scenario {
  std::vector<BoardSetup> boards;
  std::uint64_t seed = 1;
  // The board the reserved index addresses; none: the only present board.
  std::optional<std::uint32_t> reservedIndex;
};

// The world without a scenario file: one VR-3040 at index 0 (product ID
// 0x8040, a hardware table, offset +23 counts, gain 0.9975, noise 0.6 counts
// rms).
Scenario DefaultScenario();

// The offset, gain and bow of a board on the range and mode that byte 0 of
// its configuration block selects.
BoardErrors ErrorsOf(const BoardSetup& board, std::uint8_t rangeByte);

struct ScenarioResult {
  std::optional<Scenario> scenario;
  std::string error;  // one line, when scenario is empty
};

// Parses and checks a scenario's JSON text. Every key must be known and
// every value of the right type and range.
ScenarioResult ParseScenario(std::string_view text);

// Reads the file and parses it.
ScenarioResult LoadScenario(const std::string& path);

}  // namespace orvexsim
