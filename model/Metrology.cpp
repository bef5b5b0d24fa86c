#include "model/Metrology.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "model/Error.h"
#include "model/Sampling.h"
#include "model/detail/Extended.h"

namespace model {
namespace {

// A non-negative finite figure given from outside (tolerance, reference part).
Extended NonNegative(double value, const char* what) {
  if (!std::isfinite(value) || value < 0) throw Error(std::string(what) + " must be a finite number of 0 or more");
  return value;
}

constexpr std::array<std::pair<DecisionRule, std::string_view>, 2> RuleTexts{{
    {DecisionRule::Simple, "simple"},
    {DecisionRule::Guarded, "guarded"},
}};

constexpr std::array<std::pair<Verdict, std::string_view>, 4> VerdictTexts{{
    {Verdict::Pass, "pass"},
    {Verdict::ConditionalPass, "conditional-pass"},
    {Verdict::ConditionalFail, "conditional-fail"},
    {Verdict::Fail, "fail"},
}};

template <typename Value, std::size_t N>
std::string_view TextOf(const std::array<std::pair<Value, std::string_view>, N>& texts, Value value) {
  for (const auto& [v, text] : texts)
    if (v == value) return text;
  throw Error(InvalidOperationText);
}

template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const std::array<std::pair<Value, std::string_view>, N>& texts, std::string_view text) {
  for (const auto& [v, t] : texts)
    if (t == text) return v;
  return std::nullopt;
}

}  // namespace

double ReferenceExpandedVolts(const ReferenceUncertainty& reference, double appliedVolts) {
  const Extended fixed = NonNegative(reference.Volts, "The reference's uncertainty in volts");
  const Extended ppm = NonNegative(reference.Ppm, "The reference's uncertainty in ppm");
  return ToDouble(Checked(fixed + Checked(ppm * 1e-6L * std::fabs(Operand(appliedVolts)))));
}

bool AnyClipped(std::span<const std::uint16_t> counts) {
  return std::any_of(counts.begin(), counts.end(),
                     [](std::uint16_t c) { return c == ClippedLowCount || c == ClippedHighCount; });
}

CheckPoint EvaluateCheckPoint(const CalState& range, double appliedVolts, std::span<const double> correctedCounts,
                              bool clipped, const CheckConditions& conditions) {
  const Extended vpc = Operand(range.VoltsPerCount);
  if (!(vpc > 0)) throw Error("Cannot evaluate a check point: no range is selected");
  const SampleStats stats = Summarize(correctedCounts);

  CheckPoint p;
  p.AppliedVolts = appliedVolts;
  p.Samples = stats.Count;
  p.IdealCounts = IdealCounts(range, appliedVolts);
  p.CorrectedCounts = stats.Mean;
  p.ErrorCounts = ToDouble(Checked(Operand(stats.Mean) - Operand(p.IdealCounts)));
  p.ErrorVolts = ToDouble(Checked(Operand(p.ErrorCounts) * vpc));
  p.UresCounts = ResolutionUncertaintyCounts;
  const Extended uref =
      Divide(ReferenceExpandedVolts(conditions.Reference, appliedVolts), Checked(ReferenceCoverageFactor * vpc));
  p.UrefCounts = ToDouble(uref);
  p.Clipped = clipped;
  // One reading says nothing about the scatter: s, u_A and everything built
  // on them are not evaluated rather than shown as 0.
  if (stats.Count > 1) {
    p.SigmaCounts = stats.Sigma;
    p.UaCounts = stats.StandardError;
    const Extended ua = stats.StandardError;
    const Extended ures = ResolutionUncertaintyCounts;
    const Extended uc = std::sqrt(Checked(ua * ua + ures * ures + uref * uref));
    p.UcCounts = ToDouble(uc);
    p.ExpandedCounts = ToDouble(Checked(CoverageFactor * uc));
    p.ExpandedVolts = ToDouble(Checked(Operand(*p.ExpandedCounts) * vpc));
  }
  p.Tur = TestUncertaintyRatio(conditions.ToleranceCounts, p.ExpandedCounts);
  p.Verdict = Decide(conditions.Rule, p.ErrorCounts, conditions.ToleranceCounts, p.ExpandedCounts, clipped);
  return p;
}

std::optional<double> TestUncertaintyRatio(double toleranceCounts, std::optional<double> expandedCounts) {
  const Extended tolerance = NonNegative(toleranceCounts, "The tolerance");
  if (!expandedCounts) return std::nullopt;
  if (!std::isfinite(*expandedCounts) || !(*expandedCounts > 0)) throw Error(InvalidOperationText);
  return ToDouble(Divide(tolerance, *expandedCounts));
}

bool TurTooLow(std::optional<double> tur) { return tur && *tur < MinimumTur; }

Verdict Decide(DecisionRule rule, double errorCounts, double toleranceCounts, std::optional<double> expandedCounts,
               bool clipped) {
  const Extended tolerance = NonNegative(toleranceCounts, "The tolerance");
  const Extended error = std::fabs(Operand(errorCounts));
  std::optional<Extended> expanded;
  if (expandedCounts) expanded = NonNegative(*expandedCounts, "The expanded uncertainty");
  // A clipped reading hides where the input really was.
  if (clipped) return Verdict::Fail;
  if (rule == DecisionRule::Simple) return error <= tolerance ? Verdict::Pass : Verdict::Fail;
  if (!expanded) throw Error(NotJudgedText);
  // The sums are exact in the 64-bit significand for every pair of doubles
  // of comparable size, so a boundary value lands on its own side.
  if (error <= tolerance - *expanded) return Verdict::Pass;
  if (error > tolerance + *expanded) return Verdict::Fail;
  return error <= tolerance ? Verdict::ConditionalPass : Verdict::ConditionalFail;
}

Verdict RunVerdict(std::span<const Verdict> verdicts) {
  if (verdicts.empty()) throw Error("A run without check points has no verdict");
  return *std::max_element(verdicts.begin(), verdicts.end());
}

std::string_view DecisionRuleText(DecisionRule rule) { return TextOf(RuleTexts, rule); }
std::optional<DecisionRule> ReadDecisionRule(std::string_view text) { return ValueOf(RuleTexts, text); }
std::string_view VerdictText(Verdict verdict) { return TextOf(VerdictTexts, verdict); }
std::optional<Verdict> ReadVerdict(std::string_view text) { return ValueOf(VerdictTexts, text); }

}  // namespace model
