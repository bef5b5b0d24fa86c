#include "model/Calibration.h"

#include <bit>
#include <cmath>

#include "model/Error.h"
#include "model/NumberText.h"
#include "model/detail/Correction.h"
#include "model/detail/Counts.h"
#include "model/detail/Extended.h"

namespace model {

// An initializer that is a constant expression: the marker is ready before any
// other static object (a CalState among them) is constructed.
extern const double CalUnset = std::bit_cast<double>(CalUnsetBits);

bool IsUnset(double value) { return std::bit_cast<std::uint64_t>(value) == CalUnsetBits; }

namespace {

// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr Extended TwoPow63 = 9223372036854775808.0L;

bool FitsAfterScaling(double value, Extended scale) {
  return std::isfinite(value) && RoundHalfEven(std::fabs(static_cast<Extended>(value)) * scale) < TwoPow63;
}

}  // namespace

int RangeSpanVolts(int rangeIndex) {
  int span = BaseSpanVolts;
  if (rangeIndex & RangeBipolarBit) span *= 2;
  if (rangeIndex & RangeHalfBit) span /= 2;
  if (rangeIndex & RangeFifthBit) span /= 5;
  return span;
}

std::optional<RangeGuides> SelectRange(CalState& state, int rangeIndex) {
  const std::optional<RangeGuides> guides = SetRangeScale(state, rangeIndex);
  if (guides) {
    state.CalOffset = CalUnset;
    state.CalGain = CalUnset;
  }
  return guides;
}

std::optional<RangeGuides> SetRangeScale(CalState& state, int rangeIndex) {
  if (rangeIndex < 0 || rangeIndex >= RangeCount) return std::nullopt;
  const Extended span = RangeSpanVolts(rangeIndex);
  state.Bipolar = (rangeIndex & RangeBipolarBit) != 0;
  state.VoltsPerCount = ToDouble(span / CountsPerSpan);
  state.CountsPerVolt = ToDouble(CountsPerSpan / span);  // a division, not a reciprocal
  // Each step is stored as a double, so the guides are not exact decimals.
  const Extended shift = BaseCounts(state);
  const double offsetCounts = ToDouble(OffsetGuideCounts - shift);
  const double gainCounts = ToDouble(GainGuideCounts - shift);
  return RangeGuides{ToDouble(offsetCounts * static_cast<Extended>(state.VoltsPerCount)),
                     ToDouble(gainCounts * static_cast<Extended>(state.VoltsPerCount))};
}

double CountsToVolts(const CalState& state, double counts) {
  return ToDouble(Checked(Operand(counts) - BaseCounts(state)) * Operand(state.VoltsPerCount));
}

double ObservedCounts(const CalState& state, std::uint16_t raw, ReadingTarget target) {
  switch (target) {
    case ReadingTarget::Gain:
      return ToDouble(raw + Operand(state.CalOffset));
    case ReadingTarget::Confirm:
      return ToDouble(raw * Operand(state.CalGain) + Operand(state.CalOffset));
    case ReadingTarget::None:
    case ReadingTarget::Offset:
      break;
  }
  return raw;
}

void ComputeOffset(CalState& state, std::string_view expected, std::string_view observed, char decimalSeparator) {
  try {
    const Extended e = ReadOrThrow(expected, decimalSeparator);
    const Extended o = ReadOrThrow(observed, decimalSeparator);
    const double offset = ToDouble(Checked(e - o) * Operand(state.CountsPerVolt));
    if (!OffsetUsable(offset)) throw Error(OverflowText);
    state.CalOffset = offset;
  } catch (...) {
    // A failed computation leaves the value unset; the page flow sends the user back.
    state.CalOffset = CalUnset;
  }
}

void ComputeGain(CalState& state, std::string_view expected, std::string_view observed, char decimalSeparator) {
  try {
    const Extended e = ReadOrThrow(expected, decimalSeparator);
    const Extended o = ReadOrThrow(observed, decimalSeparator);
    const Extended countsPerVolt = Operand(state.CountsPerVolt);
    const Extended offset = Operand(state.CalOffset);
    // Written out, not BaseCounts(state) - offset: a zero offset keeps its sign.
    const Extended base = state.Bipolar ? BipolarShift - offset : -offset;
    const Extended numerator = Checked(Checked(e * countsPerVolt) + base);
    const Extended denominator = Checked(Checked(o * countsPerVolt) + base);
    const double gain = ToDouble(Divide(numerator, denominator));
    // A raw count of 0 at the gain point leaves a residue of the display
    // rounding instead of a zero denominator, and a gain of 10^16 or more;
    // such a gain has no text and no table, so it is a failure as well.
    if (!GainUsable(gain)) throw Error(OverflowText);
    state.CalGain = gain;
  } catch (...) {
    state.CalGain = CalUnset;
  }
}

bool GainUsable(double gain) { return FitsAfterScaling(gain, GainTextScale); }

bool OffsetUsable(double offset) { return FitsAfterScaling(offset, OffsetTextScale); }

std::uint16_t CalibratedCounts(const CalState& state, std::uint16_t raw) {
  return CorrectedCount(Operand(state.CalGain), Operand(state.CalOffset), raw);
}

std::string FunctionText(const CalState& state, char decimalSeparator) {
  // Unset values and values whose scaled rounding leaves the 64-bit integers
  // are invalid operations, as a failed integer conversion would be.
  if (!GainUsable(state.CalGain) || !OffsetUsable(state.CalOffset)) throw Error(InvalidOperationText);
  const Extended gain = RoundHalfEven(static_cast<Extended>(state.CalGain) * GainTextScale) / GainTextScale;
  const Extended negatedOffset =
      RoundHalfEven(-static_cast<Extended>(state.CalOffset) * OffsetTextScale) / OffsetTextScale;
  return "CalCounts = " + FormatGeneral(gain, decimalSeparator) + " * RawCounts - " +
         FormatGeneral(negatedOffset, decimalSeparator);
}

}  // namespace model
