#include "cli/Options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <charconv>
#include <cmath>

#include "cli/Failure.h"
#include "model/Calibration.h"
#include "model/FunctionRead.h"
#include "model/NumberText.h"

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
    "\n"
    "syscal-cli COMMAND --help describes a command.";

struct CommandName {
  const char* name;
  Command command;
  const char* description;
};
constexpr CommandName Commands[] = {
    {"boards", Command::Boards, "Lists every board present at indices 0-31."},
    {"read", Command::Read, "Configures the board like the wizard and reads channel 0."},
    {"calibrate", Command::Calibrate,
     "Measures the offset point, then the gain point, prints the correction function and, on a board with "
     "a hardware table, writes the table file."},
    {"verify", Command::Verify,
     "Reads each reference voltage through a correction (a table file, a function text, or none) and "
     "checks the error against a tolerance. Exit status 1 when a point fails."},
};

QString Option(const QString& name) { return QStringLiteral("--") + name; }

// The one value of an option given at most once.
std::optional<QString> Single(const QCommandLineParser& parser, const QString& name) {
  const QStringList values = parser.values(name);
  if (values.size() > 1) throw Failure(Problem::RepeatedOption, {Option(name)});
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

// Points the selected range cannot read are refused before the board is
// touched: a calibration or a check there could only measure the rail.
void CheckInRange(const QString& option, const Volts& point, int range) {
  model::CalState state;
  model::SelectRange(state, range);
  const double low = model::CountsToVolts(state, 0);
  const double high = model::CountsToVolts(state, model::MaxCount);
  if (point.value < low || point.value > high)
    throw Failure(Problem::PointOutsideRange,
                  {option, point.text, QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(range)]),
                   VoltsText(low), VoltsText(high)});
}

void AddCommonOptions(QCommandLineParser& parser) {
  parser.addOptions({
      {QStringLiteral("range"), QStringLiteral("Input range: 0-7 or its name, e.g. \"+-10 Volts\"."),
       QStringLiteral("R")},
      {QStringLiteral("differential"), QStringLiteral("Measure channel 0 differentially (default single-ended).")},
      {QStringLiteral("samples"), QStringLiteral("Scans averaged for each reading (default 1)."), QStringLiteral("N")},
  });
}

void AddSourceOptions(QCommandLineParser& parser) {
  parser.addOptions({
      {QStringLiteral("record"), QStringLiteral("Write a JSON record of the run to FILE."), QStringLiteral("FILE")},
      {QStringLiteral("apply-command"),
       QStringLiteral("Run CMD to apply each voltage instead of asking; {volts} is replaced by the voltage."),
       QStringLiteral("CMD")},
      {QStringLiteral("settle"), QStringLiteral("Milliseconds to wait after CMD before measuring (default 0)."),
       QStringLiteral("MS")},
  });
}

void ReadCommon(const QCommandLineParser& parser, Invocation& inv) {
  const QString rangeText = Required(parser, QStringLiteral("range"));
  const auto range = ReadRange(rangeText);
  if (!range) throw Failure(Problem::BadRange, {rangeText});
  inv.range = *range;
  inv.differential = parser.isSet(QStringLiteral("differential"));
  inv.samples = Count(parser, QStringLiteral("samples"), 1, MaxSamples, 1);
}

void ReadSource(const QCommandLineParser& parser, Invocation& inv) {
  inv.record = Single(parser, QStringLiteral("record"));
  if (inv.record && inv.record->isEmpty())
    throw Failure(Problem::MissingOption, {QStringLiteral("a --record file name")});
  inv.applyCommand = Single(parser, QStringLiteral("apply-command"));
  if (inv.applyCommand && QProcess::splitCommand(*inv.applyCommand).isEmpty())
    throw Failure(Problem::BadCommandLine, {*inv.applyCommand});
  inv.settleMs = Count(parser, QStringLiteral("settle"), 0, MaxSettleMs, 0);
}

}  // namespace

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

std::optional<int> ReadRange(const QString& text) {
  const QString wanted = text.simplified();
  bool isNumber = false;
  const int index = wanted.toInt(&isNumber, 10);
  if (isNumber) {
    if (index >= 0 && index < model::RangeCount) return index;
    return std::nullopt;
  }
  for (int i = 0; i < model::RangeCount; ++i) {
    const QString name = QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(i)]);
    QString ascii = name;
    ascii.replace(QChar(0x00B1), QStringLiteral("+-"));
    if (wanted.compare(name, Qt::CaseInsensitive) == 0 || wanted.compare(ascii, Qt::CaseInsensitive) == 0) return i;
  }
  return std::nullopt;
}

Invocation ParseArguments(const QStringList& arguments) {
  Invocation inv;
  const QString program = arguments.isEmpty() ? QStringLiteral("syscal-cli") : arguments.first();

  QCommandLineParser global;
  global.setApplicationDescription(QString::fromLatin1(Summary));
  global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  global.addOption({QStringLiteral("device"),
                    QStringLiteral("Board index 0-31 (default: the board that answers without an index)."),
                    QStringLiteral("N")});
  const QCommandLineOption help = global.addHelpOption();
  const QCommandLineOption version = global.addVersionOption();
  global.addPositionalArgument(QStringLiteral("command"), QStringLiteral("boards, read, calibrate or verify"));
  if (!global.parse(arguments)) throw Failure(Problem::BadArguments, {global.errorText()});
  if (global.isSet(help)) {
    inv.shown = global.helpText();
    return inv;
  }
  if (global.isSet(version)) {
    inv.shown = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
                QLatin1Char('\n');
    return inv;
  }
  if (const auto device = Single(global, QStringLiteral("device"))) {
    const QByteArray bytes = device->toLatin1();
    std::uint32_t index = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), index);
    if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || index > MaxBoardIndex)
      throw Failure(Problem::BadDevice, {*device});
    inv.device = index;
  }
  QStringList rest = global.positionalArguments();
  if (rest.isEmpty()) throw Failure(Problem::NoCommand);
  const QString commandName = rest.takeFirst();
  const CommandName* found = nullptr;
  for (const CommandName& c : Commands)
    if (commandName == QLatin1String(c.name)) found = &c;
  if (!found) throw Failure(Problem::UnknownCommand, {commandName});
  inv.command = found->command;

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(found->description));
  const QCommandLineOption commandHelp = parser.addHelpOption();
  switch (inv.command) {
    case Command::Boards:
      parser.addOption({QStringLiteral("json"), QStringLiteral("Print the list as JSON.")});
      break;
    case Command::Read:
      AddCommonOptions(parser);
      break;
    case Command::Calibrate:
      AddCommonOptions(parser);
      parser.addOptions({
          {QStringLiteral("offset-point"), QStringLiteral("Voltage applied near the bottom of the range."),
           QStringLiteral("V")},
          {QStringLiteral("gain-point"), QStringLiteral("Voltage applied near the top of the range."),
           QStringLiteral("V")},
          {QStringLiteral("out"), QStringLiteral("Table file (default: the date and time in this folder)."),
           QStringLiteral("FILE")},
          {QStringLiteral("force"), QStringLiteral("Replace an existing table file.")},
          {QStringLiteral("fit"), QStringLiteral("offset-first (the wizard's method, default) or two-point."),
           QStringLiteral("FIT")},
      });
      AddSourceOptions(parser);
      break;
    case Command::Verify:
      AddCommonOptions(parser);
      parser.addOptions({
          {QStringLiteral("table"), QStringLiteral("Check this table file, loaded into the board."),
           QStringLiteral("FILE")},
          {QStringLiteral("function"), QStringLiteral("Check this correction function text, applied in software."),
           QStringLiteral("TEXT")},
          {QStringLiteral("raw"), QStringLiteral("Check the board without a correction (as found).")},
          {QStringLiteral("at"), QStringLiteral("Reference voltage; give it once for each point."),
           QStringLiteral("V")},
          {QStringLiteral("tolerance"), QStringLiteral("Largest error that passes, in counts (default 1)."),
           QStringLiteral("COUNTS")},
      });
      AddSourceOptions(parser);
      break;
  }
  rest.prepend(program + QLatin1Char(' ') + commandName);
  if (!parser.parse(rest)) throw Failure(Problem::BadArguments, {parser.errorText()});
  if (parser.isSet(commandHelp)) {
    inv.shown = parser.helpText().replace(QStringLiteral("[options]"),
                                          QStringLiteral("[--device N] ") + commandName + QStringLiteral(" [options]"));
    return inv;
  }
  if (!parser.positionalArguments().isEmpty())
    throw Failure(Problem::ExtraArgument, {parser.positionalArguments().first()});

  switch (inv.command) {
    case Command::Boards:
      inv.json = parser.isSet(QStringLiteral("json"));
      break;
    case Command::Read:
      ReadCommon(parser, inv);
      break;
    case Command::Calibrate: {
      ReadCommon(parser, inv);
      inv.offsetPoint = ReadPoint(QStringLiteral("--offset-point"), Required(parser, QStringLiteral("offset-point")));
      inv.gainPoint = ReadPoint(QStringLiteral("--gain-point"), Required(parser, QStringLiteral("gain-point")));
      inv.out = Single(parser, QStringLiteral("out"));
      if (inv.out && inv.out->isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("an --out file name")});
      inv.force = parser.isSet(QStringLiteral("force"));
      if (const auto fit = Single(parser, QStringLiteral("fit"))) {
        if (*fit == QLatin1String("offset-first")) {
          inv.fit = Fit::OffsetFirst;
        } else if (*fit == QLatin1String("two-point")) {
          inv.fit = Fit::TwoPoint;
        } else {
          throw Failure(Problem::BadFit, {*fit});
        }
      }
      ReadSource(parser, inv);
      CheckInRange(QStringLiteral("--offset-point"), inv.offsetPoint, inv.range);
      CheckInRange(QStringLiteral("--gain-point"), inv.gainPoint, inv.range);
      if (inv.fit == Fit::TwoPoint && inv.offsetPoint.value == inv.gainPoint.value)
        throw Failure(Problem::SamePoints, {inv.offsetPoint.text});
      break;
    }
    case Command::Verify: {
      ReadCommon(parser, inv);
      const auto table = Single(parser, QStringLiteral("table"));
      const auto function = Single(parser, QStringLiteral("function"));
      const bool raw = parser.isSet(QStringLiteral("raw"));
      if (int(table.has_value()) + int(function.has_value()) + int(raw) != 1) throw Failure(Problem::OneCorrection);
      if (table) {
        if (table->isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("a --table file name")});
        inv.correction = CorrectionKind::Table;
        inv.table = *table;
      } else if (function) {
        if (!model::ReadFunctionText(function->toStdString(), '.'))
          throw Failure(Problem::BadFunctionText, {*function});
        inv.correction = CorrectionKind::Function;
        inv.functionText = *function;
      } else {
        inv.correction = CorrectionKind::Raw;
      }
      const QStringList at = parser.values(QStringLiteral("at"));
      if (at.isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("--at")});
      for (const QString& text : at) inv.at.push_back(ReadPoint(QStringLiteral("--at"), text));
      if (const auto tolerance = Single(parser, QStringLiteral("tolerance"))) {
        const auto value = ReadVolts(*tolerance);
        if (!value || *value < 0) throw Failure(Problem::BadNumber, {QStringLiteral("--tolerance"), *tolerance});
        inv.tolerance = *value;
      }
      ReadSource(parser, inv);
      for (const Volts& point : inv.at) CheckInRange(QStringLiteral("--at"), point, inv.range);
      break;
    }
  }
  return inv;
}

}  // namespace cli
