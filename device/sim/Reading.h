// How the simulated board turns the voltage on channel 0 into a raw count.
#pragma once

#include <cstdint>
#include <random>

namespace orvexsim {

// The input range that byte 0 of the configuration block selects.
struct RangeScale {
  bool bipolar = false;
  double voltsPerCount = 0;
};

RangeScale ScaleOfRangeByte(std::uint8_t rangeByte);

// Nearest integer, ties to even, independent of the FPU rounding mode.
double RoundHalfEven(double value);

struct BoardErrors {
  double gain = 1;
  double offsetCounts = 0;
  // The peak of a symmetric bow over the scale, at its middle; zero at both
  // ends: inl * 4 c (65535 - c) / 65535^2 at the ideal count c.
  double inlCounts = 0;
};

// clamp(round(B + gain * (ideal - B) + offset + bow(ideal) + noise), 0,
// 65535), where ideal = B + volts / voltsPerCount and B is the bipolar shift
// (32768 on the +- ranges, else 0), rounded to nearest with ties to even.
std::uint16_t RawCount(double volts, RangeScale scale, BoardErrors errors, double noiseCounts);

// Gaussian noise of unit rms from a seeded mt19937_64 and our own
// Box-Muller transform, so a seed gives the same noise with any standard
// library (std::normal_distribution is not specified exactly).
class UnitGaussian {
 public:
  explicit UnitGaussian(std::uint64_t seed) : engine_(seed) {}
  double Next();

 private:
  std::mt19937_64 engine_;
};

}  // namespace orvexsim
