#pragma once

// The calibration procedure, one for both front ends: the wizard's pages and
// the companion's calibrate drive it, as PulseView's session owns the device
// and its state for every view. It owns the board (device::Board) and the
// calibration state (model::CalState) and makes every library call of a
// calibration; the front ends keep their texts, their controls and their
// files.
//
// Statuses, not exceptions: every call that reaches the board returns the
// library's status (0 = success), as device::Board does; what a status means
// to the user is the front end's to say. The only exceptions are the model's
// own (model::Error, model/Error.h), where the model raises them: the
// correction's text and the table's bytes of an unset or unusable correction,
// and a reading text that needs an unset value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/Board.h"
#include "model/Calibration.h"
#include "model/PointCheck.h"
#include "model/Sampling.h"

namespace procedure {

// What a range selection did.
struct Selection {
  // ADC_SetConfig's; non-zero: the board refused, and nothing else changed
  // (the scale, the correction and the board's block stay as they were).
  std::uint32_t Status = 0;
  // The range's guides when it was selected (range 0-7 and accepted).
  std::optional<model::RangeGuides> Guides;
  // A reading that needed the discarded offset and gain (the Gain or the
  // Confirm target) has stopped: the target is None now.
  bool ReadingStopped = false;
};

// One scan for the reading target, as the live reading shows it.
struct Reading {
  // False when the target is None: nothing was read, no call was made.
  bool Read = false;
  // ADC_GetScan's; non-zero: no count and no text.
  std::uint32_t Status = 0;
  std::uint16_t Raw = 0;
  // Volts with five decimals; empty when the model cannot compute it (an
  // unset offset or gain, an overflow).
  std::string Text;
};

// Several scans of one point, as the companion reads it.
struct Measurement {
  // device::Board::Scan's: 0 when all were read, else the status that ended
  // the run, Counts holding the scans read before it (and nothing else set).
  std::uint32_t Status = 0;
  std::vector<std::uint16_t> Counts;
  model::SampleStats Stats;
  // model::MeanReadingText of the counts for the target.
  std::string ReadingText;
  // The first end of the scale a scan stands at (model::ClippedRail).
  model::Rail Rail = model::Rail::None;
};

// What taking the gain gave.
enum class GainOutcome {
  Set,      // CalGain holds the gain
  Unset,    // the gain could not be computed (model::ComputeGain)
  Refused,  // computed, but the points are out of order: unset again
};

// When a front end holds its points to the one point-order rule
// (model::OrderOfPoints).
enum class OrderRule {
  // At the gain, on the typed texts and the Gain page's reading, no
  // separation: the wizard, leaving the Gain page.
  OnReading,
  // Before anything was applied, on the typed points with half the span
  // between them: the companion's usage check (cli/commands/Calibrate.cpp); TakeGain
  // does not ask again.
  CheckedBefore,
};

class Procedure {
 public:
  Procedure() = default;

  // ---- Start-up -----------------------------------------------------------

  // The wizard's start-up on the chosen board: opens it, asks whether it
  // takes a hardware table (HasHardwareCal) and, when it does, clears its
  // table. Returns ADC_SetCal's status, 0 in software mode. Calls:
  // ADC_QueryCal, then ADC_SetCal(":1TO1:") in hardware mode.
  std::uint32_t Start(std::uint32_t deviceIndex);
  // The companion's: the board already chosen and asked (cli::ChooseBoard);
  // no call.
  void Open(std::uint32_t deviceIndex, bool hardwareTable);
  // ADC_SetCal(":1TO1:").
  std::uint32_t ClearCal() const;
  // ADC_SetCal(source): a table file's name, or orvex::OneToOneSource.
  std::uint32_t LoadCal(const char* source) const;

  // ---- Range and input mode -----------------------------------------------

  // The wizard's range selection (range list): for a range 0-7 the board is
  // configured first; when it accepts, model::SelectRange (the scale, the
  // correction unset) and a reading that needs the correction stops. Any
  // other range changes nothing and makes no call.
  Selection SelectRange(int range, bool differential);
  // The input mode alone (the radio buttons): the board on range (0 when it
  // is not 0-7) in that mode; the correction stays. ADC_SetConfig's status.
  std::uint32_t SelectInputMode(int range, bool differential);
  // The companion's set-up of a range 0-7, and its return to it after a
  // table was loaded: the scale (model::SetRangeScale, the correction stays),
  // then the board. ADC_SetConfig's status.
  std::uint32_t SetRange(int range, bool differential);

  // ---- Reading ------------------------------------------------------------

  // One scan shown for the reading target (the live reading's tick).
  Reading Read(char decimalSeparator) const;
  // count scans shown for target, with the statistics the companion
  // records. onFailure decides whether a failed scan is tried again (the
  // companion's retries); without it the first failure ends the run.
  // Throws model::Error, as model::MeanReadingText does, when target needs
  // an unset value or count is 0.
  Measurement Measure(std::size_t count, model::ReadingTarget target, char decimalSeparator,
                      const device::Board::Progress& progress = {},
                      const device::Board::ScanFailed& onFailure = {}) const;

  // ---- Offset, gain, correction -------------------------------------------

  // Entering the Offset page: the offset unset, the reading on Offset.
  void BeginOffset();
  // Leaving it: model::ComputeOffset from the typed text and the reading
  // text; true when the offset is set. The typed text is kept for the gain's
  // point-order rule.
  bool TakeOffset(std::string_view expected, std::string_view observed, char decimalSeparator);
  // Entering the Gain page: the gain unset (and no refusal), the reading on
  // Gain.
  void BeginGain();
  // Leaving it: model::ComputeGain; with OrderRule::OnReading a gain that
  // was computed is then held to model::OrderOfPoints with the offset's typed
  // text, the gain's typed text and its reading (GainPointOrder): out of
  // order it is unset again and GainRefused() is true.
  GainOutcome TakeGain(std::string_view expected, std::string_view observed, char decimalSeparator,
                       OrderRule rule = OrderRule::OnReading);
  // The companion's two-point fit: offset and gain at once from both
  // points' raw counts (model::ComputeTwoPointFromCounts), without the
  // offset-first order; true when both are set.
  bool TakeTwoPoint(std::string_view offsetExpected, std::span<const std::uint16_t> offsetRaw,
                    std::string_view gainExpected, std::span<const std::uint16_t> gainRaw, char decimalSeparator);
  // A correction known already (verify's function text under test): its
  // gain and offset as given, either possibly model::CalUnset.
  void SetCorrection(double gain, double offset);
  // Entering the Confirm page: the reading on Confirm.
  void BeginConfirm();
  // The reading stops (no target).
  void StopReading();

  // The last TakeGain refused the points; cleared by BeginGain and by a
  // selected range.
  bool GainRefused() const { return gainRefused_; }
  // Both offset and gain are set.
  bool HasCorrection() const;

  // model::FunctionText; throws model::Error for an unset or unusable value.
  std::string FunctionText(char decimalSeparator) const;
  // model::CalFileBytes, the table file's 131,072 bytes; throws model::Error
  // for an unset or unusable value. No call: the table is written by the
  // front end's file writer, never sent to the board.
  std::vector<std::uint8_t> TableBytes() const;

  // ---- What it owns -------------------------------------------------------

  const model::CalState& State() const { return state_; }
  const device::Board& Board() const { return board_; }

 private:
  device::Board board_;
  model::CalState state_;
  std::string offsetExpected_;
  bool gainRefused_ = false;
};

// The wizard's rule through the one model rule, from the texts it shows:
// the offset's typed text, the gain's typed text and the Gain page's reading.
// NotANumber when a text is no number.
model::PointOrder GainPointOrder(std::string_view offsetExpected, std::string_view gainExpected,
                                 std::string_view gainObserved, char decimalSeparator);

}  // namespace procedure
