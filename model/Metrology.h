#pragma once

// How well a check point is known and whether it conforms to a tolerance.
//
// A check point is a known voltage applied to channel 0 and read N times
// through the correction under test. Its error is the mean corrected count
// minus the count an ideal board reads. Its uncertainty combines, in counts:
//   u_A   = s / sqrt(N)               the scatter of the readings (type A);
//                                     not evaluated for one reading
//   u_res = 1 / sqrt(12)              the board's resolution of one count,
//                                     rectangular
//   u_ref = U_ref(V) / (2 x vpc)      the reference source, whose stated
//                                     uncertainty is expanded (k = 2), in volts:
//                                     U_ref(V) = fixed + ppm x 1e-6 x |V|
//   u_c   = sqrt(u_A^2 + u_res^2 + u_ref^2)
//   nu_eff = u_c^4 / (u_A^4 / (N - 1))  Welch-Satterthwaite; u_res and u_ref
//                                     are type B, of infinite degrees
//   k      = t_p(nu_eff)              Student's t for a coverage probability
//                                     p = 95.45 % (2.00 at nu_eff = infinity)
//   U      = k x u_c                  expanded
// and the test uncertainty ratio TUR = T / U for the tolerance T in counts.
//
// A laboratory may add to this budget (CheckConditions):
//   u_i   = a_i / d_i / vpc           its own contributions (drift of its
//                                     standard, a temperature coefficient x
//                                     the difference from 23 C, ...): a_i the
//                                     half-width (rectangular d = sqrt 3,
//                                     triangular sqrt 6, U-shaped sqrt 2) or
//                                     an expanded value with its k (normal,
//                                     d = k), fixed volts + ppm of |V|; each
//                                     of infinite degrees unless given
//   u_A   = s_p / sqrt(N)             a repeatability determined beforehand
//                                     (pooled s_p of nu_p degrees) in place
//                                     of the scatter of these few readings,
//                                     while N - 1 < nu_p (beyond, the
//                                     readings' own s rests on more)
//   U     = max(k x u_c, U_cmc)       its CMC, an expanded uncertainty too:
//                                     no reported U is below it; the verdict
//                                     and TUR take the U reported.
// Records of schema 2 held U = 2 x u_c whatever N (Coverage::FixedTwo), which
// understates U for few readings; they are recomputed so, and every new
// figure takes Student's k (Coverage::Student).
//
// The decision rule says how the error and U are weighed against T:
//   simple   pass when |e| <= T, else fail (U is stated, not used);
//   guarded  the guard band is U: pass when |e| <= T - U, fail when
//            |e| > T + U, and in between conditional pass (|e| <= T) or
//            conditional fail.
// A clipped reading (a count at 0 or 65535) fails under either rule.
//
// No statement where U cannot support one: when U >= T the interval of the
// error +-U holds both conforming and non-conforming values wherever the
// error lies within T + U, so such a point is inconclusive under either rule
// (neither pass nor fail); beyond T + U it fails.
//
// The limits are decided exactly (Judging::Exact, every new record): the
// applied voltage and the tolerance as the decimals they were typed as (the
// shortest text of their doubles; a tolerance from an accuracy, from its
// figures so typed and the whole volts of the full scale), the counts as the whole numbers the board
// returned, a correction's gain and offset and U as their exact binary
// values, the volts per count as the exact binary fraction it is. So an
// error of exactly T passes under "pass when |e| <= T", where the error in
// floating point may lie a few 1e-13 beyond it. Records of schema 1 to 3
// were judged in floating point and knew no inconclusive verdict
// (Judging::Floating): they are recomputed so.
//
// A conditional pass is NOT a pass: the reading is inside the tolerance but
// the uncertainty leaves it possible that the board is not. A run passes (and
// the program exits with success) only when every point is a plain pass.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/Calibration.h"
#include "model/Sampling.h"

namespace model {

// The one factor from the combined standard uncertainty to the expanded one
// of Coverage::FixedTwo (records of schema 2).
inline constexpr double CoverageFactor = 2;
// The coverage probability the Student coverage factor is for: that of k = 2
// on a normal distribution, so k tends to 2.00 as the degrees grow.
inline constexpr double TargetCoverageProbability = 0.9545;
// A reference source's stated uncertainty is read as expanded with this factor.
inline constexpr double ReferenceCoverageFactor = 2;
// One count, rectangular: 1 / sqrt(12), to double precision.
inline constexpr double ResolutionUncertaintyCounts = 0.28867513459481288225;
// Below this ratio of tolerance to expanded uncertainty the check cannot tell
// a good board from a bad one well enough; the program warns.
inline constexpr double MinimumTur = 4;
// The counts a clipped reading shows: the ends of the 16-bit scale.
inline constexpr std::uint16_t ClippedLowCount = 0;
inline constexpr std::uint16_t ClippedHighCount = MaxCount;

// The ideal counts of a usable check voltage: one count inside either end of
// the scale. A perfect board reads round(I), so from 1 to 65534 none of its
// readings is at an end and none is clipped; 0.5 < I < 65534.5 would be the
// least, and the whole count keeps a tie's rounding out of the question.
// A board's noise or error may still clip near these ends: that is a finding.
inline constexpr double UsableLowCount = 1;
inline constexpr double UsableHighCount = MaxCount - 1;

// The text of the error raised when a point is to be judged by the guarded
// rule but its uncertainty could not be evaluated (one reading).
inline constexpr const char* NotJudgedText =
    "The guarded decision rule needs the uncertainty of each point, which one sample cannot give: take 2 samples or "
    "more";

// The reference source's expanded uncertainty (k = 2); both parts 0 when not given.
struct ReferenceUncertainty {
  double Volts = 0;  // fixed part, volts
  double Ppm = 0;    // part proportional to the applied voltage, in 10^-6 of |V|
};

// The probability distribution a contribution's value is the bound or the
// expanded uncertainty of.
enum class Distribution { Normal, Rectangular, Triangular, UShaped };

// The temperature a laboratory's temperature coefficients are stated from.
inline constexpr double ReferenceTemperatureC = 23;

// A contribution of the laboratory's own to u_c. Its value, Volts + (Ppm +
// PpmPerKelvin x |t - 23 C|) x 1e-6 x |V| with t the run's temperature, is
// the half-width of a rectangular, triangular or U-shaped distribution, or an
// expanded uncertainty of factor CoverageFactor of a normal one. Type B of
// infinite degrees unless DegreesOfFreedom says.
struct LabContribution {
  double Volts = 0;
  double Ppm = 0;
  model::Distribution Distribution = model::Distribution::Rectangular;
  double CoverageFactor = 2;  // Normal only
  double DegreesOfFreedom = std::numeric_limits<double>::infinity();
  double PpmPerKelvin = 0;  // a temperature coefficient: needs the run's temperature
};

// A repeatability the laboratory determined beforehand: a pooled standard
// deviation of single readings, in counts, and its degrees of freedom. It
// stands in for the readings' own s while N - 1 < DegreesOfFreedom.
struct Repeatability {
  double SigmaCounts = 0;
  double DegreesOfFreedom = 0;
};

// The laboratory's calibration and measurement capability on the range: an
// expanded uncertainty (about 95 %), Volts + Ppm x 1e-6 x |V|.
struct Cmc {
  double Volts = 0;
  double Ppm = 0;
};

enum class DecisionRule { Simple, Guarded };

// From best to worst; RunVerdict relies on this order. Inconclusive (U >= T,
// no statement) lies below a conditional fail, which does say something:
// the board is more likely out than in.
enum class Verdict { Pass, ConditionalPass, Inconclusive, ConditionalFail, Fail };

// How limits are decided (see the top of this file).
enum class Judging { Floating, Exact };

// How U follows from u_c: FixedTwo, U = CoverageFactor x u_c (records of
// schema 2); Student, U = k x u_c with k Student's t at nu_eff.
enum class Coverage { FixedTwo, Student };

// A maker's stated accuracy on one range and input mode: the
// tolerance at an applied voltage V is
//   T(V) = (PpmOfReading x |V| + PpmOfRange x full scale) x 1e-6 / vpc + Counts
// in counts, the full scale being the range's positive end (10 V for both
// +-10 V and 0-10 V, FullScaleVolts).
struct Accuracy {
  double PpmOfReading = 0;
  double PpmOfRange = 0;
  double Counts = 0;
  bool operator==(const Accuracy&) const = default;
};

// The positive end of range 0..7 in volts: 10 for 0-10 V and +-10 V, 5 for
// 0-5 V and +-5 V, ... Throws Error for another index.
double FullScaleVolts(int range);

// T(V) of the accuracy on the range, in counts (see Accuracy). Throws Error
// for a part that is negative or not finite, a range not 0..7, a V that is
// not finite.
double ToleranceCountsAt(const Accuracy& accuracy, int range, double appliedVolts);

// What a check is judged against.
struct CheckConditions {
  DecisionRule Rule = DecisionRule::Simple;
  // T, counts; where Accuracy is given (below), not used.
  double ToleranceCounts = 1;
  ReferenceUncertainty Reference;
  model::Coverage Coverage = model::Coverage::Student;
  model::Judging Judging = model::Judging::Exact;
  // The laboratory's own budget (schema 4), each empty when it gives none.
  std::vector<LabContribution> Contributions{};
  std::optional<model::Repeatability> Repeatability{};
  std::optional<model::Cmc> Cmc{};
  // The run's temperature, for a contribution's temperature coefficient.
  std::optional<double> TemperatureC{};
  // A procedure's accuracy on the range (schema 5): each point's T is
  // ToleranceCountsAt its applied voltage, decided exactly from the
  // accuracy's decimals, instead of ToleranceCounts.
  std::optional<model::Accuracy> Accuracy{};
};

// The counts an exact verdict is decided from: the sum of the Count counts
// the board returned (through a table loaded into it, its entries), and the
// correction applied to them in software (Gain 1 and Offset 0 when none):
// the mean judged is Gain x Sum / Count + Offset, exactly.
struct ExactCounts {
  std::uint64_t Sum = 0;
  std::uint64_t Count = 0;
  double Gain = 1;
  double Offset = 0;
};

// One evaluated and judged check point; the fields are those of the record.
// The optional ones are absent exactly when the point has one sample.
struct CheckPoint {
  double AppliedVolts = 0;
  std::size_t Samples = 0;
  // The T the point was judged by, counts: CheckConditions' ToleranceCounts,
  // or ToleranceCountsAt its accuracy.
  double ToleranceCounts = 0;
  double IdealCounts = 0;             // as model::IdealCounts, not rounded
  double CorrectedCounts = 0;         // mean of the samples
  double ErrorCounts = 0;             // mean - ideal
  double ErrorVolts = 0;              // ErrorCounts x volts per count
  std::optional<double> SigmaCounts;  // sample standard deviation (n - 1)
  std::optional<double> UaCounts;
  double UresCounts = ResolutionUncertaintyCounts;
  double UrefCounts = 0;
  std::optional<double> UcCounts;
  std::optional<double> ExpandedCounts;  // U
  std::optional<double> ExpandedVolts;   // U x volts per count
  std::optional<double> Tur;             // T / U
  // Welch-Satterthwaite's effective degrees of freedom of u_c; +infinity
  // when the samples do not scatter (u_A = 0).
  std::optional<double> NuEff;
  // Student's t at NuEff for CoverageProbability: the factor of U under
  // Coverage::Student, stated beside it under FixedTwo.
  std::optional<double> StudentCoverageFactor;
  std::optional<double> CoverageProbability;  // TargetCoverageProbability
  // The laboratory's contributions, standard uncertainties in counts, in the
  // order of CheckConditions::Contributions (evaluated with U).
  std::vector<double> ULabCounts{};
  // u_A is s_p / sqrt(N) of the lab's repeatability, not of these readings.
  bool UaPooled = false;
  // The CMC at this voltage in counts, and whether U was raised to it.
  std::optional<double> CmcCounts{};
  bool RaisedToCmc = false;
  bool Clipped = false;
  model::Verdict Verdict = model::Verdict::Fail;
};

// One contribution to a combined standard uncertainty and its degrees of
// freedom: N - 1 for a type A mean of N readings, +infinity for type B.
struct UncertaintyComponent {
  double Standard = 0;
  double DegreesOfFreedom = 0;
};

// Welch-Satterthwaite: u_c^4 / sum(u_i^4 / nu_i) with u_c^2 = sum(u_i^2);
// +infinity when no component of finite degrees contributes. Throws Error for
// no components, a u_i that is negative or not finite, degrees that are not
// more than 0 (or NaN), and a u_c of 0.
double EffectiveDegreesOfFreedom(std::span<const UncertaintyComponent> components);

// The coverage factor for a coverage probability p at nu degrees of freedom:
// the (1 + p) / 2 quantile of Student's t, and of the normal distribution at
// nu = +infinity. Throws Error for nu not more than 0 (or NaN) and p outside
// the open interval 0..1. At p = 95.45 % it matches GUM Table G.2 (1 -> 13.97,
// 2 -> 4.53, ..., infinity -> 2.00).
double StudentCoverageFactorAt(double degreesOfFreedom, double probability = TargetCoverageProbability);

// U_ref(V) = Volts + Ppm x 1e-6 x |appliedVolts|, in volts. Throws Error for a
// part that is negative or not finite.
double ReferenceExpandedVolts(const ReferenceUncertainty& reference, double appliedVolts);

// The divisor from a contribution's value to its standard uncertainty: k
// (normal), sqrt 3 (rectangular), sqrt 6 (triangular), sqrt 2 (U-shaped).
// Throws Error for a normal factor that is not positive and finite.
double DistributionDivisor(Distribution distribution, double coverageFactor);

// A contribution's standard uncertainty at appliedVolts and the run's
// temperature, in volts. Throws Error for a part that is negative or not
// finite, as DistributionDivisor, and for a temperature coefficient without
// a temperature.
double ContributionStandardVolts(const LabContribution& contribution, double appliedVolts,
                                 std::optional<double> temperatureC = std::nullopt);

// U_cmc(V) = Volts + Ppm x 1e-6 x |V|, in volts; throws as
// ReferenceExpandedVolts.
double CmcExpandedVolts(const Cmc& cmc, double appliedVolts);

// The texts of the distributions in the lab file and the record: "normal",
// "rectangular", "triangular", "u-shaped".
std::string_view DistributionText(Distribution distribution);
std::optional<Distribution> ReadDistribution(std::string_view text);

// The check voltages of a range, both ends included.
struct VoltageInterval {
  double Low = 0;
  double High = 0;
};

// The voltages whose ideal count lies in UsableLowCount..UsableHighCount on
// the selected range: (1 - B) x vpc to (65534 - B) x vpc, both exact. E.g.
// 1.52587890625e-4 V to 9.99969482421875 V on 0-10 V, where 0 V always
// clips, as -10 V does on +-10 V. Throws Error when no range is selected.
VoltageInterval UsableCheckVolts(const CalState& range);

// Whether volts lies in UsableCheckVolts(range), ends included; the ideal
// count of such a voltage lies in 1..65534. Throws Error when no range is
// selected or volts is not finite.
bool CheckVoltsUsable(const CalState& range, double volts);

// True when any count is at either end of the scale.
bool AnyClipped(std::span<const std::uint16_t> counts);

// Evaluates a point read on the range selected in `range` (its bipolar shift
// and volts per count) from the corrected counts of its samples, and judges
// it; U by conditions.Coverage, NuEff and k stated beside it. `clipped`
// says whether any raw or corrected count of the point was at the end of the
// scale (see AnyClipped). Throws Error for no samples, a value that is not
// finite, a range not selected, a tolerance or reference part that is
// negative or not finite, an accuracy ToleranceCountsAt refuses or on a scale
// that is none of the board's ranges, and (NotJudgedText) for one unclipped
// sample under the guarded rule.
// Under Judging::Exact the verdict is decided from `exact` (when absent, from
// the exact value of the mean of the corrected counts); its Count must be
// the number of samples.
CheckPoint EvaluateCheckPoint(const CalState& range, double appliedVolts, std::span<const double> correctedCounts,
                              bool clipped, const CheckConditions& conditions,
                              const std::optional<ExactCounts>& exact = std::nullopt);

// The same from the summary of the corrected counts (Summarize) instead of
// the counts: what a record that kept no readings is recomputed from. Throws
// as EvaluateCheckPoint, and Error for a summary of no counts or a figure in
// it that is negative or not finite.
CheckPoint EvaluateCheckPointFrom(const CalState& range, double appliedVolts, const SampleStats& corrected,
                                  bool clipped, const CheckConditions& conditions,
                                  const std::optional<ExactCounts>& exact = std::nullopt);

// The counts a check point is judged from, and whether any may stand for an
// input beyond the scale.
struct CheckCounts {
  std::vector<double> Counts;
  bool Clipped = false;
};

// Read through the board (raw, or a table loaded into it): the counts as
// they are, clipped when any is one of `rails` (0, 65535 and what a loaded
// table makes of them).
CheckCounts BoardCheckCounts(std::span<const std::uint16_t> counts, std::span<const std::uint16_t> rails);

// Through a correction function applied in software (ObservedCounts,
// Confirm): clipped when a raw count is at 0 or 65535 or its corrected value
// is not inside the scale, to which it is then held.
CheckCounts FunctionCheckCounts(std::span<const std::uint16_t> counts, double gain, double offset);

// T / U; absent when U was not evaluated. Throws Error for a tolerance that
// is negative or not finite or a U that is not positive and finite.
std::optional<double> TestUncertaintyRatio(double toleranceCounts, std::optional<double> expandedCounts);

// True when the ratio was evaluated and is below MinimumTur.
bool TurTooLow(std::optional<double> tur);

// The verdict on one point by the rule (see the top of this file); `clipped`
// fails it whatever the rest. Throws Error (NotJudgedText) when the guarded
// rule meets an unclipped point without U, and for a tolerance or U that is
// negative or not finite.
Verdict Decide(DecisionRule rule, double errorCounts, double toleranceCounts, std::optional<double> expandedCounts,
               bool clipped);

// The verdict under Judging::Exact on the range (its shift and volts per
// count) at appliedVolts: the error is Gain x Sum / Count + Offset - (B +
// V / vpc) in exact arithmetic, V and the tolerance the decimals typed (see
// the top of this file); inconclusive where U >= T and the error lies within
// T + U. Throws as Decide, and Error for no counts or no range selected.
Verdict DecideExactly(DecisionRule rule, const CalState& range, double appliedVolts, const ExactCounts& counts,
                      double toleranceCounts, std::optional<double> expandedCounts, bool clipped);

// The run's verdict: the worst of its points' (pass < conditional pass <
// conditional fail < fail). Only Verdict::Pass is a passing run: a run whose
// worst point is a conditional pass does not pass. Throws Error for a run
// without points, which shows nothing.
Verdict RunVerdict(std::span<const Verdict> verdicts);

// The texts of the record: "simple", "guarded"; "pass", "conditional-pass",
// "inconclusive", "conditional-fail", "fail". The readers take exactly these
// texts.
std::string_view DecisionRuleText(DecisionRule rule);
std::optional<DecisionRule> ReadDecisionRule(std::string_view text);
std::string_view VerdictText(Verdict verdict);
std::optional<Verdict> ReadVerdict(std::string_view text);

}  // namespace model
