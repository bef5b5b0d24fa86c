#pragma once

// How check points are judged (verify; calibrate with --check-at):
// --tolerance, --decision and the reference's uncertainty, --reference-
// uncertainty and --reference-ppm (a lab file's standard may give it
// instead, cli/Lab.h), with their sane ranges.

#include <optional>

#include "cli/Options.h"
#include "model/Metrology.h"
#include "model/PointCheck.h"
#include "record/Record.h"

namespace cli {

inline constexpr double DefaultTolerance = 1.0;
// The sane ranges of the check figures, refused beyond them before anything
// is applied: a tolerance as wide as the whole scale, a reference whose
// fixed part is 1 V (10 % of the widest range) or whose proportional part is
// the voltage itself already judge nothing, and beyond them the arithmetic
// of U and TUR could overflow.
inline constexpr double MaxToleranceCounts = 65536;
inline constexpr double MaxReferenceVolts = 1;
inline constexpr double MaxReferencePpm = 1e6;
// The guarded rule needs U, and from fewer samples than this U rests on 2 or
// fewer degrees of freedom (Student's k above 4.5): too uncertain to guard with.
inline constexpr unsigned MinGuardedSamples = 4;

struct Judging {
  double tolerance = DefaultTolerance;
  model::DecisionRule decision = model::DecisionRule::Simple;
  // A part not given is taken as 0 and recorded as not given.
  std::optional<double> referenceVolts;
  std::optional<double> referencePpm;
  // The lab file's budget on the run's range and mode (WithLab, cli/Lab.h):
  // its CMC, repeatability and contributions; none without a lab file or
  // when it gives nothing for them.
  std::optional<record::Budget> budget;
  // The run's temperature (--temperature), which the budget's temperature
  // coefficients are taken at.
  std::optional<double> temperatureC;
};

options::Option ToleranceOption(Judging& judging);
// --decision, --reference-uncertainty, --reference-ppm.
options::Options RuleRows(Judging& judging);

// Refused before anything is applied: the guarded rule with too few
// samples, when points are judged at all, and figures beyond their ranges.
void CheckJudging(const Judging& judging, unsigned samples, bool judgesPoints);

// The conditions the points are judged by.
model::CheckConditions ConditionsOf(const Judging& judging);

}  // namespace cli
