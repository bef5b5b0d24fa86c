// syscal-cli verify: reference voltages read through a correction (a table
// file loaded into the board, a function text applied in software, or none)
// and judged against a tolerance.
#include <memory>

#include "cli/Bytes.h"
#include "cli/Interrupt.h"
#include "cli/Lab.h"
#include "cli/OptionNames.h"
#include "cli/Output.h"
#include "cli/Signing.h"
#include "cli/commands/Commands.h"
#include "cli/commands/History.h"
#include "cli/commands/Session.h"
#include "device/Orvex.h"
#include "model/CalFile.h"
#include "model/FunctionRead.h"
#include "record/Keys.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace cli {

Exit RunVerify(const Invocation& inv, std::FILE* out, std::FILE* err) {
  RunStart start = BeginRun(inv);  // before anything is applied
  Outputs outputs(inv.record, inv.force, out);
  if (outputs.RecordOnOutput()) out = err;  // standard output holds the record alone
  // The record would replace the table under test.
  if (inv.correction == CorrectionKind::Table) outputs.RefuseRecordOver(names::Dashed(names::Table), inv.table);
  Session session(inv);
  TakePreviousFromHistory(inv, session, start);  // the chain, before anything is applied
  const bool hardwareTable = session.State().HasHardwareCal;
  if (inv.correction == CorrectionKind::Table && !hardwareTable)
    throw Failure(Problem::TableWithoutTable,
                  {names::Dashed(names::Table), session.Named(), names::Dashed(names::Function)});
  record::Record record = NewRecord(inv, session, record::key::CommandVerify, start);
  record.conditions = RecordConditionsOf(inv, record.time);
  AddLabPart(record, inv);  // who, where, which unit (cli/Lab.h)
  QString described;
  procedure::CheckCorrection checked = procedure::CheckCorrection::Board();
  switch (inv.correction) {
    case CorrectionKind::Table: {
      const std::string bytes = ReadTable(inv.table);
      checked = procedure::CheckCorrection::Board(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      record.table = record::Table{
          WrittenPath(inv.table), sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})};
      described = QStringLiteral("table %1").arg(TextOf(inv.table));
      break;
    }
    case CorrectionKind::Function: {
      // Checked when the options were read (cli/Options.cpp).
      const model::Correction correction = model::ReadFunctionText(inv.functionText.toStdString(), Point).value();
      checked = procedure::CheckCorrection::Function(correction.Gain, correction.Offset);
      session.procedure.MutableState().CalGain = correction.Gain;
      session.procedure.MutableState().CalOffset = correction.Offset;
      record.correction = record::CorrectionOf(correction.Gain, correction.Offset, inv.functionText.toStdString());
      described = QStringLiteral("function %1").arg(inv.functionText);
      break;
    }
    case CorrectionKind::Raw:
      described = QStringLiteral("none (raw)");
      break;
  }
  outputs.Check();
  const RecordSigner signer(inv, outputs);  // --sign: the key checked before anything is applied
  outputs.SignWith(signer);
  const std::unique_ptr<VoltageSource> source = MakeSource(inv.applyCommand, inv.settleMs, inv.applyTimeoutSeconds);

  // The table under test, or the identity so that a software correction or
  // none sees the raw counts.
  if (hardwareTable)
    session.LoadTable(inv.correction == CorrectionKind::Table ? inv.table.c_str() : orvex::OneToOneSource);
  session.Configure(inv.range, inv.differential);
  if (!inv.json) Print(out, session.Describe(inv) + QStringLiteral("\ncorrection: %1\n").arg(described));
  // Each point read is kept: a run that stops partway, by a failure or a
  // signal, leaves the record of what it read, marked unfinished, beside a
  // former record rather than over it (Outputs::WriteUnfinished).
  const auto unfinished = [](record::Record kept, const std::string& why) {
    kept.checks->verdict = SeriesVerdict(kept.checks->points);
    kept.unfinished = why;
    kept.endTime = NowText();
    return record::JsonText(record::RecordJson(kept));
  };
  record.checks.emplace();
  if (!inv.json) Print(out, CheckTableHeader());
  try {
    for (const Volts& volts : inv.at) {
      const record::Series one = MeasureChecks(*source, session, {volts}, checked, inv, true, out, err);
      if (!inv.json) Print(out, CheckTableRow(one.points.front()));
      record.checks->points.push_back(one.points.front());
      // The first point: the standing record from here on; then each point
      // is added to it alone, the work per point the same however many came.
      if (record.checks->points.size() == 1) {
        outputs.StandOnSignal(record, [unfinished](const record::Record& standing, int signal) {
          return unfinished(standing, SignalReason(signal));
        });
      } else {
        outputs.ChangeStanding(
            [&one](record::Record& standing) { standing.checks->points.push_back(one.points.front()); });
      }
    }
  } catch (const Failure& failure) {
    if (!record.checks->points.empty()) {
      try {
        const std::string name = outputs.WriteUnfinished(unfinished(record, BytesOf(failure.message())));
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
    throw;
  }
  record.checks->verdict = SeriesVerdict(record.checks->points);
  record.endTime = NowText();
  const model::Verdict verdict = record.checks->verdict;
  if (!inv.json) Print(out, VerdictLine(QStringLiteral("verdict"), verdict, ConditionsOf(inv)));
  const nlohmann::ordered_json json = record::RecordJson(record);
  const std::string written = record::JsonText(json);
  outputs.Write({}, written);
  signer.SayWritten(out);  // the record and its signature are published
  AddToHistoryIfAsked(inv, record, err);
  if (inv.json) PrintJson(out, json);
  return ExitOf(verdict);
}

}  // namespace cli
