#include "device/sim/Reading.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "device/Orvex.h"

namespace orvexsim {
namespace {

// The volts of a range are repeated here on purpose: the board must behave
// like a board, without using our model's range table.
// Bits 0-2 of byte 0: bit 0 doubles the 10 V base span to a bipolar 20 V,
// bit 1 halves it, bit 2 divides it by 5.
constexpr std::uint8_t RangeIndexMask = orvex::ConfigDifferentialFlag - 1;
constexpr std::uint8_t BipolarBit = 1;
constexpr std::uint8_t HalfSpanBit = 2;
constexpr std::uint8_t FifthSpanBit = 4;
constexpr int BaseSpanVolts = 10;

constexpr double CountsPerSpan = 65536;
constexpr double BipolarShift = 32768;
constexpr double MaxCount = 65535;

}  // namespace

RangeScale ScaleOfRangeByte(std::uint8_t rangeByte) {
  const std::uint8_t range = rangeByte & RangeIndexMask;
  int span = BaseSpanVolts;
  if (range & BipolarBit) span *= 2;
  if (range & HalfSpanBit) span /= 2;
  if (range & FifthSpanBit) span /= 5;
  return {(range & BipolarBit) != 0, span / CountsPerSpan};
}

double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return floor + 1;
  if (fraction < 0.5) return floor;
  return std::fmod(floor, 2) == 0 ? floor : floor + 1;
}

std::uint16_t RawCount(double volts, RangeScale scale, BoardErrors errors, double noiseCounts) {
  const double shift = scale.bipolar ? BipolarShift : 0;
  const double ideal = shift + volts / scale.voltsPerCount;
  const double onScale = std::clamp(ideal, 0.0, MaxCount);
  const double bow = errors.inlCounts * 4 * onScale * (MaxCount - onScale) / (MaxCount * MaxCount);
  const double value = shift + errors.gain * (ideal - shift) + errors.offsetCounts + bow + noiseCounts;
  // Out-of-range inputs saturate, as an ADC does; NaN cannot arise from the
  // validated inputs but must not reach the conversion either.
  if (!(value > 0)) return 0;
  if (value >= MaxCount) return static_cast<std::uint16_t>(MaxCount);
  return static_cast<std::uint16_t>(RoundHalfEven(value));
}

double UnitGaussian::Next() {
  constexpr double Step = 0x1.0p-53;
  // u1 in (0, 1] keeps the logarithm finite; u2 in [0, 1).
  const double u1 = static_cast<double>((engine_() >> 11) + 1) * Step;
  const double u2 = static_cast<double>(engine_() >> 11) * Step;
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

}  // namespace orvexsim
