#include "model/Metrology.h"

#include <algorithm>
#include <array>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "model/Error.h"
#include "model/Sampling.h"
#include "model/detail/Counts.h"
#include "model/detail/Exact.h"
#include "model/detail/Extended.h"

namespace model {
namespace {

// A non-negative finite figure given from outside (tolerance, reference part).
Extended NonNegative(double value, const char* what) {
  // The text in what opens the message, so it has to be a noun phrase. NaN is refused by the
  // finite test, since comparing it with 0 would let it through.
  if (!std::isfinite(value) || value < 0) throw Error(std::string(what) + " must be a finite number of 0 or more");
  return value;
}

// Writing and reading share this table and the next, so a text that is written also reads back.
// Changing a text makes records holding the former one unreadable.
constexpr std::array<std::pair<DecisionRule, std::string_view>, 2> RuleTexts{{
    {DecisionRule::Simple, "simple"},
    {DecisionRule::Guarded, "guarded"},
}};

constexpr std::array<std::pair<Distribution, std::string_view>, 4> DistributionTexts{{
    {Distribution::Normal, "normal"},
    {Distribution::Rectangular, "rectangular"},
    {Distribution::Triangular, "triangular"},
    {Distribution::UShaped, "u-shaped"},
}};

constexpr std::array<std::pair<Verdict, std::string_view>, 5> VerdictTexts{{
    {Verdict::Pass, "pass"},
    {Verdict::ConditionalPass, "conditional-pass"},
    {Verdict::Inconclusive, "inconclusive"},
    {Verdict::ConditionalFail, "conditional-fail"},
    {Verdict::Fail, "fail"},
}};

template <typename Value, std::size_t N>
std::string_view TextOf(const std::array<std::pair<Value, std::string_view>, N>& texts, Value value) {
  for (const auto& [v, text] : texts)
    if (v == value) return text;
  // Reached by an enumerator that has no row: adding one still compiles but fails here at run
  // time.
  throw Error(InvalidOperationText);
}

template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const std::array<std::pair<Value, std::string_view>, N>& texts, std::string_view text) {
  for (const auto& [v, t] : texts)
    if (t == text) return v;
  // An unknown text is an ordinary outcome for the caller to handle, unlike an unknown value in
  // TextOf. The comparison is exact, so "Pass" is not "pass".
  return std::nullopt;
}

using detail::Rational;

// The rule on exact figures: |e| against T, and U's guard band.
Verdict DecideOn(DecisionRule rule, const Rational& error, const Rational& tolerance,
                 const std::optional<Rational>& expanded, bool clipped) {
  const Rational e = abs(error);
  if (clipped) return Verdict::Fail;
  // U as large as T: the interval e +- U reaches both sides of the limit
  // wherever e lies within T + U, so no statement can be made there.
  if (expanded && *expanded >= tolerance) return e > tolerance + *expanded ? Verdict::Fail : Verdict::Inconclusive;
  if (rule == DecisionRule::Simple) return e <= tolerance ? Verdict::Pass : Verdict::Fail;
  if (!expanded) throw Error(NotJudgedText);
  if (e <= tolerance - *expanded) return Verdict::Pass;
  if (e > tolerance + *expanded) return Verdict::Fail;
  return e <= tolerance ? Verdict::ConditionalPass : Verdict::ConditionalFail;
}

// B + V / vpc with V the decimal typed and vpc's exact binary value.
Rational ExactIdeal(const CalState& range, double appliedVolts) {
  return Rational(static_cast<long long>(BaseCounts(range))) +
         detail::TypedValue(appliedVolts) / detail::BinaryValue(range.VoltsPerCount);
}

// The range's positive end: the span, halved on a +- range; a whole number
// of volts on every range.
int FullScaleOf(int range) {
  if (range < 0 || range >= RangeCount) throw Error("A range is one of 0 to 7");
  const int span = RangeSpanVolts(range);
  return (range & RangeBipolarBit) != 0 ? span / 2 : span;
}

// The index of the range whose scale `range` holds: the accuracy is stated
// on a range's full scale, which a hand-made scale need not have.
int RangeIndexOf(const CalState& range) {
  for (int index = 0; index < RangeCount; ++index) {
    CalState scale;
    SetRangeScale(scale, index);
    if (scale.Bipolar == range.Bipolar && scale.VoltsPerCount == range.VoltsPerCount) return index;
  }
  throw Error("Cannot evaluate a check point: its scale is none of the board's ranges");
}

// T(V) from the accuracy's decimals as typed, |V| as typed, the full scale a
// whole number and vpc its exact binary value: an error of exactly T(V)
// then lies on T(V), not a rounding beyond it.
Rational ExactToleranceAt(const Accuracy& accuracy, const CalState& range, int index, double appliedVolts) {
  const Rational ppmVolts = detail::TypedValue(accuracy.PpmOfReading) * abs(detail::TypedValue(appliedVolts)) +
                            detail::TypedValue(accuracy.PpmOfRange) * Rational(FullScaleOf(index));
  return ppmVolts / Rational(1000000) / detail::BinaryValue(range.VoltsPerCount) + detail::TypedValue(accuracy.Counts);
}

// DecideExactly against an exact tolerance, already checked.
Verdict DecideExactlyOn(DecisionRule rule, const CalState& range, double appliedVolts, const ExactCounts& counts,
                        const Rational& tolerance, std::optional<double> expandedCounts, bool clipped) {
  if (expandedCounts) NonNegative(*expandedCounts, "The expanded uncertainty");
  if (!(range.VoltsPerCount > 0)) throw Error("No range is selected");
  if (counts.Count == 0) throw Error(InvalidOperationText);
  const Rational mean = detail::BinaryValue(counts.Gain) * Rational(counts.Sum) / Rational(counts.Count) +
                        detail::BinaryValue(counts.Offset);
  std::optional<Rational> expanded;
  if (expandedCounts) expanded = detail::BinaryValue(*expandedCounts);
  return DecideOn(rule, mean - ExactIdeal(range, appliedVolts), tolerance, expanded, clipped);
}

}  // namespace

Verdict DecideExactly(DecisionRule rule, const CalState& range, double appliedVolts, const ExactCounts& counts,
                      double toleranceCounts, std::optional<double> expandedCounts, bool clipped) {
  NonNegative(toleranceCounts, "The tolerance");
  return DecideExactlyOn(rule, range, appliedVolts, counts, detail::TypedValue(toleranceCounts), expandedCounts,
                         clipped);
}

double FullScaleVolts(int range) { return FullScaleOf(range); }

double ToleranceCountsAt(const Accuracy& accuracy, int range, double appliedVolts) {
  const Extended fullScale = FullScaleOf(range);
  const Extended ofReading = NonNegative(accuracy.PpmOfReading, "An accuracy's ppm of reading");
  const Extended ofRange = NonNegative(accuracy.PpmOfRange, "An accuracy's ppm of range");
  const Extended counts = NonNegative(accuracy.Counts, "An accuracy's counts");
  if (!std::isfinite(appliedVolts)) throw Error("The applied voltage must be a finite number");
  CalState scale;
  SetRangeScale(scale, range);
  const Extended ppmVolts =
      Checked(Checked(ofReading * std::fabs(static_cast<Extended>(appliedVolts))) + Checked(ofRange * fullScale));
  // Divided by 10^6 and by vpc (both exact), not multiplied by 1e-6.
  return ToDouble(Checked(Divide(ppmVolts / 1000000.0L, scale.VoltsPerCount) + counts));
}

// Example: u = 0.5 with 4 degrees and u = 0.288675 with infinite degrees. The squares sum to
// 0.33333, the only denominator term is 0.0625 / 4 = 0.015625, and the result is 0.11111 /
// 0.015625, about 7.11.
double EffectiveDegreesOfFreedom(std::span<const UncertaintyComponent> components) {
  if (components.empty()) throw Error("Effective degrees of freedom need at least one uncertainty component");
  Extended squares = 0;
  Extended fourthsOverDegrees = 0;
  for (const UncertaintyComponent& c : components) {
    const Extended u = NonNegative(c.Standard, "A standard uncertainty");
    // Written as a negation so that NaN is refused along with 0 and negative values.
    if (!(c.DegreesOfFreedom > 0)) throw Error("Degrees of freedom must be more than 0");
    const Extended u2 = Checked(u * u);
    squares = Checked(squares + u2);
    // A type B term (infinite degrees) adds nothing to the denominator.
    if (std::isfinite(c.DegreesOfFreedom))
      fourthsOverDegrees = Checked(fourthsOverDegrees + Checked(u2 * u2) / c.DegreesOfFreedom);
  }
  if (squares == 0) throw Error("Effective degrees of freedom need a combined uncertainty above 0");
  // Readings that are all equal have no type A scatter, which leaves the denominator 0; this
  // return must come before the division.
  if (fourthsOverDegrees == 0) return std::numeric_limits<double>::infinity();
  const Extended fourth = Checked(squares * squares);
  // Far beyond any table the factor is that of infinite degrees; a ratio
  // beyond the double range is one.
  const Extended nu = fourth / fourthsOverDegrees;
  return std::isfinite(static_cast<double>(nu)) ? static_cast<double>(nu) : std::numeric_limits<double>::infinity();
}

double StudentCoverageFactorAt(double degreesOfFreedom, double probability) {
  if (!(degreesOfFreedom > 0)) throw Error("Degrees of freedom must be more than 0");
  if (!(probability > 0 && probability < 1)) throw Error("A coverage probability lies between 0 and 1");
  // Two-sided: the interval +-k holds the probability, each tail (1 - p) / 2.
  const double quantile = (1 + probability) / 2;
  try {
    // The normal distribution is the limit of Student's t for infinite degrees. With p = 0.9545
    // the quantile taken is 0.97725, which gives k = 2.00.
    if (std::isinf(degreesOfFreedom))
      return boost::math::quantile(boost::math::normal_distribution<double>(), quantile);
    return boost::math::quantile(boost::math::students_t_distribution<double>(degreesOfFreedom), quantile);
  } catch (const std::exception& e) {
    // Failures of the math library become Error, so callers have a single type to handle.
    throw Error(std::string("No coverage factor: ") + e.what());
  }
}

double ReferenceExpandedVolts(const ReferenceUncertainty& reference, double appliedVolts) {
  const Extended fixed = NonNegative(reference.Volts, "The reference's uncertainty in volts");
  const Extended ppm = NonNegative(reference.Ppm, "The reference's uncertainty in ppm");
  // The magnitude of the voltage counts, so -5 V is as uncertain as 5 V: 0.0001 V fixed and 10 ppm
  // give 0.0001 + 0.00005 = 0.00015 V.
  return ToDouble(Checked(fixed + Checked(ppm * 1e-6L * std::fabs(Operand(appliedVolts)))));
}

double DistributionDivisor(Distribution distribution, double coverageFactor) {
  switch (distribution) {
    case Distribution::Normal:
      if (!std::isfinite(coverageFactor) || !(coverageFactor > 0))
        throw Error("A normal contribution's coverage factor must be a finite number above 0");
      return coverageFactor;
    case Distribution::Rectangular:
      return std::sqrt(3.0);
    case Distribution::Triangular:
      return std::sqrt(6.0);
    case Distribution::UShaped:
      return std::sqrt(2.0);
  }
  throw Error(InvalidOperationText);
}

double ContributionStandardVolts(const LabContribution& contribution, double appliedVolts,
                                 std::optional<double> temperatureC) {
  const Extended fixed = NonNegative(contribution.Volts, "A contribution's value in volts");
  Extended ppm = NonNegative(contribution.Ppm, "A contribution's value in ppm");
  if (NonNegative(contribution.PpmPerKelvin, "A temperature coefficient") > 0) {
    if (!temperatureC) throw Error("A temperature coefficient needs the temperature of the run");
    const Extended away = std::fabs(Operand(*temperatureC) - static_cast<Extended>(ReferenceTemperatureC));
    ppm = Checked(ppm + Checked(contribution.PpmPerKelvin * away));
  }
  if (!(contribution.DegreesOfFreedom > 0)) throw Error("Degrees of freedom must be more than 0");
  const Extended value = Checked(fixed + Checked(ppm * 1e-6L * std::fabs(Operand(appliedVolts))));
  return ToDouble(Divide(value, DistributionDivisor(contribution.Distribution, contribution.CoverageFactor)));
}

double CmcExpandedVolts(const Cmc& cmc, double appliedVolts) {
  const Extended fixed = NonNegative(cmc.Volts, "The CMC in volts");
  const Extended ppm = NonNegative(cmc.Ppm, "The CMC in ppm");
  return ToDouble(Checked(fixed + Checked(ppm * 1e-6L * std::fabs(Operand(appliedVolts)))));
}

VoltageInterval UsableCheckVolts(const CalState& range) {
  const Extended vpc = Operand(range.VoltsPerCount);
  // A CalState starts with VoltsPerCount 0, which is how an unselected range shows.
  if (!(vpc > 0)) throw Error("No range is selected");
  const Extended shift = BaseCounts(range);
  // Whole counts times a span over 2^16: exact in a double.
  return {ToDouble((UsableLowCount - shift) * vpc), ToDouble((UsableHighCount - shift) * vpc)};
}

bool CheckVoltsUsable(const CalState& range, double volts) {
  const VoltageInterval usable = UsableCheckVolts(range);
  // NaN and infinities would merely compare as outside the interval; the throw keeps a meaningless
  // voltage apart from one out of range.
  if (!std::isfinite(volts)) throw Error(InvalidOperationText);
  // On the exact ends rather than on the ideal count, which as a double
  // cannot tell a few units in the last place beyond them: the interval a
  // refusal names is exactly the one decided on.
  return volts >= usable.Low && volts <= usable.High;
}

bool AnyClipped(std::span<const std::uint16_t> counts) {
  return std::any_of(counts.begin(), counts.end(),
                     [](std::uint16_t c) { return c == ClippedLowCount || c == ClippedHighCount; });
}

CheckPoint EvaluateCheckPoint(const CalState& range, double appliedVolts, std::span<const double> correctedCounts,
                              bool clipped, const CheckConditions& conditions,
                              const std::optional<ExactCounts>& exact) {
  if (!(range.VoltsPerCount > 0)) throw Error("Cannot evaluate a check point: no range is selected");
  return EvaluateCheckPointFrom(range, appliedVolts, Summarize(correctedCounts), clipped, conditions, exact);
}

CheckCounts BoardCheckCounts(std::span<const std::uint16_t> counts, std::span<const std::uint16_t> rails) {
  CheckCounts c;
  c.Counts.assign(counts.begin(), counts.end());
  // A loaded table may move the ends of the scale: if it turns raw count 0 into 12, a reading of
  // 12 has to be among the rails to be recognized. With no rails nothing is clipped.
  c.Clipped = std::any_of(counts.begin(), counts.end(), [&](std::uint16_t count) {
    return std::find(rails.begin(), rails.end(), count) != rails.end();
  });
  return c;
}

CheckCounts FunctionCheckCounts(std::span<const std::uint16_t> counts, double gain, double offset) {
  CalState state;
  state.CalGain = gain;
  state.CalOffset = offset;
  CheckCounts c;
  c.Counts.reserve(counts.size());
  constexpr double Low = ClippedLowCount;
  constexpr double High = ClippedHighCount;
  for (const std::uint16_t count : counts) {
    const double value = ObservedCounts(state, count, ReadingTarget::Confirm);
    // The raw count is tested as well because the correction can bring an end back inside: 65535 x
    // 0.99 = 64879.65 looks normal though the input was at the limit. Conversely, gain 1.001 and
    // offset 5 take 65530 to 65600.53, which is flagged and stored as 65535.
    c.Clipped = c.Clipped || count == ClippedLowCount || count == ClippedHighCount || !(value > Low && value < High);
    c.Counts.push_back(std::clamp(value, Low, High));
  }
  return c;
}

CheckPoint EvaluateCheckPointFrom(const CalState& range, double appliedVolts, const SampleStats& corrected,
                                  bool clipped, const CheckConditions& conditions,
                                  const std::optional<ExactCounts>& exact) {
  const SampleStats& stats = corrected;
  const Extended vpc = Operand(range.VoltsPerCount);
  if (!(vpc > 0)) throw Error("Cannot evaluate a check point: no range is selected");
  if (stats.Count == 0) throw Error(InvalidOperationText);
  Operand(stats.Mean);
  NonNegative(stats.Sigma, "A standard deviation");
  NonNegative(stats.StandardError, "A standard uncertainty");

  // A procedure's accuracy gives each point a T of its own.
  std::optional<int> accuracyRange;
  if (conditions.Accuracy) accuracyRange = RangeIndexOf(range);

  CheckPoint p;
  p.AppliedVolts = appliedVolts;
  p.Samples = stats.Count;
  p.ToleranceCounts = accuracyRange ? ToleranceCountsAt(*conditions.Accuracy, *accuracyRange, appliedVolts)
                                    : conditions.ToleranceCounts;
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
    // GUM 4.2.4: a pooled s_p of the lab's own stands in for the scatter of
    // these few readings, with its degrees of freedom, while it rests on
    // more degrees than they do.
    double uaDegrees = static_cast<double>(stats.Count - 1);
    p.UaCounts = stats.StandardError;
    if (const auto& pooled = conditions.Repeatability) {
      NonNegative(pooled->SigmaCounts, "The repeatability's standard deviation");
      if (!(pooled->DegreesOfFreedom > 0)) throw Error("Degrees of freedom must be more than 0");
    }
    if (const auto& pooled = conditions.Repeatability; pooled && uaDegrees < pooled->DegreesOfFreedom) {
      p.UaCounts = ToDouble(Divide(pooled->SigmaCounts, std::sqrt(static_cast<Extended>(stats.Count))));
      uaDegrees = pooled->DegreesOfFreedom;
      p.UaPooled = true;
    }
    const Extended ua = *p.UaCounts;
    const Extended ures = ResolutionUncertaintyCounts;
    Extended squares = Checked(ua * ua + ures * ures + uref * uref);
    std::vector<UncertaintyComponent> components{
        {*p.UaCounts, uaDegrees},
        {p.UresCounts, std::numeric_limits<double>::infinity()},
        {p.UrefCounts, std::numeric_limits<double>::infinity()},
    };
    for (const LabContribution& c : conditions.Contributions) {
      const double u = ToDouble(Divide(ContributionStandardVolts(c, appliedVolts, conditions.TemperatureC), vpc));
      p.ULabCounts.push_back(u);
      squares = Checked(squares + Checked(static_cast<Extended>(u) * u));
      components.push_back({u, c.DegreesOfFreedom});
    }
    const Extended uc = std::sqrt(squares);
    p.UcCounts = ToDouble(uc);
    p.NuEff = EffectiveDegreesOfFreedom(components);
    p.StudentCoverageFactor = StudentCoverageFactorAt(*p.NuEff, TargetCoverageProbability);
    p.CoverageProbability = TargetCoverageProbability;
    const Extended k = conditions.Coverage == Coverage::Student ? *p.StudentCoverageFactor : CoverageFactor;
    p.ExpandedCounts = ToDouble(Checked(k * uc));
    // ILAC-P14: no U reported below the lab's capability.
    if (const auto& cmc = conditions.Cmc) {
      p.CmcCounts = ToDouble(Divide(CmcExpandedVolts(*cmc, appliedVolts), vpc));
      if (*p.ExpandedCounts < *p.CmcCounts) {
        p.ExpandedCounts = p.CmcCounts;
        p.RaisedToCmc = true;
      }
    }
    p.ExpandedVolts = ToDouble(Checked(Operand(*p.ExpandedCounts) * vpc));
  }
  p.Tur = TestUncertaintyRatio(p.ToleranceCounts, p.ExpandedCounts);
  if (conditions.Judging == Judging::Floating) {
    p.Verdict = Decide(conditions.Rule, p.ErrorCounts, p.ToleranceCounts, p.ExpandedCounts, clipped);
    return p;
  }
  if (exact && exact->Count != stats.Count) throw Error(InvalidOperationText);
  const Rational tolerance = accuracyRange ? ExactToleranceAt(*conditions.Accuracy, range, *accuracyRange, appliedVolts)
                                           : detail::TypedValue(conditions.ToleranceCounts);
  if (exact) {
    p.Verdict = DecideExactlyOn(conditions.Rule, range, appliedVolts, *exact, tolerance, p.ExpandedCounts, clipped);
    return p;
  }
  // Only the mean at hand: its exact binary value, as a sum of one count.
  std::optional<Rational> expanded;
  if (p.ExpandedCounts) expanded = detail::BinaryValue(*p.ExpandedCounts);
  p.Verdict = DecideOn(conditions.Rule, detail::BinaryValue(stats.Mean) - ExactIdeal(range, appliedVolts), tolerance,
                       expanded, clipped);
  return p;
}

std::optional<double> TestUncertaintyRatio(double toleranceCounts, std::optional<double> expandedCounts) {
  const Extended tolerance = NonNegative(toleranceCounts, "The tolerance");
  // The tolerance has been checked already, so a bad one throws even when there is no ratio to
  // compute.
  if (!expandedCounts) return std::nullopt;
  if (!std::isfinite(*expandedCounts) || !(*expandedCounts > 0)) throw Error(InvalidOperationText);
  return ToDouble(Divide(tolerance, *expandedCounts));
}

// An absent ratio is not too low, and neither is one of exactly 4.
bool TurTooLow(std::optional<double> tur) { return tur && *tur < MinimumTur; }

Verdict Decide(DecisionRule rule, double errorCounts, double toleranceCounts, std::optional<double> expandedCounts,
               bool clipped) {
  const Extended tolerance = NonNegative(toleranceCounts, "The tolerance");
  const Extended error = std::fabs(Operand(errorCounts));
  std::optional<Extended> expanded;
  if (expandedCounts) expanded = NonNegative(*expandedCounts, "The expanded uncertainty");
  // A clipped reading hides where the input really was.
  if (clipped) return Verdict::Fail;
  // U plays no part here, so a single reading can be judged; an error equal to the tolerance
  // passes.
  if (rule == DecisionRule::Simple) return error <= tolerance ? Verdict::Pass : Verdict::Fail;
  if (!expanded) throw Error(NotJudgedText);
  // The sums are exact in the 64-bit significand for every pair of doubles
  // of comparable size, so a boundary value lands on its own side.
  if (error <= tolerance - *expanded) return Verdict::Pass;
  // With T = 2 and U = 0.5, an error of 1.5 passes, 1.8 is a conditional pass, 2.3 a conditional
  // fail and 2.6 a fail. When U exceeds T, T - U is negative and no error can pass outright.
  if (error > tolerance + *expanded) return Verdict::Fail;
  return error <= tolerance ? Verdict::ConditionalPass : Verdict::ConditionalFail;
}

Verdict RunVerdict(std::span<const Verdict> verdicts) {
  // Must precede the search, which on an empty span yields its end, not to be dereferenced.
  if (verdicts.empty()) throw Error("A run without check points has no verdict");
  return *std::max_element(verdicts.begin(), verdicts.end());
}

std::string_view DecisionRuleText(DecisionRule rule) { return TextOf(RuleTexts, rule); }
std::optional<DecisionRule> ReadDecisionRule(std::string_view text) { return ValueOf(RuleTexts, text); }
std::string_view DistributionText(Distribution distribution) { return TextOf(DistributionTexts, distribution); }
std::optional<Distribution> ReadDistribution(std::string_view text) { return ValueOf(DistributionTexts, text); }
std::string_view VerdictText(Verdict verdict) { return TextOf(VerdictTexts, verdict); }
std::optional<Verdict> ReadVerdict(std::string_view text) { return ValueOf(VerdictTexts, text); }

}  // namespace model
