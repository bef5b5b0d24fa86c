#pragma once

// The calibration table file: 65,536 little-endian unsigned 16-bit words, no
// header. Entry i is the calibrated count of raw count i.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "model/Calibration.h"

namespace model {

inline constexpr std::size_t CalTableEntries = 65536;
inline constexpr std::size_t CalFileSize = CalTableEntries * sizeof(std::uint16_t);  // 131,072 bytes

// CalibratedCounts of every raw count, in ascending raw count. Throws Error
// when CalGain or CalOffset is unset or beyond the limits of GainUsable and
// OffsetUsable (the correction then has no text either).
std::vector<std::uint16_t> BuildCalTable(const CalState& state);

// The words as little-endian bytes, whatever the machine's byte order.
std::vector<std::uint8_t> SerializeCalTable(std::span<const std::uint16_t> table);

// The file's CalFileSize bytes: BuildCalTable, then SerializeCalTable. Throws
// Error as BuildCalTable does. Writing them is the file writer's (files/).
std::vector<std::uint8_t> CalFileBytes(const CalState& state);

// Entry raw of a table file's bytes (little-endian words); bytes holds at
// least 2 x (raw + 1) bytes.
std::uint16_t CalTableEntry(std::span<const std::uint8_t> bytes, std::size_t raw);

// currentDirectory with a trailing separator, then the local time as
// "YYYY-MM-DD hh-mm" ("%.4d-%.2d-%.2d %.2d-%.2d"), then ".bin".
std::string DefaultCalFileName(const std::string& currentDirectory, const std::tm& localTime);

// DefaultCalFileName now: the current folder by its own bytes (which need
// not be text; when the system cannot name it, as when it was removed,
// nothing, so the name is relative to it) and the local time of the call.
// Throws Error when the clock gives no local time.
std::string DefaultCalFileNameNow();

}  // namespace model
