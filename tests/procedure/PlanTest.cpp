// The order of a documented procedure's run, point by point: as found the
// other input mode first, the adjustment on its own mode right after that
// mode's checks, as left that mode first; the source rewired only where the
// mode changes; each series' first point, samples and settling time as the
// file gives them; the floor summed by hand.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "lab/ProcedureFile.h"
#include "procedure/Plan.h"

namespace {

using procedure::Stage;
using procedure::Step;

lab::RangeCheck Check(int range, bool differential, std::vector<double> volts, std::size_t samples, double settle) {
  lab::RangeCheck check;
  check.range = range;
  check.differential = differential;
  check.volts = std::move(volts);
  check.samples = samples;
  check.settleSeconds = settle;
  return check;
}

// Four checks, two in each mode, listed mixed; the adjustment on range 1
// single-ended.
lab::ProcedureFile Mixed(bool adjustDifferential = false) {
  lab::ProcedureFile p;
  p.adjust.range = 1;
  p.adjust.differential = adjustDifferential;
  p.adjust.offsetPoint = -9.5;
  p.adjust.gainPoint = 9.5;
  p.adjust.samples = 32;
  p.checks = {Check(1, false, {-9, 0, 9}, 8, 0.5), Check(0, true, {1, 9}, 4, 0.25), Check(2, false, {-4}, 2, 0),
              Check(3, true, {0.5}, 16, 0.125)};
  return p;
}

// Each point as (stage, check or -1 for the adjustment, point, rewire, starts a series).
using Seen = std::tuple<Stage, int, std::size_t, bool, bool>;
std::vector<Seen> Order(const std::vector<Step>& steps) {
  std::vector<Seen> seen;
  seen.reserve(steps.size());
  for (const Step& s : steps)
    seen.emplace_back(s.stage, s.check ? static_cast<int>(*s.check) : -1, s.point, s.rewire, s.startsSeries);
  return seen;
}

TEST(PlanTest, CalibrationGroupsByModeAroundTheAdjustment) {
  const std::vector<Step> steps = procedure::CalibrationSteps(Mixed());
  const std::vector<Seen> expected = {
      // as found: differential first (checks 1, 3), then single-ended (0, 2)
      {Stage::AsFound, 1, 0, true, true},
      {Stage::AsFound, 1, 1, false, false},
      {Stage::AsFound, 3, 0, false, true},
      {Stage::AsFound, 0, 0, true, true},
      {Stage::AsFound, 0, 1, false, false},
      {Stage::AsFound, 0, 2, false, false},
      {Stage::AsFound, 2, 0, false, true},
      // the adjustment on single-ended, wired already
      {Stage::Adjustment, -1, 0, false, true},
      {Stage::Adjustment, -1, 1, false, false},
      // as left: single-ended first, then differential
      {Stage::AsLeft, 0, 0, false, true},
      {Stage::AsLeft, 0, 1, false, false},
      {Stage::AsLeft, 0, 2, false, false},
      {Stage::AsLeft, 2, 0, false, true},
      {Stage::AsLeft, 1, 0, true, true},
      {Stage::AsLeft, 1, 1, false, false},
      {Stage::AsLeft, 3, 0, false, true},
  };
  EXPECT_EQ(Order(steps), expected);
  // The adjustment's points, samples and the settling time of its range's check.
  EXPECT_EQ(steps[7].volts, -9.5);
  EXPECT_EQ(steps[8].volts, 9.5);
  EXPECT_EQ(steps[7].samples, 32u);
  EXPECT_EQ(steps[7].settleSeconds, 0.5);
  EXPECT_EQ(steps[7].range, 1);
  // A check's point carries its check's figures.
  EXPECT_EQ(steps[1].volts, 9);
  EXPECT_EQ(steps[1].range, 0);
  EXPECT_TRUE(steps[1].differential);
  EXPECT_EQ(steps[1].samples, 4u);
  EXPECT_EQ(steps[1].settleSeconds, 0.25);
}

TEST(PlanTest, DifferentialAdjustmentTurnsTheModesAround) {
  const std::vector<Step> steps = procedure::CalibrationSteps(Mixed(true));
  std::vector<std::pair<Stage, bool>> modes;
  for (const Step& s : steps)
    if (s.startsSeries) modes.emplace_back(s.stage, s.differential);
  const std::vector<std::pair<Stage, bool>> expected = {
      {Stage::AsFound, false}, {Stage::AsFound, false},   {Stage::AsFound, true},
      {Stage::AsFound, true},  {Stage::Adjustment, true}, {Stage::AsLeft, true},
      {Stage::AsLeft, true},   {Stage::AsLeft, false},    {Stage::AsLeft, false}};
  EXPECT_EQ(modes, expected);
  // No check on the adjustment's range and mode (range 1 differential): it waits nothing.
  EXPECT_EQ(steps[7].stage, Stage::Adjustment);
  EXPECT_EQ(steps[7].settleSeconds, 0);
}

TEST(PlanTest, OneModeIsWiredOnce) {
  lab::ProcedureFile p = Mixed();
  p.checks = {Check(1, false, {-9, 9}, 4, 0), Check(0, false, {1}, 4, 0)};
  int rewires = 0;
  for (const Step& s : procedure::CalibrationSteps(p)) rewires += s.rewire ? 1 : 0;
  EXPECT_EQ(rewires, 1);
  // The adjustment's mode is not checked at all: wired at the adjustment, and back for the checks.
  p.checks = {Check(1, true, {-9, 9}, 4, 0)};
  const std::vector<Step> steps = procedure::CalibrationSteps(p);
  std::vector<bool> wired;
  wired.reserve(steps.size());
  for (const Step& s : steps) wired.push_back(s.rewire);
  EXPECT_EQ(wired, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(PlanTest, VerificationChecksTheAdjustmentsModeFirst) {
  const std::vector<Step> steps = procedure::VerificationSteps(Mixed());
  std::vector<Seen> expected = {{Stage::Check, 0, 0, true, true},   {Stage::Check, 0, 1, false, false},
                                {Stage::Check, 0, 2, false, false}, {Stage::Check, 2, 0, false, true},
                                {Stage::Check, 1, 0, true, true},   {Stage::Check, 1, 1, false, false},
                                {Stage::Check, 3, 0, false, true}};
  EXPECT_EQ(Order(steps), expected);
}

TEST(PlanTest, FloorIsEveryScanAndEverySettlingTime) {
  const std::vector<Step> steps = procedure::CalibrationSteps(Mixed());
  // As found and as left alike: 3 x 8 + 2 x 4 + 1 x 2 + 1 x 16 = 50 scans,
  // settling 3 x 0.5 + 2 x 0.25 + 0 + 0.125 = 2.125 s; the adjustment 2 x 32
  // scans, 2 x 0.5 s.
  EXPECT_EQ(procedure::ScansOf(steps), 2u * 50u + 64u);
  EXPECT_DOUBLE_EQ(procedure::FloorSeconds(steps, 0.001), 0.164 + 2 * 2.125 + 1.0);
  EXPECT_DOUBLE_EQ(procedure::FloorSeconds(procedure::VerificationSteps(Mixed()), 0.01), 0.5 + 2.125);
}

TEST(PlanTest, AProcedureWithoutChecksIsTheAdjustmentAlone) {
  lab::ProcedureFile p = Mixed();
  p.checks.clear();
  const std::vector<Step> steps = procedure::CalibrationSteps(p);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_TRUE(steps[0].rewire);
  EXPECT_TRUE(procedure::VerificationSteps(p).empty());
}

}  // namespace
