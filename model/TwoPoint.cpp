#include "model/TwoPoint.h"

#include "model/Error.h"
#include "model/NumberText.h"
#include "model/detail/Counts.h"
#include "model/detail/Extended.h"

namespace model {
namespace {

// The gain and offset through (r1, e1) and (r2, e2), or Error.
void SetLineThrough(CalState& state, Extended e1, Extended r1, Extended e2, Extended r2) {
  const double gain = ToDouble(Divide(Checked(e2 - e1), Checked(r2 - r1)));
  // The offset is formed from the gain as stored, so the line the table
  // and the text describe is the one that meets the first point.
  const double offset = ToDouble(Checked(e1 - Checked(static_cast<Extended>(gain) * r1)));
  if (!GainUsable(gain) || !OffsetUsable(offset)) throw Error(OverflowText);
  state.CalGain = gain;
  state.CalOffset = offset;
}

Extended MeanOf(std::span<const std::uint16_t> raw) {
  if (raw.empty()) throw Error(InvalidOperationText);
  // Sums of 16-bit counts are exact in the 64-bit significand.
  Extended sum = 0;
  for (const std::uint16_t r : raw) sum += r;
  return sum / static_cast<Extended>(raw.size());
}

}  // namespace

void ComputeTwoPoint(CalState& state, std::string_view offsetExpected, std::string_view offsetObserved,
                     std::string_view gainExpected, std::string_view gainObserved, char decimalSeparator) {
  try {
    const Extended countsPerVolt = Operand(state.CountsPerVolt);
    const Extended shift = BaseCounts(state);
    const auto counts = [&](std::string_view text) {
      return Checked(Checked(ReadOrThrow(text, decimalSeparator) * countsPerVolt) + shift);
    };
    const Extended e1 = counts(offsetExpected);
    const Extended r1 = counts(offsetObserved);
    const Extended e2 = counts(gainExpected);
    const Extended r2 = counts(gainObserved);
    SetLineThrough(state, e1, r1, e2, r2);
  } catch (...) {
    state.CalGain = CalUnset;
    state.CalOffset = CalUnset;
  }
}

void ComputeTwoPointFromCounts(CalState& state, std::string_view offsetExpected,
                               std::span<const std::uint16_t> offsetRaw, std::string_view gainExpected,
                               std::span<const std::uint16_t> gainRaw, char decimalSeparator) {
  try {
    const Extended vpc = Operand(state.VoltsPerCount);
    if (!(vpc > 0)) throw Error(InvalidOperationText);
    const Extended shift = BaseCounts(state);
    const auto expected = [&](std::string_view text) {
      return Checked(Divide(ReadOrThrow(text, decimalSeparator), vpc) + shift);
    };
    SetLineThrough(state, expected(offsetExpected), MeanOf(offsetRaw), expected(gainExpected), MeanOf(gainRaw));
  } catch (...) {
    state.CalGain = CalUnset;
    state.CalOffset = CalUnset;
  }
}

}  // namespace model
