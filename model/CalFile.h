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

// currentDirectory with a trailing separator, then the local time as
// "YYYY-MM-DD hh-mm" ("%.4d-%.2d-%.2d %.2d-%.2d"), then ".bin".
std::string DefaultCalFileName(const std::string& currentDirectory, const std::tm& localTime);

// Replaces the file named exactly fileName with bytes so that a failure never
// leaves a partial file under that name nor loses its former contents: the
// bytes go to a new temporary file beside it, every byte is checked, the file
// is flushed to disk and closed, then renamed over fileName. A former file
// keeps its permissions. A symbolic link is followed to the file it names,
// existing or not, which is the one written, and the link keeps pointing at
// it. Where the folder takes no new file but a former file may be written, it
// is overwritten in place: no truncation before the write, every byte
// checked, flushed, then the file cut to the new size; a failure puts the
// former bytes back where the file may be read. A file-size limit fails the
// write (it never ends the process) and leaves the process's handling of
// SIGXFSZ as it was.
// Throws Error "Cannot create file <fileName>" when the file cannot be created
// (among others a name holding a NUL, which no file name can, a loop of links,
// a folder, a device or a pipe, or a file we may not write to) and "Cannot
// write file <fileName>" when the bytes cannot all be stored. A NUL in the
// name shows in the text as U+2400 (in UTF-8).
void ReplaceFileContents(const std::string& fileName, std::span<const std::uint8_t> bytes);

// Builds the table (nothing is touched when that fails) and stores it under
// fileName, used exactly as passed. Throws Error on every failure.
void WriteCalFile(const CalState& state, const std::string& fileName);

}  // namespace model
