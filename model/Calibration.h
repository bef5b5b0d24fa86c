#pragma once

// The calibration state and the calculations on it: the eight input ranges,
// counts and volts, the offset and gain of the linear correction
// (calibrated count = CalGain * raw count + CalOffset) and its text.
// All arithmetic is done with a 64-bit significand and stored as double.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace model {

// Raw and calibrated counts are 16 bits: 65,536 of them span a range.
inline constexpr std::uint32_t CountsPerSpan = 65536;
inline constexpr std::uint16_t MaxCount = 65535;
// Counts added by the board in a ± range so that 0 V lies mid-scale.
inline constexpr double BipolarShift = 32768;

// Input ranges 0..7 in the order of the range list; the index bits give the span.
inline constexpr int RangeCount = 8;
inline constexpr int BaseSpanVolts = 10;
inline constexpr int RangeBipolarBit = 1;  // span doubled, ± range
inline constexpr int RangeHalfBit = 2;     // span halved
inline constexpr int RangeFifthBit = 4;    // span divided by 5
// The ranges' names as the range list shows them, in UTF-8.
inline constexpr std::array<const char*, RangeCount> RangeTexts = {"0-10 Volts",    "\u00B110 Volts", "0-5 Volts",
                                                                   "\u00B15 Volts", "0-2 Volts",      "\u00B12 Volts",
                                                                   "0-1 Volt",      "\u00B11 Volt"};
// The guide voltages lie at 2.5 % and 97.5 % of the 65,536 counts.
inline constexpr double OffsetGuideCounts = 1638.4;
inline constexpr double GainGuideCounts = 63897.6;

// The correction's text shows the gain to 6 decimals and the offset to 2;
// both, scaled so, must stay below 2^63 (see GainUsable, OffsetUsable).
inline constexpr long double GainTextScale = 1000000.0L;
inline constexpr long double OffsetTextScale = 100.0L;

// The unset marker: the quiet NaN with bits 0xFFF8000000000000. Being a NaN it
// is never compared by value; use IsUnset.
inline constexpr std::uint64_t CalUnsetBits = 0xFFF8000000000000u;
extern const double CalUnset;
// True exactly when all eight bytes of value equal CalUnset's.
bool IsUnset(double value);

// Which observed field the live reading fills.
enum class ReadingTarget { None, Offset, Gain, Confirm };

struct CalState {
  bool HasHardwareCal = false;
  bool Bipolar = false;
  double VoltsPerCount = 0;
  double CountsPerVolt = 0;
  double CalOffset = CalUnset;  // counts
  double CalGain = CalUnset;
  model::ReadingTarget ReadingTarget = model::ReadingTarget::None;
};

// Guide voltages for the offset and the gain point of a range.
struct RangeGuides {
  double OffsetVolts;
  double GainVolts;
};

// Span of a range in volts (integer arithmetic on the index bits); rangeIndex 0..7.
int RangeSpanVolts(int rangeIndex);

// For 0..7: sets Bipolar, VoltsPerCount and CountsPerVolt and yields the
// range's guides; the correction stays. Any other index changes nothing.
std::optional<RangeGuides> SetRangeScale(CalState& state, int rangeIndex);

// The wizard's choice of a range: SetRangeScale, and a correction found on
// another range no longer holds, so CalOffset and CalGain are unset.
std::optional<RangeGuides> SelectRange(CalState& state, int rangeIndex);

// (counts - B) * VoltsPerCount, B the bipolar shift of the selected range.
double CountsToVolts(const CalState& state, double counts);

// The counts the live reading shows for a raw count before they become volts:
// raw for Offset (and None), raw + CalOffset for Gain, raw * CalGain + CalOffset
// for Confirm. Throws Error when a value it needs is unset.
double ObservedCounts(const CalState& state, std::uint16_t raw, ReadingTarget target);

// The offset and gain computations from the typed expected volts and the
// displayed observed volts. Every failure (a text that is not a number, an
// arithmetic error, or a result too large for the correction's text and table)
// leaves the value unset and is not reported.
void ComputeOffset(CalState& state, std::string_view expected, std::string_view observed, char decimalSeparator);
void ComputeGain(CalState& state, std::string_view expected, std::string_view observed, char decimalSeparator);

// Whether a set value can be rounded for the correction's text: |value| * scale,
// rounded, stays below 2^63.
bool GainUsable(double gain);
bool OffsetUsable(double offset);

// raw * CalGain + CalOffset at extended precision, rounded to nearest (ties to
// even) and limited to 0..65535. Throws Error when either value is unset.
std::uint16_t CalibratedCounts(const CalState& state, std::uint16_t raw);

// "CalCounts = <gain> * RawCounts - <-offset>", the gain rounded to 6 and the
// offset to 2 decimals (ties to even), both in general text. Throws Error when
// a value is unset or not usable.
std::string FunctionText(const CalState& state, char decimalSeparator);

}  // namespace model
