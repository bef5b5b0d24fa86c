#pragma once

// The next calibration interval of a unit, by the simple response method
// (ILAC-G24 / OIML D 10, "automatic adjustment or staircase"): the interval
// that has just run is lengthened when the unit was found in tolerance and
// shortened when it was found out of it.

#include <QString>
#include <optional>
#include <vector>

#include "history/Rows.h"

namespace history {

inline constexpr double LengthenFactor = 1.25;  // after an as-found pass
inline constexpr double ShortenFactor = 0.5;    // after an as-found fail
inline constexpr int MinIntervalDays = 30;
inline constexpr int MaxIntervalDays = 3650;
inline constexpr int DefaultIntervalDays = 365;  // when no interval has run yet

struct IntervalAdvice {
  int previousDays = 0;  // the interval judged
  int nextDays = 0;
  QString verdict;    // the latest as-found verdict
  QString reasoning;  // one paragraph
};

// From the unit's records by time; nullopt when none has an as-found result.
std::optional<IntervalAdvice> RecommendInterval(const std::vector<Entry>& entries);

}  // namespace history
