/*
 * Holds the command line's options as one table, each row joining an option's name, its help for
 * each group of commands and the reader that takes its value. The functions at the top make those
 * readers: each is a small closure that gets the row, the option as given and the Reading being
 * filled, checks the value, and either stores it in a field of the Invocation or throws a Failure
 * naming what was wrong. The rows are built once, on the first call of OptionRows, and FindOption
 * searches them by name. What one value cannot show, such as that no correction was given at all,
 * is only noted in the Reading. A new option needs a row and, if no reader here fits its value, a
 * reader of its own.
 */
#include "cli/OptionRows.h"

#include <charconv>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/OptionNames.h"
#include "cli/Source.h"
#include "history/Location.h"
#include "model/FunctionRead.h"
#include "model/Metrology.h"
#include "record/Keys.h"
#include "record/Record.h"

namespace cli::options {

namespace {

// The lowest temperature there is, in degrees Celsius.
constexpr double AbsoluteZeroCelsius = -273.15;

// --- The typed readers ------------------------------------------------------

template <typename T>
using Field = T Invocation::*;

// The reader holds a pointer to a member rather than to an object, so one row serves whatever
// Reading it is later called with. Being given is all that counts: the value is not looked at, and
// nothing here sets the field back to false.
Reader Switch(Field<bool> field) {
  return [field](const OptionRow&, const Given&, Reading& r) { r.inv.*field = true; };
}

// A whole number from low to high.
unsigned CountOf(const Given& given, unsigned low, unsigned high) {
  const QByteArray bytes = given.value().toLatin1();
  unsigned value = 0;
  // from_chars takes digits only: a leading space, a plus or a minus sign is an error, and so is a
  // number too large for unsigned, which is not wrapped round.
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // The comparison of end with the end of the text is what refuses "12abc": from_chars reads 12
  // from it and reports no error. low and high themselves pass, so with 1 as the low limit 0 is
  // refused and 1 taken.
  if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || value < low || value > high)
    throw Failure(Problem::BadCount, {given.option, given.value(), QString::number(low), QString::number(high)});
  return value;
}

template <typename T>
Reader Count(Field<T> field, unsigned low, unsigned high) {
  // The limits are copied into the reader. The number is converted to the field's type when it is
  // stored, so high must also fit T. Rows that show a limit in their help build that text from the
  // same constant they pass here, which keeps the two in step.
  return [=](const OptionRow&, const Given& given, Reading& r) { r.inv.*field = CountOf(given, low, high); };
}

// Keeps the text as typed and the option's name beside the number, so that whoever holds the point
// can still quote both. The text is passed on its own because an option given several times has
// several values.
Volts PointOf(const Given& given, const QString& text) {
  const auto value = ReadVolts(text);
  if (!value) throw Failure(Problem::BadNumber, {given.option, text});
  return {text, *value, given.option};
}

Reader Voltage(Field<Volts> field) {
  return [field](const OptionRow&, const Given& given, Reading& r) { r.inv.*field = PointOf(given, given.value()); };
}

Reader Voltages(Field<std::vector<Volts>> field) {
  return [field](const OptionRow&, const Given& given, Reading& r) {
    // Points are appended in the order they were given, equal ones included; neither order nor
    // distance is judged here. The first text that is no number throws, and those after it are not
    // read.
    for (const QString& text : given.values) (r.inv.*field).push_back(PointOf(given, text));
  };
}

// The bytes of a file name, never empty: "a --table file name is required",
// "an --out file name ..." (a short name is read letter by letter).
std::string FileNameOf(const Given& given) {
  if (!given.value().isEmpty()) return BytesOf(given.value());
  // The option comes with its two dashes, so index 2 is its first letter; a name of at least one
  // letter is needed.
  const QChar first = given.option.at(2);
  // Five characters are the dashes and at most three letters, short enough to be spelled out:
  // --lab gives "an --lab file name" (el), while --record, with an r but eight characters, gives
  // "a --record file name". A vowel takes "an" at any length, as in --out.
  const bool an = QStringLiteral("aeiou").contains(first) ||
                  (given.option.size() <= 5 && QStringLiteral("fhlmnrsx").contains(first));
  throw Failure(Problem::MissingOption,
                {QStringLiteral("%1 %2 file name").arg(QLatin1String(an ? "an" : "a"), given.option)});
}

template <typename T>
Reader FileName(Field<T> field) {
  // Only an empty name is refused. Whether the file exists or can be written is not tried here,
  // and "-" is stored like any other name.
  return [field](const OptionRow&, const Given& given, Reading& r) { r.inv.*field = FileNameOf(given); };
}

// A number of 0 or more.
template <typename T>
Reader NonNegative(Field<T> field) {
  return [field](const OptionRow&, const Given& given, Reading& r) {
    // ReadVolts serves as the general reader of decimal numbers here, so the same check does for
    // counts, volts and ppm.
    const auto value = ReadVolts(given.value());
    // 0 passes: a tolerance or an uncertainty of 0 is a valid statement.
    if (!value || *value < 0) throw Failure(Problem::BadNonNegative, {given.option, given.value()});
    r.inv.*field = *value;
  };
}

// A text typed for the record or the certificate: UTF-8 (a byte that is not
// would be kept as "?"), of at most max characters (a record keeps no more).
const QString& CheckedText(const Given& given, std::size_t max) {
  // A reference into given is returned, not a copy, so it must be used or copied while given still
  // exists; the callers here copy it into the Invocation.
  const QString& text = given.value();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // TextOf keeps a byte that is not UTF-8 as a lone surrogate.
    const char16_t c = text[i].unicode();
    // A high surrogate followed by a low one is a single character outside the 16-bit range and is
    // good text. The test of i + 1 comes before the look at the next unit, so a high surrogate at
    // the very end counts as a lone one.
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    if (pair) {
      // Steps over the low half; otherwise the next round would meet it alone and refuse a valid
      // character.
      ++i;
    } else if (QChar::isSurrogate(c)) {
      // A lone unit from DC80 to DCFF stands for the byte 80 to FF, so 0xDCE9 is reported as E9,
      // the byte the user typed. Another lone surrogate is shown by its own code, such as D800.
      throw Failure(Problem::TextNotUtf8,
                    {given.option, QString::number(c >= 0xDC80 && c <= 0xDCFF ? c - 0xDC00 : c, 16).toUpper()});
    }
  }
  // Counted in code points, not in QString's 16-bit units, so a character stored as a surrogate
  // pair counts once. A text of exactly max characters passes.
  const auto characters = static_cast<std::size_t>(text.toUcs4().size());
  if (characters > max)
    throw Failure(Problem::TextTooLong, {given.option, QString::number(characters), QString::number(max)});
  return text;
}

// A text for the record: given, it says something.
Reader RecordText(Field<std::optional<QString>> field, std::size_t max = record::MaxNameLength) {
  return [field, max](const OptionRow&, const Given& given, Reading& r) {
    // Blanks alone count as no text, but the trimming is for this test only: a text that passes is
    // kept with the blanks around it.
    if (given.value().trimmed().isEmpty())
      throw Failure(Problem::MissingOption, {QStringLiteral("a text for ") + given.option});
    // max is the record's limit for a name unless the row gives another; the serial and the
    // standard's ID use the one for serials.
    r.inv.*field = CheckedText(given, max);
  };
}

// One of the row's choices.
template <typename E>
Reader Pick(Field<E> field, Problem bad) {
  // The names come from the row itself, so what the option accepts and what the row lists cannot
  // drift apart.
  return [=](const OptionRow& row, const Given& given, Reading& r) {
    for (const Choice& choice : row.choices)
      if (given.value() == choice.name) {
        // The cast is only right when the row's choices were made from the same enum E as the
        // field; the compiler does not check that the two belong together.
        r.inv.*field = static_cast<E>(choice.value);
        return;
      }
    // Reached when no choice matched, which includes an empty value; each option brings its own
    // problem, so the message can name what it expects.
    throw Failure(bad, {given.value()});
  };
}

// --approved-by "NAME, FUNCTION": both parts say something.
void ReadApprovedBy(const OptionRow&, const Given& given, Reading& r) {
  // The length and UTF-8 checks come first, so a text that fails them gets its own message instead
  // of the one about its form.
  const QString& text = CheckedText(given, record::MaxNameLength);
  // The last comma divides the two, so a name may hold commas itself: "NAME, PhD, Head of
  // Laboratory" gives the name "NAME, PhD" and the function "Head of Laboratory". A function with
  // a comma in it is cut at that comma.
  const qsizetype comma = text.lastIndexOf(u',');
  // Refuses a text without a comma, and one such as "NAME," or ", FUNCTION" where one side holds
  // blanks at most.
  if (comma < 0 || text.left(comma).trimmed().isEmpty() || text.mid(comma + 1).trimmed().isEmpty())
    throw Failure(Problem::BadApprovedBy, {text});
  // The text is stored whole, as typed; the split above serves the check only.
  r.inv.approvedBy = text;
}

// A correction function text, checked here.
QString FunctionOf(const Given& given) {
  // The parsed function is thrown away; the text is what is kept, so it has to be read again where
  // it is applied. Reading it here refuses a mistyped one while the command line is still being
  // read.
  if (!model::ReadFunctionText(given.value().toStdString(), '.'))
    throw Failure(Problem::BadFunctionText, {given.option, given.value()});
  return given.value();
}

// verify's correction: exactly one of them.
Reader Correction(CorrectionKind kind) {
  return [kind](const OptionRow&, const Given& given, Reading& r) {
    // Counted rather than refused on the spot, because a reader runs only for an option that was
    // given and so cannot see that all three are missing.
    ++r.corrections;
    // A later correction overwrites an earlier kind, so the kind means something only when the
    // count is 1.
    r.inv.correction = kind;
    // Raw stores neither a table nor a function: its kind says it all.
    if (kind == CorrectionKind::Table) r.inv.table = FileNameOf(given);
    if (kind == CorrectionKind::Function) r.inv.functionText = FunctionOf(given);
  };
}

// calibrate's as-found correction: at most one of them.
Reader AsFound(bool table) {
  return [table](const OptionRow&, const Given& given, Reading& r) {
    // At most one can be decided at once, unlike verify's exactly one: the second as-found option
    // to arrive is refused, and giving none is allowed.
    if (r.asFoundGiven) throw Failure(Problem::OneAsFound);
    // Keeps which option it was, not merely that there was one, and is set before the value is
    // checked.
    r.asFoundGiven = given.option;
    if (table) r.inv.asFoundTable = FileNameOf(given);
    if (!table) r.inv.asFoundFunction = FunctionOf(given);
  };
}

void ReadDevice(const OptionRow&, const Given& given, Reading& r) {
  const QByteArray bytes = given.value().toLatin1();
  std::uint32_t index = 0;
  // Decimal digits only: from "0x1" it reads the 0 and stops at the x, and the comparison of end
  // below then refuses it.
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), index);
  // MaxBoardIndex itself is a valid index. An index written as a number is all that is checked;
  // whether a board answers there shows only when it is opened.
  if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || index > MaxBoardIndex)
    throw Failure(Problem::BadDevice, {given.value()});
  r.inv.device = index;
}

void ReadRangeOption(const OptionRow&, const Given& given, Reading& r) {
  const auto range = ReadRange(given.value());
  // Tests whether a range was found, not its number: range 0 is valid and must pass.
  if (!range) throw Failure(Problem::BadRange, {given.value()});
  r.inv.range = *range;
}

void ReadMaxDeviation(const OptionRow&, const Given& given, Reading& r) {
  const auto value = ReadVolts(given.value());
  // 0 is refused, as no reading could be expected to lie within it, while the limit itself passes.
  // Written as !(value > 0) rather than value <= 0, the test also refuses a value that is not a
  // number.
  if (!value || !(*value > 0) || *value > MaxDeviationLimit)
    throw Failure(Problem::BadLimit, {given.option, given.value(), VoltsText(MaxDeviationLimit)});
  r.inv.maxDeviationPercent = *value;
}

void ReadTemperature(const OptionRow&, const Given& given, Reading& r) {
  const auto value = ReadVolts(given.value());
  // Absolute zero itself passes and there is no upper limit.
  if (!value || *value < AbsoluteZeroCelsius)
    throw Failure(Problem::BadTemperature, {given.value(), VoltsText(AbsoluteZeroCelsius)});
  // Stored as an optional, so that 0 degrees stays distinct from no temperature given; WithLab
  // refuses a run on that difference when a contribution depends on temperature.
  r.inv.temperatureC = value;
}

void ReadApplyCommand(const OptionRow&, const Given& given, Reading& r) {
  // Two forms are kept: the words, which are what is run, and below them the text as typed.
  // {volts} is not filled in here, since the voltage differs from point to point.
  r.inv.applyCommand = SplitCommandLine(given.value());
  r.inv.applyCommandText = CheckedText(given, record::MaxCommandLength);  // the record says how they were applied
}

void ReadHumidity(const OptionRow&, const Given& given, Reading& r) {
  const auto value = ReadVolts(given.value());
  // Both ends pass, 0 and MaxHumidityPercent.
  if (!value || *value < 0 || *value > MaxHumidityPercent)
    throw Failure(Problem::BadHumidity, {given.value(), VoltsText(MaxHumidityPercent)});
  r.inv.humidityPercent = value;
}

// --history: a store's URL, checked now so that a URL with a password is
// refused before anything is measured.
void ReadHistoryUrl(const OptionRow&, const Given& given, Reading& r) {
  try {
    // Called for its exception alone; the location it reads is not kept, and no store is opened by
    // this reader.
    history::ReadLocation(given.value());
  } catch (const history::HistoryError& e) {
    // Translated so that a bad URL is reported as the user's input; left as it is, RunCommandLine
    // would call it an internal error.
    throw Failure(Problem::BadHistory, {QString::fromStdString(e.what())});
  }
  // The URL stays as typed and has to be read into a location again by whoever opens the store.
  r.inv.history = given.value();
}

void ReadDate(const OptionRow&, const Given& given, Reading& r) {
  const QDate date = QDate::fromString(given.value(), Qt::ISODate);
  // isValid refuses a day that does not exist, such as 2026-02-30. The length of 10 refuses
  // anything after the date, such as 2026-12-19T16:42, which must not pass as if only the day had
  // been typed.
  if (!date.isValid() || given.value().size() != 10) throw Failure(Problem::BadDate, {given.option, given.value()});
  r.inv.since = date;
}

// The names are taken from model::DecisionRuleText, so the option's words are the model's own. The
// rules are listed by hand: one added to the enum is not accepted until it also stands in this
// list.
std::vector<Choice> DecisionChoices() {
  std::vector<Choice> choices;
  for (const auto rule : {model::DecisionRule::Simple, model::DecisionRule::Guarded})
    choices.push_back({QString::fromUtf8(model::DecisionRuleText(rule)), static_cast<int>(rule)});
  return choices;
}

}  // namespace

// The names are the record's own words for the two fits, so the option and the record use the same
// ones. The row in OptionRows copies this list on its first call, so that call must not come from
// the start-up of another file's globals, when the list may still be empty.
const std::vector<Choice> FitChoices = {
    {QString::fromLatin1(record::key::FitOffsetFirst), static_cast<int>(Fit::OffsetFirst)},
    {QString::fromLatin1(record::key::FitTwoPoint), static_cast<int>(Fit::TwoPoint)}};

namespace {

// Starts with a blank because it follows a full sentence in three rows. The arg with three texts
// fills all its places in one pass, which leaves no %1 behind for a row's own default.
const QString OneCorrectionRequired =
    QStringLiteral(" One of %1, %2 and %3 is required.")
        .arg(names::Dashed(names::Table), names::Dashed(names::Function), names::Dashed(names::Raw));
// The sentences it is added to have no full stop; this text brings it.
const QString AsFoundDefault = QStringLiteral(" (default: the board raw).");

}  // namespace

// --- The rows -----------------------------------------------------------------

const std::vector<OptionRow>& OptionRows() {
  // One row a few lines, as a table reads; clang-format would give each
  // field a line of its own.
  // clang-format off
  static const std::vector<OptionRow> Rows = {
      {names::Device, nullptr, "N", {{OnBoards, "Board index 0-31 (default: the board that answers without an index)."}},
       OnBoards, 0, {}, {}, false, ReadDevice},
      {names::Help, "h", nullptr, {{Anywhere, "Shows this help."}}, Anywhere, 0, {}, {}, false, {}, Shows::Help},
      {names::HelpAll, nullptr, nullptr, {{Anywhere, "Shows the help of every command."}}, Anywhere, 0, {}, {}, false, {},
       Shows::HelpAll},
      {names::Version, "v", nullptr, {{Anywhere, "Shows the program's version."}}, Anywhere, 0, {}, {}, false, {},
       Shows::Version},
      // Not in the help: the shell's completion asks it (packaging/bash-completion).
      {names::ListChoices, nullptr, "OPTION", {{Anywhere, "Lists the values OPTION takes, one a line."}}, Anywhere, 0, {},
       {}, false, {}, Shows::Choices},
      {names::Json, nullptr, nullptr,
       {{InBoards, "Prints the list as JSON."},
        {InRead, "Prints the reading as JSON, in the record's shape, instead of the text."},
        {InVerify, "Prints the record (see " + names::Dashed(names::Record) + ") on standard output instead of the text."},
        {InHistory, "Prints the result as JSON instead of the table."}},
       InBoards | InRead | InVerify | InHistory, 0, {}, {}, false, Switch(&Invocation::json)},
      {names::Range, nullptr, "R", {{Measuring, "Input range: 0-7 or its name, e.g. \"+-10 Volts\"."}}, Measuring, Measuring,
       {}, {}, false, ReadRangeOption},
      {names::Differential, nullptr, nullptr, {{Measuring, "Measures channel 0 differentially (default single-ended)."}},
       Measuring, 0, {}, {}, false, Switch(&Invocation::differential)},
      {names::Samples, nullptr, "N", {{Measuring, "Scans averaged for each reading, 1-%1 (default 1)."}}, Measuring, 0,
       QString::number(MaxSamples), {}, false, Count(&Invocation::samples, 1, MaxSamples)},
      {names::OffsetPoint, nullptr, "V", {{InCalibrate, "Voltage applied near the bottom of the range."}}, InCalibrate,
       InCalibrate, {}, {}, false, Voltage(&Invocation::offsetPoint)},
      {names::GainPoint, nullptr, "V",
       {{InCalibrate,
         "Voltage applied near the top of the range, at least half the range's span above the offset point."}},
       InCalibrate, InCalibrate, {}, {}, false, Voltage(&Invocation::gainPoint)},
      {names::Out, nullptr, "FILE",
       {{InCalibrate, "Table file (default: the date and time in this folder)."},
        {InKey, "The private key's file, written with mode 0600; the public key goes beside it as FILE.pub. Neither "
                "may exist: a key is never replaced."}},
       InCalibrate | InKey, InKey, {}, {}, false, FileName(&Invocation::out)},
      {names::Force, nullptr, nullptr,
       {{InCalibrate, "Replaces an existing table file or record."},
        {InVerify, "Replaces an existing record."},
        {InReport, "Replaces existing output files."},
        {InHistory, "drift: replaces an existing SVG or PDF file."}},
       Applying | InReport | InHistory, 0, {}, {}, false, Switch(&Invocation::force)},
      {names::Fit, nullptr, "FIT", {{InCalibrate, "offset-first (the wizard's method, default) or two-point."}},
       InCalibrate, 0, {}, FitChoices, false, Pick(&Invocation::fit, Problem::BadFit)},
      {names::MaxDeviation, nullptr, "PERCENT",
       {{InCalibrate,
         "Refuses a point whose reading lies further from the applied voltage than this part of the range's span, "
         "in percent (default %1)."}},
       InCalibrate, 0, VoltsText(model::DefaultMaxDeviationPercent), {}, false, ReadMaxDeviation},
      {names::Table, nullptr, "FILE",
       {{InVerify, "Checks this table file, loaded into the board." + OneCorrectionRequired}}, InVerify, 0, {}, {},
       false, Correction(CorrectionKind::Table)},
      {names::Function, nullptr, "TEXT",
       {{InVerify, "Checks this correction function text, applied in software." + OneCorrectionRequired}}, InVerify,
       0, {}, {}, false, Correction(CorrectionKind::Function)},
      {names::Raw, nullptr, nullptr,
       {{InVerify, "Checks the board without a correction (as found)." + OneCorrectionRequired}}, InVerify, 0, {}, {},
       false, Correction(CorrectionKind::Raw)},
      {names::At, nullptr, "V", {{InVerify, "Reference voltage; give it once for each point."}}, InVerify, InVerify, {}, {},
       true, Voltages(&Invocation::at)},
      {names::Tolerance, nullptr, "COUNTS", {{Applying, "Largest error that passes, in counts (default %1)."}}, Applying, 0,
       VoltsText(DefaultTolerance), {}, false, NonNegative(&Invocation::tolerance)},
      {names::CheckAt, nullptr, "V",
       {{InCalibrate,
         "Checks the board at this voltage as found, before the calibration, and as left, after it; give it once for "
         "each point."}},
       InCalibrate, 0, {}, {}, true, Voltages(&Invocation::checkAt)},
      {names::AsFoundTable, nullptr, "FILE",
       {{InCalibrate, "Reads the as-found points through this table file, loaded into the board" + AsFoundDefault}},
       InCalibrate, 0, {}, {}, false, AsFound(true)},
      {names::AsFoundFunction, nullptr, "TEXT",
       {{InCalibrate,
         "Reads the as-found points through this correction function text, applied in software" + AsFoundDefault}},
       InCalibrate, 0, {}, {}, false, AsFound(false)},
      {names::Decision, nullptr, "RULE",
       {{Applying,
         "simple (default): a point passes when its error is within the tolerance; guarded: when it is within the "
         "tolerance less the expanded uncertainty U, fails beyond the tolerance plus U, and is a conditional pass or "
         "fail in between (needs " + names::Dashed(names::Samples) + " 4 or more)."}},
       Applying, 0, {}, DecisionChoices(), false, Pick(&Invocation::decision, Problem::BadDecision)},
      {names::ReferenceUncertainty, nullptr, "VOLTS",
       {{Applying,
         "The reference source's expanded (k = 2) uncertainty, its fixed part in volts (default: not given, taken as "
         "0)."}},
       Applying, 0, {}, {}, false, NonNegative(&Invocation::referenceVolts)},
      {names::ReferencePpm, nullptr, "PPM",
       {{Applying,
         "The part of the reference's expanded (k = 2) uncertainty proportional to the applied voltage, in ppm of it "
         "(default: not given, taken as 0)."}},
       Applying, 0, {}, {}, false, NonNegative(&Invocation::referencePpm)},
      {names::Reference, nullptr, "TEXT", {{Applying, "The reference source (make, model, serial number), for the record."}},
       Applying, 0, {}, {}, false, RecordText(&Invocation::reference)},
      {names::Operator, nullptr, "TEXT", {{Applying, "Who made the measurement, for the record."}}, Applying, 0, {}, {},
       false, RecordText(&Invocation::operatorName)},
      {names::Temperature, nullptr, "C", {{Applying, "The ambient temperature in degrees Celsius, for the record."}},
       Applying, 0, {}, {}, false, ReadTemperature},
      {names::Lab, nullptr, "FILE",
       {{Applying,
         "The lab file: the laboratory, its location and its reference standards, for the record (default: %1, "
         "when it exists)."}},
       Applying, 0, QStringLiteral("$XDG_CONFIG_HOME/syscal/lab.json"), {}, false, FileName(&Invocation::labFile)},
      {names::Standard, nullptr, "ID",
       {{Applying,
         "The lab file's reference standard used: its uncertainty is the reference's (instead of " +
           names::Dashed(names::Reference) + ", " + names::Dashed(names::ReferenceUncertainty) + " and " +
           names::Dashed(names::ReferencePpm) + "); refused once its due date has passed."}},
       Applying, 0, {}, {}, false, RecordText(&Invocation::standardId, record::MaxSerialLength)},
      {names::Customer, nullptr, "TEXT", {{Applying, "The customer, for the record."}}, Applying, 0, {}, {}, false,
       RecordText(&Invocation::customer)},
      {names::Serial, nullptr, "TEXT",
       {{Applying,
         "The unit's serial or asset number, for the record (the board gives none); required with " +
           names::Dashed(names::Record) + " when a lab file is used."},
        {InHistory, "The unit: its serial, or NAME/0xPRODUCT for records without one."}},
       Applying | InHistory, 0, {}, {}, false, RecordText(&Invocation::serial, record::MaxSerialLength)},
      {names::CertificateNumber, nullptr, "TEXT",
       {{Applying,
         "The certificate's number, for the record (default: the lab file's prefix, the serial and the start time, "
         "e.g. ECL-DAQ-0042-20261219T164205)."}},
       Applying, 0, {}, {}, false, RecordText(&Invocation::certificateNumber)},
      {names::IntervalDays, nullptr, "N",
       {{Applying, "Days until the board is due again, 1-%1; the record gives the date (default: no due date)."}},
       Applying, 0, QString::number(MaxIntervalDays), {}, false, Count(&Invocation::intervalDays, 1, MaxIntervalDays)},
      {names::Pdf, nullptr, "FILE",
       {{InReport, "Writes the certificate as PDF to FILE (this, " + names::Dashed(names::Dcc) + " or both)."},
        {InHistory, "drift: also writes the plot of the drift as a one-page PDF (A4 landscape) to FILE."}},
       InReport | InHistory, 0, {}, {}, false, FileName(&Invocation::pdf)},
      {names::Svg, nullptr, "FILE",
       {{InReport, "Also writes the plot of the errors as SVG to FILE."},
        {InHistory, "drift: also writes the plot of the drift as SVG to FILE."}},
       InReport | InHistory, 0, {}, {},
       false, FileName(&Invocation::svg)},
      {names::Dcc, nullptr, "FILE",
       {{InReport, "Writes the certificate as a Digital Calibration Certificate (DCC 3.3.0, XML) to FILE."}},
       InReport, 0, {}, {}, false, FileName(&Invocation::dcc)},
      {names::DccEmbedPdf, nullptr, nullptr, {{InReport, "Embeds the PDF certificate (" + names::Dashed(names::Pdf) + ") in the DCC."}}, InReport,
       0, {}, {}, false, Switch(&Invocation::dccEmbedPdf)},
      {names::Page, nullptr, "SIZE", {{InReport, "Page size: a4 (default) or letter."}}, InReport, 0, {},
       {{QStringLiteral("a4"), static_cast<int>(report::PageSize::A4)},
        {QStringLiteral("letter"), static_cast<int>(report::PageSize::Letter)}},
       false, Pick(&Invocation::page, Problem::BadPage)},
      // The certificate's own rows.
      {names::ApprovedBy, nullptr, "TEXT",
       {{InReport,
         "Who authorizes the certificate, as \"NAME, FUNCTION\"; the date of issue is the day of the report "
         "(default: not given)."}},
       InReport, 0, {}, {}, false, ReadApprovedBy},
      {names::VerificationOnly, nullptr, nullptr,
       {{InReport,
         "Makes a verification statement without uncertainty, for a record whose points have none (one sample); "
         "without it such a record is refused."}},
       InReport, 0, {}, {}, false, Switch(&Invocation::verificationOnly)},
      {names::Record, nullptr, "FILE",
       {{Applying,
         "Writes a JSON record of the run to FILE; - writes it to standard output, and the text goes to standard "
         "error."}},
       Applying, 0, {}, {}, false, FileName(&Invocation::record)},
      {names::ApplyCommand, nullptr, "CMD",
       {{Applying,
         "Runs CMD to apply each voltage instead of asking: split into words like a shell's but run without one, "
         "{volts} replaced by the voltage in each word."}},
       Applying, 0, {}, {}, false, ReadApplyCommand},
      {names::ApplyTimeout, nullptr, "SECONDS", {{Applying, "Ends CMD, and the run, when it takes longer (default %1)."}},
       Applying, 0, QString::number(DefaultApplyTimeoutSeconds), {}, false,
       Count(&Invocation::applyTimeoutSeconds, 1, MaxApplyTimeoutSeconds)},
      {names::Settle, nullptr, "MS", {{Applying, "Milliseconds to wait after CMD before measuring (default 0)."}}, Applying,
       0, {}, {}, false, Count(&Invocation::settleMs, 0, MaxSettleMs)},
      // Signed records and their chain (cli/Signing.h): a key is named by its file, never given itself.
      {names::Sign, nullptr, "KEY",
       {{Applying,
         "Signs the record with the Ed25519 private key in the file KEY (from key new; group and others may not read "
         "it): its signature goes to RECORD.sig beside it, replaced only with " + names::Dashed(names::Force) +
           ". Needs " + names::Dashed(names::Record) + " FILE."}},
       Applying, 0, {}, {}, false, FileName(&Invocation::sign)},
      {names::Key, nullptr, "PUBLIC",
       {{InAudit,
         "Checks the record's signature, RECORD.sig, with the Ed25519 public key in the file PUBLIC before anything "
         "else: a changed byte, a missing signature or another key's is a difference."},
        {InReport,
         "Refuses the record unless RECORD.sig is its signature by the public key in the file PUBLIC, and shows the "
         "key's fingerprint on the certificate."},
        {InHistory,
         "add: refuses every record given unless each one's RECORD.sig is its signature by the public key in the file "
         "PUBLIC; none is added."}},
       OnRecords | InHistory, 0, {}, {}, false, FileName(&Invocation::key)},
      {names::Chain, nullptr, nullptr,
       {{InAudit,
         "Audits every RECORD given, oldest first, and checks that each names the SHA-256 of the one before it: a "
         "record removed or replaced breaks the chain."}},
       InAudit, 0, {}, {}, false, Switch(&Invocation::chain)},
      // The record's facts of the run (calibrate, verify).
      {names::Humidity, nullptr, "PERCENT", {{Applying, "The relative humidity in percent, 0-100, for the record."}},
       Applying, 0, {}, {}, false, ReadHumidity},
      {names::Previous, nullptr, "RECORD",
       {{Applying, "The unit's previous record: the new record names its SHA-256, so that a chain of records shows "
                   "one removed or replaced."}},
       Applying, 0, {}, {}, false, FileName(&Invocation::previousRecord)},
      // The history
      {names::History, nullptr, "URL",
       {{InHistory, "The store: sqlite:PATH or postgresql://[user@]host[:port]/database[?key=value...], never with a "
                    "password (default: $SYSCAL_HISTORY, else sqlite:$XDG_DATA_HOME/syscal/history.sqlite)."},
        {Applying, "Adds the record to this store once it is written (sqlite:PATH or postgresql://...)."}},
       InHistory | Applying, 0, {}, {}, false, ReadHistoryUrl},
      {names::Since, nullptr, "DATE", {{InHistory, "list: the records from this day on, YYYY-MM-DD."}}, InHistory, 0, {}, {},
       false, ReadDate},
      {names::Within, nullptr, "DAYS", {{InHistory, "due: also the units due within so many days, 0-%1 (default 0)."}},
       InHistory, 0, QString::number(MaxIntervalDays), {}, false, Count(&Invocation::withinDays, 0, MaxIntervalDays)},
      {names::Dir, nullptr, "DIR", {{InHistory, "export: the folder the records are written to, as files."}}, InHistory, 0,
       {}, {}, false, FileName(&Invocation::dir)},
  };
  // clang-format on
  return Rows;
}

// Takes the name without dashes, long or short: "help" and "h" find the same row. The pointer
// leads into the static table, so it stays valid for the rest of the run and must not be deleted;
// nullptr means that there is no such option.
const OptionRow* FindOption(const QString& name) {
  for (const OptionRow& row : OptionRows())
    if (name == QLatin1String(row.name) || (row.shortName && name == QLatin1String(row.shortName))) return &row;
  // Near misses are not guessed at here: only a whole name, with its capitals, counts as found.
  return nullptr;
}

// Gives the long name also for a row that was found by its short one, so a message shows one
// spelling however the option was typed.
QString Option(const OptionRow& row) { return names::Dashed(row.name); }

}  // namespace cli::options
