#pragma once

// The option engine: a command's option rows, the typed readers that take a
// value into the command's own field, the reading of a command line on Qt's
// QCommandLineParser, the help and the lists the shell's completion asks
// for. It knows no command: each command's rows, checks and help are its
// own file's (cli/commands/), and options several commands share are small
// groups (cli/options/). Reading touches neither the board nor any file;
// every fault is a Failure with the usage exit status.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/Failure.h"

class QCommandLineParser;
#include "model/NumberText.h"

namespace cli {

class Drawing;

// A voltage as typed (C-locale), its value and the option that gave it.
struct Volts {
  QString text;
  double value = 0;
  QString option;  // "--at", ...
};

// A C-locale number: optional sign, digits, point, exponent; finite.
std::optional<double> ReadVolts(const QString& text);

// Volts as C-locale text: the shortest that reads back to the same value.
inline QString VoltsText(double volts) { return QString::fromStdString(model::ShortestText(volts)); }

// The program's version, as --version and the record give it.
QString ProgramVersion();

// The --record name that stands for standard output.
inline constexpr char StandardOutput[] = "-";

namespace options {

// "--out".
inline QString Dashed(const char* name) { return QStringLiteral("--") + QString::fromLatin1(name); }

// An option as given: "--name" and its values (one unless repeatable).
struct Given {
  QString option;
  QStringList values;
  const QString& value() const { return values.first(); }
};

// Takes the value into its field; throws Failure for one it refuses.
using Reader = std::function<void(const Given& given)>;

// One option of a command: its names, its value's placeholder, its help,
// whether it is required or may be repeated, the values the completion
// offers, and its reader, which holds the field it fills.
struct Option {
  const char* name = nullptr;
  const char* shortName = nullptr;
  const char* value = nullptr;  // nullptr: a switch
  QString help = {};
  bool required = false;
  bool repeatable = false;
  QStringList choices = {};
  Reader read = {};
};
using Options = std::vector<Option>;

// --- The typed readers -------------------------------------------------------

Reader Switch(bool& field);
// A whole number from low to high.
Reader Count(unsigned& field, unsigned low, unsigned high);
Reader Count(std::optional<unsigned>& field, unsigned low, unsigned high);
Reader Voltage(Volts& field);
// A repeatable option's every value.
Reader Voltages(std::vector<Volts>& field);
// The argument's bytes (cli/Bytes.h), never empty: "a --table file name is required".
Reader FileName(std::string& field);
Reader FileName(std::optional<std::string>& field);
std::string FileNameOf(const Given& given);
// A number of 0 or more.
Reader NonNegative(double& field);
Reader NonNegative(std::optional<double>& field);
// A text typed for the record or the certificate: UTF-8 (a byte that is
// not would be kept as "?") of at most max characters (a record keeps no
// more); Failure(TextNotUtf8, TextTooLong) otherwise.
const QString& CheckedText(const Given& given, std::size_t max);
// A text for the record: given, it says something, as CheckedText.
Reader Text(std::optional<QString>& field, std::size_t max);

// One value of a closed set, by its name.
template <typename E>
struct Choice {
  QString name;
  E value;
};
template <typename E>
QStringList NamesOf(const std::vector<Choice<E>>& choices) {
  QStringList names;
  for (const Choice<E>& choice : choices) names << choice.name;
  return names;
}
template <typename E>
Reader Pick(E& field, std::vector<Choice<E>> choices, Problem bad) {
  return [&field, choices = std::move(choices), bad](const Given& given) {
    for (const Choice<E>& choice : choices)
      if (given.value() == choice.name) {
        field = choice.value;
        return;
      }
    throw Failure(bad, {given.value()});
  };
}

// --- Commands ------------------------------------------------------------------

// What a command's help says of it.
struct About {
  const char* name = nullptr;      // "calibrate"; an action's own word ("new") under its group
  const char* summary = nullptr;   // its line in the overall help
  const char* synopsis = nullptr;  // after "syscal-cli [--device N] "
  const char* help = nullptr;
  const char* examples[2] = {};
  const char* note = nullptr;      // under the examples
  const char* argument = nullptr;  // its positional argument (RECORD); nullptr: none
  const char* argumentHelp = nullptr;
  bool onBoard = false;  // takes --device, before or after its name
};

// What a command reads besides its options.
struct Line {
  // The command line as it came (the lossless text of argv, cli/Bytes.h),
  // for the program that draws the certificate.
  QStringList arguments;
  QStringList words;                    // after the command (and its action)
  std::optional<std::uint32_t> device;  // --device, wherever it stood
  std::string today;                    // YYYY-MM-DD, local
  const Drawing* drawing = nullptr;     // syscal-cli-report's (cli/Drawer.h); none in syscal-cli
};

// Prints results on out and prompts and progress on err; returns Exit::Ok or
// Exit::CheckFailed and throws Failure otherwise.
using Body = std::function<Exit(std::FILE* out, std::FILE* err)>;

// The command line as parsed, for a command's rows.
struct Reading {
  const QCommandLineParser& parser;
};

// Reads rows from the command line: each given option by its reader, in the
// rows' order; a required one missing is refused.
void ReadRows(const Reading& reading, const Options& rows);

// Reads arguments (the program's name first) against rows alone, as a
// command's own reading does: an option not among them, one repeated or a
// required one missing is refused. For a group's rows on their own.
void ReadAlone(const QStringList& arguments, const Options& rows);

// The name nearest to a mistyped word, as git suggests one: at most two
// edits (a letter added, dropped, changed or two swapped) and no more than
// half the word; nullopt when none is, or two are equally near.
std::optional<QString> Nearest(const QString& word, const QStringList& names);

// The words after a command that takes none: refused.
void RefuseWords(const Line& line);

struct Command {
  About about = {};
  // The rows for the help and the completion.
  std::function<Options()> options = {};
  // Reads the rows and the words into the command's own arguments, checks
  // them together and gives the body that runs them. Empty for a group of
  // actions (history, key), which run as their actions.
  std::function<Body(const Reading& reading, const Line& line)> prepare = {};
  // The actions a group holds (history add, ...), in the help's order.
  std::vector<const Command*> actions = {};
  // It may run in syscal-cli-report (report, history drift).
  bool drawn = false;
};

// The command of a type Args of its own: rows(args) its options bound to
// args's fields, check(args, line) its checks together (the words
// included, when it takes an argument), body(args, out, err) what it does.
template <typename Args>
Command Define(const About& about, std::function<Options(Args&)> rows, std::function<void(Args&, const Line&)> check,
               std::function<Exit(const Args&, std::FILE*, std::FILE*)> body) {
  Command command{about, [rows] {
                    static Args shown;  // the help's: never read into
                    return rows(shown);
                  }};
  const bool takesWords = about.argument != nullptr;
  command.prepare = [rows, check, body, takesWords](const Reading& reading, const Line& line) -> Body {
    auto args = std::make_shared<Args>();
    ReadRows(reading, rows(*args));
    if (!takesWords) RefuseWords(line);
    if (check) check(*args, line);
    return [args, body](std::FILE* out, std::FILE* err) { return body(*args, out, err); };
  };
  return command;
}

// The program: its name, what it says of itself, its options before any
// command and its commands in the help's order.
struct Program {
  const char* name = nullptr;  // "syscal-cli"
  QString usage = {};          // the overall help's usage lines, after "Usage: "
  QString description = {};    // above the list of commands
  QString closing = {};        // under it
  // Its options before or after any command's name (--device), read into
  // the line; help, help-all, version and list-choices are the engine's.
  std::function<Options(Line& line)> overall = {};
  std::vector<const Command*> commands = {};
};

// What a command line asks for: a text to show (help, version, a listing)
// or the body to run.
struct Prepared {
  std::optional<QString> shown;
  const Command* command = nullptr;
  Body run;
};

// arguments: as the program received them, the program's name first.
Prepared Prepare(const Program& program, Line line);

// The help of one command (a group's: of the group), or the overall help
// for nullptr; its every command's with all.
QString HelpOf(const Program& program, const Command* command);

// The values an option takes, one a line, for the shell's completion
// (--list-choices NAME, not shown in the help): its choices, for "help" the
// commands, for a group's name (history, key) its actions. Empty for an
// option without choices.
QStringList ChoicesOf(const Program& program, const QString& option);

}  // namespace options

}  // namespace cli
