#pragma once

// The command line of syscal-cli, read into one plain structure. Reading it
// touches neither the board nor any file; every fault is a Failure with the
// usage exit status.

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lab/Lab.h"
#include "model/Metrology.h"
#include "model/NumberText.h"
#include "model/PointCheck.h"
#include "record/Record.h"
#include "report/Certificate.h"

namespace cli {

enum class Command { Boards, Read, Calibrate, Verify, Report, Audit, KeyNew, History };
enum class Fit { OffsetFirst, TwoPoint };
// The fit's name, as --fit takes it and the record keeps it.
QString FitName(Fit fit);
enum class CorrectionKind { Table, Function, Raw };

// A voltage as typed (C-locale), its value and the option that gave it.
struct Volts {
  QString text;
  double value = 0;
  QString option;  // "--at", ...
};

inline constexpr unsigned MaxSamples = 1000000;
inline constexpr unsigned MaxSettleMs = 3600000;
inline constexpr std::uint32_t MaxBoardIndex = 31;
inline constexpr double DefaultTolerance = 1.0;

inline constexpr unsigned DefaultApplyTimeoutSeconds = 120;
inline constexpr unsigned MaxApplyTimeoutSeconds = 86400;
inline constexpr double MaxDeviationLimit = 100;
inline constexpr unsigned MaxIntervalDays = record::MaxIntervalDays;

// The sane ranges of the check figures, refused beyond them before anything
// is applied: a tolerance as wide as the whole scale, a reference whose
// fixed part is 1 V (10 % of the widest range) or whose proportional part is
// the voltage itself already judge nothing, and beyond them the arithmetic
// of U and TUR could overflow.
inline constexpr double MaxToleranceCounts = 65536;
inline constexpr double MaxReferenceVolts = 1;
inline constexpr double MaxReferencePpm = 1e6;
// The guarded rule needs U, and from fewer samples than this U rests on 2 or
// fewer degrees of freedom (Student's k above 4.5): too uncertain to guard with.
inline constexpr unsigned MinGuardedSamples = 4;
// Relative humidity, in percent.
inline constexpr double MaxHumidityPercent = 100;

// The --record name that stands for standard output.
inline constexpr char StandardOutput[] = "-";

struct Invocation {
  // Set for help and the version: print it and end with success.
  std::optional<QString> shown;
  // The command line as it came (the lossless text of argv, cli/Bytes.h),
  // for the program that draws the certificate.
  QStringList arguments;

  Command command = Command::Boards;
  std::optional<std::uint32_t> device;
  bool json = false;  // boards, read, verify

  int range = 0;
  bool differential = false;
  unsigned samples = 1;
  // File names are the argument's bytes (see cli/Bytes.h); "-" for the
  // record is standard output.
  std::optional<std::string> record;
  std::optional<QStringList> applyCommand;  // the words of --apply-command
  unsigned applyTimeoutSeconds = DefaultApplyTimeoutSeconds;
  unsigned settleMs = 0;
  bool force = false;  // an existing table or record may be replaced

  // calibrate
  Volts offsetPoint;
  Volts gainPoint;
  std::optional<std::string> out;  // also key new: the private key's file
  cli::Fit fit = Fit::OffsetFirst;
  double maxDeviationPercent = model::DefaultMaxDeviationPercent;

  // verify
  CorrectionKind correction = CorrectionKind::Raw;
  std::string table;
  QString functionText;
  std::vector<Volts> at;
  double tolerance = DefaultTolerance;  // also calibrate

  // How check points are judged and what the record says about them
  // (verify; calibrate with --check-at). A reference part not given is
  // taken as 0 and recorded as not given.
  model::DecisionRule decision = model::DecisionRule::Simple;
  std::optional<double> referenceVolts;  // --reference-uncertainty
  std::optional<double> referencePpm;
  std::optional<QString> reference;
  std::optional<QString> operatorName;
  std::optional<double> temperatureC;
  std::optional<unsigned> intervalDays;
  // calibrate: checked as found and as left; the as-found correction
  std::vector<Volts> checkAt;
  std::optional<std::string> asFoundTable;
  std::optional<QString> asFoundFunction;

  // calibrate, verify: facts for the record
  std::optional<double> humidityPercent;      // --humidity, 0-100
  std::optional<std::string> previousRecord;  // --previous: its bytes are hashed into the record
  std::optional<QString> applyCommandText;    // --apply-command as given

  // report, audit
  std::string recordFile;  // the RECORD argument
  std::string pdf;         // empty: not given
  std::optional<std::string> svg;
  std::optional<std::string> dcc;  // the DCC (XML), cli/commands/Dcc.h
  bool dccEmbedPdf = false;
  report::PageSize page = report::PageSize::A4;

  // Signed records and their chain (cli/Signing.h). Key files are named
  // here, never their contents.
  std::optional<std::string> sign;   // calibrate, verify: the private key's file
  std::optional<std::string> key;    // audit, report: the public key's file
  bool chain = false;                // audit --chain
  std::vector<std::string> records;  // audit --chain: every RECORD, oldest first
  // Who, where, for whom and which unit (calibrate, verify; cli/Lab.h). A
  // lab file is read by WithLab, not here: the lab and its standard are
  // filled in there.
  std::optional<std::string> labFile;  // --lab; none: the default when it exists
  std::optional<QString> standardId;   // --standard
  std::optional<QString> customer;
  std::optional<QString> serial;  // the unit's serial or asset number
  std::optional<QString> certificateNumber;
  std::optional<lab::Lab> lab;
  std::optional<lab::Standard> standard;
  // report: who authorizes the certificate, "NAME, FUNCTION"; a statement
  // without uncertainty for a record whose points have none.
  std::optional<QString> approvedBy;
  bool verificationOnly = false;
  // history; calibrate and verify add their record to the store --history names
  std::optional<QString> history;           // the store's URL, checked (history/Location.h)
  QString historyAction;                    // add, list, due, drift, interval, export
  std::vector<std::string> historyRecords;  // add's RECORD files
  std::optional<QDate> since;
  unsigned withinDays = 0;
  std::optional<std::string> dir;
};

// arguments: as the program received them, the program's name first.
Invocation ParseArguments(const QStringList& arguments);

// The values an option takes, one a line, for the shell's completion
// (--list-choices NAME, not shown in the help): its choices, or for "help"
// the commands. Empty for an option without choices.
QStringList ChoicesOf(const QString& option);

// The name of range 0-7, "±10 Volts".
QString RangeName(int range);

// The range index of a text: "0".."7", a range's name ("±10 Volts") or the
// same with "+-" for "±", case and spacing aside. nullopt for anything else.
std::optional<int> ReadRange(const QString& text);

// The program's version, as --version and the record give it.
QString ProgramVersion();

// A C-locale number: optional sign, digits, point, exponent; finite.
std::optional<double> ReadVolts(const QString& text);

// Volts as C-locale text: the shortest that reads back to the same value.
inline QString VoltsText(double volts) { return QString::fromStdString(model::ShortestText(volts)); }

}  // namespace cli
