/*
 * Works out the corrected count for each raw count, lays the table out as the bytes of a
 * calibration file, and makes a default name for that file from the local time. CalFileBytes
 * chains the first two steps, while the naming functions stand apart from them. Nothing here
 * writes to disk or keeps state between calls.
 */
#include "model/CalFile.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "model/Error.h"
#include "model/detail/Correction.h"

namespace model {
namespace {

#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// printf's "%.<width>d": at least width digits, a minus sign in front.
std::string ZeroPadded(long long value, std::size_t width) {
  // The sign is not counted in the width, as with printf's precision: 7 at width 2 gives "07" and
  // -7 gives "-07". Longer numbers are never cut.
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

}  // namespace

// Reads back one entry as SerializeCalTable lays it out, low byte first: 0x34, 0x12 give 0x1234.
// The span isn't bounds-checked, so bytes must hold at least 2 * raw + 2 bytes.
std::uint16_t CalTableEntry(std::span<const std::uint8_t> bytes, std::size_t raw) {
  return static_cast<std::uint16_t>(bytes[2 * raw] | (bytes[2 * raw + 1] << 8));
}

std::vector<std::uint16_t> BuildCalTable(const CalState& state) {
  // Tested ahead of the range so that values not yet computed get their own message.
  if (IsUnset(state.CalGain) || IsUnset(state.CalOffset)) {
    throw Error("Cannot build the calibration table: the offset or the gain is not computed");
  }
  if (!GainUsable(state.CalGain) || !OffsetUsable(state.CalOffset)) {
    throw Error("Cannot build the calibration table: the offset or the gain is out of range");
  }
  const Extended gain = state.CalGain;
  const Extended offset = state.CalOffset;
  std::vector<std::uint16_t> table(CalTableEntries);
  for (std::size_t raw = 0; raw < CalTableEntries; ++raw) {
    // The index is itself the raw count being corrected, so a reader finds an entry by position
    // alone and the order must stay.
    table[raw] = CorrectedCount(gain, offset, static_cast<std::uint16_t>(raw));
  }
  return table;
}

std::vector<std::uint8_t> SerializeCalTable(std::span<const std::uint16_t> table) {
  std::vector<std::uint8_t> bytes(table.size() * 2);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Split by value, not copied from memory, so the bytes are the same on a machine of either
    // byte order.
    bytes[2 * i] = static_cast<std::uint8_t>(table[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(table[i] >> 8);
  }
  return bytes;
}

std::string DefaultCalFileName(const std::string& currentDirectory, const std::tm& localTime) {
  std::string name = currentDirectory;
  if (!name.empty() && name.back() != PathSeparator) name += PathSeparator;
  // tm counts years from 1900 and months from 0: 126, 2, 9, 7, 5 give "2026-03-09 07-05.bin". The
  // time has a dash because Windows allows no colon in file names. Without seconds, two names made
  // within the same minute are equal.
  name += ZeroPadded(localTime.tm_year + 1900LL, 4) + '-' + ZeroPadded(localTime.tm_mon + 1LL, 2) + '-' +
          ZeroPadded(localTime.tm_mday, 2) + ' ' + ZeroPadded(localTime.tm_hour, 2) + '-' +
          ZeroPadded(localTime.tm_min, 2) + ".bin";
  return name;
}

std::string DefaultCalFileNameNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant forms: std::localtime shares one buffer with every thread.
#ifdef _WIN32
  const bool known = localtime_s(&local, &now) == 0;
#else
  const bool known = localtime_r(&now, &local) != nullptr;
#endif
  if (now == static_cast<std::time_t>(-1) || !known) throw Error("The local date and time cannot be read");
  // With an error code, current_path reports failure without throwing; the name then has no folder
  // and is relative.
  std::error_code unnamed;
  const std::filesystem::path folder = std::filesystem::current_path(unnamed);
  return DefaultCalFileName(unnamed ? std::string() : folder.string(), local);
}

std::vector<std::uint8_t> CalFileBytes(const CalState& state) { return SerializeCalTable(BuildCalTable(state)); }

}  // namespace model
