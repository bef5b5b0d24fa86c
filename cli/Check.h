#pragma once

// Check points: the counts a board returned at a known voltage, read through
// the correction under test, evaluated and judged by the model
// (model/Metrology.h), and shown as a table. Used by verify and by
// calibrate's as-found and as-left checks.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "model/Calibration.h"
#include "model/Metrology.h"
#include "record/Record.h"

namespace cli {

// How the counts the board returns become the counts under test.
class CheckCorrection {
 public:
  // The board's own counts: raw (no table, or the one-to-one table loaded),
  // or, with the bytes of the table file loaded into the board, its entries.
  static CheckCorrection Board(const std::vector<std::uint8_t>& loadedTable = {});
  // The function applied here in software to the raw counts.
  static CheckCorrection Function(double gain, double offset);

  // The counts under test, and whether any of them stands for an input that
  // may lie beyond the scale: a count at 0 or 65535, through a table also a
  // count that the table gives for raw 0 or 65535, through a function a raw
  // count at either end or a corrected one at or beyond them (limited to
  // the scale, as a table would be).
  std::vector<double> Corrected(std::span<const std::uint16_t> counts, bool& clipped) const;

 private:
  CheckCorrection() = default;
  bool software_ = false;
  double gain_ = 1;
  double offset_ = 0;
  std::vector<std::uint16_t> rails_;  // counts that stand for a clipped input
};

// The conditions the invocation gives for judging its points.
model::CheckConditions ConditionsOf(const Invocation& inv);

// What the record keeps of them; the due date counts from the day of
// startTime, the record's local time.
record::Conditions RecordConditionsOf(const Invocation& inv, const std::string& startTime);

// One point read on range (selected in it) with volts applied. Throws
// Failure(CheckNotEvaluated) for what the model cannot evaluate.
record::CheckResult EvaluatePoint(const model::CalState& range, double volts, std::span<const std::uint16_t> counts,
                                  const CheckCorrection& correction, const model::CheckConditions& conditions);

// The run's verdict of the points.
model::Verdict SeriesVerdict(const std::vector<record::CheckResult>& points);

// Fixed decimals, C-locale (model::FormatFixed); "-" for none.
QString Fixed(double value, int decimals);
QString Fixed(const std::optional<double>& value, int decimals);

// The text table: a header, a row per point ("-" for a figure one sample
// cannot give), and the closing verdict line.
QString CheckTableHeader();
QString CheckTableRow(const record::CheckResult& check);
QString VerdictLine(const QString& what, model::Verdict verdict, const model::CheckConditions& conditions);

// The warning for a point whose TUR is below model::MinimumTur; nullopt
// for the others.
std::optional<QString> TurWarning(const model::CheckPoint& point);

}  // namespace cli
