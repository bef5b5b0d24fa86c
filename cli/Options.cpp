#include "cli/Options.h"

#include <QCommandLineParser>
#include <charconv>
#include <cmath>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/OptionNames.h"
#include "cli/OptionRows.h"
#include "cli/Source.h"
#include "model/Calibration.h"
#include "model/FunctionRead.h"
#include "model/Metrology.h"
#include "model/NumberText.h"

#ifndef SYSCAL_VERSION
#define SYSCAL_VERSION "0"
#endif

namespace cli {

using namespace options;

namespace {

// The overall help's text: what the program does and a line per command.
QString Summary() {
  QString text = QStringLiteral(
      "Lists, reads, calibrates and verifies VR-3040 and VR-3060 boards without the window.\n"
      "\n"
      "Commands:\n");
  for (const CommandRow& row : CommandRows())
    text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(row.name), -12).arg(QString::fromLatin1(row.summary));
  return text + QStringLiteral("\nsyscal-cli help COMMAND (or COMMAND %1) describes a command, %2 every one.")
                    .arg(names::Dashed(names::Help), names::Dashed(names::HelpAll));
}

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

// "[--device N] ", the overall option a command on a board takes.
QString DeviceUsage() { return QStringLiteral("[%1 N] ").arg(names::Dashed(names::Device)); }

// The help of one command, or the overall help for nullptr.
QString HelpOf(const CommandRow* command) {
  QCommandLineParser parser;
  QString usage;
  if (command) {
    AddOptions(parser, command->bit, command->bit);
    if (command->argument)
      parser.addPositionalArgument(QString::fromLatin1(command->argument), QString::fromLatin1(command->argumentHelp));
    parser.setApplicationDescription(QString::fromLatin1(command->help));
    usage = QStringLiteral("Usage: syscal-cli ") + ((command->bit & OnBoards) ? DeviceUsage() : QString()) +
            QString::fromLatin1(command->synopsis);
  } else {
    AddOptions(parser, Overall, 0);
    parser.setApplicationDescription(Summary());
    usage = QStringLiteral("Usage: syscal-cli ") + DeviceUsage() +
            QStringLiteral("COMMAND [options]\n       syscal-cli help [COMMAND]");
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

// How check points are judged: refused before anything is applied, as the
// guarded rule needs a U that is itself well known (MinGuardedSamples).
void CheckConditions(const Invocation& inv) {
  const bool judging = inv.command == Command::Verify || !inv.checkAt.empty();
  if (inv.decision == model::DecisionRule::Guarded && inv.samples < MinGuardedSamples && judging)
    throw Failure(Problem::GuardedFewSamples, {QString::number(MinGuardedSamples)});
}

// --- Check points at a scale end, figures outside their sane range ----------

// A check point whose ideal count lies at an end of the scale reads clipped
// even on a perfect board: refused, naming the usable interval.
void CheckUsable(const Volts& point, int range) {
  model::CalState state;
  model::SetRangeScale(state, range);
  if (model::CheckVoltsUsable(state, point.value)) return;
  const model::VoltageInterval usable = model::UsableCheckVolts(state);
  throw Failure(Problem::CheckPointAtScaleEnd,
                {point.option, point.text, RangeName(range), VoltsText(usable.Low), VoltsText(usable.High)});
}

void CheckSane(const QString& option, const std::optional<double>& value, double high, const QString& unit) {
  if (value && *value > high)
    throw Failure(Problem::FigureOutOfRange, {option, VoltsText(*value), VoltsText(high), unit});
}

// The figures a check is judged by, within the ranges cli/Options.h names.
void CheckFigures(const Invocation& inv) {
  CheckSane(names::Dashed(names::Tolerance), inv.tolerance, MaxToleranceCounts, QStringLiteral("counts"));
  CheckSane(names::Dashed(names::ReferenceUncertainty), inv.referenceVolts, MaxReferenceVolts, QStringLiteral("V"));
  CheckSane(names::Dashed(names::ReferencePpm), inv.referencePpm, MaxReferencePpm, QStringLiteral("ppm"));
}

void CheckCalibrate(Reading& r) {
  Invocation& inv = r.inv;
  if (r.asFoundGiven && inv.checkAt.empty()) throw Failure(Problem::NeedsCheckAt, {*r.asFoundGiven});
  for (const Volts& point : inv.checkAt) CheckInRange(point, inv.range);
  for (const Volts& point : inv.checkAt) CheckUsable(point, inv.range);
  CheckConditions(inv);
  CheckFigures(inv);
  CheckInRange(inv.offsetPoint, inv.range);
  CheckInRange(inv.gainPoint, inv.range);
  // Refused before anything is applied: reversed or close points give a
  // gain that corrects nothing. The one point-order rule, with half the span.
  const int span = model::RangeSpanVolts(inv.range);
  if (model::OrderOfPoints({inv.offsetPoint.value, inv.gainPoint.value, std::nullopt,
                            model::MinSeparationVolts(span)}) != model::PointOrder::Ok)
    throw Failure(Problem::PointsOrder, {inv.offsetPoint.text, inv.gainPoint.text, RangeName(inv.range),
                                         VoltsText(span * model::MinPointSeparation)});
}

// history ACTION [RECORD...]: the action, and add's records; each action's
// options where it needs them.
void CheckHistory(const QStringList& words, Invocation& inv) {
  static const QStringList Actions = {QStringLiteral("add"),   QStringLiteral("list"),     QStringLiteral("due"),
                                      QStringLiteral("drift"), QStringLiteral("interval"), QStringLiteral("export")};
  if (words.size() < 2 || words[1].isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("an ACTION")});
  inv.historyAction = words[1];
  if (!Actions.contains(inv.historyAction)) throw Failure(Problem::UnknownHistoryAction, {inv.historyAction});
  const bool adding = inv.historyAction == QLatin1String("add");
  if (!adding && words.size() > 2) throw Failure(Problem::ExtraArgument, {words[2]});
  for (const QString& word : words.mid(2)) {
    if (word.isEmpty()) throw Failure(Problem::MissingOption, {QStringLiteral("a RECORD file name")});
    inv.historyRecords.push_back(BytesOf(word));
  }
  if (adding && inv.historyRecords.empty()) throw Failure(Problem::MissingOption, {QStringLiteral("a RECORD file")});
  const bool ofUnit = inv.historyAction == QLatin1String("drift") || inv.historyAction == QLatin1String("interval") ||
                      inv.historyAction == QLatin1String("export");
  if (ofUnit && !inv.serial) throw Failure(Problem::MissingOption, {names::Dashed(names::Serial)});
  if (inv.historyAction == QLatin1String("export") && !inv.dir)
    throw Failure(Problem::MissingOption, {names::Dashed(names::Dir)});
  if (!inv.pdf.empty() && inv.historyAction != QLatin1String("drift"))
    throw Failure(Problem::BadArguments,
                  {QStringLiteral("%1: only history drift draws a PDF").arg(names::Dashed(names::Pdf))});
}

void CheckVerify(Reading& r) {
  Invocation& inv = r.inv;
  if (r.corrections != 1) throw Failure(Problem::OneCorrection);
  if (inv.json && inv.record == std::string(StandardOutput)) throw Failure(Problem::RecordTwiceOnOutput);
  CheckConditions(inv);
  CheckFigures(inv);
  for (const Volts& point : inv.at) CheckInRange(point, inv.range);
  for (const Volts& point : inv.at) CheckUsable(point, inv.range);
}

// A standard of the lab file is the reference: the options that describe
// one by hand would say something else about it.
void CheckStandard(const QCommandLineParser& parser) {
  if (!parser.isSet(QString::fromLatin1(names::Standard))) return;
  for (const char* name : {names::Reference, names::ReferenceUncertainty, names::ReferencePpm})
    if (parser.isSet(QString::fromLatin1(name))) throw Failure(Problem::StandardAndReference, {names::Dashed(name)});
}

// report: a certificate in at least one form; the DCC embeds only a PDF
// this run writes.
void CheckReport(const Invocation& inv) {
  const QString pdf = names::Dashed(names::Pdf);
  const QString dcc = names::Dashed(names::Dcc);
  const QString embed = names::Dashed(names::DccEmbedPdf);
  if (inv.pdf.empty() && !inv.dcc) throw Failure(Problem::MissingOption, {QStringLiteral("%1 or %2").arg(pdf, dcc)});
  if (inv.dccEmbedPdf && !inv.dcc)
    throw Failure(Problem::MissingOption, {QStringLiteral("%1 (which %2 embeds the PDF in)").arg(dcc, embed)});
  if (inv.dccEmbedPdf && inv.pdf.empty())
    throw Failure(Problem::MissingOption, {QStringLiteral("%1 (the certificate %2 embeds)").arg(pdf, embed)});
}

// "unknown option '--bogus'", and Qt's other texts in the style of ours.
Failure ParseFailure(const QCommandLineParser& parser, const CommandRow* command) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty())
    return Failure(
        Problem::UnknownOption,
        {(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first(),
         QStringLiteral("syscal-cli ") + (command ? QString::fromLatin1(command->name) : QStringLiteral("COMMAND")) +
             QLatin1Char(' ') + names::Dashed(names::Help)});
  QString text = parser.errorText();
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return Failure(Problem::BadArguments, {text});
}

// The word after the command that names its action ("key new"), before its
// options are read. How many words it takes.
qsizetype ReadAction(const QStringList& words, const CommandRow& command) {
  if (!command.action) return 1;
  const QString name = QString::fromLatin1(command.name);
  const QString action = QString::fromLatin1(command.action);
  if (words.size() < 2) throw Failure(Problem::MissingAction, {name, action});
  if (words[1] != action) throw Failure(Problem::UnknownAction, {words[1], name, action});
  return 2;
}

// The words after the command and its action: its RECORD, or with audit
// --chain every RECORD.
void ReadWords(const QStringList& words, qsizetype next, const CommandRow& command, Invocation& inv) {
  const QStringList files = words.mid(next);
  if (!command.argument) {
    if (!files.isEmpty()) throw Failure(Problem::ExtraArgument, {files.first()});
    return;
  }
  const QString missing = QStringLiteral("a %1 file").arg(QString::fromLatin1(command.argument));
  if (files.isEmpty() || files.first().isEmpty()) throw Failure(Problem::MissingOption, {missing});
  if (!inv.chain && files.size() > 1) throw Failure(Problem::ExtraArgument, {files[1]});
  if (inv.chain && files.size() < 2) throw Failure(Problem::ChainTooShort);
  for (const QString& file : files) {
    if (file.isEmpty()) throw Failure(Problem::MissingOption, {missing});
    if (inv.chain) inv.records.push_back(BytesOf(file));
  }
  inv.recordFile = BytesOf(files.first());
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
  const qsizetype next = ReadAction(parser.positionalArguments(), command);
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
  if (inv.command == Command::History)
    CheckHistory(parser.positionalArguments(), inv);
  else
    ReadWords(parser.positionalArguments(), next, command, inv);
  if (command.bit & Applying) CheckStandard(parser);
  if (inv.command == Command::Calibrate) CheckCalibrate(reading);
  if (inv.command == Command::Verify) CheckVerify(reading);
  if (inv.sign && (!inv.record || *inv.record == StandardOutput)) throw Failure(Problem::SignNeedsRecordFile);
  if (inv.command == Command::Report) CheckReport(inv);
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
  if (option == QLatin1String(names::Help)) {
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
  if (!all.parse(arguments)) {
    // The hint names the command when one stands among the words.
    const CommandRow* named = nullptr;
    for (const QString& word : arguments.mid(1))
      for (const CommandRow& row : CommandRows())
        if (!named && word == QLatin1String(row.name)) named = &row;
    throw ParseFailure(all, named);
  }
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
  ReadOptions(parser, command, inv);
  return inv;
}

}  // namespace cli
