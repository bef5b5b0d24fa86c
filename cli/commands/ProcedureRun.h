#pragma once

// A documented procedure's run (calibrate --procedure, verify --procedure):
// its points in the order procedure/Plan.h gives, each with the board on its
// range and mode, the source wired to the mode where it changes (the prompt
// asks for it), the voltage applied and the range's settling time waited,
// the progress shown on a terminal; each range and mode's series judged by
// its accuracy and the lab's budget there, printed, and kept in the record
// point by point, so that a run that stops keeps what it measured.

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "cli/Print.h"
#include "cli/Source.h"
#include "cli/commands/Session.h"
#include "cli/groups/Judging.h"
#include "lab/Lab.h"
#include "lab/ProcedureFile.h"
#include "procedure/Check.h"
#include "procedure/Plan.h"
#include "record/Record.h"

namespace cli {

// "point 12 of 162, sampling 5/16, elapsed 0:12, remaining 2:30" on err when
// it is a terminal, one line rewritten at most ten times a second and
// cleared once the point is read; nothing otherwise. The time remaining
// follows from the scans read so far.
class RunProgress {
 public:
  RunProgress(std::FILE* err, std::size_t points, std::size_t scans);
  // Point index (from 0) of samples scans begins: shown at once.
  void Begin(std::size_t point, std::size_t samples);
  device::Board::Progress Callback();
  // The point's scans are read: the line is cleared.
  void End();
  void Clear() { line_.Clear(); }

 private:
  void Show(std::size_t sampled);

  TerminalLine line_;
  std::size_t points_;
  std::size_t scans_;
  std::size_t point_ = 0;
  std::size_t samples_ = 0;
  std::size_t scansDone_ = 0;  // before the current point
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The points of a procedure's run, measured one at a time in their order.
class ProcedureRun {
 public:
  ProcedureRun(std::vector<procedure::Step> steps, VoltageSource& source, Session& session, std::FILE* err);

  bool Done() const { return next_ == steps_.size(); }
  // The point measured next; Done() must be false.
  const procedure::Step& Next() const { return steps_.at(next_); }
  // The steps of the stage from the next one on, while the stage lasts.
  std::size_t LeftInStage() const;

  // The next point read for target: at a series' first point the board on
  // its range and mode (the samples its own), where the mode changes the
  // source wired to it, the voltage applied, the settling time waited, the
  // scans read with the progress shown, failed scans tried again
  // (cli/BoardAccess.h). Throws Failure as Measure does (Session.h).
  procedure::Measurement Measure(model::ReadingTarget target);

  VoltageSource& Source() { return source_; }
  Session& Board() { return session_; }

 private:
  std::vector<procedure::Step> steps_;
  std::size_t next_ = 0;
  VoltageSource& source_;
  Session& session_;
  RunProgress progress_;
};

// How each range and mode's points are judged: the procedure's decision
// rule and that range's accuracy, the lab's budget on that range and mode
// (its CMC, repeatability and contributions), and the reference as the run
// gives it (base: the reference, the temperature).
struct RangeJudging {
  const lab::ProcedureFile& procedure;
  const std::optional<lab::Lab>& lab;
  Judging base;

  std::optional<record::Budget> BudgetOf(const lab::RangeCheck& check) const;
  model::CheckConditions ConditionsOf(const lab::RangeCheck& check) const;
  // The record's series of check, empty: its range and mode, accuracy,
  // samples, settling time and budget.
  record::RangeSeries SeriesOf(const lab::RangeCheck& check) const;
};

// A change to a record: the one a point makes, made to the run's record and
// to the record a signal leaves alike.
using RecordChange = std::function<void(record::Record&)>;

// Adds a check point of stage to its range and mode's entry of
// record.ranges, made from empty at the range and mode's first point.
void AddPoint(record::Record& record, const record::RangeSeries& empty, procedure::Stage stage,
              const record::CheckResult& point, const std::optional<record::Through>& through);

// Measures the run's next stage (as found, as left, the check), one series
// per range and mode, through correction (described as through, "the board
// raw"; the record's through for as found): each series printed on out (its
// range, mode and correction, a row a point, its verdict), each point judged
// by judging, added to record (AddPoint), then given to kept as the change it
// made, for the record a signal leaves. A null out prints nothing.
void MeasureStage(ProcedureRun& run, const RangeJudging& judging, const procedure::CheckCorrection& correction,
                  const QString& described, const std::optional<record::Through>& through, record::Record& record,
                  const std::function<void(const RecordChange&)>& kept, std::FILE* out, std::FILE* err);

// "procedure SYSCAL-VR3040-DC revision 1: DC voltage input, ...", its texts
// shown as outside text is.
QString ProcedureLine(const lab::ProcedureFile& procedure);

// Every series' verdict from its points, as a stopped run leaves them.
void SetVerdicts(record::Record& record);

// The worst verdict of the series of stage over every range and mode.
model::Verdict WorstVerdict(const record::Record& record, procedure::Stage stage);

}  // namespace cli
