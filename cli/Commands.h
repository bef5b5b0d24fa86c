#pragma once

// The commands of syscal-cli, one row each: its name, synopsis, help,
// examples, the argument it takes besides its options and its function
// (cli/commands/). Their options are rows of cli/Options.cpp.

#include <cstdio>
#include <span>

#include "cli/Failure.h"
#include "cli/Options.h"

namespace cli {

// Which commands an option belongs to: a bit per command; Overall also
// before the command.
enum CommandBit : unsigned {
  InBoards = 1u << 0,
  InRead = 1u << 1,
  InCalibrate = 1u << 2,
  InVerify = 1u << 3,
  Overall = 1u << 4,
  InReport = 1u << 5,
  InAudit = 1u << 6,
  InKey = 1u << 7,
  Measuring = InRead | InCalibrate | InVerify,
  Applying = InCalibrate | InVerify,
  OnBoards = InBoards | Measuring | Overall,
  OnRecords = InReport | InAudit,
  Anywhere = OnBoards | OnRecords | InKey,
};

// Prints results on out and prompts and progress on err; returns Exit::Ok or
// Exit::CheckFailed and throws Failure otherwise.
using CommandFunction = Exit (*)(const Invocation& invocation, std::FILE* out, std::FILE* err);

struct CommandRow {
  const char* name;
  const char* summary;  // its line in the overall help
  Command command;
  unsigned bit;
  const char* synopsis;  // after "syscal-cli [--device N] "
  const char* help;
  const char* examples[2];
  const char* note;          // under the examples; nullptr: none
  const char* argument;      // its positional argument (RECORD); nullptr: none
  const char* argumentHelp;  // what the argument is
  CommandFunction run;
  // The word that must follow the name ("key new"); nullptr: none.
  const char* action = nullptr;
};

// Every command, in the order the help lists them.
std::span<const CommandRow> CommandRows();

// "boards, read, ... and audit".
QString CommandNames();

// Throws Failure(UnknownCommand).
const CommandRow& FindCommand(const QString& name);
const CommandRow& RowOf(Command command);

// Runs the invocation's command.
Exit Run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace cli
