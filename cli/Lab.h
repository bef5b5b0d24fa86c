#pragma once

// The companion's side of the lab file (lab/ holds the file itself): which
// file, the reference standard --standard picks, the refusals before
// anything is applied, and the record's part on who, where and which unit.

#include <QString>
#include <optional>
#include <string>

#include "cli/groups/Board.h"
#include "cli/groups/Facts.h"
#include "cli/groups/Judging.h"
#include "lab/Lab.h"
#include "record/Record.h"

namespace cli {

// $XDG_CONFIG_HOME/syscal/lab.json, or ~/.config/syscal/lab.json when that
// is unset or not absolute (as the XDG base directories say); nullopt when
// neither is known.
std::optional<std::string> DefaultLabFile();

// The lab's budget on a range and mode: its CMC and repeatability there and
// its contributions; none when it gives nothing for them.
std::optional<record::Budget> BudgetOn(const lab::Lab& lab, int range, bool differential);

// calibrate and verify: the lab file read (--lab, or the default when it
// exists), the standard --standard names taken as the reference (its
// uncertainty becomes u_ref in judging), the lab's budget on the board's
// range and mode (its CMC, repeatability and contributions) taken into
// judging, and --serial required with --record when a lab is used. today is YYYY-MM-DD, local. Throws Failure before
// anything is applied: a lab file given but missing or unreadable,
// --standard without a lab file or naming none of its standards, a standard
// overdue on today.
void WithLab(Facts& facts, Judging& judging, const BoardOptions& board, bool hasRecord, const std::string& today);

// Who calibrated, where, for whom, which unit, on which certificate and
// with which reference standard: the record's part (record/Record.h names
// its fields).
struct LabPart {
  std::optional<record::Laboratory> laboratory;
  std::optional<std::string> location;
  std::optional<std::string> customer;
  std::optional<std::string> customerAddress;
  std::optional<std::string> received;  // YYYY-MM-DD
  std::optional<std::string> serial;
  std::optional<std::string> certificateNumber;
  std::optional<record::Standard> standard;
};

// The part of a default certificate number that tells apart runs of one
// unit started within the same second: UniqueLength characters drawn from
// the system's random source among the 32 of Crockford's base 32 (digits
// and upper-case letters without I, L, O and U, which read as others).
inline constexpr int UniqueLength = 5;
std::string UniquePart();

// The record's part of a run started at startTime (the record's local time,
// YYYY-MM-DDThh:mm:ss±hh:mm). The certificate number is --certificate-number
// as given, else the lab's prefix, the serial (when given), the start time
// and the unique part (PREFIX + SERIAL-YYYYMMDDThhmmss-UNIQUE, e.g.
// ECL-DAQ-0042-20261219T164205-7KQ3M, or 20261219T164205-7KQ3M).
LabPart LabPartOf(const Facts& facts, const std::string& startTime, const std::string& unique);

// Puts LabPartOf into the record, numbered from its start time (its time
// when it has none) and the run's unique part; the standard goes into its
// conditions, which must be there already.
void AddLabPart(record::Record& record, const Facts& facts, const std::string& unique);

}  // namespace cli
