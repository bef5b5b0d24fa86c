/*
 * Gives the measuring commands their common steps, from opening the board to judged check points.
 * A Session opens the board when it is built; the caller then loads a table where the board takes
 * one and calls Configure before measuring. BeginRun belongs before anything is applied, since
 * NewRecord copies its start time and the previous record's hash into the record. MeasureChecks
 * reads its points through Measure, which applies the voltage and examines the scans. Trouble
 * leaves these functions as a thrown Failure, so a value returned can be used without a further
 * test.
 */
#include "cli/commands/Session.h"

#include <QDateTime>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Record.h"
#include "device/Orvex.h"
#include "files/SmallFiles.h"
#include "model/CalFile.h"
#include "model/Error.h"
#include "model/NumberText.h"
#include "record/Audit.h"
#include "record/Keys.h"
#include "record/Writer.h"
#include "sign/Digest.h"

namespace cli {

namespace {

// ReadTable accepts a file by the first size and the board takes its table by the second; the
// build stops if they ever differ.
static_assert(model::CalFileSize == orvex::CalTableBytes, "the table file is the device's table source");

}  // namespace

QString RailName(model::Rail rail) {
  return rail == model::Rail::Top ? QStringLiteral("top") : QStringLiteral("bottom");
}

// Without an enabled line the callback is empty. Otherwise it holds this object's address, so the
// ProgressLine must outlive the measurement that calls it.
device::Board::Progress ProgressLine::Callback() {
  if (!line_.Enabled()) return {};
  return [this](std::size_t done, std::size_t total) {
    if (line_.Due(done, total)) line_.Show(QStringLiteral("sampling %1/%2").arg(done).arg(total));
  };
}

std::string ReadTable(const std::string& name) {
  // One byte more than a table, to tell a longer file without reading all of it.
  files::FileContents file = files::ReadSmallFile(name, model::CalFileSize + 1);
  using Outcome = files::FileContents::Outcome;
  if (file.outcome == Outcome::Missing || file.outcome == Outcome::Failed)
    throw Failure(Problem::TableUnreadable, {TextOf(name)});
  // A file one byte too long is refused either way, as TooLarge or by its size. For TooLarge the
  // message says "more than", because the true length is not known.
  if (file.outcome == Outcome::TooLarge || file.bytes.size() != model::CalFileSize)
    throw Failure(Problem::TableSize,
                  {TextOf(name),
                   file.outcome == Outcome::TooLarge ? QStringLiteral("more than %1").arg(model::CalFileSize)
                                                     : QString::number(file.bytes.size()),
                   QString::number(model::CalFileSize)});
  // A member of a local is not moved on return by itself; without std::move the bytes would be
  // copied.
  return std::move(file.bytes);
}

std::string DefaultTableName() {
  // The model's error is turned into a Failure, the type the commands catch.
  try {
    return model::DefaultCalFileNameNow();
  } catch (const model::Error& e) {
    throw Failure(Problem::FileFailed, {TextOf(e.what())});
  }
}

// Only chooses and opens the board: no range is set and no table loaded until the caller does so.
// info is declared first, so it is complete before the body uses its index.
Session::Session(const BoardOptions& options)
    : info(ChooseBoard(options.device)), chosenByIndex(options.device.has_value()), board(options) {
  procedure.Open(info.index, info.hardwareTable);
}

void Session::LoadTable(const char* source) const { CheckStatus("ADC_SetCal", procedure.LoadCal(source)); }

void Session::Configure() { CheckStatus("ADC_SetConfig", procedure.SetRange(board.range, board.differential)); }

void Session::Check(const procedure::BoardStep& step) {
  if (!step.Ok()) CheckStatus(step.Call, step.Status);
}

QString Session::Named() const {
  return chosenByIndex ? QStringLiteral("the board at index %1").arg(info.index) : QStringLiteral("the attached board");
}

QString Session::Describe() const {
  // One arg call fills in all five texts at once, so a "%2" within a board's name stays as it is.
  return QStringLiteral("%1 %2 (0x%3), range %4, %5")
      .arg(chosenByIndex ? QStringLiteral("board %1").arg(info.index) : QStringLiteral("the attached board"),
           QString::fromLatin1(info.name), ProductIdHex(info.productId), RangeName(board.range),
           ModeName(board.differential));
}

std::string NowText() { return IsoLocalTime(QDateTime::currentDateTime()).toStdString(); }

RunStart BeginRun(const Facts& facts) {
  RunStart start;
  start.time = NowText();
  if (facts.previousRecord) {
    // The same bytes are audited and hashed, so the chain names exactly the content that was found
    // to hold.
    const std::string bytes = ReadRecordFile(*facts.previousRecord);
    // A chain names only records that hold, not any file (a table, a key).
    if (const std::optional<std::string> difference = record::FirstDifference(bytes))
      throw Failure(Problem::PreviousDoesNotHold, {TextOf(*facts.previousRecord), TextOf(*difference)});
    start.previousSha256 = sign::Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  return start;
}

// Without both start and applying, the record holds the facts of the board and the command only;
// one of them alone adds nothing.
record::Record NewRecord(const Session& session, const char* command, const std::optional<RunStart>& start,
                         const Applying* applying) {
  const BoardOptions& inv = session.board;
  record::Record record;
  record.programVersion = ProgramVersion().toStdString();
  record.time = NowText();
  record.boardIndex = session.info.index;
  record.productId = session.info.productId;
  record.boardName = QString::fromLatin1(session.info.name).toStdString();
  record.hardwareTable = session.info.hardwareTable;
  record.range = inv.range;
  record.rangeText = model::RangeTexts[static_cast<std::size_t>(inv.range)];
  record.differential = inv.differential;
  record.command = command;
  if (start && applying) {
    record.startTime = start->time;
    // Divided by 1000.0 to keep the fraction: 1500 ms is recorded as 1.5 s.
    record.previousRecordSha256 = start->previousSha256;
    // The settle time is waited after a source command only.
    if (applying->text) record.settleSeconds = applying->settleMs / 1000.0;
    record.appliedBy =
        applying->text ? record::AppliedBy::Command(BytesOf(*applying->text)) : record::AppliedBy::Prompt();
    const LoadedLibrary library = AcquisitionLibrary();
    record.library = record::Library{library.path, library.simulated};
  }
  return record;
}

procedure::Measurement Measure(VoltageSource& source, const Session& session, double volts, unsigned samples,
                               model::ReadingTarget target, std::FILE* err) {
  // The voltage has to be applied before the first scan. The progress line is a local that lives
  // past the procedure's Measure call, as its callback needs.
  source.Apply({volts, session.board.range, session.board.differential});
  ProgressLine progress(err);
  procedure::Measurement m = session.procedure.Measure(samples, target, Point, progress.Callback(), ScanRetry());
  CheckScans(m.Status);
  return m;
}

// quiet silences the table only; warnings and notes still go to err. verify calls this with a
// single voltage at a time and prints the row itself.
record::Series MeasureChecks(VoltageSource& source, const Session& session, const std::vector<Volts>& at,
                             const procedure::CheckCorrection& correction, const model::CheckConditions& conditions,
                             bool quiet, std::FILE* out, std::FILE* err) {
  if (!quiet) Print(out, CheckTableHeader());
  record::Series series;
  for (const Volts& volts : at) {
    const procedure::Measurement m =
        Measure(source, session, volts.value, session.board.samples, model::ReadingTarget::None, err);
    record::CheckResult check = EvaluatePoint(session.procedure, volts.value, m.Counts, correction, conditions);
    check.readings = record::ReadingsOf(m.Counts);
    if (!quiet) Print(out, CheckTableRow(check));
    if (const auto warning = TurWarning(check.point)) Print(err, QStringLiteral("syscal-cli: ") + *warning);
    if (const auto note = CmcNote(check.point)) Print(err, QStringLiteral("syscal-cli: ") + *note);
    series.points.push_back(check);
  }
  // Judged once all points are in, so the verdict covers the whole series.
  series.verdict = SeriesVerdict(series.points);
  return series;
}

}  // namespace cli
