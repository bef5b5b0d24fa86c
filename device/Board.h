// The board as every front end reaches it: the one place that calls the
// acquisition library. It owns the board's index and the configuration block
// the board last accepted, and hands back every status the library returns;
// what a status means to the user is the front end's to say. It never throws;
// a block the board refuses leaves the kept one unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/Orvex.h"

namespace device {

// What QueryDeviceInfo says about a board.
struct Identity {
  std::uint32_t productId = 0;
  // Single-byte text as the library gives it: at most the buffer's capacity,
  // ending at a terminator the library left in it, whatever length it reports.
  std::string name;
  // The library's name was longer than the buffer.
  bool nameCut = false;
};

class Board {
 public:
  // GetDevices reports boards at bits 0-31.
  static constexpr std::uint32_t MaskBits = 32;

  // Indices of the boards present among the first positions bits of the
  // GetDevices mask (at most MaskBits), in increasing order.
  static std::vector<std::uint32_t> List(std::uint32_t positions = MaskBits);
  // The product ID alone, as the automatic choice asks for it.
  static std::uint32_t QueryProduct(std::uint32_t deviceIndex, std::uint32_t& productId);
  // Product ID and name; identity is changed only on success.
  static std::uint32_t QueryIdentity(std::uint32_t deviceIndex, Identity& identity);

  Board() { Open(0); }
  explicit Board(std::uint32_t deviceIndex) { Open(deviceIndex); }

  // The board every later call addresses; resets the configuration block to
  // its fixed bytes, with nothing accepted yet.
  void Open(std::uint32_t deviceIndex);
  std::uint32_t Index() const { return device_; }

  // ADC_QueryCal's status is its answer: 0 when the board takes a hardware
  // calibration table.
  std::uint32_t QueryCal() const;
  // Puts the board on the one-to-one table.
  std::uint32_t ClearCal() const;
  // Loads a table: a table file's name, or orvex::OneToOneSource.
  std::uint32_t LoadCal(const char* source) const;

  // Sends the block for a range 0-7, single-ended or differential. When the
  // board refuses it, the block stays what the board last accepted.
  std::uint32_t Configure(unsigned range, bool differential);
  // The block the board last accepted (the fixed bytes alone before that).
  const std::array<std::uint8_t, orvex::ADCConfigSize>& ADCConfig() const { return config_; }
  // Range and input mode of the block last accepted; none before the first.
  struct Setting {
    unsigned Range;
    bool Differential;
  };
  std::optional<Setting> Accepted() const;

  // One scan; on success raw is channel 0's count, else it is left alone.
  std::uint32_t ReadChannel0(std::uint16_t& raw) const;

  // progress(done, total) after every good scan.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  // Told of a failed scan: its status and how many scans have failed in a
  // row. True tries that scan again; false ends the run with that status.
  using ScanFailed = std::function<bool(std::uint32_t status, unsigned failuresInARow)>;
  // Channel 0's count of count scans, appended to counts. 0 when all were
  // read; else the status of the failure that ended the run, with counts
  // holding the scans read before it. Without onFailure the first failure
  // ends the run.
  std::uint32_t Scan(std::size_t count, std::vector<std::uint16_t>& counts, const Progress& progress = {},
                     const ScanFailed& onFailure = {}) const;

 private:
  std::uint32_t device_ = 0;
  std::array<std::uint8_t, orvex::ADCConfigSize> config_{};
  bool accepted_ = false;
};

}  // namespace device
