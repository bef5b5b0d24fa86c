#pragma once

// Check points: the counts a board returned at a known voltage, read through
// the correction under test, evaluated and judged by the model
// (model/Metrology.h), and shown as a table. Used by verify and by
// calibrate's as-found and as-left checks.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/Failure.h"
#include "cli/groups/Facts.h"
#include "cli/groups/Judging.h"
#include "model/Calibration.h"
#include "model/Metrology.h"
#include "model/qt/Text.h"
#include "procedure/Check.h"
#include "procedure/Procedure.h"
#include "record/Record.h"

namespace cli {

// What the record keeps of the conditions and the facts of the run; the due
// date counts from the day of startTime, the record's local time.
// maxDeviationPercent: calibrate's limit on its points.
record::Conditions RecordConditionsOf(const Judging& judging, const Facts& facts,
                                      std::optional<double> maxDeviationPercent, const std::string& startTime);

// One point read on the procedure's range with volts applied, through the
// correction under test (procedure::EvaluateCheck). Throws
// Failure(CheckNotEvaluated) for what the model cannot evaluate.
record::CheckResult EvaluatePoint(const procedure::Procedure& procedure, double volts,
                                  std::span<const std::uint16_t> counts, const procedure::CheckCorrection& correction,
                                  const model::CheckConditions& conditions);

// The run's verdict of the points.
model::Verdict SeriesVerdict(const std::vector<record::CheckResult>& points);

// A correction function text ("CalCounts = 1.0024 * RawCounts - 100.6"),
// checked as an option's value: Failure(BadFunctionText) for one that is none.
QString FunctionTextOf(const options::Given& given);

// The exit status of a run's verdict: Ok only for a plain pass (a
// conditional pass leaves the board in doubt), Inconclusive where U left no
// statement, else CheckFailed.
Exit ExitOf(model::Verdict verdict);

// Fixed decimals, C-locale (model::qt::Fixed); "-" for none.
using model::qt::Fixed;
QString Fixed(const std::optional<double>& value, int decimals);

// The text table: a header, a row per point ("-" for a figure one sample
// cannot give), and the closing verdict line.
QString CheckTableHeader();
QString CheckTableRow(const record::CheckResult& check);
QString VerdictLine(const QString& what, model::Verdict verdict, const model::CheckConditions& conditions);

// The warning for a point whose TUR is below model::MinimumTur; nullopt
// for the others.
std::optional<QString> TurWarning(const model::CheckPoint& point);

// The note for a point whose U the lab's CMC raised (k u_c was below it);
// nullopt for the others.
std::optional<QString> CmcNote(const model::CheckPoint& point);

}  // namespace cli
