#pragma once

// Every way a run of syscal-cli can end other than success: its exit status
// and the one line it prints on standard error, kept in one table.

#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <exception>
#include <string>

namespace cli {

enum class Exit : int {
  Ok = 0,
  CheckFailed = 1,  // verify, calibrate --check-at: the verdict is not pass; audit: a difference
  Usage = 2,
  Board = 3,
  File = 4,
  Aborted = 5,
  Refused = 6,  // the measurement cannot give a true correction
  History = 7,  // the history cannot be reached or read
  // verify, calibrate --check-at: no point fails, but at least one is
  // inconclusive (U >= T leaves no statement of conformity)
  Inconclusive = 8,
  // An exception nobody translated into a Problem: a fault of the program,
  // never said to be the board's, a file's or the user's.
  Internal = 9,
};

enum class Problem {
  BadArguments,  // the parser's own message: a missing value, ...
  NoCommand,
  UnknownCommand,
  ExtraArgument,
  MissingOption,
  RepeatedOption,
  BadNumber,
  BadCount,
  BadDevice,
  BadRange,
  BadFit,
  BadLimit,
  BadCommandLine,
  PointOutsideRange,
  PointsOrder,
  OneCorrection,
  BadFunctionText,
  OutWithoutTable,
  TableWithoutTable,
  SameFile,
  RecordTwiceOnOutput,
  NoReservedBoard,
  NoBoard,
  Unsupported,
  CallFailed,
  ScansFailed,
  SourceFailed,
  SourceTimedOut,
  FileFailed,  // the file writer's "Cannot create file ..." / "Cannot write file ..."
  FileExists,
  TableUnreadable,
  TableSize,
  RecordNotWritten,  // the table was written, the record could not be
  OutputFailed,
  Aborted,
  PointClipped,
  PointDeviates,
  NoCorrection,
  // Checks, certificates and audits
  BadDecision,
  GuardedFewSamples,
  BadNonNegative,
  BadTemperature,
  NeedsCheckAt,
  OneAsFound,
  BadPage,
  RecordUnreadable,
  BadRecord,
  RenderFailed,
  CheckNotEvaluated,
  UnknownOption,
  // Keys, signed records and their chain
  MissingAction,
  UnknownAction,
  KeyExists,
  KeyUnusable,
  SignNeedsRecordFile,
  SignatureNotWritten,
  SignatureRefused,
  ChainTooShort,
  // The lab file and the unit
  StandardAndReference,
  StandardWithoutLab,
  UnknownStandard,
  StandardOverdue,
  LabMissing,
  BadLab,
  BadProcedure,  // lab::ProcedureError's line: a procedure file that cannot be used
  SerialRequired,
  TemperatureRequired,
  // The certificate's own
  BadApprovedBy,
  OutputIsTable,
  RecordDoesNotHold,
  NoUncertainty,
  GuardedWithoutUncertainty,
  // The measuring commands' figures and points, refused before anything is applied
  CheckPointAtScaleEnd,
  FigureOutOfRange,
  BadHumidity,
  TextTooLong,
  TextNotUtf8,
  PreviousDoesNotHold,
  // The history
  BadHistory,
  BadDate,
  ReceivedAfterRun,
  HistoryFailed,
  HistoryNotUpdated,
  NoSuchUnit,
  NoAsFound,
  ExportNameTaken,
  MixedModels,
  NotFoundOnRange,
  CertificateNumberTaken,
  // A mistyped name, and the nearest one there is
  UnknownCommandNear,
  UnknownOptionNear,
  UnknownActionNear,
  BadPlaceholder,
  // A documented procedure
  FixedByProcedure,
  ProcedureOtherModel,
  // A new problem goes above, with its row at the same place in the table.
  End
};

inline constexpr std::size_t ProblemCount = static_cast<std::size_t>(Problem::End);

struct ProblemEntry {
  Problem problem;
  Exit exit;
  const char* text;  // %1, %2, ... are the details, in order; %a, %b, %c the options
  // The options the text names, by their rows' names: "--" and
  // the name stand for %a, %b and %c.
  std::array<const char*, 3> options = {};
};

// The table itself, for the tests and the README: one row for each Problem,
// in its order (checked when it is compiled).
extern const ProblemEntry ProblemTable[ProblemCount];

// Throws std::logic_error for Problem::End, which is no problem.
const ProblemEntry& EntryOf(Problem problem);

class Failure : public std::exception {
 public:
  Failure(Problem problem, const QStringList& details = {});
  Problem problem() const { return problem_; }
  Exit exit() const;
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Problem problem_;
  QString message_;
  std::string what_;
};

}  // namespace cli
