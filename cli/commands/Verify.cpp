// syscal-cli verify: reference voltages read through a correction (a table
// file loaded into the board, a function text applied in software, or none)
// and judged against a tolerance.
#include <memory>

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
#include "model/FunctionRead.h"
#include "record/Keys.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace cli {

namespace {

enum class CorrectionKind { Table, Function, Raw };

// Filled by the option readers, then completed by Check, which copies a procedure's range, mode,
// samples and decision rule into board and judging. Run gets it const and makes copies where it
// needs other values.
struct Args {
  ProcedureChoice procedure;  // --procedure: it fixes the ranges, points, samples and judging
  BoardOptions board;
  bool json = false;
  // Raw is only a starting value: with no correction given, corrections stays 0 and Check refuses
  // the line.
  CorrectionKind correction = CorrectionKind::Raw;
  int corrections = 0;  // --table, --function, --raw given
  std::string table;
  QString functionText;
  std::vector<Volts> at;
  Judging judging;
  Facts facts;
  Kept kept;
  Applying applying;
};

// The correction under test: exactly one of them.
options::Reader Correction(Args& a, CorrectionKind kind) {
  // Counts besides storing: --raw with --table makes corrections 2, which Check refuses, so it
  // does not matter that the later one has overwritten the kind.
  return [&a, kind](const options::Given& given) {
    ++a.corrections;
    a.correction = kind;
    if (kind == CorrectionKind::Table) a.table = options::FileNameOf(given);
    if (kind == CorrectionKind::Function) a.functionText = FunctionTextOf(given);
  };
}

options::Options Rows(Args& a) {
  const QString oneRequired = QStringLiteral(" One of --table, --function and --raw is required.");
  options::Options rows = {
      {.name = "json",
       .help = QStringLiteral("Prints the record (see --record) on standard output instead of the text."),
       .read = options::Switch(a.json)},
      ProcedureOption(a.procedure)};
  const options::Options own = {
      {.name = "force", .help = QStringLiteral("Replaces an existing record."), .read = options::Switch(a.kept.force)},
      {.name = "table",
       .value = "FILE",
       .help = QStringLiteral("Checks this table file, loaded into the board.") + oneRequired,
       .read = Correction(a, CorrectionKind::Table)},
      {.name = "function",
       .value = "TEXT",
       .help = QStringLiteral("Checks this correction function text, applied in software.") + oneRequired,
       .read = Correction(a, CorrectionKind::Function)},
      {.name = "raw",
       .help = QStringLiteral("Checks the board without a correction (as found).") + oneRequired,
       .read = Correction(a, CorrectionKind::Raw)},
      {.name = "at",
       .value = "V",
       .help = QStringLiteral("Reference voltage; give it once for each point."),
       .required = true,
       .repeatable = true,
       .read = options::Voltages(a.at)},
      ToleranceOption(a.judging),
  };
  // The lists are joined in the order in which the rows are to stand.
  for (options::Options more : {BoardRows(a.board), own, RuleRows(a.judging), FactsRows(a.facts),
                                options::Options{RecordOption(a.kept)}, ApplyingRows(a.applying),
                                options::Options{SignOption(a.kept), HumidityOption(a.facts), PreviousOption(a.facts),
                                                 HistoryOption(a.kept.history, AddsToHistoryHelp())}})
    rows.insert(rows.end(), more.begin(), more.end());
  // Called last, so that it works on the complete list of rows.
  FixedByProcedure(rows, a.procedure, {"range", "differential", "samples", "at", "tolerance", "decision"});
  return rows;
}

// Settles what depends on more than one option. A procedure's values are taken over first, because
// the tests after it read the range, the samples and the judging.
void Check(Args& a, const options::Line& line) {
  a.board.device = line.device;
  CheckProcedure(a.procedure);
  if (const std::optional<lab::ProcedureFile>& p = a.procedure.read) {
    const std::vector<procedure::Step> steps = procedure::VerificationSteps(*p);
    // Must come before steps.front(), which is undefined on an empty list.
    if (steps.empty())
      throw Failure(Problem::BadProcedure,
                    {QStringLiteral("procedure file %1 lists no check to verify").arg(TextOf(*a.procedure.file))});
    // The record's range and mode: the first check's.
    a.board.range = steps.front().range;
    a.board.differential = steps.front().differential;
    a.board.samples = static_cast<unsigned>(steps.front().samples);
    a.judging.decision = p->decision;
  }
  CheckStandardAlone(a.facts, a.judging.referenceVolts.has_value(), a.judging.referencePpm.has_value());
  // Refuses none as well as two or more.
  if (a.corrections != 1) throw Failure(Problem::OneCorrection);
  // --json already prints the record on standard output; a --record that names it too would put a
  // second one there.
  if (a.json && a.kept.record == std::string(StandardOutput)) throw Failure(Problem::RecordTwiceOnOutput);
  // A procedure's samples are held to its own rule when it is read.
  CheckJudging(a.judging, a.board.samples, !a.procedure.read);
  // Two passes: a point outside the range is looked for among all of them before any is tested for
  // being usable. So with several faulty points, the one out of range is found first, wherever it
  // stands in the line.
  for (const Volts& point : a.at) CheckInRange(point, a.board.range);
  for (const Volts& point : a.at) CheckUsable(point, a.board.range);
  CheckKept(a.kept);
  // The lab file is read, and an overdue standard refused, before anything is touched.
  WithLab(a.facts, a.judging, a.board, a.kept.record.has_value(), line.today);
}

// Goes from refusals to setup, measuring and writing. The record grows as points are read, and a
// copy stands ready in outputs, so that a failure or a signal partway does not lose what was
// measured. The exit status follows from the verdict.
Exit Run(const Args& inv, std::FILE* out, std::FILE* err) {
  RunStart start = BeginRun(inv.facts);  // before anything is applied
  Outputs outputs(inv.kept.record, inv.kept.force, out);
  // From here on the text meant for out goes to err, so every later Print needs no test of its
  // own.
  if (outputs.RecordOnOutput()) out = err;  // standard output holds the record alone
  // The record would replace the table under test.
  if (inv.correction == CorrectionKind::Table) outputs.RefuseRecordOver(QStringLiteral("--table"), inv.table);
  Session session(inv.board);
  // Can only be asked once the session is open, since it compares the procedure with the name and
  // product id the board gave.
  RefuseOtherModel(inv.procedure, QString::fromLatin1(session.info.name), session.info.productId);
  // start is not const because this may fill in the previous record. It has to come before
  // NewRecord, which copies the hash out of start.
  TakePreviousFromHistory(inv.kept.history, inv.facts, session, start);  // the chain, before anything is applied
  // Decides two things: whether --table is possible at all, and whether a table is loaded before
  // measuring. A board without one skips LoadTable altogether.
  const bool hardwareTable = session.State().HasHardwareCal;
  if (inv.correction == CorrectionKind::Table && !hardwareTable)
    throw Failure(Problem::TableWithoutTable,
                  {QStringLiteral("--table"), session.Named(), QStringLiteral("--function")});
  record::Record record = NewRecord(session, record::key::CommandVerify, start, &inv.applying);
  Judging recorded = inv.judging;
  // Changes the copy only; inv.judging still goes whole to the RangeJudging below.
  if (inv.procedure.read) recorded.budget.reset();  // each range has its own
  record.conditions = RecordConditionsOf(recorded, inv.facts, std::nullopt, record.time);
  AddLabPart(record, inv.facts, start.unique);  // who, where, which unit (cli/Lab.h)
  QString described;
  // Starts as the board's own correction, which is what --raw keeps; the other two cases replace
  // it.
  procedure::CheckCorrection checked = procedure::CheckCorrection::Board();
  switch (inv.correction) {
    case CorrectionKind::Table: {
      const std::string bytes = ReadTable(inv.table);
      checked = procedure::CheckCorrection::Board(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      // The hash is taken from the bytes that also went into the correction above, so the record
      // names the content the points are evaluated with.
      record.table = record::Table{
          WrittenPath(inv.table), sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})};
      described = QStringLiteral("table %1").arg(TextOf(inv.table));
      break;
    }
    case CorrectionKind::Function: {
      // Checked when the options were read (FunctionTextOf).
      const model::Correction correction = model::ReadFunctionText(inv.functionText.toStdString(), Point).value();
      checked = procedure::CheckCorrection::Function(correction.Gain, correction.Offset);
      // The same gain and offset go to three places: the correction used to evaluate the points,
      // the session's procedure and the record. They have to agree, or the record would describe
      // another function than the one checked.
      session.procedure.SetCorrection(correction.Gain, correction.Offset);
      record.correction = record::CorrectionOf(correction.Gain, correction.Offset, inv.functionText.toStdString());
      described = QStringLiteral("function %1").arg(inv.functionText);
      break;
    }
    case CorrectionKind::Raw:
      described = QStringLiteral("none (raw)");
      break;
  }
  outputs.Check();
  // Stays empty for --function and --raw, which have no file under test.
  std::vector<NamedFile> tested;
  if (inv.correction == CorrectionKind::Table) tested.push_back({QStringLiteral("--table"), inv.table});
  const RecordSigner signer(inv.kept, inv.json, outputs, tested);  // --sign: the key checked before anything is applied
  outputs.SignWith(signer);
  // Made only after the refusals above, and kept to the end of Run, because the measuring below
  // works through a reference to it.
  const std::unique_ptr<VoltageSource> source = MakeSource(inv.applying);

  // The table under test, or the identity so that a software correction or
  // none sees the raw counts.
  if (hardwareTable)
    session.LoadTable(inv.correction == CorrectionKind::Table ? inv.table.c_str() : orvex::OneToOneSource);
  // Needed for every board, with or without a table of its own, and before the first point is
  // measured.
  session.Configure();
  if (!inv.json) Print(out, session.Describe() + QStringLiteral("\ncorrection: %1\n").arg(described));
  if (inv.procedure.read) {
    record.procedure = UsedOf(*inv.procedure.read);
    if (!inv.json) Print(out, ProcedureLine(*inv.procedure.read));
  }
  // Each point read is kept: a run that stops partway, by a failure or a
  // signal, leaves the record of what it read, marked unfinished, beside a
  // former record rather than over it (Outputs::WriteUnfinished).
  const auto unfinished = [](record::Record kept, const std::string& why) {
    // Works on its own copy, taken by value: the provisional verdicts, the reason and the end time
    // do not reach the record that Run goes on filling.
    SetVerdicts(kept);
    kept.unfinished = why;
    kept.endTime = NowText();
    return record::JsonText(record::RecordJson(kept));
  };
  // Only a run without a procedure has checks; a procedure's results go into ranges. The handler
  // below tests for both.
  if (!inv.procedure.read) record.checks.emplace();
  if (!inv.json && !inv.procedure.read) Print(out, CheckTableHeader());
  // The inner lambda takes unfinished by copy, so the signal's text can still be made after this
  // helper has gone out of scope.
  const auto stand = [&outputs, unfinished](const record::Record& standing) {
    outputs.StandOnSignal(standing, [unfinished](const record::Record& kept, int signal) {
      return unfinished(kept, SignalReason(signal));
    });
  };
  try {
    if (inv.procedure.read) {
      ProcedureRun run(procedure::VerificationSteps(*inv.procedure.read), *source, session, err);
      // Takes the whole procedure and the lab facts, since here the judging depends on the range,
      // unlike the single set of conditions used for --at.
      const RangeJudging judging{*inv.procedure.read, inv.facts.lab, inv.judging};
      bool standing = false;
      MeasureStage(
          run, judging, checked, described, std::nullopt, record,
          [&](const RecordChange& change) {
            // The first change makes the record stand, and as the record holds that change
            // already, applying it again would count it twice. Later changes are applied to the
            // standing copy alone.
            if (standing) {
              outputs.ChangeStanding(change);
            } else {
              stand(record);  // the record holds the change already
              standing = true;
            }
          },
          inv.json ? nullptr : out, err);
    }
    // Runs only for --at points: with a procedure the list must be empty, as record.checks was not
    // created.
    for (const Volts& volts : inv.at) {
      // One voltage at a time, so that each point is kept before the next is applied. quiet is
      // true because the header has been printed already and would otherwise come again with each
      // point.
      const record::Series one =
          MeasureChecks(*source, session, {volts}, checked, ConditionsOf(inv.judging), true, out, err);
      if (!inv.json) Print(out, CheckTableRow(one.points.front()));
      record.checks->points.push_back(one.points.front());
      // The first point: the standing record from here on; then each point
      // is added to it alone, the work per point the same however many came.
      if (record.checks->points.size() == 1) {
        // With --at given three times, the first point comes here and the second and third take
        // the other branch.
        stand(record);
      } else {
        // one is captured by reference and ends with this turn of the loop, so the change has to
        // be applied before the call returns.
        outputs.ChangeStanding(
            [&one](record::Record& standing) { standing.checks->points.push_back(one.points.front()); });
      }
    }
  } catch (const Failure& failure) {
    // Something must have been read: if the very first point fails, checks exists but is empty and
    // ranges is empty too, so no unfinished record is written.
    if ((record.checks && !record.checks->points.empty()) || !record.ranges.empty()) {
      try {
        const std::string reason = BytesOf(failure.message());
        const std::string name =
            outputs
                .WriteUnfinished(record,
                                 [&unfinished, &reason](const record::Record& run) { return unfinished(run, reason); })
                .record;
        // The name differs from the one asked for when the unfinished record was put beside a
        // former one; only then does the user need to be told where it is.
        if (!name.empty() && name != *outputs.RecordName())
          Print(err, QStringLiteral("syscal-cli: the run did not finish; its record, holding what it measured, "
                                    "marked unfinished, is written to %1; %2 stays as it was\n")
                         .arg(ShownBytes(name), ShownBytes(*outputs.RecordName())));
      } catch (const Failure&) {
        // The failure that stopped the run is the one reported.
      }
    } else {
      outputs.StopStanding();
    }
    // Throws the failure that stopped the run again, with its own message and status. One thrown
    // while writing the unfinished record has been dealt with inside and does not take its place.
    throw;
  }
  model::Verdict verdict = model::Verdict::Fail;
  if (inv.procedure.read) {
    // Each range and mode has a verdict of its own; the run passes only if the worst of them does.
    verdict = WorstVerdict(record, procedure::Stage::Check);
    if (!inv.json) {
      Print(out, QStringLiteral("verdict: %1, the worst of every range and mode\n")
                     .arg(model::qt::Word(model::VerdictText(verdict))));
    }
  } else {
    // The verdicts MeasureChecks gave covered one point each and were dropped; this one is taken
    // over all points and goes into the record.
    record.checks->verdict = SeriesVerdict(record.checks->points);
    verdict = record.checks->verdict;
    if (!inv.json) Print(out, VerdictLine(QStringLiteral("verdict"), verdict, ConditionsOf(inv.judging)));
  }
  // Set before the JSON is made, or the record would lack its end time.
  record.endTime = NowText();
  // Built once: the file's text and what --json prints come from the same value and cannot differ.
  const nlohmann::ordered_json json = record::RecordJson(record);
  const std::string written = record::JsonText(json);
  outputs.Write({}, written);
  signer.SayWritten(out);  // the record and its signature are published
  // Comes after the write, so a run whose record could not be written adds nothing to the history.
  AddToHistoryIfAsked(inv.kept, record, err);
  if (inv.json) PrintJson(out, json);
  return ExitOf(verdict);
}

}  // namespace

const options::Command& VerifyCommand() {
  // Rows, Check and Run share one Args, in that order: the first binds the options to it, the
  // second completes it and the third acts on it.
  static const options::Command Defined = options::Define<Args>(
      {.name = "verify",
       .summary = "check a correction against reference voltages",
       .synopsis = "verify (--range R --at V [--at V ...] | --procedure FILE) (--table FILE | --function TEXT | --raw) "
                   "[options]",
       .help = "Reads each reference voltage through a correction (a table file, a function\n"
               "text, or none) and checks the error against a tolerance; a clipped point fails\n"
               "whatever the tolerance. Each point is given its uncertainty and judged by the\n"
               "decision rule. Exit status 1 unless the verdict is pass. With --procedure it\n"
               "checks every range and input mode the procedure lists, in one record; the\n"
               "verdict is the worst of them.",
       .examples = {"syscal-cli verify --range 1 --table cal.bin --at -9.5 --at 0 --at 9.5",
                    "syscal-cli verify --range 1 --function \"CalCounts = 1.002431 * RawCounts - 100.6\" --at 5 "
                    "--tolerance 2 --samples 16 --decision guarded --json"},
       .note = "The first checks the table that calibrate's first example wrote.",
       .onBoard = true},
      Rows, Check, Run);
  return Defined;
}

}  // namespace cli
