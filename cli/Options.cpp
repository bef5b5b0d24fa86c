#include "cli/Options.h"

#include <QCommandLineParser>
#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/Source.h"
#include "model/Calibration.h"
#include "model/FunctionRead.h"
#include "model/NumberText.h"

#ifndef SYSCAL_VERSION
#define SYSCAL_VERSION "0"
#endif

namespace cli {

namespace {

const char* const Summary =
    "Lists, reads, calibrates and verifies VR-3040 and VR-3060 boards without the window.\n"
    "\n"
    "Commands:\n"
    "  boards      list the boards present\n"
    "  read        read channel 0 on a range\n"
    "  calibrate   measure the offset and gain points and write the table\n"
    "  verify      check a correction against reference voltages\n"
    "  report      make the certificate of a record (PDF, SVG plot)\n"
    "  audit       check that a record and its table file still agree\n"
    "\n"
    "syscal-cli help COMMAND (or COMMAND --help) describes a command, --help-all every one.";

// The lowest temperature there is, in degrees Celsius.
constexpr double AbsoluteZeroCelsius = -273.15;

// What is read of the options beyond the invocation itself, for the checks
// of the options taken together.
struct Reading {
  Invocation& inv;
  int corrections = 0;                  // --table, --function, --raw given
  std::optional<QString> asFoundGiven;  // the as-found option given
};

// An option as given: "--name" and its values (one unless repeatable).
struct Given {
  QString option;
  QStringList values;
  const QString& value() const { return values.first(); }
};

struct Choice {
  QString name;
  int value;
};

struct OptionRow;
// What an option shows instead of running the command; of several given,
// the first here.
enum class Shows { Nothing, Choices, HelpAll, Help, Version };
using Reader = std::function<void(const OptionRow& row, const Given& given, Reading& reading)>;

// A help text for the commands it is meant for.
struct Help {
  unsigned commands;
  QString text;  // %1: the row's default
};

// One row per option: its names, its value's placeholder, its help, the
// commands it belongs to (and is required in), its default as the help
// shows it, its choices, whether it may be repeated, and its reader.
struct OptionRow {
  const char* name;
  const char* shortName = nullptr;
  const char* value = nullptr;  // nullptr: a switch
  std::vector<Help> help;       // the first whose commands match
  unsigned commands = 0;
  unsigned requiredIn = 0;
  QString defaultText = {};
  std::vector<Choice> choices = {};
  bool repeatable = false;
  Reader read = {};  // nullptr: one that shows something
  Shows shows = Shows::Nothing;
};

// --- The typed readers ------------------------------------------------------

template <typename T>
using Field = T Invocation::*;

Reader Switch(Field<bool> field) {
  return [field](const OptionRow&, const Given&, Reading& r) { r.inv.*field = true; };
}

// A whole number from low to high.
unsigned CountOf(const Given& given, unsigned low, unsigned high) {
  const QByteArray bytes = given.value().toLatin1();
  unsigned value = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || value < low || value > high)
    throw Failure(Problem::BadCount, {given.option, given.value(), QString::number(low), QString::number(high)});
  return value;
}

template <typename T>
Reader Count(Field<T> field, unsigned low, unsigned high) {
  return [=](const OptionRow&, const Given& given, Reading& r) { r.inv.*field = CountOf(given, low, high); };
}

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
    for (const QString& text : given.values) (r.inv.*field).push_back(PointOf(given, text));
  };
}

// The bytes of a file name, never empty: "a --table file name is required",
// "an --out file name ..." (a short name is read letter by letter).
std::string FileNameOf(const Given& given) {
  if (!given.value().isEmpty()) return BytesOf(given.value());
  const QChar first = given.option.at(2);
  const bool an = QStringLiteral("aeiou").contains(first) ||
                  (given.option.size() <= 5 && QStringLiteral("fhlmnrsx").contains(first));
  throw Failure(Problem::MissingOption,
                {QStringLiteral("%1 %2 file name").arg(QLatin1String(an ? "an" : "a"), given.option)});
}

template <typename T>
Reader FileName(Field<T> field) {
  return [field](const OptionRow&, const Given& given, Reading& r) { r.inv.*field = FileNameOf(given); };
}

// A number of 0 or more.
template <typename T>
Reader NonNegative(Field<T> field) {
  return [field](const OptionRow&, const Given& given, Reading& r) {
    const auto value = ReadVolts(given.value());
    if (!value || *value < 0) throw Failure(Problem::BadNonNegative, {given.option, given.value()});
    r.inv.*field = *value;
  };
}

// A text for the record: given, it says something.
Reader RecordText(Field<std::optional<QString>> field) {
  return [field](const OptionRow&, const Given& given, Reading& r) {
    if (given.value().trimmed().isEmpty())
      throw Failure(Problem::MissingOption, {QStringLiteral("a text for ") + given.option});
    r.inv.*field = given.value();
  };
}

// One of the row's choices.
template <typename E>
Reader Pick(Field<E> field, Problem bad) {
  return [=](const OptionRow& row, const Given& given, Reading& r) {
    for (const Choice& choice : row.choices)
      if (given.value() == choice.name) {
        r.inv.*field = static_cast<E>(choice.value);
        return;
      }
    throw Failure(bad, {given.value()});
  };
}

// A correction function text, checked here.
QString FunctionOf(const Given& given) {
  if (!model::ReadFunctionText(given.value().toStdString(), '.'))
    throw Failure(Problem::BadFunctionText, {given.option, given.value()});
  return given.value();
}

// verify's correction: exactly one of them.
Reader Correction(CorrectionKind kind) {
  return [kind](const OptionRow&, const Given& given, Reading& r) {
    ++r.corrections;
    r.inv.correction = kind;
    if (kind == CorrectionKind::Table) r.inv.table = FileNameOf(given);
    if (kind == CorrectionKind::Function) r.inv.functionText = FunctionOf(given);
  };
}

// calibrate's as-found correction: at most one of them.
Reader AsFound(bool table) {
  return [table](const OptionRow&, const Given& given, Reading& r) {
    if (r.asFoundGiven) throw Failure(Problem::OneAsFound);
    r.asFoundGiven = given.option;
    if (table) r.inv.asFoundTable = FileNameOf(given);
    if (!table) r.inv.asFoundFunction = FunctionOf(given);
  };
}

void ReadDevice(const OptionRow&, const Given& given, Reading& r) {
  const QByteArray bytes = given.value().toLatin1();
  std::uint32_t index = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), index);
  if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || index > MaxBoardIndex)
    throw Failure(Problem::BadDevice, {given.value()});
  r.inv.device = index;
}

void ReadRangeOption(const OptionRow&, const Given& given, Reading& r) {
  const auto range = ReadRange(given.value());
  if (!range) throw Failure(Problem::BadRange, {given.value()});
  r.inv.range = *range;
}

void ReadMaxDeviation(const OptionRow&, const Given& given, Reading& r) {
  const auto value = ReadVolts(given.value());
  if (!value || !(*value > 0) || *value > MaxDeviationLimit)
    throw Failure(Problem::BadLimit, {given.option, given.value(), VoltsText(MaxDeviationLimit)});
  r.inv.maxDeviationPercent = *value;
}

void ReadTemperature(const OptionRow&, const Given& given, Reading& r) {
  const auto value = ReadVolts(given.value());
  if (!value || *value < AbsoluteZeroCelsius)
    throw Failure(Problem::BadTemperature, {given.value(), VoltsText(AbsoluteZeroCelsius)});
  r.inv.temperatureC = value;
}

void ReadApplyCommand(const OptionRow&, const Given& given, Reading& r) {
  r.inv.applyCommand = SplitCommandLine(given.value());
}

std::vector<Choice> DecisionChoices() {
  std::vector<Choice> choices;
  for (const auto rule : {model::DecisionRule::Simple, model::DecisionRule::Guarded})
    choices.push_back({QString::fromUtf8(model::DecisionRuleText(rule)), static_cast<int>(rule)});
  return choices;
}

const std::vector<Choice> FitChoices = {{QStringLiteral("offset-first"), static_cast<int>(Fit::OffsetFirst)},
                                        {QStringLiteral("two-point"), static_cast<int>(Fit::TwoPoint)}};

const QString OneCorrectionRequired = QStringLiteral(" One of --table, --function and --raw is required.");
const QString AsFoundDefault = QStringLiteral(" (default: the board raw).");

// --- The rows -----------------------------------------------------------------

const std::vector<OptionRow>& OptionRows() {
  static const std::vector<OptionRow> rows = {
      {"device", nullptr, "N", {{OnBoards, "Board index 0-31 (default: the board that answers without an index)."}},
       OnBoards, 0, {}, {}, false, ReadDevice},
      {"help", "h", nullptr, {{Anywhere, "Shows this help."}}, Anywhere, 0, {}, {}, false, {}, Shows::Help},
      {"help-all", nullptr, nullptr, {{Anywhere, "Shows the help of every command."}}, Anywhere, 0, {}, {}, false, {},
       Shows::HelpAll},
      {"version", "v", nullptr, {{Anywhere, "Shows the program's version."}}, Anywhere, 0, {}, {}, false, {},
       Shows::Version},
      // Not in the help: the shell's completion asks it (packaging/bash-completion).
      {"list-choices", nullptr, "OPTION", {{Anywhere, "Lists the values OPTION takes, one a line."}}, Anywhere, 0, {},
       {}, false, {}, Shows::Choices},
      {"json", nullptr, nullptr,
       {{InBoards, "Prints the list as JSON."},
        {InRead, "Prints the reading as JSON, in the record's shape, instead of the text."},
        {InVerify, "Prints the record (see --record) on standard output instead of the text."}},
       InBoards | InRead | InVerify, 0, {}, {}, false, Switch(&Invocation::json)},
      {"range", nullptr, "R", {{Measuring, "Input range: 0-7 or its name, e.g. \"+-10 Volts\"."}}, Measuring, Measuring,
       {}, {}, false, ReadRangeOption},
      {"differential", nullptr, nullptr, {{Measuring, "Measures channel 0 differentially (default single-ended)."}},
       Measuring, 0, {}, {}, false, Switch(&Invocation::differential)},
      {"samples", nullptr, "N", {{Measuring, "Scans averaged for each reading, 1-%1 (default 1)."}}, Measuring, 0,
       QString::number(MaxSamples), {}, false, Count(&Invocation::samples, 1, MaxSamples)},
      {"offset-point", nullptr, "V", {{InCalibrate, "Voltage applied near the bottom of the range."}}, InCalibrate,
       InCalibrate, {}, {}, false, Voltage(&Invocation::offsetPoint)},
      {"gain-point", nullptr, "V",
       {{InCalibrate,
         "Voltage applied near the top of the range, at least half the range's span above the offset point."}},
       InCalibrate, InCalibrate, {}, {}, false, Voltage(&Invocation::gainPoint)},
      {"out", nullptr, "FILE", {{InCalibrate, "Table file (default: the date and time in this folder)."}}, InCalibrate,
       0, {}, {}, false, FileName(&Invocation::out)},
      {"force", nullptr, nullptr,
       {{InCalibrate, "Replaces an existing table file or record."},
        {InVerify, "Replaces an existing record."},
        {InReport, "Replaces existing output files."}},
       Applying | InReport, 0, {}, {}, false, Switch(&Invocation::force)},
      {"fit", nullptr, "FIT", {{InCalibrate, "offset-first (the wizard's method, default) or two-point."}},
       InCalibrate, 0, {}, FitChoices, false, Pick(&Invocation::fit, Problem::BadFit)},
      {"max-deviation", nullptr, "PERCENT",
       {{InCalibrate,
         "Refuses a point whose reading lies further from the applied voltage than this part of the range's span, "
         "in percent (default %1)."}},
       InCalibrate, 0, VoltsText(model::DefaultMaxDeviationPercent), {}, false, ReadMaxDeviation},
      {"table", nullptr, "FILE",
       {{InVerify, "Checks this table file, loaded into the board." + OneCorrectionRequired}}, InVerify, 0, {}, {},
       false, Correction(CorrectionKind::Table)},
      {"function", nullptr, "TEXT",
       {{InVerify, "Checks this correction function text, applied in software." + OneCorrectionRequired}}, InVerify,
       0, {}, {}, false, Correction(CorrectionKind::Function)},
      {"raw", nullptr, nullptr,
       {{InVerify, "Checks the board without a correction (as found)." + OneCorrectionRequired}}, InVerify, 0, {}, {},
       false, Correction(CorrectionKind::Raw)},
      {"at", nullptr, "V", {{InVerify, "Reference voltage; give it once for each point."}}, InVerify, InVerify, {}, {},
       true, Voltages(&Invocation::at)},
      {"tolerance", nullptr, "COUNTS", {{Applying, "Largest error that passes, in counts (default %1)."}}, Applying, 0,
       VoltsText(DefaultTolerance), {}, false, NonNegative(&Invocation::tolerance)},
      {"check-at", nullptr, "V",
       {{InCalibrate,
         "Checks the board at this voltage as found, before the calibration, and as left, after it; give it once for "
         "each point."}},
       InCalibrate, 0, {}, {}, true, Voltages(&Invocation::checkAt)},
      {"as-found-table", nullptr, "FILE",
       {{InCalibrate, "Reads the as-found points through this table file, loaded into the board" + AsFoundDefault}},
       InCalibrate, 0, {}, {}, false, AsFound(true)},
      {"as-found-function", nullptr, "TEXT",
       {{InCalibrate,
         "Reads the as-found points through this correction function text, applied in software" + AsFoundDefault}},
       InCalibrate, 0, {}, {}, false, AsFound(false)},
      {"decision", nullptr, "RULE",
       {{Applying,
         "simple (default): a point passes when its error is within the tolerance; guarded: when it is within the "
         "tolerance less the expanded uncertainty U, fails beyond the tolerance plus U, and is a conditional pass or "
         "fail in between (needs --samples 2 or more)."}},
       Applying, 0, {}, DecisionChoices(), false, Pick(&Invocation::decision, Problem::BadDecision)},
      {"reference-uncertainty", nullptr, "VOLTS",
       {{Applying,
         "The reference source's expanded (k = 2) uncertainty, its fixed part in volts (default: not given, taken as "
         "0)."}},
       Applying, 0, {}, {}, false, NonNegative(&Invocation::referenceVolts)},
      {"reference-ppm", nullptr, "PPM",
       {{Applying,
         "The part of the reference's expanded (k = 2) uncertainty proportional to the applied voltage, in ppm of it "
         "(default: not given, taken as 0)."}},
       Applying, 0, {}, {}, false, NonNegative(&Invocation::referencePpm)},
      {"reference", nullptr, "TEXT", {{Applying, "The reference source (make, model, serial number), for the record."}},
       Applying, 0, {}, {}, false, RecordText(&Invocation::reference)},
      {"operator", nullptr, "TEXT", {{Applying, "Who made the measurement, for the record."}}, Applying, 0, {}, {},
       false, RecordText(&Invocation::operatorName)},
      {"temperature", nullptr, "C", {{Applying, "The ambient temperature in degrees Celsius, for the record."}},
       Applying, 0, {}, {}, false, ReadTemperature},
      {"interval-days", nullptr, "N",
       {{Applying, "Days until the board is due again, 1-%1; the record gives the date (default: no due date)."}},
       Applying, 0, QString::number(MaxIntervalDays), {}, false, Count(&Invocation::intervalDays, 1, MaxIntervalDays)},
      {"pdf", nullptr, "FILE", {{InReport, "Writes the certificate as PDF to FILE."}}, InReport, InReport, {}, {},
       false, FileName(&Invocation::pdf)},
      {"svg", nullptr, "FILE", {{InReport, "Also writes the plot of the errors as SVG to FILE."}}, InReport, 0, {}, {},
       false, FileName(&Invocation::svg)},
      {"page", nullptr, "SIZE", {{InReport, "Page size: a4 (default) or letter."}}, InReport, 0, {},
       {{QStringLiteral("a4"), static_cast<int>(report::PageSize::A4)},
        {QStringLiteral("letter"), static_cast<int>(report::PageSize::Letter)}},
       false, Pick(&Invocation::page, Problem::BadPage)},
      {"record", nullptr, "FILE",
       {{Applying,
         "Writes a JSON record of the run to FILE; - writes it to standard output, and the text goes to standard "
         "error."}},
       Applying, 0, {}, {}, false, FileName(&Invocation::record)},
      {"apply-command", nullptr, "CMD",
       {{Applying,
         "Runs CMD to apply each voltage instead of asking: split into words like a shell's but run without one, "
         "{volts} replaced by the voltage in each word."}},
       Applying, 0, {}, {}, false, ReadApplyCommand},
      {"apply-timeout", nullptr, "SECONDS", {{Applying, "Ends CMD, and the run, when it takes longer (default %1)."}},
       Applying, 0, QString::number(DefaultApplyTimeoutSeconds), {}, false,
       Count(&Invocation::applyTimeoutSeconds, 1, MaxApplyTimeoutSeconds)},
      {"settle", nullptr, "MS", {{Applying, "Milliseconds to wait after CMD before measuring (default 0)."}}, Applying,
       0, {}, {}, false, Count(&Invocation::settleMs, 0, MaxSettleMs)},
  };
  return rows;
}

const OptionRow* FindOption(const QString& name) {
  for (const OptionRow& row : OptionRows())
    if (name == QLatin1String(row.name) || (row.shortName && name == QLatin1String(row.shortName))) return &row;
  return nullptr;
}

QString Option(const OptionRow& row) { return QStringLiteral("--") + QString::fromLatin1(row.name); }

// --- The help -------------------------------------------------------------------

// The parser for the options in mask: a command's, the overall ones, or all.
void AddOptions(QCommandLineParser& parser, unsigned mask, unsigned requiredIn) {
  for (const OptionRow& row : OptionRows()) {
    if (!(row.commands & mask)) continue;
    const Help* help = &row.help.front();
    for (const Help& h : row.help)
      if (h.commands & mask) {
        help = &h;
        break;
      }
    QStringList names;
    if (row.shortName) names << QString::fromLatin1(row.shortName);
    names << QString::fromLatin1(row.name);
    QString description = help->text;
    if (description.contains(QLatin1String("%1"))) description = description.arg(row.defaultText);
    if (row.requiredIn & requiredIn) description += QStringLiteral(" Required.");
    QCommandLineOption option(names, description);
    if (row.value) option.setValueName(QString::fromLatin1(row.value));
    if (row.shows == Shows::Choices) option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// The help of one command, or the overall help for nullptr.
QString HelpOf(const CommandRow* command) {
  QCommandLineParser parser;
  QString usage;
  if (command) {
    AddOptions(parser, command->bit, command->bit);
    if (command->argument)
      parser.addPositionalArgument(QString::fromLatin1(command->argument), QString::fromLatin1(command->argumentHelp));
    parser.setApplicationDescription(QString::fromLatin1(command->help));
    usage = QStringLiteral("Usage: syscal-cli ") +
            QString::fromLatin1((command->bit & OnBoards) ? "[--device N] " : "") +
            QString::fromLatin1(command->synopsis);
  } else {
    AddOptions(parser, Overall, 0);
    parser.setApplicationDescription(QString::fromLatin1(Summary));
    usage = QStringLiteral("Usage: syscal-cli [--device N] COMMAND [options]\n       syscal-cli help [COMMAND]");
  }
  // Qt's first line names the program as it was started, with [options] only.
  QString text = parser.helpText();
  text = usage + text.mid(text.indexOf(QLatin1Char('\n')));
  if (command) {
    text += QStringLiteral("\nExamples:\n  %1\n  %2\n")
                .arg(QString::fromLatin1(command->examples[0]), QString::fromLatin1(command->examples[1]));
    if (command->note) text += QLatin1Char('\n') + QString::fromLatin1(command->note) + QLatin1Char('\n');
  }
  return text;
}

QString AllHelp() {
  QString text = HelpOf(nullptr);
  for (const CommandRow& c : CommandRows()) text += QLatin1Char('\n') + HelpOf(&c);
  return text;
}

// What help, version or listing was asked for, wherever it stands; nullopt
// for none. The full help before the short one before the version.
std::optional<QString> Shown(const QCommandLineParser& parser, const CommandRow* command) {
  std::optional<Shows> asked;
  QString listed;
  for (const OptionRow& row : OptionRows()) {
    if (row.shows == Shows::Nothing || !parser.isSet(QString::fromLatin1(row.name))) continue;
    if (!asked || row.shows < *asked) asked = row.shows;
    if (row.shows == Shows::Choices) listed = parser.value(QString::fromLatin1(row.name));
  }
  if (!asked) return std::nullopt;
  switch (*asked) {
    case Shows::Help:
      return HelpOf(command);
    case Shows::HelpAll:
      return AllHelp();
    case Shows::Version:
      return QStringLiteral("syscal-cli ") + ProgramVersion() + QLatin1Char('\n');
    case Shows::Choices: {
      const QStringList choices = ChoicesOf(listed);
      return choices.isEmpty() ? QString() : choices.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    case Shows::Nothing:
      break;
  }
  return std::nullopt;
}

// --- The options of one command together --------------------------------------

// Points the selected range cannot read are refused before the board is
// touched: a calibration or a check there could only measure the rail.
void CheckInRange(const Volts& point, int range) {
  model::CalState state;
  model::SetRangeScale(state, range);
  const double low = model::CountsToVolts(state, 0);
  const double high = model::CountsToVolts(state, model::MaxCount);
  if (point.value < low || point.value > high)
    throw Failure(Problem::PointOutsideRange,
                  {point.option, point.text, RangeName(range), VoltsText(low), VoltsText(high)});
}

// How check points are judged: refused before anything is applied, as one
// sample has no uncertainty to guard with, so every point would end the run
// unjudged.
void CheckConditions(const Invocation& inv) {
  const bool judging = inv.command == Command::Verify || !inv.checkAt.empty();
  if (inv.decision == model::DecisionRule::Guarded && inv.samples < 2 && judging)
    throw Failure(Problem::GuardedOneSample);
}

void CheckCalibrate(Reading& r) {
  Invocation& inv = r.inv;
  if (r.asFoundGiven && inv.checkAt.empty()) throw Failure(Problem::NeedsCheckAt, {*r.asFoundGiven});
  for (const Volts& point : inv.checkAt) CheckInRange(point, inv.range);
  CheckConditions(inv);
  CheckInRange(inv.offsetPoint, inv.range);
  CheckInRange(inv.gainPoint, inv.range);
  // Refused before anything is applied: reversed or close points give a
  // gain that corrects nothing.
  const int span = model::RangeSpanVolts(inv.range);
  if (model::CheckPointOrder(inv.offsetPoint.value, inv.gainPoint.value, span) != model::PointOrder::Ok)
    throw Failure(Problem::PointsOrder, {inv.offsetPoint.text, inv.gainPoint.text, RangeName(inv.range),
                                         VoltsText(span * model::MinPointSeparation)});
}

void CheckVerify(Reading& r) {
  Invocation& inv = r.inv;
  if (r.corrections != 1) throw Failure(Problem::OneCorrection);
  if (inv.json && inv.record == std::string(StandardOutput)) throw Failure(Problem::RecordTwiceOnOutput);
  CheckConditions(inv);
  for (const Volts& point : inv.at) CheckInRange(point, inv.range);
}

// "unknown option '--bogus'", and Qt's other texts in the style of ours.
Failure ParseFailure(const QCommandLineParser& parser, const CommandRow* command) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty())
    return Failure(Problem::UnknownOption,
                   {(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first(),
                    QStringLiteral("syscal-cli ") +
                        (command ? QString::fromLatin1(command->name) : QStringLiteral("COMMAND")) +
                        QStringLiteral(" --help")});
  QString text = parser.errorText();
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return Failure(Problem::BadArguments, {text});
}

// Reads the command's options, row by row, then checks them together.
void ReadOptions(const QCommandLineParser& parser, const CommandRow& command, Invocation& inv) {
  // Every option but the repeatable ones at most once, whatever its form.
  QStringList seen;
  for (const QString& given : parser.optionNames()) {
    const OptionRow* row = FindOption(given);
    if (!row || row->repeatable) continue;
    if (seen.contains(QLatin1String(row->name))) throw Failure(Problem::RepeatedOption, {Option(*row)});
    seen << QString::fromLatin1(row->name);
  }
  Reading reading{inv, 0, std::nullopt};
  for (const OptionRow& row : OptionRows()) {
    if (!(row.commands & command.bit) || !row.read) continue;
    const QString name = QString::fromLatin1(row.name);
    if (!parser.isSet(name)) {
      if (row.requiredIn & command.bit) throw Failure(Problem::MissingOption, {Option(row)});
      continue;
    }
    row.read(row, Given{Option(row), row.value ? parser.values(name) : QStringList{}}, reading);
  }
  if (command.argument) {
    const QStringList words = parser.positionalArguments();
    if (words.size() < 2 || words[1].isEmpty())
      throw Failure(Problem::MissingOption,
                    {QStringLiteral("a %1 file").arg(QString::fromLatin1(command.argument))});
    inv.recordFile = BytesOf(words[1]);
  }
  if (inv.command == Command::Calibrate) CheckCalibrate(reading);
  if (inv.command == Command::Verify) CheckVerify(reading);
}

}  // namespace

QString FitName(Fit fit) {
  for (const Choice& choice : FitChoices)
    if (choice.value == static_cast<int>(fit)) return choice.name;
  return {};
}

QString ProgramVersion() { return QStringLiteral(SYSCAL_VERSION); }

std::optional<double> ReadVolts(const QString& text) {
  QByteArray bytes = text.toLatin1();
  if (text.size() != bytes.size() || bytes.isEmpty()) return std::nullopt;
  const char* first = bytes.data();
  const char* last = first + bytes.size();
  // from_chars takes a minus but no plus; after either comes a digit or the point.
  const char* body = (*first == '+' || *first == '-') ? first + 1 : first;
  if (*first == '+') ++first;
  if (body == last || !(std::isdigit(static_cast<unsigned char>(*body)) || *body == '.')) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

QString VoltsText(double volts) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, volts);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString RangeName(int range) { return QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(range)]); }

std::optional<int> ReadRange(const QString& text) {
  const QString wanted = text.simplified();
  bool isNumber = false;
  const int index = wanted.toInt(&isNumber, 10);
  if (isNumber) {
    if (index >= 0 && index < model::RangeCount) return index;
    return std::nullopt;
  }
  for (int i = 0; i < model::RangeCount; ++i) {
    const QString name = RangeName(i);
    QString ascii = name;
    ascii.replace(QChar(0x00B1), QStringLiteral("+-"));
    if (wanted.compare(name, Qt::CaseInsensitive) == 0 || wanted.compare(ascii, Qt::CaseInsensitive) == 0) return i;
  }
  return std::nullopt;
}

QStringList ChoicesOf(const QString& option) {
  QStringList names;
  if (option == QLatin1String("help")) {
    for (const CommandRow& command : CommandRows()) names << QString::fromLatin1(command.name);
    return names;
  }
  const QString bare = option.startsWith(QLatin1String("--")) ? option.mid(2) : option;
  if (const OptionRow* row = FindOption(bare))
    for (const Choice& choice : row->choices) names << choice.name;
  return names;
}

Invocation ParseArguments(const QStringList& arguments) {
  Invocation inv;
  inv.arguments = arguments;
  // First with every option of every command, to find the command wherever
  // the options stand.
  QCommandLineParser all;
  AddOptions(all, Anywhere, 0);
  if (!all.parse(arguments)) throw ParseFailure(all, nullptr);
  const QStringList words = all.positionalArguments();
  if (words.isEmpty() || words.first() == QLatin1String("help")) {
    if (words.size() > 2) throw Failure(Problem::ExtraArgument, {words[2]});
    const CommandRow* named = words.size() == 2 ? &FindCommand(words[1]) : nullptr;
    if (const auto shown = Shown(all, named)) {
      inv.shown = shown;
    } else if (words.isEmpty()) {
      throw Failure(Problem::NoCommand);
    } else {
      inv.shown = HelpOf(named);
    }
    return inv;
  }
  const CommandRow& command = FindCommand(words.first());
  inv.command = command.command;

  // Then with the command's own options.
  QCommandLineParser parser;
  AddOptions(parser, command.bit, command.bit);
  if (!parser.parse(arguments)) throw ParseFailure(parser, &command);
  if ((inv.shown = Shown(parser, &command))) return inv;
  // The command, and the record that report and audit read.
  const qsizetype wanted = command.argument ? 2 : 1;
  if (parser.positionalArguments().size() > wanted)
    throw Failure(Problem::ExtraArgument, {parser.positionalArguments()[wanted]});
  ReadOptions(parser, command, inv);
  return inv;
}

}  // namespace cli
