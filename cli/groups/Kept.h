#pragma once

// Where calibrate and verify keep their record: --record (a file, or - for
// standard output), --force, --sign KEY (RECORD.sig beside it, cli/Signing.h)
// and --history URL (the record added to that store, commands/History.h).

#include <QString>
#include <optional>
#include <string>

#include "cli/Options.h"

namespace cli {

struct Kept {
  // File names are the argument's bytes (see cli/Bytes.h); "-" is standard output.
  std::optional<std::string> record;
  bool force = false;               // an existing table or record may be replaced
  std::optional<std::string> sign;  // the private key's file
  std::optional<QString> history;   // the store's URL, checked (history/Location.h)
  bool RecordInFile() const { return record && *record != StandardOutput; }
};

options::Option RecordOption(Kept& kept);
options::Option SignOption(Kept& kept);
options::Option HistoryOption(std::optional<QString>& history, const QString& help);
// --history's help for calibrate and verify.
QString AddsToHistoryHelp();

// --sign needs --record FILE.
void CheckKept(const Kept& kept);

}  // namespace cli
