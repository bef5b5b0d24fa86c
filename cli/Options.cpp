/*
 * Turns the command line into either a text to show or a prepared command to run, and throws a
 * Failure for arguments it refuses. Prepare parses twice with QCommandLineParser: first with the
 * options of every command, to find the command among the words, then with those the chosen
 * command takes. The option rows drive both parses and the reading: AddRows declares them to the
 * parser, RefuseRepeated checks how often they were given, and ReadRows calls their readers. The
 * readers built here hold references to the fields they fill, so those fields must still exist
 * when the rows are read.
 */
#include "cli/Options.h"

#include <QCommandLineParser>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "cli/Bytes.h"

#ifndef SYSCAL_VERSION
// Used when the build defines no version. It must stay a string literal, since QStringLiteral
// takes nothing else.
#define SYSCAL_VERSION "0"
#endif

namespace cli {

QString ProgramVersion() { return QStringLiteral(SYSCAL_VERSION); }

// Reads the whole text as one finite decimal number, or gives nullopt: "+1.5" and "-.5" are read,
// while "", "5V", " 5" and "1e999" are not. The reading is the same in every locale, with a point
// as the decimal sign.
std::optional<double> ReadVolts(const QString& text) {
  QByteArray bytes = text.toLatin1();
  if (text.size() != bytes.size() || bytes.isEmpty()) return std::nullopt;
  const char* first = bytes.data();
  const char* last = first + bytes.size();
  // from_chars takes a minus but no plus; after either comes a digit or the point.
  const char* body = (*first == '+' || *first == '-') ? first + 1 : first;
  if (*first == '+') ++first;
  // Checking the character after the sign refuses "+-5", which would otherwise reach from_chars as
  // "-5" once the plus is skipped. It also refuses "inf" and "nan", which from_chars would accept.
  if (body == last || !(std::isdigit(static_cast<unsigned char>(*body)) || *body == '.')) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace options {

// --- The typed readers -------------------------------------------------------

namespace {

// Takes plain decimal digits within low to high, both included. A sign, a space or a value too
// large for unsigned ends in the same BadCount as one out of range, and the failure carries both
// bounds.
unsigned CountOf(const Given& given, unsigned low, unsigned high) {
  const QByteArray bytes = given.value().toLatin1();
  unsigned value = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // from_chars stops at the first character it can't use and still reports success, so "12x" is
  // caught only by comparing end with the end of the text.
  if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || value < low || value > high)
    throw Failure(Problem::BadCount, {given.option, given.value(), QString::number(low), QString::number(high)});
  return value;
}

// The text as typed and the option's name are kept beside the number. The text is a parameter of
// its own because a repeatable option calls this once per value.
Volts PointOf(const Given& given, const QString& text) {
  const auto value = ReadVolts(text);
  if (!value) throw Failure(Problem::BadNumber, {given.option, text});
  return {text, *value, given.option};
}

double NonNegativeOf(const Given& given) {
  const auto value = ReadVolts(given.value());
  // Zero passes, and so does "-0", since negative zero is not less than zero.
  if (!value || *value < 0) throw Failure(Problem::BadNonNegative, {given.option, given.value()});
  return *value;
}

}  // namespace

// The reader must not ask for given.value(): ReadRows hands a switch an empty list, which has no
// first element.
Reader Switch(bool& field) {
  return [&field](const Given&) { field = true; };
}

Reader Count(unsigned& field, unsigned low, unsigned high) {
  return [&field, low, high](const Given& given) { field = CountOf(given, low, high); };
}

Reader Count(std::optional<unsigned>& field, unsigned low, unsigned high) {
  return [&field, low, high](const Given& given) { field = CountOf(given, low, high); };
}

Reader Voltage(Volts& field) {
  return [&field](const Given& given) { field = PointOf(given, given.value()); };
}

// Appends in the order given and doesn't clear the field first. When a later value is bad, the
// earlier ones are already in the field as the Failure is thrown.
Reader Voltages(std::vector<Volts>& field) {
  return [&field](const Given& given) {
    for (const QString& text : given.values) field.push_back(PointOf(given, text));
  };
}

// "a --table file name is required", "an --out file name ..." (a short
// name is read letter by letter).
std::string FileNameOf(const Given& given) {
  if (!given.value().isEmpty()) return BytesOf(given.value());
  // The name starts after the two dashes. "--svg" is five characters long and begins with s, so it
  // gets "an"; "--table" is longer and begins with t, so it gets "a".
  const QChar first = given.option.at(2);
  const bool an = QStringLiteral("aeiou").contains(first) ||
                  (given.option.size() <= 5 && QStringLiteral("fhlmnrsx").contains(first));
  throw Failure(Problem::MissingOption,
                {QStringLiteral("%1 %2 file name").arg(QLatin1String(an ? "an" : "a"), given.option)});
}

Reader FileName(std::string& field) {
  return [&field](const Given& given) { field = FileNameOf(given); };
}

Reader FileName(std::optional<std::string>& field) {
  return [&field](const Given& given) { field = FileNameOf(given); };
}

Reader NonNegative(double& field) {
  return [&field](const Given& given) { field = NonNegativeOf(given); };
}

Reader NonNegative(std::optional<double>& field) {
  return [&field](const Given& given) { field = NonNegativeOf(given); };
}

// Returns the option's text once it is known to be valid Unicode of at most max characters. The
// result refers into given, so a caller that keeps it has to copy it.
const QString& CheckedText(const Given& given, std::size_t max) {
  const QString& text = given.value();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // TextOf keeps a byte that is not UTF-8 as a lone surrogate.
    const char16_t c = text[i].unicode();
    // The bounds check comes before the look at the next unit, so a high surrogate at the very end
    // counts as a lone one.
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    if (pair) {
      // Steps over the low half of the pair, which would otherwise be refused as a lone surrogate
      // on the next round.
      ++i;
    } else if (QChar::isSurrogate(c)) {
      // A lone surrogate from 0xDC80 to 0xDCFF is reported as the byte it stands for: 0xDCE9 gives
      // "E9". Another one is reported by its full value, such as "D800".
      throw Failure(Problem::TextNotUtf8,
                    {given.option, QString::number(c >= 0xDC80 && c <= 0xDCFF ? c - 0xDC00 : c, 16).toUpper()});
    }
  }
  // Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once
  // against max.
  const auto characters = static_cast<std::size_t>(text.toUcs4().size());
  if (characters > max)
    throw Failure(Problem::TextTooLong, {given.option, QString::number(characters), QString::number(max)});
  return text;
}

Reader Text(std::optional<QString>& field, std::size_t max) {
  return [&field, max](const Given& given) {
    // Trimming serves only this test for a blank text; the text stored below keeps its outer
    // spaces.
    if (given.value().trimmed().isEmpty())
      throw Failure(Problem::MissingOption, {QStringLiteral("a text for ") + given.option});
    field = CheckedText(given, max);
  };
}

// --- Reading -------------------------------------------------------------------

void ReadRows(const Reading& reading, const Options& rows) {
  // Rows are read in their own order, not in that of the command line, so with several bad options
  // the first row's failure is the one thrown. Callers run RefuseRepeated beforehand, because most
  // single-value readers here look at the first value only.
  for (const Option& row : rows) {
    // This comes before the test for required options, so a row without a reader is never reported
    // as missing.
    if (!row.read) continue;
    const QString name = QString::fromLatin1(row.name);
    if (!reading.parser.isSet(name)) {
      if (row.required) throw Failure(Problem::MissingOption, {Dashed(row.name)});
      continue;
    }
    row.read(Given{Dashed(row.name), row.value ? reading.parser.values(name) : QStringList{}});
  }
}

// Suggests the one name closest to a mistyped word, or nullopt when none is close enough or two
// are equally close. A name listed twice ties with itself, so names should hold no duplicates.
std::optional<QString> Nearest(const QString& word, const QStringList& names) {
  // Edit distance by table: at(i, j) is the cost of turning the first i characters of a into the
  // first j of b, where inserting, dropping or replacing a character costs 1.
  const auto distance = [](const QString& a, const QString& b) {
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<qsizetype>> d(static_cast<std::size_t>(n + 1),
                                          std::vector<qsizetype>(static_cast<std::size_t>(m + 1)));
    const auto at = [&d](qsizetype i, qsizetype j) -> qsizetype& {
      return d[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    };
    for (qsizetype i = 0; i <= n; ++i) at(i, 0) = i;
    for (qsizetype j = 0; j <= m; ++j) at(0, j) = j;
    for (qsizetype i = 1; i <= n; ++i)
      for (qsizetype j = 1; j <= m; ++j) {
        const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
        at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
        // Swapping two neighbours also costs 1. "lsit" is thus 1 away from "list", where two
        // replacements would make it 2.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    return at(n, m);
  };
  // Words of any length are bounded by the line itself; a long one is no typo.
  constexpr qsizetype MaxCompared = 64;
  if (word.isEmpty() || word.size() > MaxCompared) return std::nullopt;
  std::optional<QString> best;
  // Starting at 3 lets only distances of 0 to 2 become the best.
  qsizetype bestDistance = 3;
  bool tie = false;
  for (const QString& name : names) {
    const qsizetype d = distance(word, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
      // A closer name settles any earlier tie, including one counted at the starting value of 3
      // before there was a best.
      tie = false;
    } else if (d == bestDistance) {
      tie = true;
    }
  }
  // The distance may be at most half the word's length: "ad" gets "add" (1 * 2 is not above 2),
  // but a single wrong letter gets no suggestion.
  if (!best || tie || bestDistance * 2 > word.size()) return std::nullopt;
  return best;
}

// For commands that take no further words; the first one left over is named in the failure.
void RefuseWords(const Line& line) {
  if (!line.words.isEmpty()) throw Failure(Problem::ExtraArgument, {line.words.first()});
}

namespace {

// What an option shows instead of running the command; of several given,
// the first here.
enum class Shows { Choices, HelpAll, Help, Version };

struct Shown {
  const char* name;
  const char* shortName;
  const char* value;
  const char* help;
  Shows shows;
};

// Every command's, and the overall help's.
constexpr Shown ShownRows[] = {
    {"help", "h", nullptr, "Shows this help.", Shows::Help},
    {"help-all", nullptr, nullptr, "Shows the help of every command.", Shows::HelpAll},
    {"version", "v", nullptr, "Shows the program's version.", Shows::Version},
    // Not in the help: the shell's completion asks it (packaging/bash-completion).
    {"list-choices", nullptr, "OPTION", "Lists the values OPTION takes, one a line.", Shows::Choices},
};

// The group whose action a command is; nullptr for none.
const Command* GroupOf(const Program& program, const Command* command) {
  // Compares addresses, not names, so command must be one of the program's own objects, as
  // FindCommand and FindAction return them. A group itself is not among the actions and gives
  // nullptr.
  for (const Command* group : program.commands)
    for (const Command* action : group->actions)
      if (action == command) return group;
  return nullptr;
}

// "calibrate", "history due".
QString FullName(const Program& program, const Command& command) {
  const Command* group = GroupOf(program, &command);
  const QString name = QString::fromLatin1(command.about.name);
  return group ? QString::fromLatin1(group->about.name) + QLatin1Char(' ') + name : name;
}

// A group of one action shows as it (key, key new).
const Command* Shown1(const Command* command) {
  return command && command->actions.size() == 1 ? command->actions.front() : command;
}

Options OverallOf(const Program& program) {
  // The rows' readers refer to the line they were made for, so it is static to outlast this call.
  // These rows serve only to declare options and print help; Prepare makes others for the real
  // line.
  static Line unused;
  return program.overall(unused);
}

void AddOption(QCommandLineParser& parser, const char* name, const char* shortName, const char* value,
               const QString& help, bool hidden) {
  QStringList names;
  if (shortName) names << QString::fromLatin1(shortName);
  names << QString::fromLatin1(name);
  QCommandLineOption option(names, help);
  // Naming a value is what makes Qt expect one; without it the option is a switch.
  if (value) option.setValueName(QString::fromLatin1(value));
  if (hidden) option.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(option);
}

// Declares the rows to the parser and notes their names in added. markRequired adds " Required."
// to the help of required rows.
void AddRows(QCommandLineParser& parser, const Options& rows, bool markRequired, QStringList& added) {
  for (const Option& row : rows) {
    // Commands may share an option name, and Qt refuses to add a name twice. The first row of a
    // name decides its short name, value and help in this parser.
    if (added.contains(QLatin1String(row.name))) continue;
    added << QString::fromLatin1(row.name);
    AddOption(parser, row.name, row.shortName, row.value,
              row.help + (row.required && markRequired ? QStringLiteral(" Required.") : QString()), false);
  }
}

void AddShown(QCommandLineParser& parser, QStringList& added) {
  for (const Shown& row : ShownRows) {
    added << QString::fromLatin1(row.name);
    AddOption(parser, row.name, row.shortName, row.value, QString::fromLatin1(row.help), row.shows == Shows::Choices);
  }
}

// The parser for one command: the overall options it takes, the engine's
// and its own; the overall help's for nullptr.
QStringList AddCommand(QCommandLineParser& parser, const Program& program, const Command* command) {
  QStringList added;
  if (!command || command->about.onBoard) AddRows(parser, OverallOf(program), false, added);
  // These go in before the command's own rows, so a row of the same name there is passed over.
  AddShown(parser, added);
  if (command) AddRows(parser, command->options(), true, added);
  return added;
}

// Every option of every command, to find the command wherever the options stand.
QStringList AddEverything(QCommandLineParser& parser, const Program& program) {
  QStringList added;
  AddRows(parser, OverallOf(program), false, added);
  AddShown(parser, added);
  for (const Command* command : program.commands) {
    AddRows(parser, command->options(), false, added);
    for (const Command* action : command->actions) AddRows(parser, action->options(), false, added);
  }
  return added;
}

QString CommandNames(const Program& program) {
  QStringList names;
  for (const Command* command : program.commands) names << QString::fromLatin1(command->about.name);
  // takeLast needs an element, so the program must have commands.
  const QString last = names.takeLast();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// "add, list, due, drift, interval or export".
QString ActionNames(const Command& group) {
  QStringList names;
  for (const Command* action : group.actions) names << QString::fromLatin1(action->about.name);
  const QString last = names.takeLast();
  // With a single action the list is empty after takeLast, and the name stands alone without "or".
  return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// Returns the program's own object or throws, so callers need no null check. The failure lists the
// commands either way and adds a suggestion when Nearest finds one.
const Command& FindCommand(const Program& program, const QString& name) {
  QStringList names;
  for (const Command* command : program.commands) {
    if (name == QLatin1String(command->about.name)) return *command;
    names << QString::fromLatin1(command->about.name);
  }
  if (const auto near = Nearest(name, names))
    throw Failure(Problem::UnknownCommandNear, {name, *near, CommandNames(program)});
  throw Failure(Problem::UnknownCommand, {name, CommandNames(program)});
}

// "syscal-cli key new", "syscal-cli history add, list, ... or export".
QString ActionsGiven(const Program& program, const Command& group) {
  return QStringLiteral("%1 %2 %3")
      .arg(QString::fromLatin1(program.name), QString::fromLatin1(group.about.name), ActionNames(group));
}

const Command& FindAction(const Program& program, const Command& group, const QString& name) {
  QStringList names;
  for (const Command* action : group.actions) {
    if (name == QLatin1String(action->about.name)) return *action;
    names << QString::fromLatin1(action->about.name);
  }
  if (const auto near = Nearest(name, names))
    throw Failure(Problem::UnknownActionNear, {name, *near, ActionsGiven(program, group)});
  throw Failure(Problem::UnknownAction, {name, ActionsGiven(program, group)});
}

// Builds the help text from a parser that is filled but never parses; nullptr gives the overall
// help with the list of commands.
QString HelpOfOne(const Program& program, const Command* command) {
  QCommandLineParser parser;
  AddCommand(parser, program, command);
  QString usage;
  if (command) {
    const About& about = command->about;
    if (about.argument)
      parser.addPositionalArgument(QString::fromLatin1(about.argument), QString::fromLatin1(about.argumentHelp));
    parser.setApplicationDescription(QString::fromLatin1(about.help));
    usage = QStringLiteral("Usage: %1 ").arg(QString::fromLatin1(program.name)) +
            (about.onBoard ? QStringLiteral("[--device N] ") : QString()) + QString::fromLatin1(about.synopsis);
  } else {
    QString text = program.description + QStringLiteral("\n\nCommands:\n");
    for (const Command* c : program.commands)
      text += QStringLiteral("  %1%2\n")
                  .arg(QString::fromLatin1(c->about.name), -12)
                  .arg(QString::fromLatin1(c->about.summary));
    parser.setApplicationDescription(text + QLatin1Char('\n') + program.closing);
    usage = QStringLiteral("Usage: ") + program.usage;
  }
  // Qt's first line names the program as it was started, with [options] only.
  QString text = parser.helpText();
  // Everything from the first line break on is kept, so the new usage line takes the place of Qt's
  // and the break stays.
  text = usage + text.mid(text.indexOf(QLatin1Char('\n')));
  if (command) {
    const About& about = command->about;
    text += QStringLiteral("\nExamples:\n  %1\n  %2\n")
                .arg(QString::fromLatin1(about.examples[0]), QString::fromLatin1(about.examples[1]));
    if (about.note) text += QLatin1Char('\n') + QString::fromLatin1(about.note) + QLatin1Char('\n');
  }
  return text;
}

QString AllHelp(const Program& program) {
  QString text = HelpOfOne(program, nullptr);
  for (const Command* command : program.commands) {
    text += QLatin1Char('\n') + HelpOfOne(program, Shown1(command));
    // A group with a single action was already shown as that action through Shown1, so listing it
    // here would print it twice.
    if (command->actions.size() > 1)
      for (const Command* action : command->actions) text += QLatin1Char('\n') + HelpOfOne(program, action);
  }
  return text;
}

// What help, version or listing was asked for, wherever it stands; nullopt
// for none. The full help before the short one before the version.
std::optional<QString> ShownBy(const Program& program, const QCommandLineParser& parser, const Command* command) {
  std::optional<Shows> asked;
  QString listed;
  for (const Shown& row : ShownRows) {
    if (!parser.isSet(QString::fromLatin1(row.name))) continue;
    // The order of the Shows values is the precedence: with --version and --help both given, Help
    // is the lower value and wins.
    if (!asked || row.shows < *asked) asked = row.shows;
    if (row.shows == Shows::Choices) listed = parser.value(QString::fromLatin1(row.name));
  }
  if (!asked) return std::nullopt;
  switch (*asked) {
    case Shows::Help:
      return HelpOfOne(program, Shown1(command));
    case Shows::HelpAll:
      return AllHelp(program);
    case Shows::Version:
      return QStringLiteral("%1 %2\n").arg(QString::fromLatin1(program.name), ProgramVersion());
    case Shows::Choices: {
      const QStringList choices = ChoicesOf(program, listed);
      // An option without choices gives an empty text, not nullopt, so Prepare still stops here
      // and runs no command.
      return choices.isEmpty() ? QString() : choices.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
  }
  return std::nullopt;
}

// "unknown option '--bogus'", and Qt's other texts in the style of ours.
// The nearest of the parser's long options is suggested.
Failure ParseFailure(const Program& program, const QCommandLineParser& parser, const QStringList& names,
                     const Command* command) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    const QString typed = (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first();
    const QString hint =
        QStringLiteral("%1 %2 --help")
            .arg(QString::fromLatin1(program.name), command ? FullName(program, *command) : QStringLiteral("COMMAND"));
    QStringList shown = names;
    shown.removeAll(QStringLiteral("list-choices"));  // the completion's, not the user's
    // A single letter is left without a suggestion, since the names compared are long ones.
    if (unknown.first().size() > 1)
      if (const auto near = Nearest(unknown.first(), shown))
        return Failure(Problem::UnknownOptionNear, {typed, QStringLiteral("--") + *near, hint});
    return Failure(Problem::UnknownOption, {typed, hint});
  }
  QString text = parser.errorText();
  // Qt's "Missing value after '--out'." becomes "missing value after '--out'".
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return Failure(Problem::BadArguments, {text});
}

// The row of a name or a short name among the command's.
const char* LongName(const Options& rows, const QString& name) {
  for (const Option& row : rows)
    if (name == QLatin1String(row.name) || (row.shortName && name == QLatin1String(row.shortName))) return row.name;
  return nullptr;
}

// Every option but the repeatable ones at most once, whatever its form.
void RefuseRepeated(const QCommandLineParser& parser, const Options& rows) {
  QStringList seen;
  // optionNames holds an entry for each time an option was given, in the form typed. LongName
  // brings short and long forms to one name, so mixing the two counts as a repeat. Names outside
  // rows, such as help, are skipped.
  for (const QString& given : parser.optionNames()) {
    const char* name = LongName(rows, given);
    if (!name) continue;
    bool repeatable = false;
    for (const Option& row : rows)
      if (row.name == name) repeatable = row.repeatable;
    if (repeatable) continue;
    if (seen.contains(QLatin1String(name))) throw Failure(Problem::RepeatedOption, {Dashed(name)});
    seen << QString::fromLatin1(name);
  }
}

}  // namespace

QString HelpOf(const Program& program, const Command* command) { return HelpOfOne(program, Shown1(command)); }

// Parses and reads a set of rows with no command around them. Qt takes the first entry of
// arguments as the program's name and skips it. The help and version options are not declared
// here, so they count as unknown unless rows has them.
void ReadAlone(const QStringList& arguments, const Options& rows) {
  QCommandLineParser parser;
  QStringList added;
  AddRows(parser, rows, false, added);
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) throw Failure(Problem::UnknownOption, {Dashed(unknown.first().toLatin1().constData()), {}});
    throw Failure(Problem::BadArguments, {parser.errorText()});
  }
  RefuseRepeated(parser, rows);
  ReadRows(Reading{parser}, rows);
}

// Tries "help" first, then a group's name, then an option with or without its dashes. The first
// row of that name decides, with a command's own rows looked at before those of its actions.
QStringList ChoicesOf(const Program& program, const QString& option) {
  QStringList names;
  if (option == QLatin1String("help")) {
    for (const Command* command : program.commands) names << QString::fromLatin1(command->about.name);
    return names;
  }
  // A group's name: its actions (history add, ..., key new).
  for (const Command* command : program.commands)
    if (option == QLatin1String(command->about.name) && !command->actions.empty()) {
      for (const Command* action : command->actions) names << QString::fromLatin1(action->about.name);
      return names;
    }
  const QString bare = option.startsWith(QLatin1String("--")) ? option.mid(2) : option;
  for (const Command* command : program.commands) {
    const Options rows = command->options();
    for (const Option& row : rows)
      if (bare == QLatin1String(row.name)) return row.choices;
    for (const Command* action : command->actions)
      for (const Option& row : action->options())
        if (bare == QLatin1String(row.name)) return row.choices;
  }
  return names;
}

// Either sets prepared.shown, or sets the command and its run, or throws. A caller must test shown
// for being set, not for being non-empty.
Prepared Prepare(const Program& program, Line line) {
  Prepared prepared;
  const QStringList& arguments = line.arguments;
  QCommandLineParser all;
  // Qt has to know which options take a value to tell a value from a word, so the command can only
  // be found once all of them are declared.
  const QStringList everything = AddEverything(all, program);
  if (!all.parse(arguments)) {
    // The hint names the command (and its action) when one stands among
    // the words, and the nearest option is one of its own.
    const Command* named = nullptr;
    const QStringList words = arguments.mid(1);
    // The parse failed, so the raw arguments are searched. The first one equal to a command's name
    // wins, and an action counts only directly after its group.
    for (qsizetype i = 0; i < words.size() && !named; ++i)
      for (const Command* command : program.commands)
        if (!named && words[i] == QLatin1String(command->about.name)) {
          named = command;
          for (const Command* action : command->actions)
            if (i + 1 < words.size() && words[i + 1] == QLatin1String(action->about.name)) named = action;
        }
    if (!named) throw ParseFailure(program, all, everything, named);
    QCommandLineParser own;
    // The second parser is never run; it only yields the names that a suggestion may come from,
    // while the error itself comes from the first.
    throw ParseFailure(program, all, AddCommand(own, program, named), named);
  }
  const QStringList words = all.positionalArguments();
  if (words.isEmpty() || words.first() == QLatin1String("help")) {
    const Command* named = words.size() >= 2 ? &FindCommand(program, words[1]) : nullptr;
    if (named && words.size() >= 3 && named->actions.size() > 1) named = &FindAction(program, *named, words[2]);
    // For "help history add" the action belongs to a group, so three words are allowed; for "help
    // calibrate" the limit is two, and a third word is refused.
    const qsizetype allowed = named && GroupOf(program, named) ? 3 : 2;
    if (words.size() > allowed) throw Failure(Problem::ExtraArgument, {words[allowed]});
    // Comes before the NoCommand failure, so that --version or --help works without a command.
    if ((prepared.shown = ShownBy(program, all, named))) return prepared;
    if (words.isEmpty()) throw Failure(Problem::NoCommand);
    prepared.shown = HelpOf(program, named);
    return prepared;
  }
  const Command* command = &FindCommand(program, words.first());
  qsizetype used = 1;
  if (!command->actions.empty()) {
    // The action's word before its options are read; help for the group
    // when none stands there.
    if (words.size() < 2) {
      if ((prepared.shown = ShownBy(program, all, command))) return prepared;
      throw Failure(Problem::MissingAction,
                    {QString::fromLatin1(command->about.name), ActionsGiven(program, *command)});
    }
    command = &FindAction(program, *command, words[1]);
    used = 2;
  }

  // Then with the command's own options.
  QCommandLineParser parser;
  const QStringList names = AddCommand(parser, program, command);
  // An option that belongs only to another command passed the first parse and is refused here.
  if (!parser.parse(arguments)) throw ParseFailure(program, parser, names, command);
  if ((prepared.shown = ShownBy(program, parser, command))) return prepared;
  // This is the same onBoard condition as in AddCommand, so the rows read here are ones the parser
  // knows. Their readers fill this line, so they must run before it is handed to the command.
  const Options overall = command->about.onBoard ? program.overall(line) : Options{};
  Options rows = overall;
  for (const Option& row : command->options()) rows.push_back(row);
  RefuseRepeated(parser, rows);
  const Reading reading{parser};
  // Only the overall rows are read here; the command's own are left to its prepare, which gets the
  // same reading.
  ReadRows(reading, overall);
  // Drops the command's word, and the action's if there is one: "history add x" leaves just "x".
  line.words = parser.positionalArguments().mid(used);
  prepared.command = command;
  // reading refers to the local parser, which ends with this function, so what prepare returns
  // must not hold on to it.
  prepared.run = command->prepare(reading, line);
  return prepared;
}

}  // namespace options

}  // namespace cli
