/*
 * Turns a Problem and its details into the sentence the user reads and the exit status of the
 * program. ProblemTable is subscripted by the enum's value, and two compile-time checks guard it:
 * one that the rows stand in the enum's order, one that the option placeholders have names. At run
 * time Failure's constructor calls Compose, which gets the row from EntryOf and fills the digits
 * from the details and the letters from the row's own options. A new Problem needs its row at the
 * same position in the table as in the enum.
 */
#include "cli/Failure.h"

#include <iterator>
#include <stdexcept>

#include "cli/Bytes.h"

namespace cli {

// clang-format off
constexpr ProblemEntry ProblemTable[] = {
    {Problem::BadArguments, Exit::Usage, "%1"},
    {Problem::NoCommand, Exit::Usage, "no command given; try syscal-cli %a", {"help"}},
    {Problem::UnknownCommand, Exit::Usage, "unknown command '%1'; the commands are %2"},
    {Problem::ExtraArgument, Exit::Usage, "unexpected argument '%1'"},
    {Problem::MissingOption, Exit::Usage, "%1 is required"},
    {Problem::RepeatedOption, Exit::Usage, "%1 is given more than once"},
    {Problem::BadNumber, Exit::Usage, "%1: '%2' is not a number (write it like -9.5 or 1e-3)"},
    {Problem::BadCount, Exit::Usage, "%1: '%2' is not a whole number from %3 to %4"},
    {Problem::BadDevice, Exit::Usage, "%a: '%1' is not a board index from 0 to 31", {"device"}},
    {Problem::BadRange, Exit::Usage, "%a: '%1' is not a range; give 0-7 or a name such as \"+-10 Volts\"", {"range"}},
    {Problem::BadFit, Exit::Usage, "%a: '%1' is not a fit; give offset-first or two-point", {"fit"}},
    {Problem::BadLimit, Exit::Usage, "%1: '%2' is not a number above 0 and at most %3"},
    {Problem::BadCommandLine, Exit::Usage, "%a: '%1' %2", {"apply-command"}},
    {Problem::PointOutsideRange, Exit::Usage, "%1: %2 V is outside the range %3 (%4 to %5 V)"},
    {Problem::PointsOrder, Exit::Usage, "%a %1 V must lie below %b %2 V by at least half the span of %3 (%4 V)", {"offset-point", "gain-point"}},
    {Problem::OneCorrection, Exit::Usage, "give exactly one of %a, %b and %c", {"table", "function", "raw"}},
    {Problem::BadFunctionText, Exit::Usage, "%1: '%2' is not a correction of the form \"CalCounts = G * RawCounts - X\""},
    {Problem::OutWithoutTable, Exit::Usage, "%a: %1 has no hardware table; it is calibrated in software only", {"out"}},
    {Problem::TableWithoutTable, Exit::Usage, "%1: %2 has no hardware table; use %3"},
    {Problem::SameFile, Exit::Usage, "%1 and %2 name the same file; give each its own"},
    {Problem::RecordTwiceOnOutput, Exit::Usage, "%a and %b - both print the record on standard output; give one of them", {"json", "record"}},
    {Problem::NoReservedBoard, Exit::Board, "no board answers without %a (%1); present boards: %2; choose one with %a N", {"device"}},
    {Problem::NoBoard, Exit::Board, "no board at index %1 (QueryDeviceInfo status %2)"},
    {Problem::Unsupported, Exit::Board, "the board at index %1 (product ID 0x%2) is not a VR-3040 or VR-3060"},
    {Problem::CallFailed, Exit::Board, "%1 failed with status %2"},
    {Problem::ScansFailed, Exit::Board, "ADC_GetScan failed %1 times in a row, last with status %2"},
    {Problem::SourceFailed, Exit::Board, "%a: %1", {"apply-command"}},
    {Problem::SourceTimedOut, Exit::Board, "%a: %1 did not finish within %2 s; its process group was ended", {"apply-command"}},
    {Problem::FileFailed, Exit::File, "%1"},
    {Problem::FileExists, Exit::File, "%1 exists; give %a to replace it", {"force"}},
    {Problem::TableUnreadable, Exit::File, "Cannot read table file %1"},
    {Problem::TableSize, Exit::File, "table file %1 holds %2 bytes, not %3"},
    {Problem::RecordNotWritten, Exit::File, "the table was written to %1, but not the record: %2"},
    {Problem::OutputFailed, Exit::File, "cannot write the standard output"},
    {Problem::Aborted, Exit::Aborted, "aborted: %1"},
    {Problem::PointClipped, Exit::Refused, "the %1 point cannot give a true correction: with %2 V applied a scan read %3, the %4 of the range, so the input is clipped there"},
    {Problem::PointDeviates, Exit::Refused, "the %1 point cannot give a true correction: it reads %2 V with %3 V applied, %4 % of the span away (%a %5 %)", {"max-deviation"}},
    {Problem::NoCorrection, Exit::Refused, "the %1 cannot be computed from these readings (%2)"},
    {Problem::BadDecision, Exit::Usage, "%a: '%1' is not a decision rule; give simple or guarded", {"decision"}},
    {Problem::GuardedFewSamples, Exit::Usage, "%a guarded needs the expanded uncertainty U of each point, and from fewer than %1 samples U itself is too uncertain to guard with (coverage factor k above 4.5 at 2 or fewer degrees of freedom): give %b %1 or more", {"decision", "samples"}},
    {Problem::BadNonNegative, Exit::Usage, "%1: '%2' is not a number of 0 or more"},
    {Problem::BadTemperature, Exit::Usage, "%a: '%1' is not a temperature in degrees Celsius (a number from %2 up)", {"temperature"}},
    {Problem::NeedsCheckAt, Exit::Usage, "%1 needs %a: the as-found points are read through it", {"check-at"}},
    {Problem::OneAsFound, Exit::Usage, "give at most one of %a and %b", {"as-found-table", "as-found-function"}},
    {Problem::BadPage, Exit::Usage, "%a: '%1' is not a page size; give a4 or letter", {"page"}},
    {Problem::RecordUnreadable, Exit::File, "Cannot read record %1: %2"},
    {Problem::BadRecord, Exit::File, "record %1 cannot make a certificate: %2"},
    {Problem::RenderFailed, Exit::File, "cannot make the certificate: %1"},
    {Problem::CheckNotEvaluated, Exit::Refused, "the check point at %1 V cannot be evaluated: %2"},
    {Problem::UnknownOption, Exit::Usage, "unknown option '%1'; %2 lists the options"},
    // Keys, signed records and their chain
    {Problem::MissingAction, Exit::Usage, "%1 needs its action: %2"},
    {Problem::UnknownAction, Exit::Usage, "unknown action '%1'; give %2"},
    {Problem::KeyExists, Exit::File, "%1 exists; a key is never replaced: give another name, or move the old key away yourself"},
    {Problem::KeyUnusable, Exit::File, "%1"},
    {Problem::SignNeedsRecordFile, Exit::Usage, "%a needs %b FILE (not -): the signature is written beside the record's file", {"sign", "record"}},
    {Problem::SignatureNotWritten, Exit::File, "the record was written to %1, but not its signature: %2"},
    {Problem::SignatureRefused, Exit::File, "record %1 is refused: %2"},
    {Problem::ChainTooShort, Exit::Usage, "%a needs two or more RECORD files, oldest first", {"chain"}},
    {Problem::StandardAndReference, Exit::Usage, "%a and %1 both give the reference; give one of them", {"standard"}},
    {Problem::StandardWithoutLab, Exit::Usage, "%a %1 needs a lab file: give %b FILE, or write %2", {"standard", "lab"}},
    {Problem::UnknownStandard, Exit::Usage, "%a: '%1' is not a standard of lab file %2; its standards are %3", {"standard"}},
    {Problem::StandardOverdue, Exit::Usage, "%a %1 (%2, serial %3) was due for calibration on %4; it cannot be used until it is calibrated again", {"standard"}},
    {Problem::LabMissing, Exit::File, "lab file %1 does not exist"},
    {Problem::BadLab, Exit::File, "%1"},
    {Problem::BadProcedure, Exit::File, "%1"},
    {Problem::SerialRequired, Exit::Usage, "%a is required with %b when a lab file is used (%1): the record must name the unit its certificate is for", {"serial", "record"}},
    {Problem::TemperatureRequired, Exit::Usage, "%a is required: the contribution '%1' of lab file %2 is a temperature coefficient, taken at the run's temperature", {"temperature"}},
    {Problem::BadApprovedBy, Exit::Usage, "%a: '%1' is not \"NAME, FUNCTION\" (who authorizes the certificate and in which function)", {"approved-by"}},
    {Problem::OutputIsTable, Exit::Usage, "%1 is the table the record %2 certifies; it is never replaced, %a or not", {"force"}},
    {Problem::RecordDoesNotHold, Exit::File, "record %1 does not hold, so no certificate is made: %2"},
    {Problem::NoUncertainty, Exit::File, "record %1 cannot make a calibration certificate: %2 has no uncertainty (one sample); give %a for a verification statement without it", {"verification-only"}},
    {Problem::GuardedWithoutUncertainty, Exit::Usage, "%a: record %1 judged its points by the guarded rule, which rests on their U; make its certificate without %a", {"verification-only"}},
    {Problem::CheckPointAtScaleEnd, Exit::Usage, "%1: %2 V is at an end of the scale of %3, where even a perfect board reads clipped; give a voltage from %4 to %5 V"},
    {Problem::FigureOutOfRange, Exit::Usage, "%1: '%2' is outside the sane range 0 to %3 %4"},
    {Problem::BadHumidity, Exit::Usage, "%a: '%1' is not a relative humidity in percent (a number from 0 to %2)", {"humidity"}},
    {Problem::TextTooLong, Exit::Usage, "%1: %2 characters, more than the %3 it may have"},
    {Problem::TextNotUtf8, Exit::Usage, "%1: not UTF-8 text (the byte 0x%2 is not part of a character); give it in UTF-8"},
    {Problem::PreviousDoesNotHold, Exit::File, "%a: %1 is not a record that holds: %2", {"previous"}},
    // The history
    {Problem::BadHistory, Exit::Usage, "%a: %1", {"history"}},
    {Problem::BadDate, Exit::Usage, "%1: '%2' is not a date YYYY-MM-DD"},
    {Problem::ReceivedAfterRun, Exit::Usage, "%a: %1 is after today, the day of the run: the item is received before it is measured", {"received"}},
    {Problem::HistoryFailed, Exit::History, "%1"},
    {Problem::HistoryNotUpdated, Exit::History, "%1, but the history was not updated: %2; %3"},
    {Problem::NoSuchUnit, Exit::Usage, "the history %1 holds no record of unit '%2'"},
    {Problem::NoAsFound, Exit::Refused, "no record of unit '%1' says how it was found (calibrate %a, or verify with a due date), so no interval follows", {"check-at"}},
    {Problem::ExportNameTaken, Exit::File, "%1 exists and is not the record exported under that name; export never replaces a file: move it away or give another %a", {"dir"}},
    {Problem::MixedModels, Exit::Usage, "the history %1 holds records of unit '%2' from %3 board models (%4): one serial on boards of different models is no one unit, so no drift is drawn"},
    {Problem::NotFoundOnRange, Exit::Usage, "the history %1 holds no record of how unit '%2' was found on %3"},
    {Problem::CertificateNumberTaken, Exit::Usage, "%a: '%1' is the number of the record %2 in the history %3 already; a certificate number is given once, so nothing was applied", {"certificate-number"}},
    // A mistyped name, and the nearest one there is
    {Problem::UnknownCommandNear, Exit::Usage, "unknown command '%1'; did you mean '%2'? The commands are %3"},
    {Problem::UnknownOptionNear, Exit::Usage, "unknown option '%1'; did you mean '%2'? %3 lists the options"},
    {Problem::UnknownActionNear, Exit::Usage, "unknown action '%1'; did you mean '%2'? Give %3"},
    {Problem::BadPlaceholder, Exit::Usage, "%a: '%1' is no placeholder; the voltage is {volts}, the range's index {range}, the input mode {mode}", {"apply-command"}},
    // A documented procedure
    {Problem::FixedByProcedure, Exit::Usage, "%1 cannot be given with %a: the procedure fixes it for every range and mode", {"procedure"}},
    {Problem::ProcedureOtherModel, Exit::Usage, "procedure %1 (%2) is for %3, not for this board, %4; nothing was applied"},
};
// clang-format on

namespace {

// Compares each row's problem with its index at compile time, since EntryOf subscripts by that
// number and does not look at the problem field. Were the rows of NoCommand and UnknownCommand
// swapped, the walk would end with false at the first of them and stop the build. The text is
// tested too, because a row without one would give an empty message.
constexpr bool EveryRowInItsPlace() {
  for (std::size_t i = 0; i < std::size(ProblemTable); ++i)
    if (static_cast<std::size_t>(ProblemTable[i].problem) != i || ProblemTable[i].text == nullptr) return false;
  return true;
}

// Every %a, %b, %c of a text has its option.
constexpr bool EveryOptionNamed() {
  // Looks for a percent sign followed by a, b or c and takes the option at that letter's place: a
  // is 0, b is 1, c is 2. In OneCorrection they find table, function and raw; SameFile has only
  // digits, so nothing is looked up. Reading c[1] stays inside the string, because a percent sign
  // at the end is still followed by the terminating zero. A null text is passed over here, as the
  // row check reports it.
  for (const ProblemEntry& entry : ProblemTable)
    for (const char* c = entry.text; c && *c != '\0'; ++c)
      if (c[0] == '%' && c[1] >= 'a' && c[1] <= 'c' &&
          entry.options.at(static_cast<std::size_t>(c[1] - 'a')) == nullptr)
        return false;
  return true;
}

}  // namespace

// A problem without its row does not compile, rather than say another's
// text: the declaration's bound is ProblemCount, so a row too many is an
// error and a row missing leaves an empty one, which this finds.
static_assert(EveryRowInItsPlace(), "every Problem has its row in ProblemTable, in the order of Problem");
// GCC's AddressSanitizer makes a global's address no constant; the ordinary
// build, which CI makes first, holds the check.
#ifndef __SANITIZE_ADDRESS__
static_assert(EveryOptionNamed(), "every %a, %b, %c of a text names its option");
#endif

// Message and exit status both get their row here, so they cannot disagree about a problem. The
// reference is to the static table and stays valid for the whole run.
const ProblemEntry& EntryOf(Problem problem) {
  const auto index = static_cast<std::size_t>(problem);
  // The cast makes a negative value a huge one, so this one comparison covers both ends of the
  // table. The error is a std::logic_error because a Failure with such a number cannot be built:
  // its constructor gets the text through this function, and this exception comes out of it
  // instead.
  if (index >= ProblemCount) throw std::logic_error("no exit status for problem " + std::to_string(index));
  return ProblemTable[index];
}

namespace {

// Copies the row's text and replaces two-character placeholders on the way. A digit takes a
// detail, counted from 1; a letter takes an option, whose two dashes are added here, so the table
// holds bare names. BadDevice with the detail 40 becomes "--device: '40' is not a board index from
// 0 to 31". A placeholder may stand more than once, as %1 does in GuardedFewSamples.
QString Compose(Problem problem, const QStringList& details) {
  const ProblemEntry& entry = EntryOf(problem);
  const QString text = QString::fromUtf8(entry.text);
  // One pass over the text, so a detail holding "%2" is not replaced again.
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // At the last character next is the null QChar, neither a digit nor one of the letters, so a
    // closing percent sign is copied as it is and nothing is read past the end.
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    if (text[i] == u'%' && next.isDigit()) {
      // %1 gives n = 0, the first detail. %0 gives -1 and a number beyond the list gives n >=
      // size; both insert nothing, so too few details leave a gap in the sentence rather than an
      // access out of bounds. Only one digit is read: %10 would be the first detail followed by a
      // 0.
      const qsizetype n = next.digitValue() - 1;
      out += n >= 0 && n < details.size() ? details[n] : QString();
      // Steps over the digit, which would otherwise be copied after the detail.
      ++i;
    } else if (text[i] == u'%' && next >= u'a' && next <= u'c') {
      const char* option = entry.options.at(static_cast<std::size_t>(next.unicode() - u'a'));
      // EveryOptionNamed rules out a null option where it is asserted; a build with
      // AddressSanitizer leaves that assertion out, and there the placeholder would simply vanish.
      if (option) out += QStringLiteral("--") + QString::fromLatin1(option);
      ++i;
    } else {
      // A percent sign followed by anything else lands here too, so the table needs no escape for
      // it: in PointDeviates "%4 % of the span" gives the fourth detail and then a plain percent
      // sign.
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Members are initialized in the order the class declares them, not the order written here, so
// message_ must be declared before what_, which is made from it. what_ goes through BytesOf so
// that a file name read by TextOf gets its own bytes back, even where they are not UTF-8. Neither
// form is escaped here: control characters in a detail are still in both.
Failure::Failure(Problem problem, const QStringList& details)
    : problem_(problem), message_(Compose(problem, details)), what_(BytesOf(message_)) {}

// EntryOf does not throw here, because the constructor has already passed the same value through
// it. NoBoard, for example, gives Exit::Board.
Exit Failure::exit() const { return EntryOf(problem_).exit; }

}  // namespace cli
