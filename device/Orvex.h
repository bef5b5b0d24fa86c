// The board maker's acquisition library, as this program calls it.
//
// The library is closed; these declarations are written from its documented
// calls. Every function returns a 32-bit status where 0 means success.
// The same header serves the simulated board in device/sim, which exports
// exactly these six functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" {

// Bit n of the result is set when a board is present at device index n.
std::uint32_t GetDevices(void);

// Product ID and name of the board at deviceIndex. nameLength is in/out:
// the capacity of name on entry, the length of the name on return. Both may
// be null when only the product ID is wanted. The last two pointers are
// reserved and always passed null.
std::uint32_t QueryDeviceInfo(std::uint32_t deviceIndex, std::uint32_t* productId, std::uint32_t* nameLength,
                              char* name, void* reserved1, void* reserved2);

// Sends the analog-input configuration block; *configSize holds its size.
std::uint32_t ADC_SetConfig(std::uint32_t deviceIndex, std::uint8_t* config, std::uint32_t* configSize);

// Reads one scan into a buffer of orvex::ScanCounts counts; element 0 is
// channel 0.
std::uint32_t ADC_GetScan(std::uint32_t deviceIndex, std::uint16_t* counts);

// 0 when the board accepts a hardware calibration table.
std::uint32_t ADC_QueryCal(std::uint32_t deviceIndex);

// Loads a calibration table from a NUL-terminated source name: a table file,
// or orvex::OneToOneSource for the identity table.
std::uint32_t ADC_SetCal(std::uint32_t deviceIndex, const char* source);

}  // extern "C"

namespace orvex {

// Addresses the attached board without naming its position.
inline constexpr std::uint32_t ReservedDeviceIndex = 0xFFFFFFFDu;
// Positions the device selection examines in the GetDevices mask.
inline constexpr std::uint32_t MaxListedDevices = 8;

// Product ID tests: the automatic choice masks, the dialog compares ranges.
inline constexpr std::uint32_t AutoProductMask = 0xFEE0u;
inline constexpr std::uint32_t AutoProductMatch = 0x8040u;
struct ProductRange {
  std::uint32_t first;
  std::uint32_t last;
};
inline constexpr ProductRange DialogProductRanges[] = {{0x8040u, 0x805Du}, {0x8140u, 0x815Du}};

// True when the automatic choice takes the product ID, whatever bits 16-31 hold.
constexpr bool AutoChoiceAccepts(std::uint32_t productId) { return (productId & AutoProductMask) == AutoProductMatch; }

// True when the device dialog lists the product ID as compatible (all 32 bits
// compared).
constexpr bool DialogAccepts(std::uint32_t productId) {
  for (const ProductRange& range : DialogProductRanges)
    if (productId >= range.first && productId <= range.last) return true;
  return false;
}

// The analog-input configuration block and the byte positions in use.
inline constexpr std::size_t ADCConfigSize = 21;
inline constexpr std::size_t ConfigRangeByte = 0;  // range index 0-7, +8 for differential
inline constexpr std::uint8_t ConfigDifferentialFlag = 8;
inline constexpr std::size_t ConfigByte18 = 18;
inline constexpr std::size_t ConfigByte19 = 19;
inline constexpr std::size_t ConfigByte20 = 20;
inline constexpr std::uint8_t ConfigByte19Value = 40;

// The fixed bytes every block carries, set once before the first send.
inline void InitConfigBlock(std::span<std::uint8_t, ADCConfigSize> block) {
  block[ConfigByte18] = 0;
  block[ConfigByte20] = 0;
  block[ConfigByte19] = ConfigByte19Value;
}

// Byte 0 for a range index 0-7, single-ended or differential.
constexpr std::uint8_t ConfigRangeValue(unsigned range, bool differential) {
  return static_cast<std::uint8_t>(differential ? range + ConfigDifferentialFlag : range);
}

// ADC_GetScan fills this many counts.
inline constexpr std::size_t ScanCounts = 128;

// Calibration source that puts the board on the identity table.
inline constexpr char OneToOneSource[] = ":1TO1:";

// A calibration table source: one little-endian 16-bit count per raw count.
inline constexpr std::size_t CalTableEntries = 65536;
inline constexpr std::size_t CalTableBytes = CalTableEntries * 2;

// Capacity of the name buffer passed to QueryDeviceInfo by the dialog.
inline constexpr std::uint32_t DeviceNameCapacity = 256;

// The name QueryDeviceInfo left in buffer: never more than the buffer holds,
// whatever length the library reports, and ending at a terminator inside it.
inline std::string_view DeviceNameIn(std::span<const char> buffer, std::uint32_t reportedLength) {
  const std::string_view usable(buffer.data(), std::min<std::size_t>(reportedLength, buffer.size()));
  return usable.substr(0, usable.find('\0'));
}

// True when the library's name did not fit the buffer: it reported more bytes
// than the buffer holds and left no terminator inside it.
inline bool DeviceNameCut(std::span<const char> buffer, std::uint32_t reportedLength) {
  const std::string_view whole(buffer.data(), buffer.size());
  return reportedLength > buffer.size() && whole.find('\0') == std::string_view::npos;
}

}  // namespace orvex
