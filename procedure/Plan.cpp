/*
 * Lays out a calibration or verification run as one flat list of points. AddChecks and
 * AddAdjustment append the points stage by stage, with the checks in the order MeasuredOrder
 * gives. MarkRewiring then goes over the finished list, as a point's flag depends on the point
 * before it, even across series and stages. ScansOf and FloorSeconds total such a list.
 */
#include "procedure/Plan.h"

namespace procedure {

namespace {

// Appends every point of the checks, one series per check.
void AddChecks(std::vector<Step>& steps, const lab::ProcedureFile& procedure, Stage stage,
               const std::vector<std::size_t>& checks) {
  // The indices must be valid for procedure.checks, as the lookup does not test them. A check
  // without voltages adds no step, and so no series start.
  for (const std::size_t index : checks) {
    const lab::RangeCheck& check = procedure.checks[index];
    for (std::size_t p = 0; p < check.volts.size(); ++p) {
      Step step;
      step.stage = stage;
      step.range = check.range;
      step.differential = check.differential;
      step.check = index;
      step.point = p;
      step.volts = check.volts[p];
      step.samples = check.samples;
      step.settleSeconds = check.settleSeconds;
      step.startsSeries = p == 0;
      steps.push_back(step);
    }
  }
}

void AddAdjustment(std::vector<Step>& steps, const lab::ProcedureFile& procedure) {
  const lab::Adjustment& adjust = procedure.adjust;
  // Stays 0 when no check has the adjustment's range and mode; if several had, the last would
  // count, as the loop runs on.
  double settle = 0;
  for (const lab::RangeCheck& check : procedure.checks)
    if (check.range == adjust.range && check.differential == adjust.differential) settle = check.settleSeconds;
  // The step's check is left empty here, which tells these two points from those of a check.
  for (std::size_t p = 0; p < 2; ++p) {
    Step step;
    step.stage = Stage::Adjustment;
    step.range = adjust.range;
    step.differential = adjust.differential;
    step.point = p;
    step.volts = p == 0 ? adjust.offsetPoint : adjust.gainPoint;
    step.samples = adjust.samples;
    step.settleSeconds = settle;
    step.startsSeries = p == 0;
    steps.push_back(step);
  }
}

// The source is wired before the run's first point and wherever the mode changes.
void MarkRewiring(std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    steps[i].rewire = i == 0 || steps[i].differential != steps[i - 1].differential;
}

}  // namespace

std::vector<Step> CalibrationSteps(const lab::ProcedureFile& procedure) {
  std::vector<Step> steps;
  AddChecks(steps, procedure, Stage::AsFound, lab::MeasuredOrder(procedure, lab::CheckPhase::AsFound));
  AddAdjustment(steps, procedure);
  AddChecks(steps, procedure, Stage::AsLeft, lab::MeasuredOrder(procedure, lab::CheckPhase::AsLeft));
  // Has to follow the last append: a step added later would keep rewire false even where the mode
  // changes.
  MarkRewiring(steps);
  return steps;
}

std::vector<Step> VerificationSteps(const lab::ProcedureFile& procedure) {
  std::vector<Step> steps;
  AddChecks(steps, procedure, Stage::Check, lab::MeasuredOrder(procedure, lab::CheckPhase::Verification));
  MarkRewiring(steps);
  return steps;
}

std::size_t ScansOf(const std::vector<Step>& steps) {
  std::size_t scans = 0;
  for (const Step& step : steps) scans += step.samples;
  return scans;
}

// Two points of 100 scans, each settling 5 s, at 0.01 s a scan take 2 x (1 + 5) = 12 s. Time spent
// on rewiring is not in it.
double FloorSeconds(const std::vector<Step>& steps, double scanSeconds) {
  double seconds = 0;
  for (const Step& step : steps) seconds += static_cast<double>(step.samples) * scanSeconds + step.settleSeconds;
  return seconds;
}

}  // namespace procedure
