/*
 * Takes the default file name, has a device chosen and starts the procedure on it, in that order.
 */
#include "ui/UnitSystemCal/Startup.h"

#include <cstdint>
#include <stdexcept>

#include "model/Model.h"
#include "ui/DetectUnit/DetectUnit.h"

namespace ui {

std::optional<TStartedBoard> StartBoard() {
  TStartedBoard started;
  // Comes first because the device dialog may wait on the user for any length of time.
  started.DefaultCalFileName = model::DefaultCalFileNameNow();
  // The dialog, when it shows, is the only window yet.
  const std::optional<std::uint32_t> device = ChooseDevice(nullptr);
  if (!device) return std::nullopt;
  if (const std::uint32_t status = started.Procedure.Start(*device); status != 0)
    throw std::runtime_error("The board's calibration could not be cleared: status " + std::to_string(status));
  return started;
}

}  // namespace ui
