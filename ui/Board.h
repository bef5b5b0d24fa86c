// The board as the wizard and the device dialog reach it: every call into
// the acquisition library goes through here, and every status it returns
// is handed back to be examined.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "device/Orvex.h"

namespace ui {

class TBoard {
 public:
  // Bit n set: a board is present at index n.
  static std::uint32_t Devices();
  // The product ID alone, as the automatic choice asks for it.
  static std::uint32_t QueryProduct(std::uint32_t deviceIndex, std::uint32_t& productId);
  // Product ID and name. The name holds at most the buffer's capacity and
  // ends at a terminator the library left in it, whatever length it reports;
  // cut tells whether the library's name was longer than the buffer.
  static std::uint32_t QueryDevice(std::uint32_t deviceIndex, std::uint32_t& productId, std::string& name, bool& cut);

  // The board every later call addresses; resets the configuration block to
  // its fixed bytes, with nothing accepted yet.
  void Open(std::uint32_t deviceIndex);

  // True when the board accepts a hardware calibration table.
  bool QueryCal() const;
  // Puts the board on the one-to-one table.
  std::uint32_t ClearCal() const;

  // Sends the block for a range 0-7, single-ended or differential. When the
  // board refuses it, the block stays what the board last accepted.
  std::uint32_t Configure(unsigned range, bool differential);
  // The block the board last accepted.
  const std::array<std::uint8_t, orvex::ADCConfigSize>& ADCConfig() const { return config_; }
  // Range and input mode of the block last accepted; none before the first.
  struct Setting {
    unsigned Range;
    bool Differential;
  };
  std::optional<Setting> Accepted() const;

  // One scan; on success raw is channel 0's count.
  std::uint32_t ReadChannel0(std::uint16_t& raw) const;

 private:
  std::uint32_t device_ = 0;
  std::array<std::uint8_t, orvex::ADCConfigSize> config_{};
  bool accepted_ = false;
};

}  // namespace ui
