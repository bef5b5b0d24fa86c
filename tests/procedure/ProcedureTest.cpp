// The one calibration procedure against the simulated board: the library
// calls it makes, in order, equal the wizard's for start-up, range
// selection, a reading and Finish (the call log the wizard's tests read:
// tests/ui/WizardStartupTest.cpp), and the numbers equal the wizard's and
// calibrate's for the same readings, hand-computed from the board's errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "../device/SimTestSupport.h"
#include "device/Board.h"
#include "device/Orvex.h"
#include "model/Calibration.h"
#include "model/Metrology.h"
#include "procedure/Check.h"
#include "procedure/Procedure.h"

namespace {

using Json = nlohmann::ordered_json;
using procedure::GainOutcome;
using procedure::Procedure;

constexpr std::uint32_t Reserved = orvex::ReservedDeviceIndex;
constexpr char Point = '.';

// A noiseless board alone in the world, with these errors.
std::string World(double offsetCounts, double gain, bool hardwareTable = true, const std::string& faults = "") {
  return R"({"seed": 7, "reserved_index": "auto", "boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040",)"
         R"( "hardware_table": )" +
         std::string(hardwareTable ? "true" : "false") + R"(, "offset_counts": )" + Json(offsetCounts).dump() +
         R"(, "gain": )" + Json(gain).dump() + R"(, "noise_counts": 0)" + faults + "}]}";
}

std::vector<int> Block(int rangeByte) {
  std::vector<int> block(orvex::ADCConfigSize, 0);
  block[0] = rangeByte;
  block[19] = 40;
  return block;
}

class ProcedureTest : public simtest::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseScenario(World(23, 0.9975));
    simtest::SetEnv("ORVEX_SIM_LOG", Log().string());
  }

  simtest::fs::path Log() const { return Dir() / "calls.log"; }
  void ClearLog() const { simtest::fs::remove(Log()); }

  std::vector<Json> Calls() const {
    std::vector<Json> calls;
    for (const std::string& line : simtest::Lines(simtest::ReadFile(Log())))
      if (!line.empty()) calls.push_back(Json::parse(line));
    return calls;
  }
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const Json& c : Calls()) names.push_back(c.value("call", std::string()));
    return names;
  }

  void Apply(double volts) { SetSource(Json(volts).dump()); }

  // The wizard's start-up: the automatic choice asks the reserved index for
  // its product (ui/DetectUnit, not the procedure's), then the procedure.
  void StartAsTheWizard(Procedure& p, int range = 1) {
    std::uint32_t product = 0;
    ASSERT_EQ(device::Board::QueryProduct(Reserved, product), 0u);
    ASSERT_EQ(p.Start(Reserved), 0u);
    ASSERT_EQ(p.SelectRange(range, false).Status, 0u);
  }
};

// ---------------------------------------------------------------------------
// The calls and their order

TEST_F(ProcedureTest, StartUpMakesTheWizardsCalls) {
  Procedure p;
  std::uint32_t product = 0;
  ASSERT_EQ(device::Board::QueryProduct(Reserved, product), 0u);
  EXPECT_EQ(p.Start(Reserved), 0u);
  const procedure::Selection selection = p.SelectRange(1, false);
  EXPECT_EQ(selection.Status, 0u);
  ASSERT_TRUE(selection.Guides);
  EXPECT_EQ(selection.Guides->OffsetVolts, -9.5);
  EXPECT_EQ(selection.Guides->GainVolts, 9.5);

  const std::vector<Json> calls = Calls();
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QueryDeviceInfo", "ADC_QueryCal", "ADC_SetCal", "ADC_SetConfig"}));
  for (const Json& c : calls) EXPECT_EQ(c.value("device", std::int64_t{-1}), std::int64_t{0xFFFFFFFD});
  EXPECT_EQ(calls.at(2).value("source", std::string()), ":1TO1:");
  EXPECT_EQ(calls.at(3).value("config", std::vector<int>()), Block(1));
  EXPECT_EQ(calls.at(3).value("size", std::int64_t{-1}), 21);

  const model::CalState& s = p.State();
  EXPECT_TRUE(s.HasHardwareCal);
  EXPECT_TRUE(s.Bipolar);
  EXPECT_EQ(s.CountsPerVolt, 3276.8);
  EXPECT_TRUE(model::IsUnset(s.CalOffset));
  EXPECT_TRUE(model::IsUnset(s.CalGain));
  EXPECT_EQ(s.ReadingTarget, model::ReadingTarget::None);
  EXPECT_EQ(p.Board().Index(), Reserved);
}

TEST_F(ProcedureTest, SoftwareModeNeverTouchesTheBoardsTable) {
  UseScenario(World(23, 0.9975, false));
  Procedure p;
  StartAsTheWizard(p);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QueryDeviceInfo", "ADC_QueryCal", "ADC_SetConfig"}));
  EXPECT_FALSE(p.State().HasHardwareCal);
  // Finish in software mode writes nothing and calls nothing; the function
  // text needs no call either.
  ClearLog();
  p.BeginOffset();
  EXPECT_TRUE(p.TakeOffset("0", "0.00000", Point));
  p.BeginGain();
  EXPECT_EQ(p.TakeGain("9", "9.00000", Point), GainOutcome::Set);
  EXPECT_EQ(p.FunctionText(Point), "CalCounts = 1 * RawCounts - 0");
  EXPECT_TRUE(CallNames().empty());
}

TEST_F(ProcedureTest, AClearingTheBoardRefusesIsReturned) {
  UseScenario(World(23, 0.9975, true, R"(, "cal_status": 77)"));
  Procedure p;
  EXPECT_EQ(p.Start(Reserved), 77u);
  EXPECT_TRUE(p.State().HasHardwareCal);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"ADC_QueryCal", "ADC_SetCal"}));
}

TEST_F(ProcedureTest, RangeAndInputModeAsTheRangePageSendsThem) {
  Procedure p;
  StartAsTheWizard(p);
  Apply(-9.5);
  p.BeginOffset();
  ASSERT_TRUE(p.TakeOffset("-9.5", "-9.46930", Point));
  ClearLog();

  // Differential on the same range: one block, byte 0 = 1 + 8; the offset stays.
  EXPECT_EQ(p.SelectInputMode(1, true), 0u);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls().at(0).value("config", std::vector<int>()), Block(9));
  EXPECT_FALSE(model::IsUnset(p.State().CalOffset));

  // +-5 V, differential: byte 0 = 11, and the correction is discarded.
  ClearLog();
  p.BeginGain();
  const procedure::Selection selection = p.SelectRange(3, true);
  EXPECT_EQ(selection.Status, 0u);
  EXPECT_TRUE(selection.ReadingStopped);  // the Gain reading needs the offset
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls().at(0).value("config", std::vector<int>()), Block(11));
  EXPECT_TRUE(model::IsUnset(p.State().CalOffset));
  EXPECT_EQ(p.State().ReadingTarget, model::ReadingTarget::None);
  EXPECT_EQ(p.State().CountsPerVolt, 6553.6);

  // No selection: no call, nothing changes. An input mode without one goes
  // to range 0.
  ClearLog();
  EXPECT_FALSE(p.SelectRange(-1, false).Guides);
  EXPECT_TRUE(CallNames().empty());
  EXPECT_EQ(p.SelectInputMode(-1, false), 0u);
  EXPECT_EQ(Calls().at(0).value("config", std::vector<int>()), Block(0));
}

TEST_F(ProcedureTest, ARefusedRangeChangesNothing) {
  // Start-up's block is call 1; the second one is refused.
  UseScenario(World(23, 0.9975, true, R"(, "config_status": 1170, "config_fail_from": 2)"));
  Procedure p;
  StartAsTheWizard(p);
  p.BeginOffset();
  ASSERT_TRUE(p.TakeOffset("-9.5", "-9.46930", Point));
  const procedure::Selection selection = p.SelectRange(0, false);
  EXPECT_EQ(selection.Status, 1170u);
  EXPECT_FALSE(selection.Guides);
  EXPECT_TRUE(p.State().Bipolar);
  EXPECT_FALSE(model::IsUnset(p.State().CalOffset));
  ASSERT_TRUE(p.Board().Accepted());
  EXPECT_EQ(p.Board().Accepted()->Range, 1u);
}

TEST_F(ProcedureTest, AReadingIsOneScanAndNoneWithoutATarget) {
  Procedure p;
  StartAsTheWizard(p);
  Apply(-9.5);
  ClearLog();
  EXPECT_FALSE(p.Read(Point).Read);  // no target yet: no call
  EXPECT_TRUE(CallNames().empty());

  p.BeginOffset();
  const procedure::Reading r = p.Read(Point);
  EXPECT_TRUE(r.Read);
  EXPECT_EQ(r.Status, 0u);
  EXPECT_EQ(r.Raw, 1739);
  EXPECT_EQ(r.Text, "-9.46930");
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"ADC_GetScan"}));

  // The Confirm reading of an unset correction shows no number.
  p.BeginConfirm();
  EXPECT_EQ(p.Read(Point).Text, "");
  p.StopReading();
  ClearLog();
  EXPECT_FALSE(p.Read(Point).Read);
  EXPECT_TRUE(CallNames().empty());
}

TEST_F(ProcedureTest, AFailedScanIsReturnedWithoutText) {
  UseScenario(World(23, 0.9975, true, R"(, "scan_status": 1167, "fail_from": 1)"));
  Procedure p;
  StartAsTheWizard(p);
  p.BeginOffset();
  const procedure::Reading r = p.Read(Point);
  EXPECT_EQ(r.Status, 1167u);
  EXPECT_EQ(r.Text, "");
  // The wizard's page then shows "Error 1167", and the offset from it is unset.
  EXPECT_FALSE(p.TakeOffset("-9.5", "Error 1167", Point));

  const procedure::Measurement m = p.Measure(3, model::ReadingTarget::Offset, Point);
  EXPECT_EQ(m.Status, 1167u);
  EXPECT_TRUE(m.Counts.empty());
}

// ---------------------------------------------------------------------------
// The numbers, hand-computed

struct Walk {
  const char* name;
  double boardOffset, boardGain;
  int range;
  double offsetVolts, gainVolts;  // applied
  const char *offsetTyped, *gainTyped;
  std::uint16_t offsetRaw, gainRaw;
  const char *offsetShown, *gainShown;
  double calOffset, calGain;
  const char* function;
  std::array<std::uint16_t, 6> at;       // raw counts
  std::array<std::uint16_t, 6> entries;  // the table's entries there
};

// raw = round(B + gain x (V x CountsPerVolt) + offset); shown = (raw [+
// CalOffset] - B) x VoltsPerCount to five decimals; CalOffset = (E - O) x
// CountsPerVolt; CalGain = (E x CountsPerVolt + base) / (O x CountsPerVolt +
// base), base = 32768 - CalOffset on a +- range, else -CalOffset.
const Walk Walks[] = {
    // +-10 V, the default board: 1739 = round(1638.4 x ... ) etc.
    {"pm10V",
     23,
     0.9975,
     1,
     -9.5,
     9.5,
     "-9.5",
     "9.5",
     1739,
     63843,
     "-9.46930",
     "9.45264",
     -100.59776,
     1.0024307947200017,
     "CalCounts = 1.002431 * RawCounts - 100.6",
     {0, 1, 1739, 32768, 63843, 65535},
     {0, 0, 1643, 32747, 63898, 65535}},
    // 0-10 V, a board reading low.
    {"0to10V",
     -41.5,
     1.0021,
     0,
     0.25,
     9.75,
     "0.25",
     "9.75",
     1600,
     63990,
     "0.24414",
     "9.76996",
     38.404096,
     0.9979557767741011,
     "CalCounts = 0.997956 * RawCounts - -38.4",
     {0, 1, 1600, 32768, 63990, 65535},
     {38, 39, 1635, 32739, 63898, 65439}},
    // +-2 V at points off the guides.
    {"pm2V",
     3.3,
     1.004,
     5,
     -1.73,
     1.2,
     "-1.73",
     "1.2",
     4314,
     52511,
     "-1.73669",
     "1.21171",
     109.60896,
     0.9963463566530006,
     "CalCounts = 0.996346 * RawCounts - -109.61",
     {0, 1, 4314, 32768, 52511, 65535},
     {110, 111, 4408, 32758, 52429, 65405}},
};

void PrintTo(const Walk& w, std::ostream* os) { *os << w.name; }

class ProcedureWalk : public ProcedureTest, public ::testing::WithParamInterface<Walk> {};

std::uint16_t EntryOf(const std::vector<std::uint8_t>& bytes, std::uint16_t raw) {
  return static_cast<std::uint16_t>(bytes[std::size_t{2} * raw] | (bytes[std::size_t{2} * raw + 1] << 8));
}

// The wizard's typical run: start-up, the Offset page (one reading at once),
// Next, the Gain page, Next, the Confirm page, Save and Finish. The calls are
// those the wizard makes (the timer's further ticks are more scans of the
// same kind); Finish makes none.
TEST_P(ProcedureWalk, TheWizardsWalkGivesTheWizardsNumbers) {
  const Walk& w = GetParam();
  UseScenario(World(w.boardOffset, w.boardGain));
  Procedure p;
  StartAsTheWizard(p, w.range);

  Apply(w.offsetVolts);
  p.BeginOffset();
  const procedure::Reading first = p.Read(Point);
  EXPECT_EQ(first.Raw, w.offsetRaw);
  EXPECT_EQ(first.Text, w.offsetShown);
  ASSERT_TRUE(p.TakeOffset(w.offsetTyped, first.Text, Point));
  EXPECT_NEAR(p.State().CalOffset, w.calOffset, 1e-9);

  Apply(w.gainVolts);
  p.BeginGain();
  const procedure::Reading second = p.Read(Point);
  EXPECT_EQ(second.Raw, w.gainRaw);
  EXPECT_EQ(second.Text, w.gainShown);
  ASSERT_EQ(p.TakeGain(w.gainTyped, second.Text, Point), GainOutcome::Set);
  EXPECT_NEAR(p.State().CalGain, w.calGain, 1e-12);
  EXPECT_FALSE(p.GainRefused());

  // The wizard's own numbers: the model on the same texts.
  model::CalState wizard;
  model::SelectRange(wizard, w.range);
  model::ComputeOffset(wizard, w.offsetTyped, w.offsetShown, Point);
  model::ComputeGain(wizard, w.gainTyped, w.gainShown, Point);
  EXPECT_EQ(p.State().CalOffset, wizard.CalOffset);
  EXPECT_EQ(p.State().CalGain, wizard.CalGain);

  p.BeginConfirm();
  EXPECT_EQ(p.Read(Point).Status, 0u);
  EXPECT_EQ(p.State().ReadingTarget, model::ReadingTarget::Confirm);

  const std::size_t beforeFinish = Calls().size();
  EXPECT_EQ(p.FunctionText(Point), w.function);
  const std::vector<std::uint8_t> bytes = p.TableBytes();
  ASSERT_EQ(bytes.size(), 131072u);
  for (std::size_t i = 0; i < w.at.size(); ++i) EXPECT_EQ(EntryOf(bytes, w.at[i]), w.entries[i]) << w.at[i];
  EXPECT_EQ(Calls().size(), beforeFinish);

  EXPECT_EQ(CallNames(), (std::vector<std::string>{"QueryDeviceInfo", "ADC_QueryCal", "ADC_SetCal", "ADC_SetConfig",
                                                   "ADC_GetScan", "ADC_GetScan", "ADC_GetScan"}));
  EXPECT_EQ(Calls().at(3).value("config", std::vector<int>()), Block(w.range));
}

// calibrate on the same board and points: the board set up as calibrate's
// session does, N scans a point, the offset from the mean's reading text and
// the gain from the one with the offset applied: the same texts, numbers and
// table as the wizard's single scans.
TEST_P(ProcedureWalk, CalibrateGivesTheSameNumbers) {
  const Walk& w = GetParam();
  UseScenario(World(w.boardOffset, w.boardGain));
  constexpr std::size_t Samples = 8;
  // calibrate's usage check, before anything is applied: the typed points
  // in order, half the span apart.
  EXPECT_EQ(model::OrderOfPoints(
                {w.offsetVolts, w.gainVolts, std::nullopt, model::MinSeparationVolts(model::RangeSpanVolts(w.range))}),
            model::PointOrder::Ok);
  device::Identity identity;
  ASSERT_EQ(device::Board::QueryIdentity(Reserved, identity), 0u);
  const bool hardwareTable = device::Board(Reserved).QueryCal() == 0;
  Procedure p;
  p.Open(Reserved, hardwareTable);
  ASSERT_EQ(p.ClearCal(), 0u);
  ASSERT_EQ(p.SetRange(w.range, false), 0u);

  Apply(w.offsetVolts);
  std::size_t progressCalls = 0;
  const procedure::Measurement first =
      p.Measure(Samples, model::ReadingTarget::Offset, Point, [&](std::size_t, std::size_t) { ++progressCalls; });
  EXPECT_EQ(progressCalls, Samples);
  EXPECT_EQ(first.Status, 0u);
  EXPECT_EQ(first.Stats.Count, Samples);
  EXPECT_EQ(first.Stats.Mean, w.offsetRaw);
  EXPECT_EQ(first.Stats.Sigma, 0);
  EXPECT_EQ(first.Rail, model::Rail::None);
  EXPECT_EQ(first.ReadingText, w.offsetShown);
  ASSERT_TRUE(p.TakeOffset(w.offsetTyped, first.ReadingText, Point));

  Apply(w.gainVolts);
  const procedure::Measurement second = p.Measure(Samples, model::ReadingTarget::Gain, Point);
  EXPECT_EQ(second.Stats.Mean, w.gainRaw);
  EXPECT_EQ(second.ReadingText, w.gainShown);
  ASSERT_EQ(p.TakeGain(w.gainTyped, second.ReadingText, Point, procedure::OrderRule::CheckedBefore), GainOutcome::Set);
  EXPECT_NEAR(p.State().CalGain, w.calGain, 1e-12);
  EXPECT_EQ(p.FunctionText(Point), w.function);
  const std::vector<std::uint8_t> bytes = p.TableBytes();
  for (std::size_t i = 0; i < w.at.size(); ++i) EXPECT_EQ(EntryOf(bytes, w.at[i]), w.entries[i]) << w.at[i];

  std::vector<std::string> expected{"QueryDeviceInfo", "ADC_QueryCal", "ADC_SetCal", "ADC_SetConfig"};
  expected.insert(expected.end(), 2 * Samples, "ADC_GetScan");
  EXPECT_EQ(CallNames(), expected);
}

INSTANTIATE_TEST_SUITE_P(HandComputed, ProcedureWalk, ::testing::ValuesIn(Walks),
                         [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });

// calibrate --fit two-point: the line through both points' raw means at
// once, and verify's function under test set as given. On +-10 V, -5 V and
// 5 V are ideally 16384 and 49152 counts; read as 16400 and 49200 the gain
// is 32768 / 32800 and the offset 0.
TEST_F(ProcedureTest, TheTwoPointFitAndAGivenCorrectionAreTheProceduresOwn) {
  UseScenario(World(0, 1));
  Procedure p;
  StartAsTheWizard(p, 1);
  const std::vector<std::uint16_t> low(4, 16400);
  const std::vector<std::uint16_t> high(4, 49200);
  ASSERT_TRUE(p.TakeTwoPoint("-5", low, "5", high, Point));
  EXPECT_NEAR(p.State().CalGain, 32768.0 / 32800.0, 1e-12);
  EXPECT_NEAR(p.State().CalOffset, 0.0, 1e-9);
  EXPECT_TRUE(p.HasCorrection());
  // Two points that read alike give no line: both values unset.
  EXPECT_FALSE(p.TakeTwoPoint("-5", low, "5", low, Point));
  EXPECT_TRUE(model::IsUnset(p.State().CalGain));
  EXPECT_TRUE(model::IsUnset(p.State().CalOffset));
  p.SetCorrection(1.002431, -100.6);  // as model::ReadFunctionText gives it
  EXPECT_EQ(p.FunctionText(Point), "CalCounts = 1.002431 * RawCounts - 100.6");
  p.SetCorrection(1.0, model::CalUnset);
  EXPECT_FALSE(p.HasCorrection());
}

TEST_F(ProcedureTest, AGainPointThatReadsNoHigherIsRefused) {
  Procedure p;
  StartAsTheWizard(p);
  Apply(-9.5);
  p.BeginOffset();
  ASSERT_TRUE(p.TakeOffset("-9.5", p.Read(Point).Text, Point));
  // The source never turned: with the offset applied the gain point reads
  // -9.50000 (raw 1739 - 100.59776 counts), not above the typed -9.5. The
  // gain itself computes (63998.19776 / 1738.99776), and is refused.
  p.BeginGain();
  const procedure::Reading r = p.Read(Point);
  EXPECT_EQ(r.Text, "-9.50000");
  EXPECT_EQ(p.TakeGain("9.5", r.Text, Point), GainOutcome::Refused);
  EXPECT_TRUE(p.GainRefused());
  EXPECT_TRUE(model::IsUnset(p.State().CalGain));
  // Entering the Gain page again clears the refusal.
  p.BeginGain();
  EXPECT_FALSE(p.GainRefused());
  // A gain that cannot be computed is unset, not refused.
  EXPECT_EQ(p.TakeGain("abc", r.Text, Point), GainOutcome::Unset);
  EXPECT_FALSE(p.GainRefused());
  // calibrate checked its typed points before applying anything and keeps
  // the gain it computes, as it always has.
  EXPECT_EQ(p.TakeGain("9.5", r.Text, Point, procedure::OrderRule::CheckedBefore), GainOutcome::Set);
  EXPECT_FALSE(p.GainRefused());
  EXPECT_NEAR(p.State().CalGain, 63998.19776 / 1738.99776, 1e-9);
}

TEST(GainPointOrder, ReadsTheWizardsTexts) {
  using model::PointOrder;
  EXPECT_EQ(procedure::GainPointOrder("-9.5", "9.5", "9.45264", '.'), PointOrder::Ok);
  EXPECT_EQ(procedure::GainPointOrder("-9,5", "9,5", "9,45264", ','), PointOrder::Ok);
  EXPECT_EQ(procedure::GainPointOrder("-9.5", "9.5", "-9.50000", '.'), PointOrder::NotBelow);
  EXPECT_EQ(procedure::GainPointOrder("9.5", "-9.5", "9.45264", '.'), PointOrder::NotBelow);
  // No separation is asked of the wizard's points.
  EXPECT_EQ(procedure::GainPointOrder("0", "0.1", "0.09000", '.'), PointOrder::Ok);
  EXPECT_EQ(procedure::GainPointOrder("abc", "9.5", "9.45264", '.'), PointOrder::NotANumber);
  EXPECT_EQ(procedure::GainPointOrder("-9.5", "9.5", "Error 1167", '.'), PointOrder::NotANumber);
}

// ---------------------------------------------------------------------------
// The companion's checks, board side

TEST_F(ProcedureTest, AsFoundAndAsLeftThroughATableFile) {
  Procedure p;
  StartAsTheWizard(p);
  Apply(-9.5);
  p.BeginOffset();
  ASSERT_TRUE(p.TakeOffset("-9.5", p.Read(Point).Text, Point));
  Apply(9.5);
  p.BeginGain();
  ASSERT_EQ(p.TakeGain("9.5", p.Read(Point).Text, Point), GainOutcome::Set);
  const std::vector<std::uint8_t> bytes = p.TableBytes();
  const simtest::fs::path table = Dir() / "table.bin";
  simtest::WriteFile(table, std::string(bytes.begin(), bytes.end()));

  // As left: the table loaded, the range set again; the correction stays.
  ClearLog();
  const procedure::BoardStep load = procedure::LoadTableForCheck(p, table.string(), 1, false);
  EXPECT_TRUE(load.Ok());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"ADC_SetCal", "ADC_SetConfig"}));
  EXPECT_EQ(Calls().at(0).value("source", std::string()), table.string());
  EXPECT_EQ(Calls().at(1).value("config", std::vector<int>()), Block(1));
  EXPECT_TRUE(p.HasCorrection());

  // Through the table the board reads entry 63843 = 63898 at 9.5 V, whose
  // ideal count is 63897.6: 0.4 counts high, within a tolerance of 1.
  ClearLog();
  const procedure::Measurement m = procedure::MeasureCheck(p, 4);
  EXPECT_EQ(CallNames(), std::vector<std::string>(4, "ADC_GetScan"));
  ASSERT_EQ(m.Status, 0u);
  EXPECT_EQ(m.Stats.Mean, 63898);
  model::CheckConditions conditions;
  const procedure::CheckResult through =
      procedure::EvaluateCheck(p, 9.5, m.Counts, procedure::CheckCorrection::Board(bytes), conditions);
  EXPECT_EQ(through.Point.IdealCounts, 63897.6);
  EXPECT_NEAR(through.Point.ErrorCounts, 0.4, 1e-9);
  EXPECT_EQ(through.Point.Samples, 4u);
  EXPECT_FALSE(through.Point.Clipped);
  EXPECT_EQ(through.Point.Verdict, model::Verdict::Pass);

  // Back to raw, as after an as-found check through a table.
  ClearLog();
  EXPECT_TRUE(procedure::ClearTableAfterCheck(p, 1, false).Ok());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"ADC_SetCal", "ADC_SetConfig"}));
  EXPECT_EQ(Calls().at(0).value("source", std::string()), ":1TO1:");

  // The function in software on the raw count 63843: 63897.5914673..., the
  // ideal less 0.0085 counts.
  const procedure::Measurement raw = procedure::MeasureCheck(p, 2);
  EXPECT_EQ(raw.Stats.Mean, 63843);
  const procedure::CheckResult software = procedure::EvaluateCheck(
      p, 9.5, raw.Counts, procedure::CheckCorrection::Function(p.State().CalGain, p.State().CalOffset), conditions);
  EXPECT_NEAR(software.Point.CorrectedCounts, 63897.591467309074, 1e-6);
  EXPECT_NEAR(software.Point.ErrorCounts, -0.008532690926, 1e-6);
  EXPECT_EQ(software.Point.Verdict, model::Verdict::Pass);
}

TEST_F(ProcedureTest, ARefusedTableStopsTheStepAtThatCall) {
  UseScenario(World(23, 0.9975, true));
  Procedure p;
  StartAsTheWizard(p);
  UseScenario(World(23, 0.9975, true, R"(, "cal_status": 5)"));
  ClearLog();
  const procedure::BoardStep step = procedure::LoadTableForCheck(p, "missing.bin", 1, false);
  EXPECT_FALSE(step.Ok());
  EXPECT_STREQ(step.Call, "ADC_SetCal");
  EXPECT_EQ(step.Status, 5u);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"ADC_SetCal"}));
}

TEST(CheckCorrection, ClippedCountsAreFlagged) {
  bool clipped = false;
  const std::vector<std::uint16_t> counts{0, 100};
  EXPECT_EQ(procedure::CheckCorrection::Board().Corrected(counts, clipped), (std::vector<double>{0, 100}));
  EXPECT_TRUE(clipped);
  const std::vector<std::uint16_t> inside{100, 200};
  // 100 x 2 - 50 = 150, 200 x 2 - 50 = 350.
  EXPECT_EQ(procedure::CheckCorrection::Function(2, -50).Corrected(inside, clipped), (std::vector<double>{150, 350}));
  EXPECT_FALSE(clipped);
  // 40000 x 2 - 50 lies beyond the scale: limited, and clipped.
  const std::vector<std::uint16_t> beyond{40000};
  EXPECT_EQ(procedure::CheckCorrection::Function(2, -50).Corrected(beyond, clipped), (std::vector<double>{65535}));
  EXPECT_TRUE(clipped);
}

}  // namespace
