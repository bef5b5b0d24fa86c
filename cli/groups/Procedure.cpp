/*
 * Ties a procedure file to the command's option rows through one shared ProcedureChoice.
 * FixedByProcedure wraps the rows' readers before parsing, so that parsing fills in which fixed
 * options were given. CheckProcedure then judges those notes and loads the file, and
 * RefuseOtherModel compares the result with the board, so the calls must keep that order.
 */
#include "cli/groups/Procedure.h"

#include <algorithm>
#include <cstring>

#include "cli/BoardAccess.h"
#include "cli/Bytes.h"

namespace cli {

options::Option ProcedureOption(ProcedureChoice& choice) {
  return {.name = "procedure",
          .value = "FILE",
          .help = QStringLiteral(
              "Runs the documented procedure in FILE (share/procedures/ holds one for each board model): every "
              "range and input mode it lists, with its points, samples, settling times, tolerances and decision "
              "rule; refused for a board of another model."),
          .read = options::FileName(choice.file)};
}

void FixedByProcedure(options::Options& rows, ProcedureChoice& choice, const std::vector<const char*>& names) {
  for (options::Option& row : rows) {
    const bool fixed =
        std::any_of(names.begin(), names.end(), [&row](const char* name) { return std::strcmp(name, row.name) == 0; });
    if (!fixed) continue;
    // The old reader is copied into the lambda before the assignment replaces it, so the value is
    // still parsed. choice is held by reference and must outlive the rows.
    row.read = [&choice, inner = row.read](const options::Given& given) {
      choice.fixedGiven << given.option;
      inner(given);
    };
    if (row.required) {
      row.required = false;
      row.help += QStringLiteral(" Required. With --procedure, the procedure gives it instead.");
      choice.requiredWithout.push_back(row.name);
    }
  }
}

void CheckProcedure(ProcedureChoice& choice) {
  if (!choice.file) {
    // Names are stored bare but noted as given, so "range" must become "--range" before the
    // lookup. The first one missing, in row order, is reported.
    for (const char* name : choice.requiredWithout)
      if (!choice.fixedGiven.contains(options::Dashed(name)))
        throw Failure(Problem::MissingOption, {options::Dashed(name)});
    return;
  }
  if (!choice.fixedGiven.isEmpty()) throw Failure(Problem::FixedByProcedure, {choice.fixedGiven.first()});
  const QString shown = TextOf(*choice.file);
  try {
    choice.read = lab::ReadProcedureFile(*choice.file, BytesOf(shown));
  } catch (const lab::ProcedureError& e) {
    throw Failure(Problem::BadProcedure, {TextOf(e.what())});
  }
}

void RefuseOtherModel(const ProcedureChoice& choice, const QString& name, std::uint32_t productId) {
  // Without a loaded procedure every board passes, so CheckProcedure has to run first.
  if (!choice.read || choice.read->Covers(productId)) return;
  QStringList models;
  for (const std::uint32_t id : choice.read->productIds) models << QStringLiteral("0x") + ProductIdHex(id);
  const QString board = QStringLiteral("0x") + ProductIdHex(productId);
  throw Failure(Problem::ProcedureOtherModel,
                {TextOf(choice.read->id), TextOf(*choice.file), models.join(QStringLiteral(", ")),
                 name.isEmpty() ? board : QStringLiteral("%1 (%2)").arg(name, board)});
}

record::ProcedureUsed UsedOf(const lab::ProcedureFile& procedure) {
  return {procedure.id, procedure.revision, procedure.title, procedure.accuracyReference, procedure.sha256};
}

}  // namespace cli
