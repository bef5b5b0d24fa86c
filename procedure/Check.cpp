/*
 * Puts the board on a calibration table or back to raw, reads check points and evaluates them
 * through the correction under test. A CheckCorrection holds that correction: EvaluateCheck sends
 * the same counts through Corrected, for the values and the clipping flag, and through Exact, for
 * their sum with the gain and offset. MeasureCheck loads no table and sets no range, so both must
 * be in place before it is called.
 */
#include "procedure/Check.h"

#include <algorithm>

#include "device/Orvex.h"
#include "model/CalFile.h"

namespace procedure {

namespace {

// Keeps the first failure: a step that has already failed is returned unchanged. The call's name
// is held as a pointer, so it must outlive the step, as a string literal does.
BoardStep Then(BoardStep step, const char* call, std::uint32_t status) {
  if (step.Ok() && status != 0) step = BoardStep{call, status};
  return step;
}

}  // namespace

// Bytes of any other size than a table file's add no entries, which leaves only the two ends of
// the scale as rails. If the table gives 12 for raw 0, every returned 12 counts as clipped, even
// one from another raw count, as the two look the same here.
CheckCorrection CheckCorrection::Board(const std::vector<std::uint8_t>& loadedTable) {
  CheckCorrection c;
  c.rails_ = {model::ClippedLowCount, model::ClippedHighCount};
  // What the table makes of a clipped raw count may lie anywhere on the scale.
  if (loadedTable.size() == model::CalFileSize)
    c.rails_.insert(c.rails_.end(),
                    {model::CalTableEntry(loadedTable, 0), model::CalTableEntry(loadedTable, model::MaxCount)});
  return c;
}

CheckCorrection CheckCorrection::Function(double gain, double offset) {
  CheckCorrection c;
  c.software_ = true;
  c.gain_ = gain;
  c.offset_ = offset;
  c.rails_ = {model::ClippedLowCount, model::ClippedHighCount};
  return c;
}

std::vector<double> CheckCorrection::Corrected(std::span<const std::uint16_t> counts, bool& clipped) const {
  clipped = false;
  std::vector<double> corrected;
  corrected.reserve(counts.size());
  model::CalState state;
  state.CalGain = gain_;
  state.CalOffset = offset_;
  for (const std::uint16_t count : counts) {
    clipped = clipped || std::find(rails_.begin(), rails_.end(), count) != rails_.end();
    if (!software_) {
      corrected.push_back(count);
      continue;
    }
    const double value = model::ObservedCounts(state, count, model::ReadingTarget::Confirm);
    constexpr double Low = model::ClippedLowCount;
    constexpr double High = model::ClippedHighCount;
    // An end itself already counts as clipped, so this test must see the value before the clamp:
    // gain 1.01 with offset 0 takes raw 65000 to about 65650, which is flagged and then stored as
    // 65535.
    clipped = clipped || !(value > Low && value < High);
    corrected.push_back(std::clamp(value, Low, High));
  }
  return corrected;
}

model::ExactCounts CheckCorrection::Exact(std::span<const std::uint16_t> counts) const {
  model::ExactCounts exact;
  // The sum is of the counts as read, neither corrected nor limited; the function's gain and
  // offset go alongside it.
  for (const std::uint16_t count : counts) exact.Sum += count;
  exact.Count = counts.size();
  if (software_) {
    exact.Gain = gain_;
    exact.Offset = offset_;
  }
  return exact;
}

BoardStep LoadTableForCheck(Procedure& procedure, const std::string& tableFile, int range, bool differential) {
  BoardStep step = Then({}, "ADC_SetCal", procedure.LoadCal(tableFile.c_str()));
  if (!step.Ok()) return step;
  return Then(step, "ADC_SetConfig", procedure.SetRange(range, differential));
}

BoardStep ClearTableAfterCheck(Procedure& procedure, int range, bool differential) {
  BoardStep step = Then({}, "ADC_SetCal", procedure.ClearCal());
  if (!step.Ok()) return step;
  return Then(step, "ADC_SetConfig", procedure.SetRange(range, differential));
}

CheckResult EvaluateCheck(const Procedure& procedure, double volts, std::span<const std::uint16_t> counts,
                          const CheckCorrection& correction, const model::CheckConditions& conditions) {
  bool clipped = false;
  const std::vector<double> corrected = correction.Corrected(counts, clipped);
  CheckResult check;
  // The procedure must still be on the range the counts were read on, since its state is what the
  // point is evaluated with.
  check.Raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
  check.Point =
      model::EvaluateCheckPoint(procedure.State(), volts, corrected, clipped, conditions, correction.Exact(counts));
  return check;
}

Measurement MeasureCheck(const Procedure& procedure, std::size_t count, const device::Board::Progress& progress,
                         const device::Board::ScanFailed& onFailure) {
  // The separator reaches only the measurement's reading text, so the fixed point alters no count
  // or statistic.
  return procedure.Measure(count, model::ReadingTarget::None, '.', progress, onFailure);
}

}  // namespace procedure
