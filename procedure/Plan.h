#pragma once

// The order of a documented procedure's run (lab/ProcedureFile.h), point by
// point, before anything is applied: calibrate checks every listed range and
// mode as found, adjusts once, and checks them all again as left; verify
// checks them once, each phase in its order (lab::MeasuredOrder).
// Pure: no board, no clock.

#include <cstddef>
#include <optional>
#include <vector>

#include "lab/ProcedureFile.h"

namespace procedure {

enum class Stage { AsFound, Adjustment, AsLeft, Check };

// One point of the run.
struct Step {
  Stage stage = Stage::AsFound;
  int range = 0;
  bool differential = false;
  // The procedure's check the point belongs to, by its index in checks;
  // none for the adjustment's points.
  std::optional<std::size_t> check;
  // Its index among the check's points; the adjustment's: 0 the offset
  // point, 1 the gain point.
  std::size_t point = 0;
  double volts = 0;
  std::size_t samples = 0;
  // Waited once the voltage is applied: the check's settling time; for the
  // adjustment, that of the check on its range and mode (0 without one).
  double settleSeconds = 0;
  // The first point of its input mode, the run's first included: the source
  // is wired to that mode before it is applied.
  bool rewire = false;
  // The first point of its series (a stage on one range and mode): the board
  // is put on its range and mode before it.
  bool startsSeries = false;
};

// calibrate: as found, the adjustment (offset point, then gain point), as left.
std::vector<Step> CalibrationSteps(const lab::ProcedureFile& procedure);
// verify: the check of every range and mode, the adjustment's mode first.
std::vector<Step> VerificationSteps(const lab::ProcedureFile& procedure);

// The scans the steps take: the sum of their samples.
std::size_t ScansOf(const std::vector<Step>& steps);
// The time the steps cannot take less than on a board whose scan takes
// scanSeconds: every scan and every settling time.
double FloorSeconds(const std::vector<Step>& steps, double scanSeconds);

}  // namespace procedure
