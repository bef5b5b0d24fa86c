/*
 * Collects how check points are to be judged and hands it to the model as CheckConditions. The
 * option readers fill a Judging; CheckJudging then tests the figures together with the sample
 * count, which no single reader can see; ConditionsOf translates the result last. The budget and
 * the temperature are not set by the options here, so they must be in the Judging before
 * ConditionsOf is called, or the points are judged without them.
 */
#include "cli/groups/Judging.h"

namespace cli {

namespace {

// The names come from DecisionRuleText, so the option accepts the same words the model uses for
// its rules. A new rule can be chosen on the command line only once it is added to this list.
std::vector<options::Choice<model::DecisionRule>> DecisionChoices() {
  std::vector<options::Choice<model::DecisionRule>> choices;
  for (const auto rule : {model::DecisionRule::Simple, model::DecisionRule::Guarded})
    choices.push_back({QString::fromUtf8(model::DecisionRuleText(rule)), rule});
  return choices;
}

// The limit itself passes: a tolerance of 65536 counts is accepted, 65536.5 is refused. An empty
// value passes, as there is nothing to judge. Only the upper side is tested.
void CheckSane(const char* option, const std::optional<double>& value, double high, const QString& unit) {
  if (value && *value > high)
    throw Failure(Problem::FigureOutOfRange, {options::Dashed(option), VoltsText(*value), VoltsText(high), unit});
}

}  // namespace

options::Option ToleranceOption(Judging& judging) {
  return {.name = "tolerance",
          .value = "COUNTS",
          .help = QStringLiteral("Largest error that passes, in counts (default %1).").arg(VoltsText(DefaultTolerance)),
          .read = options::NonNegative(judging.tolerance)};
}

// DecisionChoices is called twice, for the names offered and for the values picked, so the two
// cannot drift apart.
options::Options RuleRows(Judging& judging) {
  return {
      {.name = "decision",
       .value = "RULE",
       .help = QStringLiteral(
           "simple (default): a point passes when its error is within the tolerance; guarded: when it is within the "
           "tolerance less the expanded uncertainty U, fails beyond the tolerance plus U, and is a conditional pass or "
           "fail in between (needs --samples 4 or more)."),
       .choices = options::NamesOf(DecisionChoices()),
       .read = options::Pick(judging.decision, DecisionChoices(), Problem::BadDecision)},
      {.name = "reference-uncertainty",
       .value = "VOLTS",
       .help = QStringLiteral(
           "The reference source's expanded (k = 2) uncertainty, its fixed part in volts (default: not given, taken "
           "as 0)."),
       .read = options::NonNegative(judging.referenceVolts)},
      {.name = "reference-ppm",
       .value = "PPM",
       .help = QStringLiteral(
           "The part of the reference's expanded (k = 2) uncertainty proportional to the applied voltage, in ppm of "
           "it (default: not given, taken as 0)."),
       .read = options::NonNegative(judging.referencePpm)},
  };
}

void CheckJudging(const Judging& judging, unsigned samples, bool judgesPoints) {
  // With the guarded rule 3 samples are refused and 4 accepted. A run that judges no points may
  // use fewer, but the figures below are still tested. The first problem found is the one
  // reported.
  if (judging.decision == model::DecisionRule::Guarded && samples < MinGuardedSamples && judgesPoints)
    throw Failure(Problem::GuardedFewSamples, {QString::number(MinGuardedSamples)});
  CheckSane("tolerance", judging.tolerance, MaxToleranceCounts, QStringLiteral("counts"));
  CheckSane("reference-uncertainty", judging.referenceVolts, MaxReferenceVolts, QStringLiteral("V"));
  CheckSane("reference-ppm", judging.referencePpm, MaxReferencePpm, QStringLiteral("ppm"));
}

// Without a budget, the fields set in the block below keep the defaults of CheckConditions, the
// temperature included, even when judging holds one.
model::CheckConditions ConditionsOf(const Judging& judging) {
  model::CheckConditions conditions;
  conditions.Rule = judging.decision;
  conditions.ToleranceCounts = judging.tolerance;
  // From here on a part not given looks the same as a given 0; code that must tell them apart has
  // to look at the Judging.
  conditions.Reference.Volts = judging.referenceVolts.value_or(0);
  conditions.Reference.Ppm = judging.referencePpm.value_or(0);
  if (const auto& budget = judging.budget) {
    conditions.Cmc = budget->cmc;
    conditions.Repeatability = budget->repeatability;
    // Only each contribution's value is passed on, in the budget's order.
    for (const record::Contribution& c : budget->contributions) conditions.Contributions.push_back(c.value);
    conditions.TemperatureC = judging.temperatureC;
  }
  return conditions;
}

}  // namespace cli
