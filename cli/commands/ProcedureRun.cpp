/*
 * Takes a planned list of calibration steps through the board one point at a time, judges the
 * readings and files them in a record by range, mode and stage. MeasureStage drives the loop: it
 * asks ProcedureRun for the coming step, has it measured, evaluates the counts under the
 * conditions RangeJudging builds, and adds the result through AddPoint. The position in the step
 * list is the shared state; a successful measurement moves it on, so Next() before and after
 * Measure names different points. Verdicts are set when a series ends, or by SetVerdicts for a run
 * that stopped early, and WorstVerdict reads them afterwards.
 */
#include "cli/commands/ProcedureRun.h"

#include <algorithm>
#include <thread>

#include "cli/Bytes.h"
#include "cli/Check.h"
#include "cli/Print.h"
#include "cli/groups/Board.h"
#include "model/Calibration.h"

namespace cli {

namespace {

// "0:07", "12:34", "1:02:03".
QString Clock(std::chrono::steady_clock::duration elapsed) {
  // Fractions of a second are cut off, not rounded. 3723 s gives h = 1, m = 62 % 60 = 2 and s = 3,
  // shown as "1:02:03".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const auto h = seconds / 3600;
  const auto m = seconds / 60 % 60;
  const auto s = seconds % 60;
  // Minutes are padded to two digits only when an hour stands before them: 7 s is "0:07", but one
  // hour and 7 s is "1:00:07".
  const QString minutes =
      QStringLiteral("%1:%2").arg(m, h > 0 ? 2 : 1, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return h > 0 ? QStringLiteral("%1:%2").arg(h).arg(minutes) : minutes;
}

}  // namespace

RunProgress::RunProgress(std::FILE* err, std::size_t points, std::size_t scans)
    : line_(err), points_(points), scans_(scans) {}

void RunProgress::Begin(std::size_t point, std::size_t samples) {
  point_ = point;
  samples_ = samples;
  Show(0);
}

// Gives an empty callback when the line is not enabled. Otherwise the callback holds this object's
// address, so the object must stay in place until the scans are read.
device::Board::Progress RunProgress::Callback() {
  if (!line_.Enabled()) return {};
  return [this](std::size_t done, std::size_t total) {
    if (line_.Due(done, total)) Show(done);
  };
}

// Counts the whole point as read, then zeroes samples_, so a second call would add nothing to the
// total.
void RunProgress::End() {
  scansDone_ += samples_;
  samples_ = 0;
  Clear();
}

void RunProgress::Show(std::size_t sampled) {
  if (!line_.Enabled()) return;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const std::size_t done = scansDone_ + sampled;
  // Remaining at the pace so far; unknown before the first scan is read.
  QString remaining = QStringLiteral("-");
  // Both tests guard the arithmetic: done divides, and an unsigned scans_ - done would wrap if
  // more scans were read than planned. With 10 of 40 scans read after 12 s, the rest is 12 * 30 /
  // 10 = 36 s, shown as "0:36". The elapsed time includes settling and prompts, so they weigh on
  // the estimate too.
  if (done > 0 && scans_ >= done)
    remaining = Clock(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        elapsed * (static_cast<double>(scans_ - done) / static_cast<double>(done))));
  const QString line = QStringLiteral("point %1 of %2, sampling %3/%4, elapsed %5, remaining %6")
                           .arg(point_ + 1)
                           .arg(points_)
                           .arg(sampled)
                           .arg(samples_)
                           .arg(Clock(elapsed), remaining);
  line_.Show(line);
}

// The progress totals come from the member steps_, as the parameter has been moved from by then.
// This relies on steps_ being declared before progress_ in the class.
ProcedureRun::ProcedureRun(std::vector<procedure::Step> steps, VoltageSource& source, Session& session, std::FILE* err)
    : steps_(std::move(steps)),
      source_(source),
      session_(session),
      progress_(err, steps_.size(), procedure::ScansOf(steps_)) {}

// Counts up to the first step of another stage: as found, as found, as left gives 2 at the start.
// With no steps left the bounds test fails first, so the result is 0 and steps_[next_] is not
// touched.
std::size_t ProcedureRun::LeftInStage() const {
  std::size_t n = 0;
  for (std::size_t i = next_; i < steps_.size() && steps_[i].stage == steps_[next_].stage; ++i) ++n;
  return n;
}

procedure::Measurement ProcedureRun::Measure(model::ReadingTarget target) {
  const procedure::Step& step = Next();
  // The first point of a series configures the board even if range and mode are unchanged; later
  // points do so only on a difference. The new values are stored in session_.board first, because
  // Configure takes no arguments.
  if (step.startsSeries || session_.board.range != step.range || session_.board.differential != step.differential) {
    session_.board.range = step.range;
    session_.board.differential = step.differential;
    session_.Configure();
  }
  session_.board.samples = static_cast<unsigned>(step.samples);
  // Wiring comes before Apply, so the new voltage is requested only once the source is wired for
  // the step's mode.
  if (step.rewire) source_.Wire(step.differential);
  source_.Apply({step.volts, step.range, step.differential});
  progress_.Begin(next_, step.samples);
  // The wait follows Apply, as it is the new voltage that has to settle. The progress line is
  // already up and shows 0 scans meanwhile.
  if (step.settleSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(step.settleSeconds));
  procedure::Measurement m = session_.procedure.Measure(step.samples, target, Point, progress_.Callback(), ScanRetry());
  progress_.End();
  // Checked after the progress line is cleared and before next_ moves on: a failure thrown here
  // leaves Next() at the point that failed.
  CheckScans(m.Status);
  ++next_;
  return m;
}

std::optional<record::Budget> RangeJudging::BudgetOf(const lab::RangeCheck& check) const {
  if (!lab) return std::nullopt;
  return BudgetOn(*lab, check.range, check.differential);
}

// Works on a copy of base, so one range's budget does not carry over to the next. The cli:: is
// needed because this method's own name hides the free function.
model::CheckConditions RangeJudging::ConditionsOf(const lab::RangeCheck& check) const {
  Judging judging = base;
  judging.decision = procedure.decision;
  judging.budget = BudgetOf(check);
  model::CheckConditions conditions = cli::ConditionsOf(judging);
  conditions.Accuracy = check.accuracy;
  return conditions;
}

record::RangeSeries RangeJudging::SeriesOf(const lab::RangeCheck& check) const {
  record::RangeSeries series;
  series.range = check.range;
  series.rangeText = model::RangeTexts[static_cast<std::size_t>(check.range)];
  series.differential = check.differential;
  series.accuracy = check.accuracy;
  series.samples = check.samples;
  series.settleSeconds = check.settleSeconds;
  series.budget = BudgetOf(check);
  return series;
}

namespace {

// The series of stage in a range and mode's entry (const or not).
template <typename Entry>
auto& SeriesIn(Entry& entry, procedure::Stage stage) {
  // A const entry yields a const series, which lets WorstVerdict share this lookup. Check and
  // Adjustment both end up at checks.
  switch (stage) {
    case procedure::Stage::AsFound:
      return entry.asFound;
    case procedure::Stage::AsLeft:
      return entry.asLeft;
    case procedure::Stage::Check:
    case procedure::Stage::Adjustment:
      break;
  }
  return entry.checks;
}

QString StageName(procedure::Stage stage) {
  switch (stage) {
    case procedure::Stage::AsFound:
      return QStringLiteral("as found");
    case procedure::Stage::AsLeft:
      return QStringLiteral("as left");
    case procedure::Stage::Check:
    case procedure::Stage::Adjustment:
      break;
  }
  return QStringLiteral("check");
}

// "300 ppm of reading + 150 ppm of range + 2 counts".
QString AccuracyText(const model::Accuracy& a) {
  return QStringLiteral("%1 ppm of reading + %2 ppm of range + %3 count%4")
      .arg(VoltsText(a.PpmOfReading), VoltsText(a.PpmOfRange), VoltsText(a.Counts),
           a.Counts == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// As found and as left points of one range and mode share a single entry, so empty is copied only
// for the first of them. through is stored when a series is created and ignored for its later
// points.
void AddPoint(record::Record& record, const record::RangeSeries& empty, procedure::Stage stage,
              const record::CheckResult& point, const std::optional<record::Through>& through) {
  auto entry = std::find_if(record.ranges.begin(), record.ranges.end(), [&empty](const record::RangeSeries& r) {
    return r.range == empty.range && r.differential == empty.differential;
  });
  if (entry == record.ranges.end()) entry = record.ranges.insert(record.ranges.end(), empty);
  std::optional<record::Series>& series = SeriesIn(*entry, stage);
  if (!series) {
    series.emplace();
    series->through = through;
  }
  series->points.push_back(point);
}

void MeasureStage(ProcedureRun& run, const RangeJudging& judging, const procedure::CheckCorrection& correction,
                  const QString& described, const std::optional<record::Through>& through, record::Record& record,
                  const std::function<void(const RecordChange&)>& kept, std::FILE* out, std::FILE* err) {
  // out: none prints nothing (verify --json).
  const auto say = [out](const QString& text) {
    if (out) Print(out, text);
  };
  for (std::size_t left = run.LeftInStage(); left > 0; --left) {
    const procedure::Step step = run.Next();
    // Throws if the step carries no check or its index lies outside the procedure's list, before
    // anything is measured.
    const lab::RangeCheck& check = judging.procedure.checks.at(step.check.value());
    const model::CheckConditions conditions = judging.ConditionsOf(check);
    if (step.startsSeries)
      say(QStringLiteral("%1, range %2, %3, through %4:\n%5")
              .arg(StageName(step.stage), RangeName(step.range), ModeName(step.differential), described,
                   CheckTableHeader()));
    const procedure::Measurement m = run.Measure(model::ReadingTarget::None);
    record::CheckResult point = EvaluatePoint(run.Board().procedure, step.volts, m.Counts, correction, conditions);
    point.readings = record::ReadingsOf(m.Counts);
    say(CheckTableRow(point));
    if (const auto warning = TurWarning(point.point)) Print(err, QStringLiteral("syscal-cli: ") + *warning);
    if (const auto note = CmcNote(point.point)) Print(err, QStringLiteral("syscal-cli: ") + *note);
    const record::RangeSeries empty = judging.SeriesOf(check);
    // The change refers to empty and through, and empty ends with this pass of the loop, so kept
    // must apply the change before it returns and not store it.
    const RecordChange change = [&empty, stage = step.stage, point, &through](record::Record& r) {
      AddPoint(r, empty, stage, point, through);
    };
    change(record);
    kept(change);
    // The series' last point: its verdict.
    if (left == 1 || run.Next().startsSeries) {
      for (record::RangeSeries& entry : record.ranges)
        if (entry.range == step.range && entry.differential == step.differential) {
          std::optional<record::Series>& series = SeriesIn(entry, step.stage);
          series->verdict = SeriesVerdict(series->points);
          say(QStringLiteral("%1, %2, %3: %4 (decision rule %5, tolerance %6)\n")
                  .arg(StageName(step.stage), RangeName(step.range), ModeName(step.differential),
                       model::qt::Word(model::VerdictText(series->verdict)),
                       model::qt::Word(model::DecisionRuleText(conditions.Rule)), AccuracyText(check.accuracy)));
        }
    }
  }
}

// The three texts go in with one arg call, so a "%2" inside the procedure's own title is not taken
// for a placeholder.
QString ProcedureLine(const lab::ProcedureFile& procedure) {
  return QStringLiteral("procedure %1 revision %2: %3\n")
      .arg(ShownBytes(procedure.id), ShownBytes(procedure.revision), ShownBytes(procedure.title));
}

// Covers the record's own three series as well as those per range. A series without points keeps
// the verdict it has.
void SetVerdicts(record::Record& record) {
  const auto set = [](std::optional<record::Series>& series) {
    if (series && !series->points.empty()) series->verdict = SeriesVerdict(series->points);
  };
  for (std::optional<record::Series>* series : {&record.asFound, &record.asLeft, &record.checks}) set(*series);
  for (record::RangeSeries& entry : record.ranges)
    for (std::optional<record::Series>* series : {&entry.asFound, &entry.asLeft, &entry.checks}) set(*series);
}

// Uses the stored verdicts and does not look at the points, so they must be set beforehand. Ranges
// without a series of this stage are left out.
model::Verdict WorstVerdict(const record::Record& record, procedure::Stage stage) {
  std::vector<model::Verdict> verdicts;
  verdicts.reserve(record.ranges.size());
  for (const record::RangeSeries& entry : record.ranges)
    if (const std::optional<record::Series>& series = SeriesIn(entry, stage)) verdicts.push_back(series->verdict);
  return model::RunVerdict(verdicts);
}

}  // namespace cli
