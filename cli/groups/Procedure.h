#pragma once

// A documented procedure for calibrate and verify: --procedure FILE (the
// procedure file, lab/ProcedureFile.h), and the options it fixes, which
// beside it are usage errors: the range and mode, the points, the samples,
// the tolerance, the decision rule and the fit. Options required without a
// procedure (--range, the points) are required only without one.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "lab/ProcedureFile.h"
#include "record/Record.h"

namespace cli {

struct ProcedureChoice {
  std::optional<std::string> file;         // --procedure's bytes
  std::optional<lab::ProcedureFile> read;  // by CheckProcedure
  // The options a procedure fixes that were given, as given ("--range").
  QStringList fixedGiven;
  // Rows required only without a procedure, by name.
  std::vector<const char*> requiredWithout;
};

options::Option ProcedureOption(ProcedureChoice& choice);

// Marks the rows named as fixed by a procedure: each given is noted in
// choice; a required one becomes required only without --procedure (its
// help says so).
void FixedByProcedure(options::Options& rows, ProcedureChoice& choice, const std::vector<const char*>& names);

// Before anything is applied: without --procedure, a row required without
// it missing is refused as the engine refuses a required one; with it, an
// option it fixes is refused (Problem::FixedByProcedure), then the file is
// read (Problem::BadProcedure for one that cannot be used).
void CheckProcedure(ProcedureChoice& choice);

// Refused (Problem::ProcedureOtherModel, a usage error) before anything is
// applied when the procedure names another board model; name and productId
// are the board's.
void RefuseOtherModel(const ProcedureChoice& choice, const QString& name, std::uint32_t productId);

// What the record keeps of the procedure followed.
record::ProcedureUsed UsedOf(const lab::ProcedureFile& procedure);

}  // namespace cli
