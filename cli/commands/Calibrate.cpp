// syscal-cli calibrate: the wizard's calibration without the window, driving
// the same procedure (procedure/Procedure.h). Its steps stand each in a
// function of their own, in the order they run: the as-found check, the
// offset point, the gain point, the correction, the table, the as-left check.
// With --procedure the checks cover every range and mode of a documented
// procedure (commands/ProcedureRun.h), around the same adjustment.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Lab.h"
#include "cli/Output.h"
#include "cli/Signing.h"
#include "cli/commands/History.h"
#include "cli/commands/ProcedureRun.h"
#include "cli/commands/Session.h"
#include "cli/groups/Judging.h"
#include "cli/groups/Kept.h"
#include "cli/groups/Procedure.h"
#include "device/Orvex.h"
#include "model/CalFile.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/PointCheck.h"
#include "record/Keys.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace cli {

namespace {

enum class Fit { OffsetFirst, TwoPoint };

// The fits by the names --fit takes and the record keeps.
const std::vector<options::Choice<Fit>> Fits = {{QString::fromLatin1(record::key::FitOffsetFirst), Fit::OffsetFirst},
                                                {QString::fromLatin1(record::key::FitTwoPoint), Fit::TwoPoint}};

QString FitName(Fit fit) {
  for (const options::Choice<Fit>& choice : Fits)
    if (choice.value == fit) return choice.name;
  return {};
}

inline constexpr double MaxDeviationLimit = 100;

struct Args {
  ProcedureChoice procedure;  // --procedure: it fixes the range, points, samples, fit and judging
  BoardOptions board;
  Volts offsetPoint;
  Volts gainPoint;
  std::optional<std::string> out;  // the table file
  Fit fit = Fit::OffsetFirst;
  double maxDeviationPercent = model::DefaultMaxDeviationPercent;
  // Checked as found and as left, judged by judging; the as-found correction.
  std::vector<Volts> checkAt;
  std::optional<std::string> asFoundTable;
  std::optional<QString> asFoundFunction;
  std::optional<QString> asFoundGiven;  // the as-found option given
  Judging judging;
  Facts facts;
  Kept kept;
  Applying applying;
};

// At most one as-found correction.
options::Reader AsFound(Args& a, bool table) {
  return [&a, table](const options::Given& given) {
    if (a.asFoundGiven) throw Failure(Problem::OneAsFound);
    a.asFoundGiven = given.option;
    if (table) a.asFoundTable = options::FileNameOf(given);
    if (!table) a.asFoundFunction = FunctionTextOf(given);
  };
}

options::Options Rows(Args& a) {
  const QString asFoundDefault = QStringLiteral(" (default: the board raw).");
  options::Options rows = {ProcedureOption(a.procedure)};
  const options::Options board = BoardRows(a.board);
  rows.insert(rows.end(), board.begin(), board.end());
  const options::Options own = {
      {.name = "offset-point",
       .value = "V",
       .help = QStringLiteral("Voltage applied near the bottom of the range."),
       .required = true,
       .read = options::Voltage(a.offsetPoint)},
      {.name = "gain-point",
       .value = "V",
       .help = QStringLiteral(
           "Voltage applied near the top of the range, at least half the range's span above the offset point."),
       .required = true,
       .read = options::Voltage(a.gainPoint)},
      {.name = "out",
       .value = "FILE",
       .help = QStringLiteral("Table file (default: the date and time in this folder)."),
       .read = options::FileName(a.out)},
      {.name = "force",
       .help = QStringLiteral("Replaces an existing table file or record."),
       .read = options::Switch(a.kept.force)},
      {.name = "fit",
       .value = "FIT",
       .help = QStringLiteral(
           "offset-first (the wizard's method, default: it takes the offset before the gain, which then moves "
           "the offset point by (gain - 1) x raw, and reads five-decimal texts rather than the mean counts) or "
           "two-point (through both points' mean counts); a lab that adjusts gives two-point."),
       .choices = options::NamesOf(Fits),
       .read = options::Pick(a.fit, Fits, Problem::BadFit)},
      {.name = "max-deviation",
       .value = "PERCENT",
       .help = QStringLiteral(
                   "Refuses a point whose reading lies further from the applied voltage than this part of the range's "
                   "span, in percent (default %1).")
                   .arg(VoltsText(model::DefaultMaxDeviationPercent)),
       .read =
           [&a](const options::Given& given) {
             const auto value = ReadVolts(given.value());
             if (!value || !(*value > 0) || *value > MaxDeviationLimit)
               throw Failure(Problem::BadLimit, {given.option, given.value(), VoltsText(MaxDeviationLimit)});
             a.maxDeviationPercent = *value;
           }},
      ToleranceOption(a.judging),
      {.name = "check-at",
       .value = "V",
       .help = QStringLiteral(
           "Checks the board at this voltage as found, before the calibration, and as left, after it; give it once "
           "for each point."),
       .repeatable = true,
       .read = options::Voltages(a.checkAt)},
      {.name = "as-found-table",
       .value = "FILE",
       .help =
           QStringLiteral("Reads the as-found points through this table file, loaded into the board") + asFoundDefault,
       .read = AsFound(a, true)},
      {.name = "as-found-function",
       .value = "TEXT",
       .help = QStringLiteral("Reads the as-found points through this correction function text, applied in software") +
               asFoundDefault,
       .read = AsFound(a, false)},
  };
  rows.insert(rows.end(), own.begin(), own.end());
  for (options::Options more :
       {RuleRows(a.judging), FactsRows(a.facts), options::Options{RecordOption(a.kept)}, ApplyingRows(a.applying),
        options::Options{SignOption(a.kept), HumidityOption(a.facts), PreviousOption(a.facts),
                         HistoryOption(a.kept.history, AddsToHistoryHelp())}})
    rows.insert(rows.end(), more.begin(), more.end());
  FixedByProcedure(
      rows, a.procedure,
      {"range", "differential", "samples", "offset-point", "gain-point", "fit", "tolerance", "check-at", "decision"});
  return rows;
}

// What the procedure fixes, taken as the options would give it: the
// adjustment's range, mode, points, samples and fit, and the decision rule.
void TakeProcedure(Args& a) {
  const lab::ProcedureFile& p = *a.procedure.read;
  a.board.range = p.adjust.range;
  a.board.differential = p.adjust.differential;
  a.board.samples = static_cast<unsigned>(p.adjust.samples);
  a.offsetPoint = {VoltsText(p.adjust.offsetPoint), p.adjust.offsetPoint, QStringLiteral("adjust.offset_point")};
  a.gainPoint = {VoltsText(p.adjust.gainPoint), p.adjust.gainPoint, QStringLiteral("adjust.gain_point")};
  const QString fit = QString::fromStdString(p.adjust.fit);
  const auto chosen =
      std::find_if(Fits.begin(), Fits.end(), [&fit](const options::Choice<Fit>& c) { return c.name == fit; });
  if (chosen == Fits.end()) throw Failure(Problem::BadFit, {fit});
  a.fit = chosen->value;
  a.judging.decision = p.decision;
}

void Check(Args& a, const options::Line& line) {
  a.board.device = line.device;
  CheckProcedure(a.procedure);
  if (a.procedure.read) TakeProcedure(a);
  CheckStandardAlone(a.facts, a.judging.referenceVolts.has_value(), a.judging.referencePpm.has_value());
  const int range = a.board.range;
  if (a.asFoundGiven && a.checkAt.empty() && !a.procedure.read) throw Failure(Problem::NeedsCheckAt, {*a.asFoundGiven});
  for (const Volts& point : a.checkAt) CheckInRange(point, range);
  for (const Volts& point : a.checkAt) CheckUsable(point, range);
  // A procedure's samples are held to its own rule when it is read.
  CheckJudging(a.judging, a.board.samples, !a.checkAt.empty());
  CheckInRange(a.offsetPoint, range);
  CheckInRange(a.gainPoint, range);
  // Refused before anything is applied: reversed or close points give a
  // gain that corrects nothing. The one point-order rule, with half the span.
  const int span = model::RangeSpanVolts(range);
  if (model::OrderOfPoints({a.offsetPoint.value, a.gainPoint.value, std::nullopt, model::MinSeparationVolts(span)}) !=
      model::PointOrder::Ok)
    throw Failure(Problem::PointsOrder, {a.offsetPoint.text, a.gainPoint.text, RangeName(range),
                                         VoltsText(span * model::MinPointSeparation)});
  CheckKept(a.kept);
  // The lab file is read, and an overdue standard refused, before anything is touched.
  WithLab(a.facts, a.judging, a.board, a.kept.record.has_value(), line.today);
}

// A calibration point measured: what was read and its reading text, as the
// wizard's page shows it.
using TakenPoint = procedure::Measurement;

// How an adjustment point is read for its target: applied by the source and
// read with the options' samples, or as a procedure's next point.
using PointReader = std::function<TakenPoint(double volts, model::ReadingTarget target)>;

// A calibration point as the record keeps it, with every reading.
record::Reading PointOf(const char* role, double volts, const TakenPoint& taken) {
  record::Reading p;
  p.role = role;
  p.appliedVolts = volts;
  p.raw = taken.Stats;
  p.readingText = taken.ReadingText;
  p.readings = record::ReadingsOf(taken.Counts);
  return p;
}

// A calibration point that cannot give a true correction ends the run before
// anything is written: clipped at either end, or reading (raw) further from
// the applied voltage than the limit allows.
void RefuseUntruePoint(const char* role, const Volts& applied, const TakenPoint& m, const Args& inv,
                       const model::CalState& state) {
  const QString name = QString::fromLatin1(role);
  if (m.Rail != model::Rail::None)
    throw Failure(Problem::PointClipped,
                  {name, applied.text, QString::number(model::RailCount(m.Rail)), RailName(m.Rail)});
  const double span = model::RangeSpanVolts(inv.board.range);
  const double read = model::CountsToVolts(state, m.Stats.Mean);
  if (!model::WithinDeviation(applied.value, read, span, inv.maxDeviationPercent))
    throw Failure(Problem::PointDeviates,
                  {name, Fixed(read, ReadingDecimals), applied.text,
                   Fixed(model::DeviationPercent(applied.value, read, span), 2), VoltsText(inv.maxDeviationPercent)});
}

// The offset point, read raw as the Offset page shows it; the offset-first
// method takes its offset from it at once.
TakenPoint MeasureOffsetPoint(const PointReader& read, Session& session, const Args& inv,
                              std::vector<record::Reading>& kept, std::FILE* out) {
  procedure::Procedure& procedure = session.procedure;
  procedure.BeginOffset();
  TakenPoint taken = read(inv.offsetPoint.value, model::ReadingTarget::Offset);
  Print(out, QStringLiteral("offset point %1 V reads %2 V\n")
                 .arg(inv.offsetPoint.text, QString::fromStdString(taken.ReadingText)));
  kept.push_back(PointOf(record::key::RoleOffset, inv.offsetPoint.value, taken));  // refused or not, it was measured
  RefuseUntruePoint("offset", inv.offsetPoint, taken, inv, procedure.State());
  if (inv.fit == Fit::OffsetFirst) {
    if (!procedure.TakeOffset(inv.offsetPoint.text.toStdString(), taken.ReadingText, Point))
      throw Failure(Problem::NoCorrection,
                    {QStringLiteral("offset"), QString::fromStdString(taken.ReadingText) + " V"});
    procedure.BeginGain();
  }
  return taken;
}

// The gain point: with the new offset applied, as the Gain page shows it, or
// raw for the two-point fit.
TakenPoint MeasureGainPoint(const PointReader& read, Session& session, const Args& inv,
                            std::vector<record::Reading>& kept, std::FILE* out) {
  const model::ReadingTarget target =
      inv.fit == Fit::OffsetFirst ? model::ReadingTarget::Gain : model::ReadingTarget::Offset;
  TakenPoint taken = read(inv.gainPoint.value, target);
  Print(out, QStringLiteral("gain point %1 V reads %2 V%3\n")
                 .arg(inv.gainPoint.text, QString::fromStdString(taken.ReadingText),
                      inv.fit == Fit::OffsetFirst ? QStringLiteral(" with the offset applied") : QString()));
  kept.push_back(PointOf(record::key::RoleGain, inv.gainPoint.value, taken));
  RefuseUntruePoint("gain", inv.gainPoint, taken, inv, session.State());
  return taken;
}

// The correction from both points: the gain after the offset (its order
// checked before anything was applied, Check above), or both at once for
// the two-point fit. Returns the function's text.
QString ComputeCorrection(procedure::Procedure& procedure, const Args& inv, const TakenPoint& offset,
                          const TakenPoint& gain) {
  const auto offsetText = inv.offsetPoint.text.toStdString();
  const auto gainText = inv.gainPoint.text.toStdString();
  if (inv.fit == Fit::OffsetFirst) {
    if (procedure.TakeGain(gainText, gain.ReadingText, Point, procedure::OrderRule::CheckedBefore) !=
        procedure::GainOutcome::Set)
      throw Failure(Problem::NoCorrection, {QStringLiteral("gain"), QString::fromStdString(gain.ReadingText) + " V"});
  } else {
    // From the raw means: the five-decimal reading texts would throw away
    // the averaging on the small ranges.
    if (!procedure.TakeTwoPoint(offsetText, offset.Counts, gainText, gain.Counts, Point))
      throw Failure(Problem::NoCorrection,
                    {QStringLiteral("correction"), QString::fromStdString(offset.ReadingText) + " V and " +
                                                       QString::fromStdString(gain.ReadingText) + " V"});
  }
  return QString::fromStdString(procedure.FunctionText(Point));
}

// The table's bytes for the correction.
std::vector<std::uint8_t> TableOf(const procedure::Procedure& procedure) {
  try {
    return procedure.TableBytes();
  } catch (const model::Error& e) {
    throw Failure(Problem::FileFailed, {QString::fromLocal8Bit(e.what())});
  }
}

// What the offset-first method leaves, said once before the as-left check
// finds it: the offset is taken before the gain, so the gain scales the
// offset point's raw reading too.
QString OffsetFirstNote(const model::CalState& state, const TakenPoint& offset, const Args& inv) {
  const double left = (state.CalGain - 1) * offset.Stats.Mean;
  return QStringLiteral(
             "syscal-cli: note: the offset-first fit leaves (gain - 1) x raw = %1 counts at the offset point (%2 V), "
             "which the as-left check measures; %3 two-point removes it\n")
      .arg(Fixed(left, 2), inv.offsetPoint.text, QStringLiteral("--fit"));
}

// The correction a check reads through, and its words for the output.
struct CorrectionUsed {
  procedure::CheckCorrection correction;
  QString described;
};

// Before the adjustment: the as-found table, loaded into the board on the
// range and mode checked; the as-found function, in software; or the board
// raw.
CorrectionUsed AsFoundCorrection(Session& session, const Args& inv, const std::vector<std::uint8_t>& table, int range,
                                 bool differential) {
  if (inv.asFoundTable) {
    Session::Check(procedure::LoadTableForCheck(session.procedure, *inv.asFoundTable, range, differential));
    return {procedure::CheckCorrection::Board(table), QStringLiteral("table %1").arg(ShownBytes(*inv.asFoundTable))};
  }
  if (inv.asFoundFunction) {
    // Checked when the options were read (FunctionTextOf).
    const model::Correction function = model::ReadFunctionText(inv.asFoundFunction->toStdString(), Point).value();
    return {procedure::CheckCorrection::Function(function.Gain, function.Offset),
            QStringLiteral("function %1").arg(*inv.asFoundFunction)};
  }
  return {procedure::CheckCorrection::Board(), QStringLiteral("the board raw")};
}

// After the adjustment: the table file just written, loaded into the board
// from loadFrom (which holds its bytes: the file, or the one prepared for it
// while a former table stands under its name) on the range and mode
// checked; or the new function, in software.
CorrectionUsed AsLeftCorrection(Session& session, const std::optional<std::string>& tableFile,
                                const std::string& loadFrom, int range, bool differential) {
  if (tableFile) {
    procedure::CheckCorrection correction = procedure::CheckCorrection::Board(session.procedure.TableBytes());
    Session::Check(procedure::LoadTableForCheck(session.procedure, loadFrom, range, differential));
    return {std::move(correction), QStringLiteral("table %1, loaded into the board").arg(ShownBytes(*tableFile))};
  }
  const model::CalState& state = session.State();
  return {procedure::CheckCorrection::Function(state.CalGain, state.CalOffset),
          QStringLiteral("the new function, applied in software")};
}

// The check before the adjustment (AsFoundCorrection). The board is left
// raw, as the calibration points need it.
record::Series CheckAsFound(VoltageSource& source, Session& session, const Args& inv,
                            const std::vector<std::uint8_t>& table, std::FILE* out, std::FILE* err) {
  const CorrectionUsed used = AsFoundCorrection(session, inv, table, inv.board.range, inv.board.differential);
  Print(out, QStringLiteral("as found, through %1:\n").arg(used.described));
  record::Series series =
      MeasureChecks(source, session, inv.checkAt, used.correction, ConditionsOf(inv.judging), false, out, err);
  Print(out, VerdictLine(QStringLiteral("as found"), series.verdict, ConditionsOf(inv.judging)));
  if (inv.asFoundTable)
    Session::Check(procedure::ClearTableAfterCheck(session.procedure, inv.board.range, inv.board.differential));
  return series;
}

// The check after the adjustment (AsLeftCorrection).
// Each point read is kept in series at once (which holds a series once a
// point of it was read), so a run that stops partway keeps what it read;
// after each, kept(point) keeps it for a signal too.
void CheckAsLeft(VoltageSource& source, Session& session, const Args& inv, const std::optional<std::string>& tableFile,
                 const std::string& loadFrom, std::optional<record::Series>& series,
                 const std::function<void(const record::CheckResult&)>& kept, std::FILE* out, std::FILE* err) {
  const CorrectionUsed used = AsLeftCorrection(session, tableFile, loadFrom, inv.board.range, inv.board.differential);
  Print(out, QStringLiteral("as left, through %1:\n").arg(used.described));
  Print(out, CheckTableHeader());
  for (const Volts& volts : inv.checkAt) {
    const record::Series one =
        MeasureChecks(source, session, {volts}, used.correction, ConditionsOf(inv.judging), true, out, err);
    Print(out, CheckTableRow(one.points.front()));
    if (!series) series.emplace();
    series->points.push_back(one.points.front());
    kept(one.points.front());
  }
  series->verdict = SeriesVerdict(series->points);
  Print(out, VerdictLine(QStringLiteral("as left"), series->verdict, ConditionsOf(inv.judging)));
}

// What the as-found series was read through, for the record.
record::Through ThroughOf(const Args& inv, const std::vector<std::uint8_t>& table) {
  record::Through through;
  if (inv.asFoundTable) {
    through.kind = record::Through::Kind::Table;
    through.path = WrittenPath(*inv.asFoundTable);
    through.sha256 = sign::Sha256Hex(table);
  } else if (inv.asFoundFunction) {
    through.kind = record::Through::Kind::Function;
    through.functionText = inv.asFoundFunction->toStdString();
  }
  return through;
}

// How a procedure's points are judged in this run.
RangeJudging RangeJudgingOf(const Args& inv) { return {*inv.procedure.read, inv.facts.lab, inv.judging}; }

// A procedure's as-found check of every range and mode, through what
// AsFoundCorrection gives (the as-found table loaded into the board once,
// the board on each range in turn); each point kept as it is read.
void CheckAsFoundRanges(ProcedureRun& run, Session& session, const Args& inv, const std::vector<std::uint8_t>& table,
                        record::Record& record, const std::function<void(const RecordChange&)>& kept, std::FILE* out,
                        std::FILE* err) {
  if (run.Done() || run.Next().stage != procedure::Stage::AsFound) return;
  const CorrectionUsed used = AsFoundCorrection(session, inv, table, run.Next().range, run.Next().differential);
  MeasureStage(run, RangeJudgingOf(inv), used.correction, used.described, ThroughOf(inv, table), record, kept, out,
               err);
  if (inv.asFoundTable)
    Session::Check(procedure::ClearTableAfterCheck(session.procedure, inv.board.range, inv.board.differential));
}

// A procedure's as-left check of every range and mode, through what
// AsLeftCorrection gives (the table loaded once, the board on each range
// in turn).
void CheckAsLeftRanges(ProcedureRun& run, Session& session, const Args& inv,
                       const std::optional<std::string>& tableFile, const std::string& loadFrom, record::Record& record,
                       const std::function<void(const RecordChange&)>& kept, std::FILE* out, std::FILE* err) {
  if (run.Done()) return;
  const CorrectionUsed used = AsLeftCorrection(session, tableFile, loadFrom, run.Next().range, run.Next().differential);
  MeasureStage(run, RangeJudgingOf(inv), used.correction, used.described, std::nullopt, record, kept, out, err);
}

// The record as it stands, marked unfinished with why.
std::string UnfinishedText(const Outputs& outputs, record::Record record, const std::string& why) {
  // The record certifies no table that was not written.
  if (!outputs.TablePublished()) record.table.reset();
  SetVerdicts(record);
  record.unfinished = why;
  record.endTime = NowText();
  return record::JsonText(record::RecordJson(record));
}

// The record holds what was measured: the as-found check, or a procedure's
// first point (a procedure's run is kept from then on).
bool KeepsMeasured(const record::Record& record) { return record.asFound || !record.ranges.empty(); }

// After each step measured: a copy of the record, which a signal leaves.
void StandUnfinished(Outputs& outputs, const record::Record& record) {
  outputs.StandOnSignal(record, [&outputs](const record::Record& standing, int signal) {
    return UnfinishedText(outputs, standing, SignalReason(signal));
  });
}

// A run that stops after its as-found check keeps what it measured: the
// record is written as it stands, marked unfinished with the reason, beside
// a former record rather than over it (Outputs::WriteUnfinished); the run
// still ends with the failure's status. The table is left as it is.
void WriteUnfinished(Outputs& outputs, record::Record& record, const Failure& why, std::FILE* err) {
  if (!KeepsMeasured(record)) return;
  Outputs::Unfinished written;
  try {
    const std::string reason = BytesOf(why.message());
    written = outputs.WriteUnfinished(record,
                                      [&](const record::Record& run) { return UnfinishedText(outputs, run, reason); });
  } catch (const Failure& notWritten) {
    Print(err,
          QStringLiteral("syscal-cli: the unfinished run's record is not written: %1\n").arg(notWritten.message()));
    return;
  }
  if (!written.table.empty())
    Print(err, QStringLiteral("syscal-cli: the table is written to %1%2; the as-left check did not finish\n")
                   .arg(ShownBytes(written.table),
                        written.table != *outputs.table()
                            ? QStringLiteral(", beside %1, which stays as it was").arg(ShownBytes(*outputs.table()))
                            : QString()));
  if (!outputs.HasRecord()) return;
  if (!written.record.empty() && written.record != *outputs.RecordName())
    Print(err, QStringLiteral("syscal-cli: the run did not finish; its record, holding what it measured, marked "
                              "unfinished, is written to %1; %2 stays as it was\n")
                   .arg(ShownBytes(written.record), ShownBytes(*outputs.RecordName())));
  else
    Print(err, QStringLiteral("syscal-cli: the run did not finish; the record holds what it measured, marked "
                              "unfinished\n"));
}

// Said when the as-left check stops once the table is published, by a
// failure or a signal: the line names the table that now stands.
QString AsLeftStoppedNote(const std::string& table) {
  return QStringLiteral("syscal-cli: the table %1 is written; the as-left check did not finish\n")
      .arg(ShownBytes(table));
}

// The as-left check reads through the table file as written, loaded into
// the board, and the record holds what it found: the table is published
// first, the record after the check. A check that stops, by a failure
// (WriteUnfinished) or a signal (the standing record), leaves the record of
// what was measured, its as-left points so far included, marked unfinished.
std::string PublishWithAsLeft(Outputs& outputs, record::Record& record, const std::vector<std::uint8_t>& table,
                              VoltageSource& source, Session& session, ProcedureRun* run, const Args& inv,
                              std::FILE* out, std::FILE* err) {
  // A former table under the name stays until the record is written: the
  // new one is loaded from the file prepared for it meanwhile.
  std::string loadFrom;
  if (outputs.table()) {
    loadFrom = outputs.PublishTable(table);
    if (outputs.TablePublished()) Print(out, QStringLiteral("table written to %1\n").arg(ShownBytes(*outputs.table())));
  }
  StandUnfinished(outputs, record);
  const std::string interrupted =
      outputs.TablePublished() ? BytesOf(AsLeftStoppedNote(*outputs.table())) : std::string();
  try {
    const InterruptNote note(interrupted);
    // Each point is added to the standing record alone: the work per point
    // stays the same however many came before.
    if (run) {
      CheckAsLeftRanges(
          *run, session, inv, outputs.table(), loadFrom, record,
          [&outputs](const RecordChange& change) { outputs.ChangeStanding(change); }, out, err);
    } else {
      CheckAsLeft(
          source, session, inv, outputs.table(), loadFrom, record.asLeft,
          [&outputs](const record::CheckResult& point) {
            outputs.ChangeStanding([&point](record::Record& standing) {
              if (!standing.asLeft) standing.asLeft.emplace();
              standing.asLeft->points.push_back(point);
            });
          },
          out, err);
    }
  } catch (const Failure&) {
    if (outputs.TablePublished()) Print(err, AsLeftStoppedNote(*outputs.table()));
    throw;
  }
  record.endTime = NowText();
  std::string text = record::JsonText(record::RecordJson(record));
  const bool pending = outputs.TablePending();
  outputs.Write(table, text);  // the standing record withdrawn as this takes its place
  if (pending) Print(out, QStringLiteral("table written to %1\n").arg(ShownBytes(*outputs.table())));
  return text;
}

Exit Run(const Args& inv, std::FILE* out, std::FILE* err) {
  RunStart start = BeginRun(inv.facts);  // before anything is applied
  Outputs outputs(inv.kept.record, inv.kept.force, out);
  if (outputs.RecordOnOutput()) out = err;                           // standard output holds the record alone
  if (inv.out) outputs.SetTable(QStringLiteral("--out"), *inv.out);  // before the board is touched
  Session session(inv.board);
  RefuseOtherModel(inv.procedure, QString::fromLatin1(session.info.name), session.info.productId);
  TakePreviousFromHistory(inv.kept.history, inv.facts, session, start);  // the chain, before anything is applied
  const model::CalState& state = session.State();
  if (inv.out && !state.HasHardwareCal) throw Failure(Problem::OutWithoutTable, {session.Named()});
  if (state.HasHardwareCal && !inv.out) outputs.SetTable(QStringLiteral("the table file"), DefaultTableName());
  std::vector<std::uint8_t> asFoundTable;
  if (inv.asFoundTable) {
    // The record would replace the table the board was found with.
    outputs.RefuseRecordOver(QStringLiteral("--as-found-table"), *inv.asFoundTable);
    if (!state.HasHardwareCal)
      throw Failure(Problem::TableWithoutTable,
                    {QStringLiteral("--as-found-table"), session.Named(), QStringLiteral("--as-found-function")});
    const std::string bytes = ReadTable(*inv.asFoundTable);
    asFoundTable.assign(bytes.begin(), bytes.end());
  }
  outputs.Check();
  std::vector<NamedFile> tested;
  if (inv.asFoundTable) tested.push_back({QStringLiteral("--as-found-table"), *inv.asFoundTable});
  const RecordSigner signer(inv.kept, false, outputs, tested);  // --sign: the key checked before anything is applied
  outputs.SignWith(signer);
  const std::unique_ptr<VoltageSource> source = MakeSource(inv.applying);
  std::optional<ProcedureRun> run;
  if (inv.procedure.read) run.emplace(procedure::CalibrationSteps(*inv.procedure.read), *source, session, err);
  const PointReader read = [&](double volts, model::ReadingTarget target) {
    return run ? run->Measure(target) : Measure(*source, session, volts, inv.board.samples, target, err);
  };
  const bool checks = run || !inv.checkAt.empty();

  if (state.HasHardwareCal) session.LoadTable(orvex::OneToOneSource);
  session.Configure();
  Print(out, session.Describe() + QLatin1Char('\n'));
  record::Record record = NewRecord(session, record::key::CommandCalibrate, start, &inv.applying);
  record.fit = FitName(inv.fit).toStdString();
  // The conditions and who, where, which unit (cli/Lab.h); a procedure's
  // ranges each have their own tolerance and budget.
  const auto describe = [&] {
    Judging judging = inv.judging;
    if (run) judging.budget.reset();
    record.conditions = RecordConditionsOf(judging, inv.facts, inv.maxDeviationPercent, record.time);
    AddLabPart(record, inv.facts, start.unique);
  };
  if (run) {
    record.procedure = UsedOf(*inv.procedure.read);
    Print(out, ProcedureLine(*inv.procedure.read));
    describe();  // a procedure's run is kept from its first point
  } else if (!inv.checkAt.empty()) {
    record.asFound = CheckAsFound(*source, session, inv, asFoundTable, out, err);
    record.asFound->through = ThroughOf(inv, asFoundTable);
  }

  // From here on a run that stops keeps what it measured (WriteUnfinished,
  // and on a signal the standing record).
  std::string written;
  try {
    if (run) {
      bool standing = false;
      CheckAsFoundRanges(
          *run, session, inv, asFoundTable, record,
          [&](const RecordChange& change) {
            if (standing) {
              outputs.ChangeStanding(change);
            } else {
              StandUnfinished(outputs, record);  // the record holds the change already
              standing = true;
            }
          },
          out, err);
    }
    // As schema 2 kept it: once the as-found check is done.
    record.time = NowText();
    describe();
    if (KeepsMeasured(record)) StandUnfinished(outputs, record);
    if (run)
      Print(out, QStringLiteral("adjustment, range %1, %2, %3:\n")
                     .arg(RangeName(inv.board.range), ModeName(inv.board.differential), FitName(inv.fit)));
    const TakenPoint offset = MeasureOffsetPoint(read, session, inv, record.points, out);
    if (KeepsMeasured(record)) StandUnfinished(outputs, record);
    const TakenPoint gain = MeasureGainPoint(read, session, inv, record.points, out);
    if (KeepsMeasured(record)) StandUnfinished(outputs, record);
    const QString function = ComputeCorrection(session.procedure, inv, offset, gain);
    Print(out, function + QLatin1Char('\n'));
    if (inv.fit == Fit::OffsetFirst && checks) Print(err, OffsetFirstNote(state, offset, inv));
    record.correction = record::CorrectionOf(state.CalGain, state.CalOffset, function.toStdString());

    std::vector<std::uint8_t> table;
    if (outputs.table()) {
      table = TableOf(session.procedure);
      record.table = record::Table{WrittenPath(*outputs.table()), sign::Sha256Hex(table)};
    }
    if (checks) {
      written = PublishWithAsLeft(outputs, record, table, *source, session, run ? &*run : nullptr, inv, out, err);
    } else {
      record.endTime = NowText();
      written = record::JsonText(record::RecordJson(record));
      outputs.Write(table, written);
      if (outputs.table()) Print(out, QStringLiteral("table written to %1\n").arg(ShownBytes(*outputs.table())));
    }
  } catch (const Failure& failure) {
    // A record that could not be written after the table is no run to write again.
    if (failure.problem() != Problem::RecordNotWritten && failure.problem() != Problem::OutputFailed)
      WriteUnfinished(outputs, record, failure, err);
    throw;
  }
  signer.SayWritten(out);  // the record and its signature are published
  AddToHistoryIfAsked(inv.kept, record, err);
  if (run) return record.ranges.empty() ? Exit::Ok : ExitOf(WorstVerdict(record, procedure::Stage::AsLeft));
  return record.asLeft ? ExitOf(record.asLeft->verdict) : Exit::Ok;
}

}  // namespace

const options::Command& CalibrateCommand() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "calibrate",
       .summary = "measure the offset and gain points and write the table",
       .synopsis = "calibrate (--range R --offset-point V --gain-point V | --procedure FILE) [options]",
       .help = "Measures the offset point, then the gain point, prints the correction function\n"
               "and, on a board with a hardware table, writes the table file. A point that is\n"
               "clipped or reads far from the applied voltage is refused (exit status 6) and\n"
               "nothing is written. With --check-at it checks the board as found before and\n"
               "as left after, through the new table or function; exit status 1 unless the\n"
               "as-left verdict is pass. With --procedure it checks every range and input mode\n"
               "the procedure lists as found, adjusts once on its range and mode, and checks\n"
               "them all as left, in one record; the exit status is the worst as-left verdict's.",
       .examples = {"syscal-cli calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --fit two-point --out cal.bin "
                    "--check-at 0 --check-at 9",
                    "syscal-cli calibrate --range 0 --offset-point 0.25 --gain-point 9.75 --fit two-point --samples 64 "
                    "--record cal.json --apply-command \"orvex-sim-source {volts}\""},
       .note = "Without --apply-command each voltage is asked for, to be applied by hand. On the\n"
               "simulated board, orvex-sim-source applies it: installed, it is on the PATH; in a\n"
               "build it lies beside syscal-cli in build/bin, so run PATH=$PWD/build/bin:$PATH\n"
               "first. There the wizard's method, --fit offset-first, leaves some counts of error\n"
               "at the offset point, which verify's default tolerance of 1 count fails.",
       .onBoard = true},
      Rows, Check, Run);
  return Defined;
}

}  // namespace cli
