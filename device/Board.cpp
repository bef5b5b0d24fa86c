/*
 * Forwards board operations to the acquisition library and hands its status back unchanged, zero
 * being success. The static queries take a device index, while the other calls address the one set
 * by Open, which also resets the configuration block. Configure edits a copy of that block and
 * stores it only once the library takes it, so Accepted can decode the setting from the stored
 * bytes. Scan repeats ReadChannel0 and leaves the choice to retry to its caller.
 */
#include "device/Board.h"

#include <algorithm>

namespace device {

std::vector<std::uint32_t> Board::List(std::uint32_t positions) {
  const std::uint32_t mask = GetDevices();
  std::vector<std::uint32_t> present;
  // The cap keeps the shift below 32, as shifting a 32-bit value by its full width is undefined. A
  // mask of 0x5 gives indices 0 and 2.
  for (std::uint32_t index = 0; index < std::min(positions, MaskBits); ++index)
    if (mask & (std::uint32_t{1} << index)) present.push_back(index);
  return present;
}

std::uint32_t Board::QueryProduct(std::uint32_t deviceIndex, std::uint32_t& productId) {
  return QueryDeviceInfo(deviceIndex, &productId, nullptr, nullptr, nullptr, nullptr);
}

std::uint32_t Board::QueryIdentity(std::uint32_t deviceIndex, Identity& identity) {
  std::array<char, orvex::DeviceNameCapacity> buffer{};
  // Carries the capacity in and the name's length out, which may exceed the buffer; both helpers
  // below allow for that.
  std::uint32_t length = orvex::DeviceNameCapacity;
  std::uint32_t productId = 0;
  const std::uint32_t status = QueryDeviceInfo(deviceIndex, &productId, &length, buffer.data(), nullptr, nullptr);
  if (status != 0) return status;
  identity.productId = productId;
  identity.name = orvex::DeviceNameIn(buffer, length);
  identity.nameCut = orvex::DeviceNameCut(buffer, length);
  return status;
}

void Board::Open(std::uint32_t deviceIndex) {
  device_ = deviceIndex;
  config_ = {};
  orvex::InitConfigBlock(config_);
  accepted_ = false;
}

std::uint32_t Board::QueryCal() const { return ADC_QueryCal(device_); }

std::uint32_t Board::ClearCal() const { return LoadCal(orvex::OneToOneSource); }

std::uint32_t Board::LoadCal(const char* source) const { return ADC_SetCal(device_, source); }

std::uint32_t Board::Configure(unsigned range, bool differential) {
  std::array<std::uint8_t, orvex::ADCConfigSize> block = config_;
  // The range must be 0-7: 8 single-ended would read back as range 0 differential.
  block[orvex::ConfigRangeByte] = orvex::ConfigRangeValue(range, differential);
  // The library gets its own copy: what it does with the bytes never
  // changes the block the board last accepted.
  std::array<std::uint8_t, orvex::ADCConfigSize> sent = block;
  std::uint32_t size = orvex::ADCConfigSize;
  const std::uint32_t status = ADC_SetConfig(device_, sent.data(), &size);
  if (status == 0) {
    config_ = block;
    accepted_ = true;
  }
  return status;
}

std::optional<Board::Setting> Board::Accepted() const {
  if (!accepted_) return std::nullopt;
  const std::uint8_t value = config_[orvex::ConfigRangeByte];
  // Flag 8 minus 1 masks the low three bits, so a stored 11 is range 3, differential.
  return Setting{static_cast<unsigned>(value & (orvex::ConfigDifferentialFlag - 1)),
                 (value & orvex::ConfigDifferentialFlag) != 0};
}

std::uint32_t Board::ReadChannel0(std::uint16_t& raw) const {
  std::array<std::uint16_t, orvex::ScanCounts> buffer{};
  const std::uint32_t status = ADC_GetScan(device_, buffer.data());
  if (status == 0) raw = buffer[0];
  return status;
}

std::uint32_t Board::Scan(std::size_t count, std::vector<std::uint16_t>& counts, const Progress& progress,
                          const ScanFailed& onFailure) const {
  counts.reserve(counts.size() + count);
  for (std::size_t done = 0; done < count;) {
    std::uint16_t raw = 0;
    unsigned failures = 0;
    // The failure count starts again for each scan, and a retried scan still adds only one count.
    for (std::uint32_t status; (status = ReadChannel0(raw)) != 0;)
      if (!onFailure || !onFailure(status, ++failures)) return status;
    counts.push_back(raw);
    ++done;
    if (progress) progress(done, count);
  }
  return 0;
}

}  // namespace device
