// Uncertainty, degrees of freedom, coverage factors and verdicts, against
// hand-computed tables and published values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/Model.h"

namespace {

using model::CheckConditions;
using model::CheckPoint;
using model::DecisionRule;
using model::Verdict;

model::CalState OnRange(int index) {
  model::CalState state;
  EXPECT_TRUE(model::SelectRange(state, index).has_value());
  return state;
}

// ---------------------------------------------------------------------------
// The uncertainty of a check point, against figures worked out by hand.

struct UncertaintyCase {
  const char* name;
  int range;
  double volts;
  std::vector<double> samples;
  model::ReferenceUncertainty reference;
  double tolerance;
  DecisionRule rule;
  // expected
  double ideal;
  double error;
  double errorVolts;
  std::optional<double> sigma;
  std::optional<double> ua;
  double uref;
  std::optional<double> uc;
  std::optional<double> expanded;
  std::optional<double> expandedVolts;
  std::optional<double> tur;
  bool turTooLow;
  Verdict verdict;
  // Welch-Satterthwaite with u_A of N - 1 degrees; k = Student's t at 95.45 %.
  std::optional<double> nuEff;
  std::optional<double> k;
};

void PrintTo(const UncertaintyCase& c, std::ostream* os) { *os << c.name; }

class UncertaintyCases : public ::testing::TestWithParam<UncertaintyCase> {};

void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected, const char* what) {
  ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
  if (expected && std::isinf(*expected)) {
    EXPECT_EQ(*actual, *expected) << what;
  } else if (expected) {
    EXPECT_NEAR(*actual, *expected, std::fabs(*expected) * 1e-12 + 1e-15) << what;
  }
}

TEST_P(UncertaintyCases, MatchTheHandComputation) {
  const UncertaintyCase& c = GetParam();
  // The figures by hand are those of U = 2 u_c (records of schema 2); the
  // Student rule is checked against them below.
  const CheckConditions conditions{c.rule, c.tolerance, c.reference, model::Coverage::FixedTwo};
  const CheckPoint p = model::EvaluateCheckPoint(OnRange(c.range), c.volts, c.samples, false, conditions);
  EXPECT_EQ(p.AppliedVolts, c.volts);
  EXPECT_EQ(p.Samples, c.samples.size());
  EXPECT_NEAR(p.IdealCounts, c.ideal, 1e-9);
  EXPECT_NEAR(p.ErrorCounts, c.error, 1e-9);
  EXPECT_NEAR(p.CorrectedCounts, c.ideal + c.error, 1e-9);
  EXPECT_NEAR(p.ErrorVolts, c.errorVolts, 1e-15);
  ExpectNear(p.SigmaCounts, c.sigma, "sigma");
  ExpectNear(p.UaCounts, c.ua, "u_A");
  EXPECT_DOUBLE_EQ(p.UresCounts, 1 / std::sqrt(12.0));
  EXPECT_NEAR(p.UrefCounts, c.uref, 1e-14);
  ExpectNear(p.UcCounts, c.uc, "u_c");
  ExpectNear(p.ExpandedCounts, c.expanded, "U");
  ExpectNear(p.ExpandedVolts, c.expandedVolts, "U in volts");
  ExpectNear(p.Tur, c.tur, "TUR");
  EXPECT_EQ(model::TurTooLow(p.Tur), c.turTooLow);
  EXPECT_FALSE(p.Clipped);
  EXPECT_EQ(p.Verdict, c.verdict);
  ExpectNear(p.NuEff, c.nuEff, "nu_eff");
  ExpectNear(p.StudentCoverageFactor, c.k, "k");
  ASSERT_EQ(p.CoverageProbability.has_value(), c.k.has_value());
  if (c.k) {
    EXPECT_EQ(*p.CoverageProbability, 0.9545);
  }
  // Schema 2's rule: U = 2 u_c, whatever k says.
  if (c.uc) {
    EXPECT_EQ(*p.ExpandedCounts, 2 * *p.UcCounts);
  }
  // From schema 3 on: U = k u_c with the hand-computed k, and the TUR and
  // every other figure but U the same.
  CheckConditions student = conditions;
  student.Coverage = model::Coverage::Student;
  const CheckPoint s = model::EvaluateCheckPoint(OnRange(c.range), c.volts, c.samples, false, student);
  ExpectNear(s.UcCounts, c.uc, "u_c (Student)");
  ExpectNear(s.NuEff, c.nuEff, "nu_eff (Student)");
  if (c.uc) {
    ExpectNear(s.ExpandedCounts, *c.k * *c.uc, "U (Student)");
    ExpectNear(s.ExpandedVolts, *c.k * *c.uc * OnRange(c.range).VoltsPerCount, "U in volts (Student)");
    ExpectNear(s.Tur, c.tolerance / (*c.k * *c.uc), "TUR (Student)");
  } else {
    EXPECT_FALSE(s.ExpandedCounts.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Points, UncertaintyCases,
                         ::testing::Values(
                             // ±10 V, vpc = 20/65536 = 3.0517578125e-4 V, B = 32768. At 5 V:
                             // I = 32768 + 5/vpc = 49152. Samples 49152, 49153, 49154, 49153:
                             // m = 49153, e = 1 count = 3.0517578125e-4 V; s = sqrt(2/3) =
                             // 0.816496580927726, u_A = s/2 = 0.408248290463863.
                             // Reference 100 uV + 10 ppm: U_ref = 1e-4 + 10e-6 x 5 = 1.5e-4 V,
                             // u_ref = 1.5e-4 / (2 x 3.0517578125e-4) = 0.24576.
                             // u_c^2 = 1/6 + 1/12 + 0.24576^2 = 0.25 + 0.0603979776 = 0.3103979776,
                             // u_c = 0.557133716086183, U = 1.114267432172367 counts
                             // = 3.40047434134633e-4 V. T = 4: TUR = 3.589802487722029 < 4.
                             // Guarded: T - U = 2.8857 >= |e| = 1: pass.
                             // nu_eff = u_c^4 / (u_A^4 / 3) = 3 x (0.3103979776 / (1/6))^2 = 3 x 1.8623878656^2
                             // = 10.4054656858024; k = t(0.97725; 10.405) = 2.27124948159662 (Student's
                             // t integrated independently, to 15 digits), between G.2's 2.28 at 10 and
                             // 2.13 at 20.
                             UncertaintyCase{"bipolar_reference_fixed_and_ppm",
                                             1,
                                             5.0,
                                             {49152, 49153, 49154, 49153},
                                             {1e-4, 10},
                                             4,
                                             DecisionRule::Guarded,
                                             49152,
                                             1,
                                             3.0517578125e-4,
                                             0.816496580927726,
                                             0.408248290463863,
                                             0.24576,
                                             0.557133716086183,
                                             1.114267432172367,
                                             3.40047434134633e-4,
                                             3.589802487722029,
                                             true,
                                             Verdict::Pass,
                                             10.4054656858024,
                                             2.27124948159662},
                             // 0-10 V, vpc = 10/65536 = 1.52587890625e-4 V, B = 0. At 1 V:
                             // I = 6553.6. Samples 6553, 6554, 6555: m = 6554, e = 0.4 count
                             // = 6.103515625e-5 V; s = 1, u_A = 1/sqrt(3) = 0.577350269189626.
                             // No reference uncertainty given: u_ref = 0.
                             // u_c^2 = 1/3 + 1/12 = 5/12, u_c = 0.645497224367903,
                             // U = 1.290994448735806 = 1.96990119741181e-4 V. T = 2: TUR =
                             // 1.549193338482967. Simple: |0.4| <= 2: pass.
                             // nu_eff = 2 x ((5/12) / (1/3))^2 = 2 x 1.25^2 = 3.125; k = t(0.97725; 3.125) =
                             // 3.23031242422542, just below G.2's 3.31 at 3.
                             UncertaintyCase{"unipolar_no_reference",
                                             0,
                                             1.0,
                                             {6553, 6554, 6555},
                                             {0, 0},
                                             2,
                                             DecisionRule::Simple,
                                             6553.6,
                                             0.4,
                                             6.103515625e-5,
                                             1.0,
                                             0.577350269189626,
                                             0,
                                             0.645497224367903,
                                             1.290994448735806,
                                             1.96990119741181e-4,
                                             1.549193338482967,
                                             true,
                                             Verdict::Pass,
                                             3.125,
                                             3.23031242422542},
                             // ±1 V, vpc = 2/65536 = 3.0517578125e-5 V. At -0.5 V: I = 32768 -
                             // 16384 = 16384. Samples 16386, 16386: e = 2 = 6.103515625e-5 V,
                             // s = 0, u_A = 0. Reference 20 ppm only: U_ref = 20e-6 x |-0.5| =
                             // 1e-5 V, u_ref = 1e-5 / (2 x 3.0517578125e-5) = 0.16384.
                             // u_c^2 = 1/12 + 0.16384^2 = 0.0833333333 + 0.0268435456 =
                             // 0.1101768789333, u_c = 0.331929026952048, U = 0.663858053904096
                             // = 2.02593400239287e-5 V. T = 1.5: TUR = 2.259519171573834.
                             // Guarded: T < |e| = 2 <= T + U = 2.1639: conditional fail.
                             // u_A = 0 with two samples: nothing of finite degrees, nu_eff = infinity and k is
                             // the normal quantile of 0.97725, 2.0000024438996.
                             UncertaintyCase{"ppm_only_negative_volts",
                                             7,
                                             -0.5,
                                             {16386, 16386},
                                             {0, 20},
                                             1.5,
                                             DecisionRule::Guarded,
                                             16384,
                                             2,
                                             6.103515625e-5,
                                             0.0,
                                             0.0,
                                             0.16384,
                                             0.331929026952048,
                                             0.663858053904096,
                                             2.02593400239287e-5,
                                             2.259519171573834,
                                             true,
                                             Verdict::ConditionalFail,
                                             std::numeric_limits<double>::infinity(),
                                             2.0000024438996},
                             // One sample: ±10 V at 5 V reading 49150, e = -2 = -6.103515625e-4 V.
                             // s, u_A, u_c, U and TUR are not evaluated; u_ref still is: 100 uV
                             // alone gives 1e-4 / 6.103515625e-4 = 0.16384. Simple, T = 1:
                             // |-2| > 1: fail. No TUR, so no warning about it.
                             // nu_eff and k are not evaluated either.
                             UncertaintyCase{"one_sample",
                                             1,
                                             5.0,
                                             {49150},
                                             {1e-4, 0},
                                             1,
                                             DecisionRule::Simple,
                                             49152,
                                             -2,
                                             -6.103515625e-4,
                                             std::nullopt,
                                             std::nullopt,
                                             0.16384,
                                             std::nullopt,
                                             std::nullopt,
                                             std::nullopt,
                                             std::nullopt,
                                             false,
                                             Verdict::Fail,
                                             std::nullopt,
                                             std::nullopt},
                             // A wide tolerance: 0-10 V at 1 V as above but T = 8: TUR =
                             // 8 / 1.290994448735806 = 6.196773353931867 >= 4, no warning.
                             // Guarded: |0.4| <= 8 - 1.29: pass.
                             // nu_eff = 3.125 and k = 3.23031242422542 as above.
                             UncertaintyCase{"tur_sufficient",
                                             0,
                                             1.0,
                                             {6553, 6554, 6555},
                                             {0, 0},
                                             8,
                                             DecisionRule::Guarded,
                                             6553.6,
                                             0.4,
                                             6.103515625e-5,
                                             1.0,
                                             0.577350269189626,
                                             0,
                                             0.645497224367903,
                                             1.290994448735806,
                                             1.96990119741181e-4,
                                             6.196773353931867,
                                             false,
                                             Verdict::Pass,
                                             3.125,
                                             3.23031242422542}),
                         [](const ::testing::TestParamInfo<UncertaintyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(EvaluateCheckPoint, OneSampleCannotBeJudgedByTheGuardedRule) {
  const std::vector<double> one{49152};
  const CheckConditions guarded{DecisionRule::Guarded, 1, {}};
  try {
    model::EvaluateCheckPoint(OnRange(1), 5.0, one, false, guarded);
    FAIL() << "judged without an uncertainty";
  } catch (const model::Error& e) {
    EXPECT_STREQ(e.what(), model::NotJudgedText);
  }
  // A clipped point needs no uncertainty to fail.
  const CheckPoint clipped = model::EvaluateCheckPoint(OnRange(1), 5.0, one, true, guarded);
  EXPECT_TRUE(clipped.Clipped);
  EXPECT_EQ(clipped.Verdict, Verdict::Fail);
}

TEST(EvaluateCheckPoint, ClippedFailsWhateverTheTolerance) {
  // At the top of ±10 V: every sample at 65535, the error is small against
  // a tolerance of 1000 counts, yet the true input may be anywhere above.
  const std::vector<double> top{65535, 65535, 65535};
  for (const DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded}) {
    const CheckPoint p = model::EvaluateCheckPoint(OnRange(1), 9.9997, top, true, {rule, 1000, {}});
    EXPECT_LT(std::fabs(p.ErrorCounts), 1000);
    EXPECT_EQ(p.Verdict, Verdict::Fail);
  }
}

TEST(EvaluateCheckPoint, RefusesWhatCannotBeEvaluated) {
  const std::vector<double> two{100, 101};
  const std::vector<double> none;
  const std::vector<double> nan{100, std::numeric_limits<double>::quiet_NaN()};
  const double inf = std::numeric_limits<double>::infinity();
  const CheckConditions ok{};
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, none, false, ok), model::Error);
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, nan, false, ok), model::Error);
  EXPECT_THROW(model::EvaluateCheckPoint(model::CalState{}, 0.01, two, false, ok), model::Error);
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, two, false, {DecisionRule::Simple, -1, {}}), model::Error);
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, two, false, {DecisionRule::Simple, inf, {}}), model::Error);
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, two, false, {DecisionRule::Simple, 1, {-1e-4, 0}}),
               model::Error);
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, two, false, {DecisionRule::Simple, 1, {0, inf}}),
               model::Error);
  EXPECT_NO_THROW(model::EvaluateCheckPoint(OnRange(0), 0.01, two, false, ok));
}

TEST(ReferenceExpandedVolts, FixedPlusProportionalToTheMagnitude) {
  // 50 uV + 25 ppm of |-8 V| = 5e-5 + 2e-4 = 2.5e-4 V.
  EXPECT_NEAR(model::ReferenceExpandedVolts({5e-5, 25}, -8.0), 2.5e-4, 1e-18);
  EXPECT_NEAR(model::ReferenceExpandedVolts({5e-5, 25}, 8.0), 2.5e-4, 1e-18);
  EXPECT_EQ(model::ReferenceExpandedVolts({}, 8.0), 0.0);
}

TEST(AnyClipped, EitherEndOfTheScale) {
  const std::vector<std::uint16_t> inside{1, 32768, 65534};
  const std::vector<std::uint16_t> low{12, 0, 14};
  const std::vector<std::uint16_t> high{65535};
  EXPECT_FALSE(model::AnyClipped(inside));
  EXPECT_TRUE(model::AnyClipped(low));
  EXPECT_TRUE(model::AnyClipped(high));
}

// ---------------------------------------------------------------------------
// The decision rules at and beside their boundaries. T = 2 and U = 0.5 are
// exact in binary, so T - U = 1.5, T = 2 and T + U = 2.5 are the boundaries
// themselves; "just above" is the next double.

double Above(double x) { return std::nextafter(x, 10.0); }

struct DecisionCase {
  DecisionRule rule;
  double error;
  double tolerance;
  std::optional<double> expanded;
  bool clipped;
  Verdict verdict;
};

void PrintTo(const DecisionCase& c, std::ostream* os) {
  *os << model::DecisionRuleText(c.rule) << " e=" << c.error << " T=" << c.tolerance
      << " U=" << (c.expanded ? std::to_string(*c.expanded) : "none") << (c.clipped ? " clipped" : "");
}

class DecisionCases : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionCases, GiveTheVerdict) {
  const DecisionCase& c = GetParam();
  EXPECT_EQ(model::Decide(c.rule, c.error, c.tolerance, c.expanded, c.clipped), c.verdict)
      << "e = " << c.error << ", T = " << c.tolerance << ", U = " << c.expanded.value_or(-1);
  // The sign of the error never matters.
  EXPECT_EQ(model::Decide(c.rule, -c.error, c.tolerance, c.expanded, c.clipped), c.verdict);
}

constexpr auto S = DecisionRule::Simple;
constexpr auto G = DecisionRule::Guarded;

INSTANTIATE_TEST_SUITE_P(
    Boundaries, DecisionCases,
    ::testing::Values(
        // simple, T = 2: |e| <= 2 passes, U is not used.
        DecisionCase{S, 0, 2, 0.5, false, Verdict::Pass}, DecisionCase{S, 2, 2, 0.5, false, Verdict::Pass},
        DecisionCase{S, Above(2), 2, 0.5, false, Verdict::Fail},
        DecisionCase{S, 2, 2, std::nullopt, false, Verdict::Pass},  // one sample: still decidable
        DecisionCase{S, 0, 0, std::nullopt, false, Verdict::Pass},  // T = 0: only no error passes
        DecisionCase{S, 0, 2, 0.5, true, Verdict::Fail},            // clipped
        // guarded, T = 2, U = 0.5: pass to 1.5, conditional pass to 2,
        // conditional fail to 2.5, fail beyond.
        DecisionCase{G, 0, 2, 0.5, false, Verdict::Pass}, DecisionCase{G, 1.5, 2, 0.5, false, Verdict::Pass},
        DecisionCase{G, Above(1.5), 2, 0.5, false, Verdict::ConditionalPass},
        DecisionCase{G, 2, 2, 0.5, false, Verdict::ConditionalPass},
        DecisionCase{G, Above(2), 2, 0.5, false, Verdict::ConditionalFail},
        DecisionCase{G, 2.5, 2, 0.5, false, Verdict::ConditionalFail},
        DecisionCase{G, Above(2.5), 2, 0.5, false, Verdict::Fail}, DecisionCase{G, 40, 2, 0.5, false, Verdict::Fail},
        // U larger than T: no plain pass is possible. T = 0.25, U = 0.5:
        // 0 <= T: conditional pass; 0.5 <= T + U = 0.75: conditional fail.
        DecisionCase{G, 0, 0.25, 0.5, false, Verdict::ConditionalPass},
        DecisionCase{G, 0.5, 0.25, 0.5, false, Verdict::ConditionalFail},
        DecisionCase{G, 0.75, 0.25, 0.5, false, Verdict::ConditionalFail},
        DecisionCase{G, Above(0.75), 0.25, 0.5, false, Verdict::Fail},
        // Clipped fails whatever the tolerance, with or without U.
        DecisionCase{G, 0, 1000, 0.5, true, Verdict::Fail},
        DecisionCase{G, 0, 1000, std::nullopt, true, Verdict::Fail}));

// ---------------------------------------------------------------------------
// The exact decision: the applied voltage and T as the decimals typed, the
// counts whole, a correction's gain and offset and U as their binary values.
// On +-10 V one count is 20 V / 65536, so -9 V reads ideally 32768 - 29491.2
// = 3276.8 counts; 3276.8 is no double, and in floating point a board 0.8
// counts low showed an error of -0.8000000000001819 and failed T = 0.8.

struct ExactCase {
  const char* name;
  DecisionRule rule;
  double volts;
  model::ExactCounts counts;
  double tolerance;
  std::optional<double> expanded;
  bool clipped;
  Verdict verdict;
};

TEST(DecideExactly, DecidesTheLimitsFromTheTypedFigures) {
  const ExactCase cases[] = {
      {"e = -0.8 exactly, T = 0.8", S, -9, {std::uint64_t{4} * 3276, 4}, 0.8, 0.5, false, Verdict::Pass},
      {"e = -0.8, T just below it", S, -9, {std::uint64_t{4} * 3276, 4}, 0.79999999999999, 0.5, false, Verdict::Fail},
      // Through a function: 3276 + 0.5 (exact in binary) is 0.3 below 3276.8.
      {"e = -0.3 through a function, T = 0.3", S, -9, {3276, 1, 1, 0.5}, 0.3, 0.1, false, Verdict::Pass},
      {"a mean of thirds inside T", S, -9, {3276 + 3277 + 3277, 3}, 0.5, 0.4, false, Verdict::Pass},
      // Guarded, T - U = 2.3 - 0.5 = 1.8 exactly: e = -1.8 passes.
      {"guarded, e = T - U", G, -9, {3275, 1}, 2.3, 0.5, false, Verdict::Pass},
      {"guarded, e = T", G, 0, {32770, 1}, 2, 0.5, false, Verdict::ConditionalPass},
      {"guarded, e = T + U", G, 0, {2 * 32768 + 5, 2}, 2, 0.5, false, Verdict::ConditionalFail},
      // U as large as T: nothing can be stated within T + U, under either rule.
      {"simple, U = T, no error", S, 0, {32768, 1}, 1, 1, false, Verdict::Inconclusive},
      {"simple, U just below T", S, 0, {32768, 1}, 1, std::nextafter(1.0, 0.0), false, Verdict::Pass},
      {"simple, U > T, e = T + U", S, 0, {32770 + 32771, 2}, 1, 1.5, false, Verdict::Inconclusive},
      {"simple, U > T, e beyond T + U", S, 0, {32771, 1}, 1, 1.5, false, Verdict::Fail},
      {"guarded, U > T, no error", G, 0, {32768, 1}, 0.25, 0.5, false, Verdict::Inconclusive},
      {"simple, one sample, T = 0, no error", S, 0, {32768, 1}, 0, std::nullopt, false, Verdict::Pass},
      {"clipped, U > T", S, 0, {32768, 1}, 1, 2, true, Verdict::Fail},
  };
  const model::CalState range = OnRange(1);
  for (const ExactCase& c : cases)
    EXPECT_EQ(model::DecideExactly(c.rule, range, c.volts, c.counts, c.tolerance, c.expanded, c.clipped), c.verdict)
        << c.name;
  // The floating-point figure the first case was judged by before.
  const std::vector<double> low(4, 3276);
  const CheckConditions floating{S, 0.8, {}, model::Coverage::Student, model::Judging::Floating};
  const CheckPoint before = model::EvaluateCheckPoint(range, -9, low, false, floating);
  EXPECT_EQ(before.ErrorCounts, -0.8000000000001819);
  EXPECT_EQ(before.Verdict, Verdict::Fail);
  const CheckPoint now = model::EvaluateCheckPoint(range, -9, low, false, CheckConditions{S, 0.8, {}},
                                                   model::ExactCounts{std::uint64_t{4} * 3276, 4});
  EXPECT_EQ(now.Verdict, Verdict::Pass);
  // Without the counts, the mean's own binary value decides.
  EXPECT_EQ(model::EvaluateCheckPoint(range, -9, low, false, CheckConditions{S, 0.8, {}}).Verdict, Verdict::Pass);
  EXPECT_THROW(
      model::EvaluateCheckPoint(range, -9, low, false, CheckConditions{S, 0.8, {}}, model::ExactCounts{3276, 1}),
      model::Error);
  EXPECT_THROW(model::DecideExactly(S, range, 0, {0, 0}, 1, 0.5, false), model::Error);
  EXPECT_THROW(model::DecideExactly(G, range, 0, {32768, 1}, 1, std::nullopt, false), model::Error);
}

TEST(Decide, GuardedWithoutUncertaintyIsReported) {
  EXPECT_THROW(model::Decide(G, 0, 2, std::nullopt, false), model::Error);
  EXPECT_THROW(model::Decide(S, 0, -1, 0.5, false), model::Error);
  EXPECT_THROW(model::Decide(G, 0, 2, -0.5, false), model::Error);
  EXPECT_THROW(model::Decide(S, std::numeric_limits<double>::quiet_NaN(), 2, 0.5, false), model::Error);
}

TEST(TestUncertaintyRatio, ToleranceOverExpandedUncertainty) {
  EXPECT_EQ(model::TestUncertaintyRatio(2, 0.5), 4.0);
  EXPECT_FALSE(model::TurTooLow(4.0));  // exactly 4 is enough
  EXPECT_TRUE(model::TurTooLow(std::nextafter(4.0, 0.0)));
  EXPECT_EQ(model::TestUncertaintyRatio(2, std::nullopt), std::nullopt);
  EXPECT_FALSE(model::TurTooLow(std::nullopt));
  EXPECT_THROW(model::TestUncertaintyRatio(2, 0.0), model::Error);
  EXPECT_THROW(model::TestUncertaintyRatio(-2, 0.5), model::Error);
}

// ---------------------------------------------------------------------------
// The run: the worst point decides, and only an all-pass run passes.

TEST(RunVerdict, TheWorstPointDecides) {
  struct Case {
    std::vector<Verdict> points;
    Verdict run;
  };
  const std::vector<Case> cases{
      {{Verdict::Pass}, Verdict::Pass},
      {{Verdict::Pass, Verdict::Pass, Verdict::Pass}, Verdict::Pass},
      // A conditional pass is not a pass: the run does not pass.
      {{Verdict::Pass, Verdict::ConditionalPass, Verdict::Pass}, Verdict::ConditionalPass},
      {{Verdict::ConditionalPass, Verdict::ConditionalFail}, Verdict::ConditionalFail},
      // No statement is worse than a conditional pass, better than a
      // conditional fail (which says the board is more likely out).
      {{Verdict::Pass, Verdict::Inconclusive, Verdict::ConditionalPass}, Verdict::Inconclusive},
      {{Verdict::Inconclusive, Verdict::ConditionalFail}, Verdict::ConditionalFail},
      {{Verdict::Fail, Verdict::Pass, Verdict::ConditionalPass}, Verdict::Fail},
  };
  for (const Case& c : cases) EXPECT_EQ(model::RunVerdict(c.points), c.run);
  EXPECT_THROW(model::RunVerdict({}), model::Error);
}

TEST(VerdictText, ReadsBackAndRefusesOthers) {
  for (const Verdict v :
       {Verdict::Pass, Verdict::ConditionalPass, Verdict::Inconclusive, Verdict::ConditionalFail, Verdict::Fail})
    EXPECT_EQ(model::ReadVerdict(model::VerdictText(v)), v);
  EXPECT_EQ(model::VerdictText(Verdict::ConditionalPass), "conditional-pass");
  EXPECT_EQ(model::ReadDecisionRule("guarded"), DecisionRule::Guarded);
  EXPECT_EQ(model::ReadDecisionRule(model::DecisionRuleText(DecisionRule::Simple)), DecisionRule::Simple);
  for (const char* other : {"", "Pass", "PASS", "conditional pass", "pass "})
    EXPECT_EQ(model::ReadVerdict(other), std::nullopt);
  for (const char* other : {"", "Guarded", "guard"}) EXPECT_EQ(model::ReadDecisionRule(other), std::nullopt);
}

// ---------------------------------------------------------------------------
// The coverage factor: Welch-Satterthwaite's degrees and Student's t.

TEST(EffectiveDegreesOfFreedom, WelchSatterthwaiteByHand) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<model::UncertaintyComponent> components;
    double nu;
  };
  const std::vector<Case> cases{
      // One type A term alone keeps its own degrees.
      {"type A alone", {{2, 7}}, 7},
      // u_c^2 = 1 + 1 = 2, u_c^4 = 4; only the type A term counts below: 1/3. 4 / (1/3) = 12.
      {"type A and type B", {{1, 3}, {1, inf}}, 12},
      // u_c^2 = 0.5, u_c^4 = 0.25; 0.0625/4 + 0.0625/9 = 0.0625 x 13/36. 0.25 / that = 144/13.
      {"two type A terms", {{0.5, 4}, {0.5, 9}}, 144.0 / 13},
      // Non-integer degrees are taken as they are: u_c^4 = (0.25 + 0.75)^2 = 1;
      // 0.0625 / 2.5 = 0.025: 40.
      {"non-integer degrees", {{0.5, 2.5}, {std::sqrt(0.75), inf}}, 40},
      // Nothing of finite degrees contributes: infinite, so k = 2.00.
      {"type B only", {{0.3, inf}, {0.2, inf}}, inf},
      {"type A of zero", {{0, 5}, {1 / std::sqrt(12.0), inf}}, inf},
  };
  for (const Case& c : cases) {
    const double nu = model::EffectiveDegreesOfFreedom(c.components);
    if (std::isinf(c.nu)) {
      EXPECT_EQ(nu, c.nu) << c.name;
    } else {
      EXPECT_NEAR(nu, c.nu, c.nu * 1e-14) << c.name;
    }
  }
}

TEST(EffectiveDegreesOfFreedom, RefusesWhatHasNone) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<model::UncertaintyComponent>> refused{
      {}, {{-0.1, 3}}, {{nan, 3}}, {{inf, 3}}, {{1, 0}}, {{1, -2}}, {{1, nan}}, {{0, 3}, {0, inf}},
  };
  for (const auto& components : refused)
    EXPECT_THROW(model::EffectiveDegreesOfFreedom(components), model::Error) << components.size();
}

struct CoverageCase {
  double nu;
  double table;  // GUM Table G.2 for p = 95.45 %, as printed
  double exact;  // Student's t quantile of 0.97725, to 15 digits
};

class CoverageFactors : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(CoverageFactors, MatchGumTableG2) {
  const CoverageCase c = GetParam();
  const double k = model::StudentCoverageFactorAt(c.nu);
  EXPECT_NEAR(k, c.table, 0.005) << c.nu;  // the table's two decimals
  EXPECT_NEAR(k, c.exact, 1e-9) << c.nu;
}

// The exact column is by hand where a closed form exists: at nu = 1, t =
// tan(pi (0.97725 - 1/2)) = 13.9678114875026; at nu = 2, t = (2F - 1) /
// sqrt(2F(1 - F)) = 0.9545 / sqrt(0.044464875) = 4.52655076008199; at
// infinity the normal quantile sqrt(2) erfinv(0.9545) = 2.0000024438996. The
// others integrate Student's density independently of the library, to 15 digits.
INSTANTIATE_TEST_SUITE_P(
    GumTableG2, CoverageFactors,
    ::testing::Values(CoverageCase{1, 13.97, 13.9678114875026}, CoverageCase{2, 4.53, 4.52655076008199},
                      CoverageCase{3, 3.31, 3.30682992072011}, CoverageCase{5, 2.65, 2.64865425428312},
                      CoverageCase{10, 2.28, 2.28368161329964}, CoverageCase{20, 2.13, 2.1330283618909},
                      CoverageCase{50, 2.05, 2.05125078185188},
                      // Not in the table: between 4.53 at 2 and 3.31 at 3.
                      CoverageCase{2.5, 3.73, 3.73199748105957},
                      CoverageCase{std::numeric_limits<double>::infinity(), 2.00, 2.0000024438996}));

TEST(StudentCoverageFactorAt, InfinityIsTwoToFourPlacesAndNonsenseIsRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(model::FormatFixed(model::StudentCoverageFactorAt(inf), 4, '.'), "2.0000");
  // Far beyond any table the factor meets the normal one.
  EXPECT_NEAR(model::StudentCoverageFactorAt(1e12), model::StudentCoverageFactorAt(inf), 1e-9);
  // 95 % exactly is G.2's other column: 12.71 at 1, 1.96 at infinity.
  EXPECT_NEAR(model::StudentCoverageFactorAt(1, 0.95), 12.71, 0.005);
  EXPECT_NEAR(model::StudentCoverageFactorAt(inf, 0.95), 1.96, 0.005);
  for (const double nu : {0.0, -1.0, nan}) EXPECT_THROW(model::StudentCoverageFactorAt(nu), model::Error) << nu;
  for (const double p : {0.0, 1.0, -0.5, 1.5, nan})
    EXPECT_THROW(model::StudentCoverageFactorAt(5, p), model::Error) << p;
}

// ---------------------------------------------------------------------------
// The ideal count is B + V / vpc: an error of exactly T is judged alike at
// +V and -V on every range (through the rounded counts per volt it failed
// at -7.5 V on +-10 V and at -3.75 V on +-5 V).

TEST(EvaluateCheckPoint, AnErrorOfExactlyTheToleranceIsJudgedAlikeEverywhere) {
  struct Case {
    int range;
    double volts;
    double ideal;  // B + V / vpc, a whole count
  };
  // A quarter and three quarters of each span, and an eighth from either end.
  const std::vector<Case> cases{
      {0, 2.5, 16384},   {0, 7.5, 49152},  {0, 1.25, 8192},   {0, 8.75, 57344},  {1, -7.5, 8192},  {1, 7.5, 57344},
      {1, -2.5, 24576},  {1, 2.5, 40960},  {2, 1.25, 16384},  {2, 3.75, 49152},  {2, 0.625, 8192}, {2, 4.375, 57344},
      {3, -3.75, 8192},  {3, 3.75, 57344}, {3, -1.25, 24576}, {3, 1.25, 40960},  {4, 0.5, 16384},  {4, 1.5, 49152},
      {4, 0.25, 8192},   {4, 1.75, 57344}, {5, -1.5, 8192},   {5, 1.5, 57344},   {5, -0.5, 24576}, {5, 0.5, 40960},
      {6, 0.25, 16384},  {6, 0.75, 49152}, {6, 0.125, 8192},  {6, 0.875, 57344}, {7, -0.75, 8192}, {7, 0.75, 57344},
      {7, -0.25, 24576}, {7, 0.25, 40960},
  };
  for (const Case& c : cases) {
    const model::CalState range = OnRange(c.range);
    EXPECT_EQ(model::IdealCounts(range, c.volts), c.ideal) << c.range << " " << c.volts;
    for (const double t : {1.0, 3.0}) {
      const CheckConditions conditions{DecisionRule::Simple, t, {}};
      for (const double sign : {1.0, -1.0}) {
        const std::vector<double> atT(2, c.ideal + sign * t);
        const CheckPoint p = model::EvaluateCheckPoint(range, c.volts, atT, false, conditions);
        EXPECT_EQ(p.ErrorCounts, sign * t) << c.range << " " << c.volts << " " << sign * t;
        EXPECT_EQ(p.Verdict, Verdict::Pass) << c.range << " " << c.volts << " " << sign * t;
        const std::vector<double> beyond(2, c.ideal + sign * (t + 1));
        EXPECT_EQ(model::EvaluateCheckPoint(range, c.volts, beyond, false, conditions).Verdict, Verdict::Fail)
            << c.range << " " << c.volts << " " << sign * (t + 1);
      }
    }
  }
}

TEST(RoundedRateIdealCounts, GivesTheFiguresRecordsWereWrittenWith) {
  // 3276.8 as a double is 3276.80000000000018: -7.5 V on +-10 V came out
  // 8191.9999999999982, as records written so hold it; +7.5 V was exact.
  const model::CalState bipolar10 = OnRange(1);
  EXPECT_EQ(model::RoundedRateIdealCounts(bipolar10, -7.5), 8191.9999999999982);
  EXPECT_EQ(model::RoundedRateIdealCounts(bipolar10, 7.5), 57344);
  EXPECT_EQ(model::RoundedRateIdealCounts(OnRange(3), -3.75), 8191.9999999999982);
  EXPECT_EQ(model::IdealCounts(bipolar10, -7.5), 8192);
}

// ---------------------------------------------------------------------------
// The usable check voltages: an ideal count from 1 to 65534, so a perfect
// board never reads an end of the scale.

TEST(UsableCheckVolts, OneCountInsideEitherEndOnEveryRange) {
  struct Case {
    int range;
    double low;   // (1 - B) x vpc
    double high;  // (65534 - B) x vpc
    double end;   // the end of the scale a check point must not be at
  };
  // vpc = span / 65536: 10 V 1.52587890625e-4, 20 V 3.0517578125e-4, 5 V
  // 7.62939453125e-5, 2 V 3.0517578125e-5, 4 V 6.103515625e-5, 1 V
  // 1.52587890625e-5. Unipolar: vpc to 65534 vpc; bipolar: -32767 vpc to 32766 vpc.
  const std::vector<Case> cases{
      {0, 1.52587890625e-4, 9.99969482421875, 0.0},  {1, -9.99969482421875, 9.9993896484375, -10.0},
      {2, 7.62939453125e-5, 4.999847412109375, 0.0}, {3, -4.999847412109375, 4.99969482421875, -5.0},
      {4, 3.0517578125e-5, 1.99993896484375, 0.0},   {5, -1.99993896484375, 1.9998779296875, -2.0},
      {6, 1.52587890625e-5, 0.999969482421875, 0.0}, {7, -0.999969482421875, 0.99993896484375, -1.0},
  };
  for (const Case& c : cases) {
    const model::CalState range = OnRange(c.range);
    const model::VoltageInterval usable = model::UsableCheckVolts(range);
    EXPECT_EQ(usable.Low, c.low) << c.range;
    EXPECT_EQ(usable.High, c.high) << c.range;
    EXPECT_EQ(model::IdealCounts(range, usable.Low), 1) << c.range;
    EXPECT_EQ(model::IdealCounts(range, usable.High), 65534) << c.range;
    EXPECT_TRUE(model::CheckVoltsUsable(range, c.low)) << c.range;
    EXPECT_TRUE(model::CheckVoltsUsable(range, c.high)) << c.range;
    EXPECT_TRUE(model::CheckVoltsUsable(range, (c.low + c.high) / 2)) << c.range;
    EXPECT_FALSE(model::CheckVoltsUsable(range, std::nextafter(c.low, -100.0))) << c.range;
    EXPECT_FALSE(model::CheckVoltsUsable(range, std::nextafter(c.high, 100.0))) << c.range;
    // 0 V on a unipolar range, -span/2 on a bipolar one: ideal count 0.
    EXPECT_FALSE(model::CheckVoltsUsable(range, c.end)) << c.range;
    // The nominal top reads 65536 counts, beyond the scale.
    EXPECT_FALSE(model::CheckVoltsUsable(range, c.end + model::RangeSpanVolts(c.range))) << c.range;
  }
  EXPECT_THROW(model::UsableCheckVolts(model::CalState{}), model::Error);
  EXPECT_THROW(model::CheckVoltsUsable(model::CalState{}, 1.0), model::Error);
  EXPECT_THROW(model::CheckVoltsUsable(OnRange(0), std::numeric_limits<double>::quiet_NaN()), model::Error);
}

// ---------------------------------------------------------------------------
// The laboratory's own budget: its contributions, a pooled repeatability and
// the CMC floor, against figures worked out by hand (mpmath, 30 digits; k by
// integrating Student's density, independently of Boost).
//
// All on +-10 V at 5 V (vpc = 3.0517578125e-4 V, I = 49152), the samples
// 49152, 49153, 49154, 49153 (e = 1, u_A = sqrt(2/3) / 2 = 0.408248290463863,
// 3 degrees), the reference 100 uV + 10 ppm (u_ref = 0.24576), T = 4.
// The contributions, at |V| = 5 V:
//   drift   rectangular 100 uV: 1e-4 / sqrt 3 / vpc = 0.189186136208057
//   tempco  normal k = 2, 20 ppm: 1e-4 / 2 / vpc   = 0.16384
//   third   triangular 60 uV: 6e-5 / sqrt 6 / vpc  = 0.0802648798915192
//           (U-shaped: 6e-5 / sqrt 2 / vpc         = 0.139022850035525)

struct BudgetCase {
  const char* name;
  std::vector<model::LabContribution> contributions;
  std::optional<model::Repeatability> repeatability;
  std::optional<model::Cmc> cmc;
  DecisionRule rule;
  // expected
  std::vector<double> uLab;
  double ua;
  bool pooled;
  double uc;
  double nuEff;
  double k;
  std::optional<double> cmcCounts;
  double expanded;  // the U reported
  bool raised;
  Verdict verdict;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetCases : public ::testing::TestWithParam<BudgetCase> {};

const model::LabContribution Drift{1e-4, 0, model::Distribution::Rectangular};
const model::LabContribution Tempco{0, 20, model::Distribution::Normal, 2};
const model::LabContribution Third{6e-5, 0, model::Distribution::Triangular};
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST_P(BudgetCases, MatchTheHandComputation) {
  const BudgetCase& c = GetParam();
  CheckConditions conditions{c.rule, 4, {1e-4, 10}};
  conditions.Contributions = c.contributions;
  conditions.Repeatability = c.repeatability;
  conditions.Cmc = c.cmc;
  const CheckPoint p =
      model::EvaluateCheckPoint(OnRange(1), 5.0, std::vector<double>{49152, 49153, 49154, 49153}, false, conditions);
  ASSERT_EQ(p.ULabCounts.size(), c.uLab.size());
  for (std::size_t i = 0; i < c.uLab.size(); ++i) EXPECT_NEAR(p.ULabCounts[i], c.uLab[i], c.uLab[i] * 1e-12) << i;
  ExpectNear(p.UaCounts, c.ua, "u_A");
  EXPECT_EQ(p.UaPooled, c.pooled);
  ExpectNear(p.SigmaCounts, std::sqrt(2.0 / 3.0), "s (of the readings, whatever u_A took)");
  ExpectNear(p.UcCounts, c.uc, "u_c");
  ExpectNear(p.NuEff, c.nuEff, "nu_eff");
  ExpectNear(p.StudentCoverageFactor, c.k, "k");
  ExpectNear(p.CmcCounts, c.cmcCounts, "CMC");
  ExpectNear(p.ExpandedCounts, c.expanded, "U");
  ExpectNear(p.ExpandedVolts, c.expanded * 3.0517578125e-4, "U in volts");
  ExpectNear(p.Tur, 4 / c.expanded, "TUR of the U reported");
  EXPECT_EQ(p.RaisedToCmc, c.raised);
  EXPECT_EQ(p.Verdict, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, BudgetCases,
    ::testing::Values(
        // u_c^2 = 1/6 + 1/12 + 0.24576^2 + the three squares = 0.379475370..., u_c = 0.616015720803725;
        // nu_eff = u_c^4 / (u_A^4 / 3) = 15.5521679539555; k = 2.17420675715965 (G.2: 2.18 at 15,
        // 2.13 at 20); U = 1.33934554268803. Guarded: T - U = 2.66 >= 1, pass.
        BudgetCase{"three_contributions",
                   {Drift, Tempco, Third},
                   std::nullopt,
                   std::nullopt,
                   DecisionRule::Guarded,
                   {0.18918613620805657, 0.16384, 0.08026487989151918},
                   0.40824829046386302,
                   false,
                   0.61601572080372538,
                   15.552167953955519,
                   2.1742067571596541,
                   std::nullopt,
                   1.3393455426880346,
                   false,
                   Verdict::Pass},
        // The tempco of 8 degrees (nu_eff adds 0.16384^4 / 8), the third U-shaped:
        // u_c = 0.626386677831939, nu_eff = 16.4660527537159, k = 2.16379210775838.
        BudgetCase{"degrees_given_and_u_shaped",
                   {Drift, {0, 20, model::Distribution::Normal, 2, 8}, {6e-5, 0, model::Distribution::UShaped}},
                   std::nullopt,
                   std::nullopt,
                   DecisionRule::Guarded,
                   {0.18918613620805657, 0.16384, 0.13902285003552474},
                   0.40824829046386302,
                   false,
                   0.626386677831939,
                   16.466052753715904,
                   2.163792107758384,
                   std::nullopt,
                   1.3553705498977431,
                   false,
                   Verdict::Pass},
        // GUM 4.2.4: s_p = 0.5 counts of 40 degrees, u_A = 0.5 / sqrt 4 = 0.25 of 40 degrees:
        // u_c = 0.524698676966758, nu_eff = 776.139583309323, k = 2.00322861426584.
        BudgetCase{"pooled_repeatability",
                   {Drift, Tempco, Third},
                   model::Repeatability{0.5, 40},
                   std::nullopt,
                   DecisionRule::Guarded,
                   {0.18918613620805657, 0.16384, 0.08026487989151918},
                   0.25,
                   true,
                   0.52469867696675839,
                   776.13958330932323,
                   2.0032286142658435,
                   std::nullopt,
                   1.0510914035672409,
                   false,
                   Verdict::Pass},
        // The same s_p of 2 degrees: the 4 readings' own 3 degrees are more, and u_A is theirs.
        BudgetCase{"repeatability_of_fewer_degrees_than_the_readings",
                   {Drift, Tempco, Third},
                   model::Repeatability{0.5, 2},
                   std::nullopt,
                   DecisionRule::Guarded,
                   {0.18918613620805657, 0.16384, 0.08026487989151918},
                   0.40824829046386302,
                   false,
                   0.61601572080372538,
                   15.552167953955519,
                   2.1742067571596541,
                   std::nullopt,
                   1.3393455426880346,
                   false,
                   Verdict::Pass},
        // CMC 1 mV + 10 ppm = 1.05e-3 V = 3.44064 counts > 1.339: U is raised to it, and
        // the guarded rule judges with it: T - U = 0.55936 < |e| = 1 <= T, conditional pass.
        BudgetCase{"raised_to_the_cmc",
                   {Drift, Tempco, Third},
                   std::nullopt,
                   model::Cmc{1e-3, 10},
                   DecisionRule::Guarded,
                   {0.18918613620805657, 0.16384, 0.08026487989151918},
                   0.40824829046386302,
                   false,
                   0.61601572080372538,
                   15.552167953955519,
                   2.1742067571596541,
                   3.44064,
                   3.44064,
                   true,
                   Verdict::ConditionalPass},
        // CMC 10 uV = 0.032768 counts, below k u_c: U stays, the CMC stated beside it.
        BudgetCase{"cmc_below_u",
                   {Drift, Tempco, Third},
                   std::nullopt,
                   model::Cmc{1e-5, 0},
                   DecisionRule::Guarded,
                   {0.18918613620805657, 0.16384, 0.08026487989151918},
                   0.40824829046386302,
                   false,
                   0.61601572080372538,
                   15.552167953955519,
                   2.1742067571596541,
                   0.032768,
                   1.3393455426880346,
                   false,
                   Verdict::Pass}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST(DistributionDivisor, FromTheValueToTheStandardUncertainty) {
  // GUM 4.3.7, 4.3.9; EA-4/02 (S3.6): a / sqrt 3, a / sqrt 6, a / sqrt 2, U / k.
  EXPECT_DOUBLE_EQ(model::DistributionDivisor(model::Distribution::Rectangular, 0), 1.7320508075688772);
  EXPECT_DOUBLE_EQ(model::DistributionDivisor(model::Distribution::Triangular, 0), 2.449489742783178);
  EXPECT_DOUBLE_EQ(model::DistributionDivisor(model::Distribution::UShaped, 0), 1.4142135623730951);
  EXPECT_EQ(model::DistributionDivisor(model::Distribution::Normal, 2.58), 2.58);
  for (const double k : {0.0, -1.0, Inf, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(model::DistributionDivisor(model::Distribution::Normal, k), model::Error) << k;
  for (const model::Distribution d : {model::Distribution::Normal, model::Distribution::Rectangular,
                                      model::Distribution::Triangular, model::Distribution::UShaped})
    EXPECT_EQ(model::ReadDistribution(model::DistributionText(d)), d);
  EXPECT_EQ(model::ReadDistribution("U-shaped"), std::nullopt);
  EXPECT_EQ(model::ReadDistribution("gaussian"), std::nullopt);
}

TEST(ContributionStandardVolts, ATemperatureCoefficientTimesTheDistanceFrom23C) {
  // 0.5 ppm/K at 25.5 C (or 20.5 C): 1.25 ppm of 5 V = 6.25e-6 V, rectangular: / sqrt 3.
  model::LabContribution tempco{0, 0, model::Distribution::Rectangular};
  tempco.PpmPerKelvin = 0.5;
  EXPECT_NEAR(model::ContributionStandardVolts(tempco, 5.0, 25.5), 3.6084391824351616e-06, 1e-20);
  EXPECT_NEAR(model::ContributionStandardVolts(tempco, -5.0, 20.5), 3.6084391824351616e-06, 1e-20);
  EXPECT_EQ(model::ContributionStandardVolts(tempco, 5.0, 23.0), 0);
  // Beside a ppm of its own: (1 + 0.5 x 2) ppm of 5 V = 1e-5 V.
  tempco.Ppm = 1;
  EXPECT_NEAR(model::ContributionStandardVolts(tempco, 5.0, 21.0), 5.773502691896259e-06, 1e-20);
  // It needs the run's temperature, in the point's budget too.
  EXPECT_THROW(model::ContributionStandardVolts(tempco, 5.0), model::Error);
  CheckConditions c{DecisionRule::Simple, 4, {}};
  tempco.Ppm = 0;
  c.Contributions = {tempco};
  const std::vector<double> samples{49152, 49153};
  EXPECT_THROW(model::EvaluateCheckPoint(OnRange(1), 5.0, samples, false, c), model::Error);
  c.TemperatureC = 25.5;
  const CheckPoint p = model::EvaluateCheckPoint(OnRange(1), 5.0, samples, false, c);
  ASSERT_EQ(p.ULabCounts.size(), 1u);
  EXPECT_NEAR(p.ULabCounts[0], 0.011824133513003538, 1e-15);
  tempco.PpmPerKelvin = -1;
  EXPECT_THROW(model::ContributionStandardVolts(tempco, 5.0, 25.0), model::Error);
}

TEST(EvaluateCheckPoint, RefusesABudgetThatCannotBeRight) {
  const std::vector<double> samples{49152, 49153};
  const auto evaluate = [&](const CheckConditions& c) {
    return model::EvaluateCheckPoint(OnRange(1), 5.0, samples, false, c);
  };
  CheckConditions c{DecisionRule::Simple, 4, {}};
  c.Contributions = {{-1e-6, 0, model::Distribution::Rectangular}};
  EXPECT_THROW(evaluate(c), model::Error);
  c.Contributions = {{1e-6, 0, model::Distribution::Rectangular, 2, 0}};
  EXPECT_THROW(evaluate(c), model::Error);
  c.Contributions = {};
  c.Repeatability = model::Repeatability{0.5, 0};
  EXPECT_THROW(evaluate(c), model::Error);
  c.Repeatability = model::Repeatability{std::numeric_limits<double>::quiet_NaN(), 10};
  EXPECT_THROW(evaluate(c), model::Error);
  c.Repeatability.reset();
  c.Cmc = model::Cmc{-1e-6, 0};
  EXPECT_THROW(evaluate(c), model::Error);
  // One reading evaluates no U, so nothing is raised and no budget is shown.
  c.Cmc = model::Cmc{1e-3, 0};
  c.Contributions = {Drift};
  const CheckPoint one = model::EvaluateCheckPoint(OnRange(1), 5.0, std::vector<double>{49152}, false, c);
  EXPECT_FALSE(one.ExpandedCounts.has_value());
  EXPECT_FALSE(one.RaisedToCmc);
  EXPECT_TRUE(one.ULabCounts.empty());
}

}  // namespace
