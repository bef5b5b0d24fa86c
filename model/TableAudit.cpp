/*
 * Rebuilds the table file that a correction implies and compares the given bytes with it entry by
 * entry, stopping at the first mismatch. The size is kept apart from the difference, and a match
 * needs both to be right, because a truncated file can agree in every entry it holds.
 */
#include "model/TableAudit.h"

#include <algorithm>
#include <vector>

#include "model/CalFile.h"
#include "model/Calibration.h"

namespace model {

bool TableAudit::Matches() const { return SizeBytes == CalFileSize && !FirstDifference; }

TableAudit AuditCalTable(const Correction& correction, std::span<const std::uint8_t> bytes) {
  CalState state;
  state.CalGain = correction.Gain;
  state.CalOffset = correction.Offset;
  const std::vector<std::uint8_t> expected = SerializeCalTable(BuildCalTable(state));
  TableAudit audit;
  audit.SizeBytes = bytes.size();
  // Halving drops an odd last byte: 5 bytes give entries 0 and 1.
  const std::size_t entries = std::min(bytes.size(), expected.size()) / 2;
  for (std::size_t i = 0; i < entries; ++i) {
    if (bytes[2 * i] != expected[2 * i] || bytes[2 * i + 1] != expected[2 * i + 1]) {
      audit.FirstDifference = TableEntryDifference{i, CalTableEntry(expected, i), CalTableEntry(bytes, i)};
      break;
    }
  }
  return audit;
}

}  // namespace model
