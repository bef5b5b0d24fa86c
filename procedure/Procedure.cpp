/*
 * Carries a calibration from opening the board to the bytes of the table file. Selecting a range
 * comes first, as it unsets the offset and gain. BeginOffset and BeginGain each clear their value
 * and set what Read shows; TakeOffset and TakeGain, or TakeTwoPoint alone, then form the
 * correction that FunctionText and TableBytes work from. The methods share state_, and
 * offsetExpected_ carries the offset point's text over to the order test in TakeGain. Failed
 * computations show as unset values, failed board calls as a nonzero status.
 */
#include "procedure/Procedure.h"

#include "device/Orvex.h"
#include "model/CalFile.h"
#include "model/Error.h"
#include "model/NumberText.h"
#include "model/TwoPoint.h"

namespace procedure {

namespace {

bool IsRange(int range) { return range >= 0 && range < model::RangeCount; }

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

std::uint32_t Procedure::Start(std::uint32_t deviceIndex) {
  board_.Open(deviceIndex);
  // Any nonzero status from QueryCal is taken to mean no hardware table and is not reported. The 0
  // returned in that case therefore does not tell that a table was cleared; HasHardwareCal does.
  state_.HasHardwareCal = board_.QueryCal() == 0;
  return state_.HasHardwareCal ? ClearCal() : 0;
}

// Unlike Start, this takes the caller's word on the hardware table and leaves a loaded table in
// place.
void Procedure::Open(std::uint32_t deviceIndex, bool hardwareTable) {
  board_.Open(deviceIndex);
  state_.HasHardwareCal = hardwareTable;
}

std::uint32_t Procedure::ClearCal() const { return board_.ClearCal(); }

std::uint32_t Procedure::LoadCal(const char* source) const { return board_.LoadCal(source); }

// ---------------------------------------------------------------------------
// Range and input mode

Selection Procedure::SelectRange(int range, bool differential) {
  Selection selection;
  // An unknown range returns before the board or the state is touched.
  if (!IsRange(range)) return selection;
  // The board is configured first: a range it refuses changes nothing here.
  selection.Status = board_.Configure(static_cast<unsigned>(range), differential);
  if (selection.Status != 0) return selection;
  selection.Guides = model::SelectRange(state_, range);
  gainRefused_ = false;
  // The new range has unset the offset and gain: a reading that needs them
  // has nothing left to show.
  if (state_.ReadingTarget == model::ReadingTarget::Gain || state_.ReadingTarget == model::ReadingTarget::Confirm) {
    // Only these two targets end; an offset reading carries on over the change of range.
    state_.ReadingTarget = model::ReadingTarget::None;
    selection.ReadingStopped = true;
  }
  return selection;
}

// Falls back to range 0 when none is chosen, -1 for example, so the input mode can be set on its
// own. The state is left alone.
std::uint32_t Procedure::SelectInputMode(int range, bool differential) {
  return board_.Configure(static_cast<unsigned>(IsRange(range) ? range : 0), differential);
}

// The state takes the scale before the board answers, so after a nonzero status it is already on
// the new one; SelectRange works the other way round. The range must be a valid one, as it is not
// tested here.
std::uint32_t Procedure::SetRange(int range, bool differential) {
  model::SetRangeScale(state_, range);
  return board_.Configure(static_cast<unsigned>(range), differential);
}

// ---------------------------------------------------------------------------
// Reading

Reading Procedure::Read(char decimalSeparator) const {
  // Read turns true once the board is asked, even if that fails, so a caller has to look at Status
  // before Raw. With Status 0 and no text, Raw still holds the count.
  Reading reading;
  if (state_.ReadingTarget == model::ReadingTarget::None) return reading;
  reading.Read = true;
  reading.Status = board_.ReadChannel0(reading.Raw);
  if (reading.Status != 0) return reading;
  // A value that cannot be computed shows no number.
  try {
    const double counts = model::ObservedCounts(state_, reading.Raw, state_.ReadingTarget);
    const double volts = model::CountsToVolts(state_, counts);
    reading.Text = model::FormatFixed(volts, 5, decimalSeparator);
  } catch (const model::Error&) {
  }
  return reading;
}

Measurement Procedure::Measure(std::size_t count, model::ReadingTarget target, char decimalSeparator,
                               const device::Board::Progress& progress,
                               const device::Board::ScanFailed& onFailure) const {
  // The target comes from the caller and not from state_, so a measurement neither depends on the
  // running reading nor changes it. After a failed scan the statistics, text and rail are not
  // filled in.
  Measurement m;
  m.Status = board_.Scan(count, m.Counts, progress, onFailure);
  if (m.Status != 0) return m;
  m.Stats = model::Summarize(std::vector<double>(m.Counts.begin(), m.Counts.end()));
  m.ReadingText = model::MeanReadingText(state_, m.Counts, target, decimalSeparator);
  m.Rail = model::ClippedRail(m.Counts);
  return m;
}

// ---------------------------------------------------------------------------
// Offset, gain, correction

void Procedure::BeginOffset() {
  // Unsetting the old offset keeps HasCorrection false until an offset is set again.
  state_.CalOffset = model::CalUnset;
  state_.ReadingTarget = model::ReadingTarget::Offset;
}

bool Procedure::TakeOffset(std::string_view expected, std::string_view observed, char decimalSeparator) {
  // Stored even when the offset then cannot be computed, as TakeGain compares its point with the
  // text of the latest attempt.
  offsetExpected_.assign(expected);
  model::ComputeOffset(state_, expected, observed, decimalSeparator);
  return !model::IsUnset(state_.CalOffset);
}

void Procedure::BeginGain() {
  state_.CalGain = model::CalUnset;
  gainRefused_ = false;
  state_.ReadingTarget = model::ReadingTarget::Gain;
}

GainOutcome Procedure::TakeGain(std::string_view expected, std::string_view observed, char decimalSeparator,
                                OrderRule rule) {
  // The gain is computed before the order is looked at, so a gain that cannot be computed ends as
  // Unset and not as Refused. Under OnReading every order but Ok refuses, a text that is not a
  // number included.
  model::ComputeGain(state_, expected, observed, decimalSeparator);
  // A gain point at or below the offset point makes a flat, falling or
  // absurdly steep table: no gain, as when it cannot be computed.
  gainRefused_ = rule == OrderRule::OnReading && !model::IsUnset(state_.CalGain) &&
                 GainPointOrder(offsetExpected_, expected, observed, decimalSeparator) != model::PointOrder::Ok;
  if (gainRefused_) {
    // Only the gain is cleared here; the offset is not touched.
    state_.CalGain = model::CalUnset;
    return GainOutcome::Refused;
  }
  return model::IsUnset(state_.CalGain) ? GainOutcome::Unset : GainOutcome::Set;
}

bool Procedure::TakeTwoPoint(std::string_view offsetExpected, std::span<const std::uint16_t> offsetRaw,
                             std::string_view gainExpected, std::span<const std::uint16_t> gainRaw,
                             char decimalSeparator) {
  offsetExpected_.assign(offsetExpected);
  // Expected counts 100 and 60100 with raw means 90 and 60090 give gain 60000 / 60000 = 1 and
  // offset 100 - 90 = 10. A failure is seen only by both values being unset, hence the test that
  // follows.
  model::ComputeTwoPointFromCounts(state_, offsetExpected, offsetRaw, gainExpected, gainRaw, decimalSeparator);
  return HasCorrection();
}

// Stores both values as given, without a test of their size, and leaves the reading target as it
// is.
void Procedure::SetCorrection(double gain, double offset) {
  state_.CalGain = gain;
  state_.CalOffset = offset;
}

void Procedure::BeginConfirm() { state_.ReadingTarget = model::ReadingTarget::Confirm; }

// With no target, Read returns without asking the board; Measure still works.
void Procedure::StopReading() { state_.ReadingTarget = model::ReadingTarget::None; }

bool Procedure::HasCorrection() const { return !model::IsUnset(state_.CalOffset) && !model::IsUnset(state_.CalGain); }

std::string Procedure::FunctionText(char decimalSeparator) const {
  return model::FunctionText(state_, decimalSeparator);
}

std::vector<std::uint8_t> Procedure::TableBytes() const { return model::CalFileBytes(state_); }

model::PointOrder GainPointOrder(std::string_view offsetExpected, std::string_view gainExpected,
                                 std::string_view gainObserved, char decimalSeparator) {
  const std::optional<long double> offsetTyped = model::ReadNumber(offsetExpected, decimalSeparator);
  const std::optional<long double> gainTyped = model::ReadNumber(gainExpected, decimalSeparator);
  const std::optional<long double> gainShown = model::ReadNumber(gainObserved, decimalSeparator);
  // All three texts must have been read before their values are used, as an empty optional has
  // none to take.
  if (!offsetTyped || !gainTyped || !gainShown) return model::PointOrder::NotANumber;
  return model::OrderOfPoints({*offsetTyped, *gainTyped, *gainShown, 0});
}

}  // namespace procedure
