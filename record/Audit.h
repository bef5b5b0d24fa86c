#pragma once

// Whether a record still holds, as written by calibrate or verify, against
// itself and its table file: syscal-cli's audit prints what this finds.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace record {

// The first thing about the record that does not hold, as one line naming
// where it is; nullopt when everything holds. In this order: the record is
// well formed (ReadRecord, which also refuses a decimal gain or offset that
// is not its %a text); its coverage factor, times and due date are those a
// record has; each check point's ideal count, uncertainty figures, TUR and
// verdict, and each run's verdict, follow from its numbers; a calibration
// names a table exactly when its board has one; the table file exists, its
// bytes are those the exact correction gives, and its SHA-256 is the
// recorded one; the function text is the correction's.
std::optional<std::string> FirstDifference(std::string_view recordText);

// Whether records of one unit, oldest first, form a chain: each from the
// second on names the SHA-256 of the file before it. The first break, as one
// line naming the record by its place (1 for the first); nullopt for an
// unbroken chain.
std::optional<std::string> CheckChain(std::span<const std::string> records);

}  // namespace record
