#pragma once

// The correction of one raw count, shared by CalibratedCounts and the table
// builder so the table and the live figures can never disagree.

#include <cstdint>

#include "model/detail/Extended.h"

namespace model {

// gain and offset must be finite. v = raw * gain + offset at extended
// precision, rounded to nearest with ties to even and limited to 0..65535.
// v is limited before it is rounded, so no value can overflow a conversion.
inline std::uint16_t CorrectedCount(Extended gain, Extended offset, std::uint16_t raw) {
  const Extended v = static_cast<Extended>(raw) * gain + offset;
  // Every v below -0.5 rounds to a negative count and every v from 65535.5 up
  // to 65536 or more (65535.5 is a tie and goes to the even 65536).
  if (!(v > -1.0L)) return 0;
  if (v >= 65536.0L) return 65535;
  const Extended r = RoundHalfEven(v);  // a whole number, -1 .. 65536
  if (r < 0) return 0;
  if (r > 65535) return 65535;
  // Through double, which holds r exactly: converting the extended value to
  // an integer directly switches the x87 rounding mode for every entry.
  return static_cast<std::uint16_t>(static_cast<double>(r));
}

}  // namespace model
