#include "cli/Options.h"

#include <QCommandLineParser>
#include <charconv>
#include <cmath>

#include "cli/Bytes.h"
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

// Which commands an option belongs to; Anywhere also before the command.
enum : unsigned {
  InBoards = 1u << 0,
  InRead = 1u << 1,
  InCalibrate = 1u << 2,
  InVerify = 1u << 3,
  Overall = 1u << 4,
  InReport = 1u << 5,
  InAudit = 1u << 6,
  Measuring = InRead | InCalibrate | InVerify,
  Applying = InCalibrate | InVerify,
  OnBoards = InBoards | Measuring | Overall,  // --device
  OnRecords = InReport | InAudit,
  Anywhere = OnBoards | OnRecords,
};

struct CommandName {
  const char* name;
  Command command;
  unsigned bit;
  const char* synopsis;  // after "syscal-cli [--device N] "
  const char* description;
  const char* examples[2];
};
constexpr CommandName Commands[] = {
    {"boards",
     Command::Boards,
     InBoards,
     "boards [--json]",
     "Lists every board present at indices 0-31.",
     {"syscal-cli boards", "syscal-cli boards --json"}},
    {"read",
     Command::Read,
     InRead,
     "read --range R [options]",
     "Configures the board like the wizard and reads channel 0.",
     {"syscal-cli read --range 1", "syscal-cli --device 2 read --range \"+-10 Volts\" --samples 100 --json"}},
    {"calibrate",
     Command::Calibrate,
     InCalibrate,
     "calibrate --range R --offset-point V --gain-point V [options]",
     "Measures the offset point, then the gain point, prints the correction function\n"
     "and, on a board with a hardware table, writes the table file. A point that is\n"
     "clipped or reads far from the applied voltage is refused (exit status 6) and\n"
     "nothing is written. With --check-at it checks the board as found before and\n"
     "as left after, through the new table or function; exit status 1 unless the\n"
     "as-left verdict is pass.",
     {"syscal-cli calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --out cal.bin --check-at 0 --check-at 9",
      "syscal-cli calibrate --range 0 --offset-point 0.25 --gain-point 9.75 --fit two-point --samples 64 "
      "--record cal.json --apply-command \"orvex-sim-source {volts}\""}},
    {"verify",
     Command::Verify,
     InVerify,
     "verify --range R (--table FILE | --function TEXT | --raw) --at V [--at V ...] [options]",
     "Reads each reference voltage through a correction (a table file, a function\n"
     "text, or none) and checks the error against a tolerance; a clipped point fails\n"
     "whatever the tolerance. Each point is given its uncertainty and judged by the\n"
     "decision rule. Exit status 1 unless the verdict is pass.",
     {"syscal-cli verify --range 1 --table cal.bin --at -9.5 --at 0 --at 9.5",
      "syscal-cli verify --range 1 --function \"CalCounts = 1.002431 * RawCounts - 100.6\" --at 5 --tolerance 2 "
      "--samples 16 --decision guarded --json"}},
    {"report",
     Command::Report,
     InReport,
     "report RECORD --pdf FILE [--svg FILE] [--page a4|letter] [--force]",
     "Makes the certificate of a record that calibrate or verify wrote: a PDF with\n"
     "the board, the reference, the correction, every check point with its\n"
     "uncertainty and verdict, and the plot of the errors; --svg writes the plot\n"
     "alone. A record that cannot make a certificate is refused (exit status 4).",
     {"syscal-cli report cal.json --pdf cal.pdf",
      "syscal-cli report check.json --pdf check.pdf --svg check.svg --page letter --force"}},
    {"audit",
     Command::Audit,
     InAudit,
     "audit RECORD",
     "Checks that a record still holds: it is well formed and its verdicts follow\n"
     "from its numbers, its table file has the recorded SHA-256, and the table's\n"
     "bytes are those its exact correction gives. Prints the first difference and\n"
     "exits with status 1 when one does not hold.",
     {"syscal-cli audit cal.json", "syscal-cli audit /home/lab/records/check.json"}},
};

struct OptionRow {
  const char* name;
  const char* shortName;  // nullptr: none
  const char* valueName;  // nullptr: a switch
  const char* description;
  unsigned commands;
  unsigned requiredIn = 0;
  bool repeatable = false;
};
// One row per option and help text; an option may have a row per meaning.
// In a description, %1 is the option's default.
constexpr OptionRow OptionTable[] = {
    {"device", nullptr, "N", "Board index 0-31 (default: the board that answers without an index).", OnBoards},
    {"help", "h", nullptr, "Shows this help.", Anywhere},
    {"help-all", nullptr, nullptr, "Shows the help of every command.", Anywhere},
    {"version", "v", nullptr, "Shows the program's version.", Anywhere},
    {"json", nullptr, nullptr, "Prints the list as JSON.", InBoards},
    {"json", nullptr, nullptr, "Prints the reading as JSON, in the record's shape, instead of the text.", InRead},
    {"json", nullptr, nullptr, "Prints the record (see --record) on standard output instead of the text.", InVerify},
    {"range", nullptr, "R", "Input range: 0-7 or its name, e.g. \"+-10 Volts\".", Measuring, Measuring},
    {"differential", nullptr, nullptr, "Measures channel 0 differentially (default single-ended).", Measuring},
    {"samples", nullptr, "N", "Scans averaged for each reading, 1-1000000 (default 1).", Measuring},
    {"offset-point", nullptr, "V", "Voltage applied near the bottom of the range.", InCalibrate, InCalibrate},
    {"gain-point", nullptr, "V",
     "Voltage applied near the top of the range, at least half the range's span above the offset point.", InCalibrate,
     InCalibrate},
    {"out", nullptr, "FILE", "Table file (default: the date and time in this folder).", InCalibrate},
    {"force", nullptr, nullptr, "Replaces an existing table file or record.", InCalibrate},
    {"fit", nullptr, "FIT", "offset-first (the wizard's method, default) or two-point.", InCalibrate},
    {"max-deviation", nullptr, "PERCENT",
     "Refuses a point whose reading lies further from the applied voltage than this part of the range's span, "
     "in percent (default %1).",
     InCalibrate},
    {"table", nullptr, "FILE",
     "Checks this table file, loaded into the board. One of --table, --function and --raw is required.", InVerify},
    {"function", nullptr, "TEXT",
     "Checks this correction function text, applied in software. One of --table, --function and --raw is required.",
     InVerify},
    {"raw", nullptr, nullptr,
     "Checks the board without a correction (as found). One of --table, --function and --raw is required.", InVerify},
    {"at", nullptr, "V", "Reference voltage; give it once for each point.", InVerify, InVerify, true},
    {"tolerance", nullptr, "COUNTS", "Largest error that passes, in counts (default %1).", Applying},
    {"check-at", nullptr, "V",
     "Checks the board at this voltage as found, before the calibration, and as left, after it; give it once for "
     "each point.",
     InCalibrate, 0, true},
    {"as-found-table", nullptr, "FILE",
     "Reads the as-found points through this table file, loaded into the board (default: the board raw).", InCalibrate},
    {"as-found-function", nullptr, "TEXT",
     "Reads the as-found points through this correction function text, applied in software (default: the board "
     "raw).",
     InCalibrate},
    {"decision", nullptr, "RULE",
     "simple (default): a point passes when its error is within the tolerance; guarded: when it is within the "
     "tolerance less the expanded uncertainty U, fails beyond the tolerance plus U, and is a conditional pass or "
     "fail in between (needs --samples 2 or more).",
     Applying},
    {"reference-uncertainty", nullptr, "VOLTS",
     "The reference source's expanded (k = 2) uncertainty, its fixed part in volts (default: not given, taken as 0).",
     Applying},
    {"reference-ppm", nullptr, "PPM",
     "The part of the reference's expanded (k = 2) uncertainty proportional to the applied voltage, in ppm of it "
     "(default: not given, taken as 0).",
     Applying},
    {"reference", nullptr, "TEXT", "The reference source (make, model, serial number), for the record.", Applying},
    {"operator", nullptr, "TEXT", "Who made the measurement, for the record.", Applying},
    {"temperature", nullptr, "C", "The ambient temperature in degrees Celsius, for the record.", Applying},
    {"interval-days", nullptr, "N",
     "Days until the board is due again, 1-%1; the record gives the date (default: no due date).", Applying},
    {"pdf", nullptr, "FILE", "Writes the certificate as PDF to FILE.", InReport, InReport},
    {"svg", nullptr, "FILE", "Also writes the plot of the errors as SVG to FILE.", InReport},
    {"page", nullptr, "SIZE", "Page size: a4 (default) or letter.", InReport},
    {"force", nullptr, nullptr, "Replaces an existing record.", InVerify},
    {"force", nullptr, nullptr, "Replaces existing output files.", InReport},
    {"record", nullptr, "FILE",
     "Writes a JSON record of the run to FILE; - writes it to standard output, and the text goes to standard "
     "error.",
     Applying},
    {"apply-command", nullptr, "CMD",
     "Runs CMD to apply each voltage instead of asking: split into words like a shell's but run without one, "
     "{volts} replaced by the voltage in each word.",
     Applying},
    {"apply-timeout", nullptr, "SECONDS", "Ends CMD, and the run, when it takes longer (default %1).", Applying},
    {"settle", nullptr, "MS", "Milliseconds to wait after CMD before measuring (default 0).", Applying},
};

// The lowest temperature there is, in degrees Celsius.
constexpr double AbsoluteZeroCelsius = -273.15;

QString DefaultOf(const QString& name) {
  if (name == QLatin1String("max-deviation")) return VoltsText(model::DefaultMaxDeviationPercent);
  if (name == QLatin1String("tolerance")) return VoltsText(DefaultTolerance);
  if (name == QLatin1String("apply-timeout")) return QString::number(DefaultApplyTimeoutSeconds);
  if (name == QLatin1String("interval-days")) return QString::number(MaxIntervalDays);
  return {};
}

// The parser for the options in mask: a command's, the overall ones, or all.
void AddOptions(QCommandLineParser& parser, unsigned mask, unsigned requiredIn) {
  QStringList added;
  for (const OptionRow& row : OptionTable) {
    const QString name = QString::fromLatin1(row.name);
    // A name with a row per meaning is added once, with the first that applies.
    if (!(row.commands & mask) || added.contains(name)) continue;
    added << name;
    QStringList names;
    if (row.shortName) names << QString::fromLatin1(row.shortName);
    names << name;
    QString description = QString::fromLatin1(row.description);
    if (description.contains(QLatin1String("%1"))) description = description.arg(DefaultOf(name));
    if (row.requiredIn & requiredIn) description += QStringLiteral(" Required.");
    QCommandLineOption option(names, description);
    if (row.valueName) option.setValueName(QString::fromLatin1(row.valueName));
    parser.addOption(option);
  }
}

QString Option(const QString& name) { return QStringLiteral("--") + name; }

// The help of one command, or the overall help for nullptr.
QString HelpOf(const CommandName* command) {
  QCommandLineParser parser;
  QString usage;
  if (command) {
    AddOptions(parser, command->bit, command->bit);
    if (command->bit & OnRecords)
      parser.addPositionalArgument(QStringLiteral("RECORD"),
                                   QStringLiteral("The JSON record that calibrate or verify wrote with --record."));
    parser.setApplicationDescription(QString::fromLatin1(command->description));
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
  if (command)
    text += QStringLiteral("\nExamples:\n  %1\n  %2\n")
                .arg(QString::fromLatin1(command->examples[0]), QString::fromLatin1(command->examples[1]));
  return text;
}

QString AllHelp() {
  QString text = HelpOf(nullptr);
  for (const CommandName& c : Commands) text += QLatin1Char('\n') + HelpOf(&c);
  return text;
}

QString VersionText() { return QStringLiteral("syscal-cli ") + ProgramVersion() + QLatin1Char('\n'); }

const CommandName& FindCommand(const QString& name) {
  for (const CommandName& c : Commands)
    if (name == QLatin1String(c.name)) return c;
  throw Failure(Problem::UnknownCommand, {name});
}

// What help or version was asked for, wherever it stands; nullopt for none.
std::optional<QString> Shown(const QCommandLineParser& parser, const CommandName* command) {
  if (parser.isSet(QStringLiteral("help-all"))) return AllHelp();
  if (parser.isSet(QStringLiteral("help"))) return HelpOf(command);
  if (parser.isSet(QStringLiteral("version"))) return VersionText();
  return std::nullopt;
}

// Every option but --at at most once, whatever its form (-h or --help).
void RefuseRepeated(const QCommandLineParser& parser) {
  QStringList seen;
  for (const QString& given : parser.optionNames()) {
    const OptionRow* found = nullptr;
    for (const OptionRow& row : OptionTable)
      if (given == QLatin1String(row.name) || (row.shortName && given == QLatin1String(row.shortName))) found = &row;
    if (!found || found->repeatable) continue;
    const QString name = QString::fromLatin1(found->name);
    if (seen.contains(name)) throw Failure(Problem::RepeatedOption, {Option(name)});
    seen << name;
  }
}

// The one value of an option given at most once.
std::optional<QString> Single(const QCommandLineParser& parser, const QString& name) {
  const QStringList values = parser.values(name);
  if (values.isEmpty()) return std::nullopt;
  return values.first();
}

QString Required(const QCommandLineParser& parser, const QString& name) {
  const auto value = Single(parser, name);
  if (!value) throw Failure(Problem::MissingOption, {Option(name)});
  return *value;
}

unsigned Count(const QCommandLineParser& parser, const QString& name, unsigned low, unsigned high, unsigned fallback) {
  const auto text = Single(parser, name);
  if (!text) return fallback;
  const QByteArray bytes = text->toLatin1();
  unsigned value = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || value < low || value > high)
    throw Failure(Problem::BadCount, {Option(name), *text, QString::number(low), QString::number(high)});
  return value;
}

Volts ReadPoint(const QString& option, const QString& text) {
  const auto value = ReadVolts(text);
  if (!value) throw Failure(Problem::BadNumber, {option, text});
  return {text, *value};
}

QString RangeName(int range) { return QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(range)]); }

// Points the selected range cannot read are refused before the board is
// touched: a calibration or a check there could only measure the rail.
void CheckInRange(const QString& option, const Volts& point, int range) {
  model::CalState state;
  model::SetRangeScale(state, range);
  const double low = model::CountsToVolts(state, 0);
  const double high = model::CountsToVolts(state, model::MaxCount);
  if (point.value < low || point.value > high)
    throw Failure(Problem::PointOutsideRange, {option, point.text, RangeName(range), VoltsText(low), VoltsText(high)});
}

void ReadCommon(const QCommandLineParser& parser, Invocation& inv) {
  const QString rangeText = Required(parser, QStringLiteral("range"));
  const auto range = ReadRange(rangeText);
  if (!range) throw Failure(Problem::BadRange, {rangeText});
  inv.range = *range;
  inv.differential = parser.isSet(QStringLiteral("differential"));
  inv.samples = Count(parser, QStringLiteral("samples"), 1, MaxSamples, 1);
}

// The bytes of a file name, never empty.
std::optional<std::string> FileOption(const QCommandLineParser& parser, const QString& name, const char* missing) {
  const auto value = Single(parser, name);
  if (!value) return std::nullopt;
  if (value->isEmpty()) throw Failure(Problem::MissingOption, {QString::fromLatin1(missing)});
  return BytesOf(*value);
}

void ReadSource(const QCommandLineParser& parser, Invocation& inv) {
  inv.record = FileOption(parser, QStringLiteral("record"), "a --record file name");
  inv.force = parser.isSet(QStringLiteral("force"));
  if (const auto command = Single(parser, QStringLiteral("apply-command")))
    inv.applyCommand = SplitCommandLine(*command);
  inv.applyTimeoutSeconds =
      Count(parser, QStringLiteral("apply-timeout"), 1, MaxApplyTimeoutSeconds, DefaultApplyTimeoutSeconds);
  inv.settleMs = Count(parser, QStringLiteral("settle"), 0, MaxSettleMs, 0);
}

// A number of 0 or more; nullopt when the option is not given.
std::optional<double> NonNegative(const QCommandLineParser& parser, const QString& name) {
  const auto text = Single(parser, name);
  if (!text) return std::nullopt;
  const auto value = ReadVolts(*text);
  if (!value || *value < 0) throw Failure(Problem::BadNonNegative, {Option(name), *text});
  return value;
}

// A text for the record: given, it says something.
std::optional<QString> RecordText(const QCommandLineParser& parser, const QString& name) {
  auto text = Single(parser, name);
  if (text && text->trimmed().isEmpty())
    throw Failure(Problem::MissingOption, {QStringLiteral("a text for ") + Option(name)});
  return text;
}

// The voltages calibrate checks as found and as left, and the as-found correction.
void ReadCheckAt(const QCommandLineParser& parser, Invocation& inv) {
  for (const QString& text : parser.values(QStringLiteral("check-at")))
    inv.checkAt.push_back(ReadPoint(QStringLiteral("--check-at"), text));
  inv.asFoundTable = FileOption(parser, QStringLiteral("as-found-table"), "an --as-found-table file name");
  inv.asFoundFunction = Single(parser, QStringLiteral("as-found-function"));
  for (const auto& [name, given] : {std::pair{QStringLiteral("--as-found-table"), inv.asFoundTable.has_value()},
                                    std::pair{QStringLiteral("--as-found-function"), inv.asFoundFunction.has_value()}})
    if (given && inv.checkAt.empty()) throw Failure(Problem::NeedsCheckAt, {name});
  if (inv.asFoundTable && inv.asFoundFunction) throw Failure(Problem::OneAsFound);
  if (inv.asFoundFunction && !model::ReadFunctionText(inv.asFoundFunction->toStdString(), '.'))
    throw Failure(Problem::BadFunctionText, {QStringLiteral("--as-found-function"), *inv.asFoundFunction});
  for (const Volts& point : inv.checkAt) CheckInRange(QStringLiteral("--check-at"), point, inv.range);
}

// How check points are judged, and the facts the record keeps with them.
void ReadConditions(const QCommandLineParser& parser, Invocation& inv) {
  if (const auto tolerance = NonNegative(parser, QStringLiteral("tolerance"))) inv.tolerance = *tolerance;
  if (const auto rule = Single(parser, QStringLiteral("decision"))) {
    const auto read = model::ReadDecisionRule(rule->toStdString());
    if (!read) throw Failure(Problem::BadDecision, {*rule});
    inv.decision = *read;
  }
  // Refused before anything is applied: one sample has no uncertainty to
  // guard with, so every point would end the run unjudged.
  const bool judging = inv.command == Command::Verify || !inv.checkAt.empty();
  if (inv.decision == model::DecisionRule::Guarded && inv.samples < 2 && judging)
    throw Failure(Problem::GuardedOneSample);
  inv.referenceVolts = NonNegative(parser, QStringLiteral("reference-uncertainty"));
  inv.referencePpm = NonNegative(parser, QStringLiteral("reference-ppm"));
  inv.reference = RecordText(parser, QStringLiteral("reference"));
  inv.operatorName = RecordText(parser, QStringLiteral("operator"));
  if (const auto text = Single(parser, QStringLiteral("temperature"))) {
    const auto value = ReadVolts(*text);
    if (!value || *value < AbsoluteZeroCelsius)
      throw Failure(Problem::BadTemperature, {*text, VoltsText(AbsoluteZeroCelsius)});
    inv.temperatureC = value;
  }
  if (parser.isSet(QStringLiteral("interval-days")))
    inv.intervalDays = Count(parser, QStringLiteral("interval-days"), 1, MaxIntervalDays, 1);
}

std::string RecordArgument(const QCommandLineParser& parser) {
  const QStringList words = parser.positionalArguments();
  if (words.size() < 2 || words[1].isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("a RECORD file")});
  return BytesOf(words[1]);
}

void ReadReport(const QCommandLineParser& parser, Invocation& inv) {
  inv.recordFile = RecordArgument(parser);
  const auto pdf = FileOption(parser, QStringLiteral("pdf"), "a --pdf file name");
  if (!pdf) throw Failure(Problem::MissingOption, {QStringLiteral("--pdf")});
  inv.pdf = *pdf;
  inv.svg = FileOption(parser, QStringLiteral("svg"), "an --svg file name");
  if (const auto page = Single(parser, QStringLiteral("page"))) {
    if (*page == QLatin1String("a4")) {
      inv.page = Page::A4;
    } else if (*page == QLatin1String("letter")) {
      inv.page = Page::Letter;
    } else {
      throw Failure(Problem::BadPage, {*page});
    }
  }
  inv.force = parser.isSet(QStringLiteral("force"));
}

void ReadCalibrate(const QCommandLineParser& parser, Invocation& inv) {
  ReadCommon(parser, inv);
  inv.offsetPoint = ReadPoint(QStringLiteral("--offset-point"), Required(parser, QStringLiteral("offset-point")));
  inv.gainPoint = ReadPoint(QStringLiteral("--gain-point"), Required(parser, QStringLiteral("gain-point")));
  inv.out = FileOption(parser, QStringLiteral("out"), "an --out file name");
  if (const auto fit = Single(parser, QStringLiteral("fit"))) {
    if (*fit == QLatin1String("offset-first")) {
      inv.fit = Fit::OffsetFirst;
    } else if (*fit == QLatin1String("two-point")) {
      inv.fit = Fit::TwoPoint;
    } else {
      throw Failure(Problem::BadFit, {*fit});
    }
  }
  if (const auto limit = Single(parser, QStringLiteral("max-deviation"))) {
    const auto value = ReadVolts(*limit);
    if (!value || !(*value > 0) || *value > MaxDeviationLimit)
      throw Failure(Problem::BadLimit, {QStringLiteral("--max-deviation"), *limit, VoltsText(MaxDeviationLimit)});
    inv.maxDeviationPercent = *value;
  }
  ReadSource(parser, inv);
  ReadCheckAt(parser, inv);
  ReadConditions(parser, inv);
  CheckInRange(QStringLiteral("--offset-point"), inv.offsetPoint, inv.range);
  CheckInRange(QStringLiteral("--gain-point"), inv.gainPoint, inv.range);
  // Refused before anything is applied: reversed or close points give a
  // gain that corrects nothing.
  const int span = model::RangeSpanVolts(inv.range);
  if (model::CheckPointOrder(inv.offsetPoint.value, inv.gainPoint.value, span) != model::PointOrder::Ok)
    throw Failure(Problem::PointsOrder, {inv.offsetPoint.text, inv.gainPoint.text, RangeName(inv.range),
                                         VoltsText(span * model::MinPointSeparation)});
}

void ReadVerify(const QCommandLineParser& parser, Invocation& inv) {
  ReadCommon(parser, inv);
  inv.json = parser.isSet(QStringLiteral("json"));
  const auto table = FileOption(parser, QStringLiteral("table"), "a --table file name");
  const auto function = Single(parser, QStringLiteral("function"));
  const bool raw = parser.isSet(QStringLiteral("raw"));
  if (int(table.has_value()) + int(function.has_value()) + int(raw) != 1) throw Failure(Problem::OneCorrection);
  if (table) {
    inv.correction = CorrectionKind::Table;
    inv.table = *table;
  } else if (function) {
    if (!model::ReadFunctionText(function->toStdString(), '.'))
      throw Failure(Problem::BadFunctionText, {QStringLiteral("--function"), *function});
    inv.correction = CorrectionKind::Function;
    inv.functionText = *function;
  } else {
    inv.correction = CorrectionKind::Raw;
  }
  const QStringList at = parser.values(QStringLiteral("at"));
  if (at.isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("--at")});
  for (const QString& text : at) inv.at.push_back(ReadPoint(QStringLiteral("--at"), text));
  ReadSource(parser, inv);
  if (inv.json && inv.record == std::string(StandardOutput)) throw Failure(Problem::RecordTwiceOnOutput);
  ReadConditions(parser, inv);
  for (const Volts& point : inv.at) CheckInRange(QStringLiteral("--at"), point, inv.range);
}

}  // namespace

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

bool DrawsCertificates(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser all;
  AddOptions(all, Anywhere, 0);
  if (!all.parse(arguments)) return false;
  const QStringList words = all.positionalArguments();
  return !words.isEmpty() && words.first() == QLatin1String("report");
}

Invocation ParseArguments(const QStringList& arguments) {
  Invocation inv;
  // First with every option of every command, to find the command wherever
  // the options stand.
  QCommandLineParser all;
  AddOptions(all, Anywhere, 0);
  if (!all.parse(arguments)) throw Failure(Problem::BadArguments, {all.errorText()});
  const QStringList words = all.positionalArguments();
  if (words.isEmpty() || words.first() == QLatin1String("help")) {
    if (words.size() > 2) throw Failure(Problem::ExtraArgument, {words[2]});
    const CommandName* named = words.size() == 2 ? &FindCommand(words[1]) : nullptr;
    if (const auto shown = Shown(all, named)) {
      inv.shown = shown;
    } else if (words.isEmpty()) {
      throw Failure(Problem::NoCommand);
    } else {
      inv.shown = HelpOf(named);
    }
    return inv;
  }
  const CommandName& command = FindCommand(words.first());
  inv.command = command.command;

  // Then with the command's own options.
  QCommandLineParser parser;
  AddOptions(parser, command.bit, command.bit);
  if (!parser.parse(arguments)) throw Failure(Problem::BadArguments, {parser.errorText()});
  if ((inv.shown = Shown(parser, &command))) return inv;
  // The command, and the record that report and audit read.
  const qsizetype wanted = (command.bit & OnRecords) ? 2 : 1;
  if (parser.positionalArguments().size() > wanted)
    throw Failure(Problem::ExtraArgument, {parser.positionalArguments()[wanted]});
  RefuseRepeated(parser);

  if (const auto device = (command.bit & OnBoards) ? Single(parser, QStringLiteral("device")) : std::nullopt) {
    const QByteArray bytes = device->toLatin1();
    std::uint32_t index = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), index);
    if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || index > MaxBoardIndex)
      throw Failure(Problem::BadDevice, {*device});
    inv.device = index;
  }
  switch (inv.command) {
    case Command::Boards:
      inv.json = parser.isSet(QStringLiteral("json"));
      break;
    case Command::Read:
      ReadCommon(parser, inv);
      inv.json = parser.isSet(QStringLiteral("json"));
      break;
    case Command::Calibrate:
      ReadCalibrate(parser, inv);
      break;
    case Command::Verify:
      ReadVerify(parser, inv);
      break;
    case Command::Report:
      ReadReport(parser, inv);
      break;
    case Command::Audit:
      inv.recordFile = RecordArgument(parser);
      break;
  }
  return inv;
}

}  // namespace cli
