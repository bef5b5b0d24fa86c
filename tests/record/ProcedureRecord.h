#pragma once

// A documented procedure's run as calibrate and verify record it, made from
// counts a board with an offset and a gain error returns: the procedure
// ProcedureText read by the procedure file's reader; the adjustment on +-10 V
// single-ended (offset-first, the correction applied in software), then
// +-10 V single-ended and +-5 V differential checked as found (raw) and as
// left (through the correction), or checked once through it (verify). Every
// figure is the model's, so the record holds as made.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lab/ProcedureFile.h"
#include "model/Calibration.h"
#include "model/FunctionRead.h"
#include "model/Metrology.h"
#include "model/Sampling.h"
#include "record/Record.h"

namespace recordtest {

inline constexpr char ProcedureText[] = R"procedure({"schema": 1, "id": "SYSCAL-VR3040-DC", "revision": "2",
 "title": "DC voltage input, all ranges, both input modes",
 "accuracy_reference": "VR-3040 data sheet, DC accuracy, 1 year (example figures)",
 "product_ids": ["0x8040", "0x8060"],
 "adjust": {"range": 1, "differential": false, "offset_point": -9.5, "gain_point": 9.5, "fit": "offset-first",
            "samples": 8},
 "checks": [{"range": 1, "differential": false, "points_volts": [-9.5, 0, 5], "samples": 6, "settle_seconds": 0.5,
             "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150, "counts": 2}},
            {"range": 3, "differential": true, "points_volts": [-4.75, 0, 2.5], "samples": 6, "settle_seconds": 0.5,
             "accuracy": {"ppm_of_reading": 400, "ppm_of_range": 200, "counts": 3}}],
 "decision": "guarded"}
)procedure";

inline lab::ProcedureFile Procedure() { return lab::ReadProcedure(ProcedureText, "procedure.json"); }

struct ProcedurePlan {
  bool calibrate = true;
  bool budget = true;  // the lab's budget on the first range
  model::DecisionRule rule = model::DecisionRule::Guarded;
  std::size_t samples = 6;  // the procedure's
  // The ranges in the order the run first measures them (lab::MeasuredOrder);
  // the file's otherwise, which a calibration's run does not keep.
  bool runOrder = false;
};

// What the board returns at a voltage: 20 counts of offset, a gain 0.14 % low
// and a few counts of scatter, the same on every range in counts.
inline std::vector<std::uint16_t> BoardCounts(int range, double volts, std::size_t samples) {
  model::CalState state;
  model::SetRangeScale(state, range);
  const double ideal = model::IdealCounts(state, volts);
  const long centre = std::lround(ideal + 20 - (ideal - 32768) * 0.0014);
  static constexpr int Scatter[] = {0, 1, -1, 0, 2, -1, 1, 0};
  std::vector<std::uint16_t> counts;
  for (std::size_t i = 0; i < samples; ++i)
    counts.push_back(static_cast<std::uint16_t>(centre + Scatter[i % (sizeof Scatter / sizeof Scatter[0])]));
  return counts;
}

inline record::CheckResult ProcedurePoint(int range, double volts, std::size_t samples,
                                          const model::CheckConditions& judged, const record::Correction* through) {
  const std::vector<std::uint16_t> counts = BoardCounts(range, volts, samples);
  const model::CheckCounts corrected = through != nullptr
                                           ? model::FunctionCheckCounts(counts, through->gain, through->offset)
                                           : model::BoardCheckCounts(counts, std::vector<std::uint16_t>{0, 65535});
  model::ExactCounts exact;
  for (const std::uint16_t c : counts) exact.Sum += c;
  exact.Count = counts.size();
  if (through != nullptr) {
    exact.Gain = through->gain;
    exact.Offset = through->offset;
  }
  model::CalState state;
  model::SetRangeScale(state, range);
  record::CheckResult c;
  c.raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
  c.point = model::EvaluateCheckPoint(state, volts, corrected.Counts, corrected.Clipped, judged, exact);
  c.readings = record::ReadingsOf(counts);
  return c;
}

inline record::Series ProcedureSeries(int range, const std::vector<double>& volts, std::size_t samples,
                                      const model::CheckConditions& judged, const record::Correction* through) {
  record::Series series;
  std::vector<model::Verdict> verdicts;
  for (const double v : volts) {
    series.points.push_back(ProcedurePoint(range, v, samples, judged, through));
    verdicts.push_back(series.points.back().point.Verdict);
  }
  series.verdict = model::RunVerdict(verdicts);
  return series;
}

inline record::Record ProcedureRecord(const ProcedurePlan& plan = {}) {
  record::Record r;
  r.command = plan.calibrate ? "calibrate" : "verify";
  r.programVersion = "1.1.0";
  r.time = "2027-01-05T10:01:24+01:00";
  r.startTime = "2027-01-05T09:58:02+01:00";
  r.endTime = "2027-01-05T10:09:40+01:00";
  r.boardIndex = 0;
  r.productId = 0x8040;
  r.boardName = "VR-3040";
  r.range = 1;
  r.rangeText = model::RangeTexts[1];
  r.serial = "DAQ-0042";
  r.library = record::Library{"liborvexsim.so", true};
  r.appliedBy = record::AppliedBy::Command("src {volts} {range} {mode}");
  record::Conditions& c = r.conditions.emplace();
  c.rule = plan.rule;
  c.operatorName = "J. Rivera";
  c.referenceUncertaintyVolts = 20e-6;
  c.referencePpm = 5;
  c.temperatureC = 23.5;
  const lab::ProcedureFile procedure = Procedure();
  r.procedure = record::ProcedureUsed{procedure.id, procedure.revision, procedure.title, procedure.accuracyReference,
                                      procedure.sha256};

  // The adjustment, offset-first from the points' texts, as calibrate does;
  // a verification checks the function it gave, read from its text.
  model::CalState state;
  model::SelectRange(state, 1);
  const auto reading = [&](const char* role, double volts, model::ReadingTarget target) {
    const std::vector<std::uint16_t> counts = BoardCounts(1, volts, procedure.adjust.samples);
    record::Reading p;
    p.role = role;
    p.appliedVolts = volts;
    p.raw = model::Summarize(std::vector<double>(counts.begin(), counts.end()));
    p.readingText = model::MeanReadingText(state, counts, target, '.');
    p.readings = record::ReadingsOf(counts);
    return p;
  };
  r.points.push_back(reading("offset", procedure.adjust.offsetPoint, model::ReadingTarget::Offset));
  model::ComputeOffset(state, "-9.5", r.points[0].readingText, '.');
  r.points.push_back(reading("gain", procedure.adjust.gainPoint, model::ReadingTarget::Gain));
  model::ComputeGain(state, "9.5", r.points[1].readingText, '.');
  const std::string function = model::FunctionText(state, '.');
  if (plan.calibrate) {
    r.fit = "offset-first";
    r.correction = record::CorrectionOf(state.CalGain, state.CalOffset, function);
    for (record::Reading& p : r.points) p.leftCounts = record::LeftCounts(r, p);
  } else {
    r.points.clear();
    const auto read = model::ReadFunctionText(function, '.');
    r.correction = record::CorrectionOf(read->Gain, read->Offset, function);
  }

  for (const lab::RangeCheck& g : procedure.checks) {
    record::RangeSeries& s = r.ranges.emplace_back();
    s.range = g.range;
    s.rangeText = model::RangeTexts[g.range];
    s.differential = g.differential;
    s.accuracy = g.accuracy;
    s.samples = plan.samples;
    s.settleSeconds = g.settleSeconds;
    if (plan.budget && r.ranges.size() == 1) {
      record::Budget& b = s.budget.emplace();
      b.cmc = model::Cmc{60e-6, 10};
      b.repeatability = model::Repeatability{0.8, 60};
      model::LabContribution drift;
      drift.Volts = 15e-6;
      drift.Ppm = 2;
      b.contributions.push_back({"standard's drift since its calibration", drift});
    }
    const model::CheckConditions judged = record::JudgedBy(r.schema, c, s);
    if (plan.calibrate) {
      s.asFound = ProcedureSeries(g.range, g.volts, plan.samples, judged, nullptr);
      s.asFound->through = record::Through{};
      s.asLeft = ProcedureSeries(g.range, g.volts, plan.samples, judged, &*r.correction);
    } else {
      s.checks = ProcedureSeries(g.range, g.volts, plan.samples, judged, &*r.correction);
    }
  }
  if (plan.runOrder) {
    std::vector<record::RangeSeries> ordered;
    for (const std::size_t i :
         lab::MeasuredOrder(procedure, plan.calibrate ? lab::CheckPhase::AsFound : lab::CheckPhase::Verification))
      ordered.push_back(r.ranges[i]);
    r.ranges = ordered;
  }
  if (!plan.calibrate) {
    r.range = r.ranges.front().range;
    r.rangeText = r.ranges.front().rangeText;
    r.differential = r.ranges.front().differential;
  }
  return r;
}

}  // namespace recordtest
