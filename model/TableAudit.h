#pragma once

// Whether a calibration table file holds exactly the table a correction
// gives: the check that the file loaded into a board is the one the record
// of its calibration describes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "model/FunctionRead.h"

namespace model {

struct TableEntryDifference {
  std::size_t RawCount = 0;  // the entry's index
  std::uint16_t Expected = 0;
  std::uint16_t Found = 0;
};

struct TableAudit {
  std::size_t SizeBytes = 0;  // of the bytes examined
  // The first entry, in ascending raw count, that differs among those the
  // bytes hold whole; absent when all of them agree.
  std::optional<TableEntryDifference> FirstDifference;
  // Every byte as expected and the size that of a table file.
  bool Matches() const;
};

// Compares bytes with SerializeCalTable(BuildCalTable(state)) for a state
// with exactly this gain and offset. Throws Error when the correction gives
// no table (see BuildCalTable).
TableAudit AuditCalTable(const Correction& correction, std::span<const std::uint8_t> bytes);

}  // namespace model
