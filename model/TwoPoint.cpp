#include "model/TwoPoint.h"

#include "model/Error.h"
#include "model/NumberText.h"
#include "model/detail/Counts.h"
#include "model/detail/Extended.h"

namespace model {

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
    const double gain = ToDouble(Divide(Checked(e2 - e1), Checked(r2 - r1)));
    // The offset is formed from the gain as stored, so the line the table
    // and the text describe is the one that meets the first point.
    const double offset = ToDouble(Checked(e1 - Checked(static_cast<Extended>(gain) * r1)));
    if (!GainUsable(gain) || !OffsetUsable(offset)) throw Error(OverflowText);
    state.CalGain = gain;
    state.CalOffset = offset;
  } catch (...) {
    state.CalGain = CalUnset;
    state.CalOffset = CalUnset;
  }
}

}  // namespace model
