// The simulated world: which boards are present and how each behaves.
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

// The world without a scenario file: one VR-3040 at index 0.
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
