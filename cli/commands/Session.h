#pragma once

// What the measuring commands share: printing, the board and calibration
// state set up as the wizard does, a measurement with its progress line, the
// table file read in, and the check points of verify and calibrate.

#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/BoardAccess.h"
#include "cli/Check.h"
#include "cli/Lab.h"
#include "cli/Options.h"
#include "cli/Print.h"
#include "cli/Record.h"
#include "cli/Source.h"
#include "cli/groups/Applying.h"
#include "cli/groups/Board.h"
#include "cli/groups/Facts.h"
#include "model/Calibration.h"
#include "model/Sampling.h"
#include "procedure/Check.h"
#include "procedure/Procedure.h"
#include "record/Record.h"

namespace cli {

// Numbers are C-locale: a point, whatever the user's locale.
inline constexpr char Point = '.';
inline constexpr int ReadingDecimals = 5;
inline constexpr int CountDecimals = 4;

QString RailName(model::Rail rail);

// "sampling 120/1000" on a terminal, rewritten at most ten times a second and
// cleared at the end.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* err) : line_(err) {}
  device::Board::Progress Callback();
  void Clear() { line_.Clear(); }

 private:
  TerminalLine line_;
};

// The table file's bytes; refused unless it is a readable regular file of
// exactly the table's size.
std::string ReadTable(const std::string& name);

// The wizard's default table name: the date and time, in the current folder.
std::string DefaultTableName();

// The board and the calibration state, owned by the one calibration
// procedure (procedure/Procedure.h) and set up as the wizard's start-up and
// range selection do, with every status examined.
struct Session {
  BoardInfo info;  // what the board said of itself
  procedure::Procedure procedure;
  bool chosenByIndex;  // --device, rather than the board that answers without an index

  BoardOptions board;  // the range it reads on

  explicit Session(const BoardOptions& options);
  const model::CalState& State() const { return procedure.State(); }
  // ADC_SetCal(source); throws Failure(CallFailed) when the board refuses it.
  void LoadTable(const char* source) const;
  // The range (its scale, then the board); throws Failure(CallFailed).
  void Configure();
  // A step of procedure/Check.h: throws Failure(CallFailed) for the call that failed.
  static void Check(const procedure::BoardStep& step);
  // "board 0 VR-3040 (0x8040), range ..."; "the attached board ..." when it
  // was not chosen by its index.
  QString Describe() const;
  // "the board at index 0", or "the attached board".
  QString Named() const;
};

// What a run's record knows when it begins, before anything is applied:
// the start time and the previous record's SHA-256 (--previous, read with
// the bounded record reader; Failure(RecordUnreadable) for one it cannot read).
struct RunStart {
  std::string time;  // local, with the offset from UTC
  std::optional<std::string> previousSha256;
  std::string unique = UniquePart();  // of the default certificate number (cli/Lab.h)
};
RunStart BeginRun(const Facts& facts);

// The record's facts of the board and the run. For calibrate and verify,
// with start and applying, also schema 3's: the start time, the settle
// time, how the voltages were applied, the library loaded and the previous
// record.
record::Record NewRecord(const Session& session, const char* command,
                         const std::optional<RunStart>& start = std::nullopt, const Applying* applying = nullptr);

// The current local time, as the record keeps it.
std::string NowText();

// Applies the voltage and reads it for target (the procedure's Measure),
// failed scans tried again as cli/BoardAccess.h says. Throws
// Failure(ScansFailed) when they keep failing.
procedure::Measurement Measure(VoltageSource& source, const Session& session, double volts, unsigned samples,
                               model::ReadingTarget target, std::FILE* err);

// Reads each voltage through the correction, prints the table (unless
// quiet) and a warning for each point whose TUR is too low.
record::Series MeasureChecks(VoltageSource& source, const Session& session, const std::vector<Volts>& at,
                             const procedure::CheckCorrection& correction, const model::CheckConditions& conditions,
                             bool quiet, std::FILE* out, std::FILE* err);

}  // namespace cli
