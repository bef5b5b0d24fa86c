#pragma once

// The options of syscal-cli, one row each (cli/OptionRows.cpp): its names,
// its value, its help, the commands it belongs to, its default, its choices,
// whether it may be repeated, and the small typed reader that takes it into
// the invocation. Private to cli/Options.cpp and cli/OptionRows.cpp.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "cli/Options.h"

namespace cli::options {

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

// Every option, in the order they are read and the help lists them.
const std::vector<OptionRow>& OptionRows();

// The row of a name ("range") or short name ("h"); nullptr for none.
const OptionRow* FindOption(const QString& name);

// "--range".
QString Option(const OptionRow& row);

// The names of --fit's choices, as the record keeps them.
extern const std::vector<Choice> FitChoices;

}  // namespace cli::options
