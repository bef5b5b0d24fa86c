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
};

void PrintTo(const UncertaintyCase& c, std::ostream* os) { *os << c.name; }

class UncertaintyCases : public ::testing::TestWithParam<UncertaintyCase> {};

void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected, const char* what) {
  ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
  if (expected) {
    EXPECT_NEAR(*actual, *expected, std::fabs(*expected) * 1e-12 + 1e-15) << what;
  }
}

TEST_P(UncertaintyCases, MatchTheHandComputation) {
  const UncertaintyCase& c = GetParam();
  const CheckConditions conditions{c.rule, c.tolerance, c.reference};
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
                                             Verdict::Pass},
                             // 0-10 V, vpc = 10/65536 = 1.52587890625e-4 V, B = 0. At 1 V:
                             // I = 6553.6. Samples 6553, 6554, 6555: m = 6554, e = 0.4 count
                             // = 6.103515625e-5 V; s = 1, u_A = 1/sqrt(3) = 0.577350269189626.
                             // No reference uncertainty given: u_ref = 0.
                             // u_c^2 = 1/3 + 1/12 = 5/12, u_c = 0.645497224367903,
                             // U = 1.290994448735806 = 1.96990119741181e-4 V. T = 2: TUR =
                             // 1.549193338482967. Simple: |0.4| <= 2: pass.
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
                                             Verdict::Pass},
                             // ±1 V, vpc = 2/65536 = 3.0517578125e-5 V. At -0.5 V: I = 32768 -
                             // 16384 = 16384. Samples 16386, 16386: e = 2 = 6.103515625e-5 V,
                             // s = 0, u_A = 0. Reference 20 ppm only: U_ref = 20e-6 x |-0.5| =
                             // 1e-5 V, u_ref = 1e-5 / (2 x 3.0517578125e-5) = 0.16384.
                             // u_c^2 = 1/12 + 0.16384^2 = 0.0833333333 + 0.0268435456 =
                             // 0.1101768789333, u_c = 0.331929026952048, U = 0.663858053904096
                             // = 2.02593400239287e-5 V. T = 1.5: TUR = 2.259519171573834.
                             // Guarded: T < |e| = 2 <= T + U = 2.1639: conditional fail.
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
                                             Verdict::ConditionalFail},
                             // One sample: ±10 V at 5 V reading 49150, e = -2 = -6.103515625e-4 V.
                             // s, u_A, u_c, U and TUR are not evaluated; u_ref still is: 100 uV
                             // alone gives 1e-4 / 6.103515625e-4 = 0.16384. Simple, T = 1:
                             // |-2| > 1: fail. No TUR, so no warning about it.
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
                                             Verdict::Fail},
                             // A wide tolerance: 0-10 V at 1 V as above but T = 8: TUR =
                             // 8 / 1.290994448735806 = 6.196773353931867 >= 4, no warning.
                             // Guarded: |0.4| <= 8 - 1.29: pass.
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
                                             Verdict::Pass}),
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
      {{Verdict::Fail, Verdict::Pass, Verdict::ConditionalPass}, Verdict::Fail},
  };
  for (const Case& c : cases) EXPECT_EQ(model::RunVerdict(c.points), c.run);
  EXPECT_THROW(model::RunVerdict({}), model::Error);
}

TEST(VerdictText, ReadsBackAndRefusesOthers) {
  for (const Verdict v : {Verdict::Pass, Verdict::ConditionalPass, Verdict::ConditionalFail, Verdict::Fail})
    EXPECT_EQ(model::ReadVerdict(model::VerdictText(v)), v);
  EXPECT_EQ(model::VerdictText(Verdict::ConditionalPass), "conditional-pass");
  EXPECT_EQ(model::ReadDecisionRule("guarded"), DecisionRule::Guarded);
  EXPECT_EQ(model::ReadDecisionRule(model::DecisionRuleText(DecisionRule::Simple)), DecisionRule::Simple);
  for (const char* other : {"", "Pass", "PASS", "conditional pass", "pass "})
    EXPECT_EQ(model::ReadVerdict(other), std::nullopt);
  for (const char* other : {"", "Guarded", "guard"}) EXPECT_EQ(model::ReadDecisionRule(other), std::nullopt);
}

}  // namespace
