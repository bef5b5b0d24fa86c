/*
 * Wraps the acquisition library's calls, passing its status codes through with 0 as success. The
 * static queries take an index and touch no state. Open stores the index the other calls use and
 * prepares the block Configure builds on, so it comes first.
 */
#include "ui/Board.h"

namespace ui {

std::uint32_t TBoard::Devices() { return GetDevices(); }

std::uint32_t TBoard::QueryProduct(std::uint32_t deviceIndex, std::uint32_t& productId) {
  return QueryDeviceInfo(deviceIndex, &productId, nullptr, nullptr, nullptr, nullptr);
}

std::uint32_t TBoard::QueryDevice(std::uint32_t deviceIndex, std::uint32_t& productId, std::string& name, bool& cut) {
  std::array<char, orvex::DeviceNameCapacity> buffer{};
  // Passed in as the buffer's capacity, then read back as the reported length.
  std::uint32_t length = orvex::DeviceNameCapacity;
  const std::uint32_t status = QueryDeviceInfo(deviceIndex, &productId, &length, buffer.data(), nullptr, nullptr);
  // On failure name and cut keep the caller's values.
  if (status != 0) return status;
  name = orvex::DeviceNameIn(buffer, length);
  cut = orvex::DeviceNameCut(buffer, length);
  return status;
}

void TBoard::Open(std::uint32_t deviceIndex) {
  device_ = deviceIndex;
  config_ = {};
  orvex::InitConfigBlock(config_);
  // Keeps Accepted from reporting a setting made before this Open.
  accepted_ = false;
}

bool TBoard::QueryCal() const { return ADC_QueryCal(device_) == 0; }

std::uint32_t TBoard::ClearCal() const { return ADC_SetCal(device_, orvex::OneToOneSource); }

std::uint32_t TBoard::Configure(unsigned range, bool differential) {
  // The library gets its own copy: what it does with the bytes never
  // changes the block the board last accepted.
  std::array<std::uint8_t, orvex::ADCConfigSize> block = config_;
  block[orvex::ConfigRangeByte] = orvex::ConfigRangeValue(range, differential);
  std::uint32_t size = orvex::ADCConfigSize;
  std::array<std::uint8_t, orvex::ADCConfigSize> sent = block;
  const std::uint32_t status = ADC_SetConfig(device_, sent.data(), &size);
  if (status == 0) {
    config_ = block;
    accepted_ = true;
  }
  return status;
}

std::optional<TBoard::Setting> TBoard::Accepted() const {
  if (!accepted_) return std::nullopt;
  const std::uint8_t value = config_[orvex::ConfigRangeByte];
  // Flag minus one masks the bits below the flag: were the flag 8, a value of 11 would give range
  // 3, differential.
  return Setting{static_cast<unsigned>(value & (orvex::ConfigDifferentialFlag - 1)),
                 (value & orvex::ConfigDifferentialFlag) != 0};
}

std::uint32_t TBoard::ReadChannel0(std::uint16_t& raw) const {
  // Sized for a whole scan, though only the first count is used.
  std::array<std::uint16_t, orvex::ScanCounts> buffer{};
  const std::uint32_t status = ADC_GetScan(device_, buffer.data());
  if (status == 0) raw = buffer[0];
  return status;
}

}  // namespace ui
