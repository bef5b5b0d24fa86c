// Code that wrongly reaches past the six operations into the board's own
// functions; check_board_symbols.sh must reject it. Compiled, never linked.
#include "device/Orvex.h"
#include "device/sim/Scenario.h"

std::uint32_t ProbeBoardInternals() {
  return GetDevices() + static_cast<std::uint32_t>(orvexsim::DefaultScenario().boards.size());
}
