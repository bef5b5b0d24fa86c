// Start-up before the window is built: the default table name, taken when
// the program starts; the board, chosen automatically or through the device
// dialog and opened; whether it takes a hardware table, and if so its
// calibration cleared.
#pragma once

#include <optional>
#include <string>

#include "procedure/Procedure.h"

namespace ui {

struct TStartedBoard {
  // The procedure started on the board chosen: the board opened, its
  // configuration block on its fixed bytes; in hardware mode (ADC_QueryCal
  // answered 0, State().HasHardwareCal) the one-to-one table loaded.
  procedure::Procedure Procedure;
  // The default table file name, as bytes (the current folder's need not be
  // text).
  std::string DefaultCalFileName;
};

// Nothing when the user gave up choosing a board (closed the dialog): the
// board is then never touched. Throws when the board's calibration cannot be
// cleared: a calibration measured through would be compounded into the new
// table, so the program ends before anything is measured.
std::optional<TStartedBoard> StartBoard();

}  // namespace ui
