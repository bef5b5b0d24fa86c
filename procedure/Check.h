#pragma once

// The board-facing part of the companion's checks (verify, and calibrate's
// as-found and as-left checks): putting the board on the table a check reads
// through and back, reading a check point, and evaluating it through the
// correction under test by the model (model/Metrology.h). The text tables,
// the warnings and the record stay with the companion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/Metrology.h"
#include "model/Sampling.h"
#include "procedure/Procedure.h"

namespace procedure {

// How the counts the board returns become the counts under test.
class CheckCorrection {
 public:
  // The board's own counts: raw (no table, or the one-to-one table loaded),
  // or, with the bytes of the table file loaded into the board, its entries.
  static CheckCorrection Board(const std::vector<std::uint8_t>& loadedTable = {});
  // The function applied here in software to the raw counts.
  static CheckCorrection Function(double gain, double offset);

  // The counts under test, and whether any of them stands for an input that
  // may lie beyond the scale: a count at 0 or 65535, through a table also a
  // count that the table gives for raw 0 or 65535, through a function a raw
  // count at either end or a corrected one at or beyond them (limited to
  // the scale, as a table would be).
  std::vector<double> Corrected(std::span<const std::uint16_t> counts, bool& clipped) const;

  // The same counts as an exact verdict takes them: their sum, and the
  // function's gain and offset (1 and 0 through the board).
  model::ExactCounts Exact(std::span<const std::uint16_t> counts) const;

 private:
  CheckCorrection() = default;
  bool software_ = false;
  double gain_ = 1;
  double offset_ = 0;
  std::vector<std::uint16_t> rails_;  // counts that stand for a clipped input
};

// A step of library calls: the first one that failed ("ADC_SetCal",
// "ADC_SetConfig") and its status, or none (Status 0) when all succeeded.
struct BoardStep {
  const char* Call = nullptr;
  std::uint32_t Status = 0;
  bool Ok() const { return Status == 0; }
};

// Puts the board on a table file for a check (the as-found table, the table
// just written for the as-left check): ADC_SetCal(tableFile), then the range
// again (Procedure::SetRange). The second call is not made when the first
// fails.
BoardStep LoadTableForCheck(Procedure& procedure, const std::string& tableFile, int range, bool differential);
// Back to the raw board after a check through a table, as the calibration
// points need it: ADC_SetCal(":1TO1:"), then the range again.
BoardStep ClearTableAfterCheck(Procedure& procedure, int range, bool differential);

// One check point as the model judges it.
struct CheckResult {
  model::SampleStats Raw;   // of the raw counts
  model::CheckPoint Point;  // through the correction
};

// The counts read at volts, through the correction, evaluated on the
// procedure's range. Throws model::Error for what the model cannot evaluate
// (the model's convention; the companion says which point).
CheckResult EvaluateCheck(const Procedure& procedure, double volts, std::span<const std::uint16_t> counts,
                          const CheckCorrection& correction, const model::CheckConditions& conditions);

// count scans of a check point, read raw (Procedure::Measure, target None).
Measurement MeasureCheck(const Procedure& procedure, std::size_t count, const device::Board::Progress& progress = {},
                         const device::Board::ScanFailed& onFailure = {});

}  // namespace procedure
