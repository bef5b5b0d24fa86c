// syscal-cli calibrate: the wizard's calibration without the window. Its
// steps stand each in a function of their own, in the order they run (the
// offset point, the gain point, the correction, the table, the as-found and
// as-left checks), so that each can become a call of one shared calibration
// procedure.
#include <memory>
#include <optional>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Interrupt.h"
#include "cli/Lab.h"
#include "cli/Output.h"
#include "cli/Signing.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Session.h"
#include "device/Orvex.h"
#include "model/CalFile.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/PointCheck.h"
#include "model/TwoPoint.h"
#include "record/Keys.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace cli {

namespace {

// A calibration point measured: what was read and its reading text.
struct TakenPoint {
  Measured measured;
  std::string text;  // the mean reading, as the wizard's page shows it
};

// A calibration point that cannot give a true correction ends the run before
// anything is written: clipped at either end, or reading (raw) further from
// the applied voltage than the limit allows.
void RefuseUntruePoint(const char* role, const Volts& applied, const Measured& m, const Invocation& inv,
                       const model::CalState& state) {
  const QString name = QString::fromLatin1(role);
  const model::Rail rail = model::ClippedRail(m.counts);
  if (rail != model::Rail::None)
    throw Failure(Problem::PointClipped, {name, applied.text, QString::number(model::RailCount(rail)), RailName(rail)});
  const double span = model::RangeSpanVolts(inv.range);
  const double read = model::CountsToVolts(state, m.stats.Mean);
  if (!model::WithinDeviation(applied.value, read, span, inv.maxDeviationPercent))
    throw Failure(Problem::PointDeviates,
                  {name, Fixed(read, ReadingDecimals), applied.text,
                   Fixed(model::DeviationPercent(applied.value, read, span), 2), VoltsText(inv.maxDeviationPercent)});
}

// The offset point, read raw as the Offset page shows it; the offset-first
// method takes its offset from it at once.
TakenPoint MeasureOffsetPoint(VoltageSource& source, Session& session, const Invocation& inv, std::FILE* out,
                              std::FILE* err) {
  model::CalState& state = session.state;
  state.ReadingTarget = model::ReadingTarget::Offset;
  TakenPoint taken{Measure(source, session, inv.offsetPoint.value, inv.samples, err), {}};
  taken.text = model::MeanReadingText(state, taken.measured.counts, state.ReadingTarget, Point);
  Print(out,
        QStringLiteral("offset point %1 V reads %2 V\n").arg(inv.offsetPoint.text, QString::fromStdString(taken.text)));
  RefuseUntruePoint("offset", inv.offsetPoint, taken.measured, inv, state);
  if (inv.fit == Fit::OffsetFirst) {
    model::ComputeOffset(state, inv.offsetPoint.text.toStdString(), taken.text, Point);
    if (model::IsUnset(state.CalOffset))
      throw Failure(Problem::NoCorrection, {QStringLiteral("offset"), QString::fromStdString(taken.text) + " V"});
    state.CalGain = model::CalUnset;
  }
  return taken;
}

// The gain point: with the new offset applied, as the Gain page shows it, or
// raw for the two-point fit.
TakenPoint MeasureGainPoint(VoltageSource& source, Session& session, const Invocation& inv, std::FILE* out,
                            std::FILE* err) {
  model::CalState& state = session.state;
  state.ReadingTarget = inv.fit == Fit::OffsetFirst ? model::ReadingTarget::Gain : model::ReadingTarget::Offset;
  TakenPoint taken{Measure(source, session, inv.gainPoint.value, inv.samples, err), {}};
  taken.text = model::MeanReadingText(state, taken.measured.counts, state.ReadingTarget, Point);
  Print(out, QStringLiteral("gain point %1 V reads %2 V%3\n")
                 .arg(inv.gainPoint.text, QString::fromStdString(taken.text),
                      inv.fit == Fit::OffsetFirst ? QStringLiteral(" with the offset applied") : QString()));
  RefuseUntruePoint("gain", inv.gainPoint, taken.measured, inv, state);
  return taken;
}

// The correction from both points: the gain after the offset, or both at
// once for the two-point fit. Returns the function's text.
QString ComputeCorrection(model::CalState& state, const Invocation& inv, const TakenPoint& offset,
                          const TakenPoint& gain) {
  const auto offsetText = inv.offsetPoint.text.toStdString();
  const auto gainText = inv.gainPoint.text.toStdString();
  if (inv.fit == Fit::OffsetFirst) {
    model::ComputeGain(state, gainText, gain.text, Point);
    if (model::IsUnset(state.CalGain))
      throw Failure(Problem::NoCorrection, {QStringLiteral("gain"), QString::fromStdString(gain.text) + " V"});
  } else {
    // From the raw means: the five-decimal reading texts would throw away
    // the averaging on the small ranges.
    model::ComputeTwoPointFromCounts(state, offsetText, offset.measured.counts, gainText, gain.measured.counts, Point);
    if (model::IsUnset(state.CalGain))
      throw Failure(Problem::NoCorrection,
                    {QStringLiteral("correction"),
                     QString::fromStdString(offset.text) + " V and " + QString::fromStdString(gain.text) + " V"});
  }
  return QString::fromStdString(model::FunctionText(state, Point));
}

// The table's bytes for the correction.
std::vector<std::uint8_t> TableOf(const model::CalState& state) {
  try {
    return model::CalFileBytes(state);
  } catch (const model::Error& e) {
    throw Failure(Problem::FileFailed, {QString::fromLocal8Bit(e.what())});
  }
}

// The check before the adjustment: through --as-found-table (loaded into the
// board), --as-found-function (in software) or the raw board. The board is
// left raw, as the calibration points need it.
record::Series CheckAsFound(VoltageSource& source, Session& session, const Invocation& inv,
                            const std::vector<std::uint8_t>& table, std::FILE* out, std::FILE* err) {
  CheckCorrection correction = CheckCorrection::Board();
  QString described = QStringLiteral("the board raw");
  if (inv.asFoundTable) {
    session.LoadTable(inv.asFoundTable->c_str());
    session.Configure(inv.range, inv.differential);
    correction = CheckCorrection::Board(table);
    described = QStringLiteral("table %1").arg(TextOf(*inv.asFoundTable));
  } else if (inv.asFoundFunction) {
    // Checked when the options were read (cli/Options.cpp).
    const model::Correction function = model::ReadFunctionText(inv.asFoundFunction->toStdString(), Point).value();
    correction = CheckCorrection::Function(function.Gain, function.Offset);
    described = QStringLiteral("function %1").arg(*inv.asFoundFunction);
  }
  Print(out, QStringLiteral("as found, through %1:\n").arg(described));
  record::Series series = MeasureChecks(source, session, inv.checkAt, correction, inv, false, out, err);
  Print(out, VerdictLine(QStringLiteral("as found"), series.verdict, ConditionsOf(inv)));
  if (inv.asFoundTable) {
    session.LoadTable(orvex::OneToOneSource);
    session.Configure(inv.range, inv.differential);
  }
  return series;
}

// The check after the adjustment: through the table file just written,
// loaded into the board, or the new function applied in software.
record::Series CheckAsLeft(VoltageSource& source, Session& session, const Invocation& inv,
                           const std::optional<std::string>& tableFile, std::FILE* out, std::FILE* err) {
  const model::CalState& state = session.state;
  CheckCorrection correction = CheckCorrection::Function(state.CalGain, state.CalOffset);
  QString described = QStringLiteral("the new function, applied in software");
  if (tableFile) {
    correction = CheckCorrection::Board(model::CalFileBytes(state));
    session.LoadTable(tableFile->c_str());
    session.Configure(inv.range, inv.differential);
    described = QStringLiteral("table %1, loaded into the board").arg(TextOf(*tableFile));
  }
  Print(out, QStringLiteral("as left, through %1:\n").arg(described));
  record::Series series = MeasureChecks(source, session, inv.checkAt, correction, inv, false, out, err);
  Print(out, VerdictLine(QStringLiteral("as left"), series.verdict, ConditionsOf(inv)));
  return series;
}

record::Reading PointOf(const char* role, double volts, const TakenPoint& taken) {
  record::Reading p;
  p.role = role;
  p.appliedVolts = volts;
  p.raw = taken.measured.stats;
  p.readingText = taken.text;
  return p;
}

// The as-left check reads through the table file as written, loaded into
// the board, and the record holds what it found: the table is published
// first, the record after the check. A check that does not finish, by a
// failure or a signal, leaves the new table without its record: the user is
// told so either way.
void PublishWithAsLeft(Outputs& outputs, record::Record& record, const std::vector<std::uint8_t>& table,
                       VoltageSource& source, Session& session, const Invocation& inv, std::FILE* out, std::FILE* err) {
  if (outputs.table()) {
    outputs.PublishTable(table);
    Print(out, QStringLiteral("table written to %1\n").arg(TextOf(*outputs.table())));
  }
  const std::string unfinished =
      outputs.table() ? BytesOf(QStringLiteral("syscal-cli: the table %1 is written; the as-left check did not "
                                               "finish, so no record is written\n")
                                    .arg(TextOf(*outputs.table())))
                      : std::string();
  try {
    const InterruptNote note(unfinished);
    record.asLeft = CheckAsLeft(source, session, inv, outputs.table(), out, err);
  } catch (const Failure&) {
    std::fputs(unfinished.c_str(), err);
    throw;
  }
  outputs.Write(table, record::JsonText(record::RecordJson(record)));
}

}  // namespace

Exit RunCalibrate(const Invocation& inv, std::FILE* out, std::FILE* err) {
  Outputs outputs(inv.record, inv.force, out);
  if (outputs.RecordOnOutput()) out = err;                           // standard output holds the record alone
  if (inv.out) outputs.SetTable(QStringLiteral("--out"), *inv.out);  // before the board is touched
  Session session(inv);
  model::CalState& state = session.state;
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
  const RecordSigner signer(inv, outputs);  // --sign: the key checked before anything is applied
  const std::unique_ptr<VoltageSource> source = MakeSource(inv.applyCommand, inv.settleMs, inv.applyTimeoutSeconds);

  if (state.HasHardwareCal) session.LoadTable(orvex::OneToOneSource);
  session.Configure(inv.range, inv.differential);
  Print(out, session.Describe(inv) + QLatin1Char('\n'));
  std::optional<record::Series> asFound;
  if (!inv.checkAt.empty()) asFound = CheckAsFound(*source, session, inv, asFoundTable, out, err);

  const TakenPoint offset = MeasureOffsetPoint(*source, session, inv, out, err);
  const TakenPoint gain = MeasureGainPoint(*source, session, inv, out, err);
  const QString function = ComputeCorrection(state, inv, offset, gain);
  Print(out, function + QLatin1Char('\n'));

  record::Record record = NewRecord(inv, session, record::key::CommandCalibrate);
  record.fit = FitName(inv.fit).toStdString();
  record.conditions = RecordConditionsOf(inv, record.time);
  AddLabPart(record, inv);  // who, where, which unit (cli/Lab.h)
  record.asFound = std::move(asFound);
  record.points = {PointOf(record::key::RoleOffset, inv.offsetPoint.value, offset),
                   PointOf(record::key::RoleGain, inv.gainPoint.value, gain)};
  record.correction = record::CorrectionOf(state.CalGain, state.CalOffset, function.toStdString());

  std::vector<std::uint8_t> table;
  if (outputs.table()) {
    table = TableOf(state);
    record.table = record::Table{RecordPath(*outputs.table()).toStdString(), sign::Sha256Hex(table)};
  }
  if (!inv.checkAt.empty()) {
    PublishWithAsLeft(outputs, record, table, *source, session, inv, out, err);
  } else {
    outputs.Write(table, record::JsonText(record::RecordJson(record)));
    if (outputs.table()) Print(out, QStringLiteral("table written to %1\n").arg(TextOf(*outputs.table())));
  }
  signer.SignRecord(out);  // the record is published
  return record.asLeft && record.asLeft->verdict != model::Verdict::Pass ? Exit::CheckFailed : Exit::Ok;
}

}  // namespace cli
