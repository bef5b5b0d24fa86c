#pragma once

// The lab file: who calibrates, where, what its certificates state, how they
// are numbered and the reference standards it calibrates with. One struct,
// its reader (every key checked) and the due-date check of a standard.
// Standard C++20; texts are UTF-8.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Metrology.h"

namespace lab {

// The lab file's own schema number (share/lab.schema.json): 2 adds the
// lab's budget (cmc, repeatability, contributions); 1 is still read.
inline constexpr int Schema = 2;
inline constexpr int OldestSchema = 1;

// The largest lab file read: far more than a laboratory with many standards.
inline constexpr std::size_t MaxLabBytes = 1u << 20;

// The sane bounds of a standard's expanded uncertainty: beyond them a typo
// (a missing "e-6") is far likelier than a standard.
inline constexpr double MaxUncertaintyVolts = 1.0;
inline constexpr double MaxUncertaintyPpm = 10000.0;

// The bounds of the budget's entries: a list longer than ranges x modes (or
// a budget of more terms than any lab writes) is a fault, as is a
// repeatability of more than MaxRepeatabilityCounts or degrees beyond
// MaxDegreesOfFreedom (leave them out: infinite), a normal factor beyond
// MaxCoverageFactor.
inline constexpr std::size_t MaxRangeEntries = 24;
inline constexpr std::size_t MaxContributions = 32;
inline constexpr double MaxRepeatabilityCounts = 1000.0;
inline constexpr double MaxDegreesOfFreedom = 1e6;
inline constexpr double MaxCoverageFactor = 10.0;

// The statements a certificate carries when the lab file gives none.
inline constexpr char DefaultTraceability[] =
    "The measurements are traceable to national measurement standards (SI) through the reference standard named "
    "in this certificate, itself calibrated by the body named with it.";
inline constexpr char DefaultItemCalibrated[] = "The results relate only to the item calibrated.";
inline constexpr char DefaultReproduction[] =
    "This certificate shall not be reproduced except in full without the written approval of the laboratory.";

// A file that cannot be used: what() is one line naming the file and the
// key, e.g. "lab file lab.json: standards[1].due: '2026-02-30' is not a date
// YYYY-MM-DD".
class LabError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Accreditation {
  std::string body;    // e.g. "DAkkS"
  std::string number;  // e.g. "D-K-12345-01-00"
};

struct Laboratory {
  std::string name;
  std::string address;  // may hold line breaks
  std::optional<Accreditation> accreditation;
};

struct Statements {
  std::string traceability = DefaultTraceability;
  std::string itemCalibrated = DefaultItemCalibrated;
  std::string reproduction = DefaultReproduction;
};

// A reference standard: its expanded uncertainty (k = 2) is
// uncertaintyVolts + uncertaintyPpm * 1e-6 * |V|.
struct Standard {
  std::string id;  // what --standard names
  std::string description;
  std::string serial;
  std::string certificateNumber;  // of its own calibration
  std::string calibratedBy;
  std::string due;  // YYYY-MM-DD: the last day it may be used
  double uncertaintyVolts = 0;
  double uncertaintyPpm = 0;
};

// Which range and input mode an entry covers: one mode, or both when
// differential is not given.
struct RangeMode {
  int range = 0;
  std::optional<bool> differential;
};

// The lab's CMC on a range: an expanded uncertainty (about 95 %), volts +
// ppm x 1e-6 x |V|. No reported U is below it.
struct CmcEntry {
  RangeMode covers;
  model::Cmc cmc;
};

// A repeatability the lab determined beforehand on a range: a pooled
// standard deviation of single readings in counts, of its degrees of freedom.
struct RepeatabilityEntry {
  RangeMode covers;
  model::Repeatability repeatability;
};

// One of the lab's own contributions to u_c, by name.
struct Contribution {
  std::string name;
  model::LabContribution value;
};

struct Lab {
  Laboratory laboratory;
  std::string location;  // where calibrations are made
  std::string country;   // ISO 3166-1 alpha-2, upper case: "DE"
  std::string language;  // ISO 639-1, lower case: "en"
  Statements statements;
  std::string certificatePrefix;  // put before every certificate number; may be empty
  std::vector<Standard> standards;
  // Schema 2: the lab's budget.
  std::vector<CmcEntry> cmc;
  std::vector<RepeatabilityEntry> repeatability;
  std::vector<Contribution> contributions;

  // The standard of this id; nullptr for none.
  const Standard* FindStandard(std::string_view id) const;
  // The entry for this range and mode: the one naming the mode, else the
  // one for both; nullptr for none.
  const CmcEntry* FindCmc(int range, bool differential) const;
  const RepeatabilityEntry* FindRepeatability(int range, bool differential) const;
};

// A lab file's text; name is the file as its errors show it. Throws
// LabError for anything but a lab file of schema 1 or 2 with every key sound
// (the budget's keys only in schema 2):
// not JSON or not UTF-8, a key given twice, an unknown or missing key, a
// value of the wrong kind or out of its range, two standards of one id, two
// entries for one range and mode, two contributions of one name, an empty
// text, a control character (a line break only in the address, the location
// and the statements), a normal contribution without k or another with one,
// a contribution of neither volts nor ppm. The country and language codes
// are checked for their shape, not against the lists, which change. A value
// or key an error repeats is shown by model::ShownExcerpt (80 bytes at most).
Lab ReadLab(std::string_view text, const std::string& name);

// The lab file at path (a regular file of at most MaxLabBytes, read through
// files/SmallFiles.h); nullopt when there is none. Throws LabError as
// ReadLab does, and when the file cannot be read.
std::optional<Lab> ReadLabFile(const std::string& path, const std::string& name);

// Whether the standard's due date has passed on today (YYYY-MM-DD): on its
// due day it may still be used.
bool IsOverdue(const Standard& standard, std::string_view today);

}  // namespace lab
