#pragma once

// The board and the range a measuring command reads on: --device (an
// overall option, before or after the command's name), --range,
// --differential, --samples, and the checks of a voltage against the range.

#include <QString>
#include <cstdint>
#include <optional>

#include "cli/Options.h"
#include "model/Sampling.h"

namespace cli {

using model::MaxSamples;
inline constexpr std::uint32_t MaxBoardIndex = 31;

struct BoardOptions {
  std::optional<std::uint32_t> device;  // from the line: --device
  int range = 0;
  bool differential = false;
  unsigned samples = 1;
};

// --device N, 0-31.
options::Option DeviceOption(std::optional<std::uint32_t>& device);

// --range (required), --differential, --samples, in that order.
options::Options BoardRows(BoardOptions& board);

// The name of range 0-7, "±10 Volts".
QString RangeName(int range);

// The range index of a text: "0".."7", a range's name ("±10 Volts") or the
// same with "+-" for "±", case and spacing aside. nullopt for anything else.
std::optional<int> ReadRange(const QString& text);

// Points the range cannot read are refused before the board is touched: a
// calibration or a check there could only measure the rail.
void CheckInRange(const Volts& point, int range);

// A check point whose ideal count lies at an end of the scale reads clipped
// even on a perfect board: refused, naming the usable interval.
void CheckUsable(const Volts& point, int range);

}  // namespace cli
