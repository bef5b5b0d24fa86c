#include "cli/Commands.h"

#include <unistd.h>

#include <QDateTime>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/Audit.h"
#include "cli/Board.h"
#include "cli/Bytes.h"
#include "cli/Check.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "cli/Record.h"
#include "cli/Source.h"
#include "device/Orvex.h"
#include "files/SmallFiles.h"
#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/NumberText.h"
#include "model/PointCheck.h"
#include "model/Sampling.h"
#include "model/TwoPoint.h"
#include "record/Keys.h"
#include "record/Record.h"
#include "record/Writer.h"

namespace cli {

namespace {

// Numbers are C-locale: a point, whatever the user's locale.
constexpr char Point = '.';
constexpr int ReadingDecimals = 5;
constexpr int CountDecimals = 4;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

static_assert(model::CalFileSize == orvex::CalTableBytes, "the table file is the device's table source");

// File names in text are shown byte for byte.
void Print(std::FILE* out, const QString& text) { std::fputs(BytesOf(text).c_str(), out); }

void PrintJson(std::FILE* out, const nlohmann::ordered_json& json) { std::fputs(record::JsonText(json).c_str(), out); }

QString RangeText(int range) { return QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(range)]); }

QString RailName(model::Rail rail) {
  return rail == model::Rail::Top ? QStringLiteral("top") : QStringLiteral("bottom");
}

// "sampling 120/1000" on a terminal, rewritten at most ten times a second and
// cleared at the end.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* err) : err_(err), enabled_(::isatty(::fileno(err)) == 1) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  Scanner::Progress Callback() {
    if (!enabled_) return {};
    return [this](std::size_t done, std::size_t total) {
      const auto now = std::chrono::steady_clock::now();
      if (done < total && now - last_ < ProgressInterval) return;
      last_ = now;
      std::fprintf(err_, "\rsampling %zu/%zu", done, total);
      std::fflush(err_);
      shown_ = true;
    };
  }
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    shown_ = false;
  }

 private:
  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The table file's bytes; refused unless it is a readable regular file of
// exactly the table's size.
std::string ReadTable(const std::string& name) {
  // One byte more than a table, to tell a longer file without reading all of it.
  files::FileContents file = files::ReadSmallFile(name, model::CalFileSize + 1);
  using Outcome = files::FileContents::Outcome;
  if (file.outcome == Outcome::Missing || file.outcome == Outcome::Failed)
    throw Failure(Problem::TableUnreadable, {TextOf(name)});
  if (file.outcome == Outcome::TooLarge || file.bytes.size() != model::CalFileSize)
    throw Failure(Problem::TableSize,
                  {TextOf(name),
                   file.outcome == Outcome::TooLarge ? QStringLiteral("more than %1").arg(model::CalFileSize)
                                                     : QString::number(file.bytes.size()),
                   QString::number(model::CalFileSize)});
  return std::move(file.bytes);
}

// The wizard's default table name: the date and time, in the current folder.
std::string DefaultTableName() {
  try {
    return model::DefaultCalFileNameNow();
  } catch (const model::Error& e) {
    throw Failure(Problem::FileFailed, {TextOf(e.what())});
  }
}

// The board and the calibration state, set up as the wizard's start-up and
// range selection do, with every status examined.
struct Session {
  BoardInfo board;
  device::Board device;
  model::CalState state;

  explicit Session(const Invocation& inv) : board(ChooseBoard(inv.device)), device(board.index) {
    state.HasHardwareCal = board.hardwareTable;
  }

  void LoadTable(const char* source) const { cli::LoadTable(device, source); }

  void Configure(int range, bool differential) {
    model::SetRangeScale(state, range);
    cli::Configure(device, range, differential);
  }

  QString Describe(const Invocation& inv) const {
    return QStringLiteral("board %1 %2 (0x%3), range %4, %5")
        .arg(board.index)
        .arg(QString::fromLatin1(board.name), Hex(board.productId), RangeText(inv.range),
             inv.differential ? QStringLiteral("differential") : QStringLiteral("single-ended"));
  }
};

model::SampleStats Stats(const std::vector<std::uint16_t>& counts) {
  return model::Summarize(std::vector<double>(counts.begin(), counts.end()));
}

record::Record NewRecord(const Invocation& inv, const Session& session, const char* command) {
  record::Record record;
  record.programVersion = ProgramVersion().toStdString();
  record.time = IsoLocalTime(QDateTime::currentDateTime()).toStdString();
  record.boardIndex = session.board.index;
  record.productId = session.board.productId;
  record.boardName = QString::fromLatin1(session.board.name).toStdString();
  record.hardwareTable = session.board.hardwareTable;
  record.range = inv.range;
  record.rangeText = model::RangeTexts[static_cast<std::size_t>(inv.range)];
  record.differential = inv.differential;
  record.command = command;
  return record;
}

// ---------------------------------------------------------------------------

Exit RunBoards(const Invocation& inv, std::FILE* out) {
  const std::vector<BoardInfo> boards = ListBoards();
  if (inv.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const BoardInfo& b : boards) {
      nlohmann::ordered_json item{{"index", b.index}};
      if (b.status != 0) {
        item["status"] = b.status;
      } else {
        item["product_id"] = b.productId;
        item["product_id_hex"] = (QStringLiteral("0x") + Hex(b.productId)).toStdString();
        item["name"] = QString::fromLatin1(b.name).toStdString();
        item["supported"] = b.supported;
        item["hardware_table"] = b.hardwareTable;
      }
      list.push_back(std::move(item));
    }
    PrintJson(out, list);
    return Exit::Ok;
  }
  if (boards.empty()) {
    Print(out, QStringLiteral("no boards present\n"));
    return Exit::Ok;
  }
  Print(out, QStringLiteral("index  product  supported  hardware table  name\n"));
  for (const BoardInfo& b : boards) {
    if (b.status != 0) {
      Print(out, QStringLiteral("%1  -        -          -               <no answer, status %2>\n")
                     .arg(b.index, 5)
                     .arg(b.status));
      continue;
    }
    const auto yes = [](bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); };
    Print(out, QStringLiteral("%1  %2  %3  %4  %5\n")
                   .arg(b.index, 5)
                   .arg(QStringLiteral("0x") + Hex(b.productId), -7)
                   .arg(yes(b.supported), -9)
                   .arg(yes(b.hardwareTable), -14)
                   .arg(QString::fromLatin1(b.name)));
  }
  return Exit::Ok;
}

Exit RunRead(const Invocation& inv, std::FILE* out, std::FILE* err) {
  Session session(inv);
  // The wizard clears the board's table first, so the reading is raw.
  if (session.state.HasHardwareCal) session.LoadTable(orvex::OneToOneSource);
  session.Configure(inv.range, inv.differential);
  session.state.ReadingTarget = model::ReadingTarget::Offset;
  ProgressLine progress(err);
  const std::vector<std::uint16_t> raw = Scanner(session.device).Scan(inv.samples, progress.Callback());
  progress.Clear();
  const model::SampleStats stats = Stats(raw);
  const std::string reading = model::MeanReadingText(session.state, raw, model::ReadingTarget::Offset, Point);
  const model::Rail rail = model::ClippedRail(raw);
  if (inv.json) {
    record::Record record = NewRecord(inv, session, record::key::CommandRead);
    record::Reading point;
    point.role = record::key::RoleRead;
    point.raw = stats;
    point.clipped = rail != model::Rail::None;
    point.readingText = reading;
    record.points = {point};
    PrintJson(out, record::RecordJson(record));
    return Exit::Ok;
  }
  Print(out, session.Describe(inv) + QStringLiteral(", %1 scan%2\n").arg(stats.Count).arg(stats.Count == 1 ? "" : "s"));
  Print(out, QStringLiteral("mean raw count: %1\n").arg(Fixed(stats.Mean, CountDecimals)));
  Print(out, QStringLiteral("standard deviation: %1 counts\n").arg(Fixed(stats.Sigma, CountDecimals)));
  Print(out, QStringLiteral("standard error of the mean: %1 counts\n").arg(Fixed(stats.StandardError, CountDecimals)));
  Print(out, QStringLiteral("reading: %1 V\n").arg(QString::fromStdString(reading)));
  if (rail != model::Rail::None)
    Print(out, QStringLiteral("clipped: a scan read %1, the %2 of the range; the input may lie beyond it\n")
                   .arg(model::RailCount(rail))
                   .arg(RailName(rail)));
  return Exit::Ok;
}

struct Measured {
  std::vector<std::uint16_t> counts;
  model::SampleStats stats;
};

Measured Measure(VoltageSource& source, const Session& session, double volts, unsigned samples, std::FILE* err) {
  source.Apply(volts);
  ProgressLine progress(err);
  Measured m;
  m.counts = Scanner(session.device).Scan(samples, progress.Callback());
  m.stats = Stats(m.counts);
  return m;
}

// A calibration point that cannot give a true correction ends the run before
// anything is written: clipped at either end, or reading (raw) further from
// the applied voltage than the limit allows.
void CheckPoint(const char* role, const Volts& applied, const Measured& m, const Invocation& inv,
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

// Reads each voltage through the correction, prints the table (unless
// quiet) and a warning for each point whose TUR is too low.
record::Series MeasureChecks(VoltageSource& source, const Session& session, const std::vector<Volts>& at,
                             const CheckCorrection& correction, const Invocation& inv, bool quiet, std::FILE* out,
                             std::FILE* err) {
  const model::CheckConditions conditions = ConditionsOf(inv);
  if (!quiet) Print(out, CheckTableHeader());
  record::Series series;
  for (const Volts& volts : at) {
    const Measured m = Measure(source, session, volts.value, inv.samples, err);
    const record::CheckResult check = EvaluatePoint(session.state, volts.value, m.counts, correction, conditions);
    if (!quiet) Print(out, CheckTableRow(check));
    if (const auto warning = TurWarning(check.point)) Print(err, QStringLiteral("syscal-cli: ") + *warning);
    series.points.push_back(check);
  }
  series.verdict = SeriesVerdict(series.points);
  return series;
}

// calibrate's check before the adjustment: through --as-found-table (loaded
// into the board), --as-found-function (in software) or the raw board. The
// board is left raw, as the calibration points need it.
record::Series MeasureAsFound(VoltageSource& source, Session& session, const Invocation& inv,
                              const std::vector<std::uint8_t>& table, std::FILE* out, std::FILE* err) {
  CheckCorrection correction = CheckCorrection::Board();
  QString described = QStringLiteral("the board raw");
  if (inv.asFoundTable) {
    session.LoadTable(inv.asFoundTable->c_str());
    session.Configure(inv.range, inv.differential);
    correction = CheckCorrection::Board(table);
    described = QStringLiteral("table %1").arg(TextOf(*inv.asFoundTable));
  } else if (inv.asFoundFunction) {
    const auto function = model::ReadFunctionText(inv.asFoundFunction->toStdString(), Point);
    if (!function)
      throw Failure(Problem::BadFunctionText, {QStringLiteral("--as-found-function"), *inv.asFoundFunction});
    correction = CheckCorrection::Function(function->Gain, function->Offset);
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

// calibrate's check after the adjustment: through the table file just
// written, loaded into the board, or the new function applied in software.
record::Series MeasureAsLeft(VoltageSource& source, Session& session, const Invocation& inv,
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

Exit RunCalibrate(const Invocation& inv, std::FILE* out, std::FILE* err) {
  Outputs outputs(inv.record, inv.force, out);
  if (outputs.RecordOnOutput()) out = err;                           // standard output holds the record alone
  if (inv.out) outputs.SetTable(QStringLiteral("--out"), *inv.out);  // before the board is touched
  Session session(inv);
  model::CalState& state = session.state;
  if (inv.out && !state.HasHardwareCal) throw Failure(Problem::OutWithoutTable, {QString::number(session.board.index)});
  if (state.HasHardwareCal && !inv.out) outputs.SetTable(QStringLiteral("the table file"), DefaultTableName());
  std::vector<std::uint8_t> asFoundTable;
  if (inv.asFoundTable) {
    // The record would replace the table the board was found with.
    outputs.RefuseRecordOver(QStringLiteral("--as-found-table"), *inv.asFoundTable);
    if (!state.HasHardwareCal)
      throw Failure(Problem::TableWithoutTable,
                    {QStringLiteral("--as-found-table"), QString::number(session.board.index),
                     QStringLiteral("--as-found-function")});
    const std::string bytes = ReadTable(*inv.asFoundTable);
    asFoundTable.assign(bytes.begin(), bytes.end());
  }
  outputs.Check();
  const std::unique_ptr<VoltageSource> source = MakeSource(inv.applyCommand, inv.settleMs, inv.applyTimeoutSeconds);

  if (state.HasHardwareCal) session.LoadTable(orvex::OneToOneSource);
  session.Configure(inv.range, inv.differential);
  Print(out, session.Describe(inv) + QLatin1Char('\n'));
  std::optional<record::Series> asFound;
  if (!inv.checkAt.empty()) asFound = MeasureAsFound(*source, session, inv, asFoundTable, out, err);

  const auto offsetText = inv.offsetPoint.text.toStdString();
  const auto gainText = inv.gainPoint.text.toStdString();
  const model::ReadingTarget gainTarget =
      inv.fit == Fit::OffsetFirst ? model::ReadingTarget::Gain : model::ReadingTarget::Offset;

  // The offset point, read raw as the Offset page shows it.
  state.ReadingTarget = model::ReadingTarget::Offset;
  const Measured first = Measure(*source, session, inv.offsetPoint.value, inv.samples, err);
  const std::string firstText = model::MeanReadingText(state, first.counts, state.ReadingTarget, Point);
  Print(out,
        QStringLiteral("offset point %1 V reads %2 V\n").arg(inv.offsetPoint.text, QString::fromStdString(firstText)));
  CheckPoint("offset", inv.offsetPoint, first, inv, state);
  if (inv.fit == Fit::OffsetFirst) {
    model::ComputeOffset(state, offsetText, firstText, Point);
    if (model::IsUnset(state.CalOffset))
      throw Failure(Problem::NoCorrection, {QStringLiteral("offset"), QString::fromStdString(firstText) + " V"});
    state.CalGain = model::CalUnset;
  }

  // The gain point: with the new offset applied, as the Gain page shows it,
  // or raw for the two-point fit.
  state.ReadingTarget = gainTarget;
  const Measured second = Measure(*source, session, inv.gainPoint.value, inv.samples, err);
  const std::string secondText = model::MeanReadingText(state, second.counts, state.ReadingTarget, Point);
  Print(out, QStringLiteral("gain point %1 V reads %2 V%3\n")
                 .arg(inv.gainPoint.text, QString::fromStdString(secondText),
                      inv.fit == Fit::OffsetFirst ? QStringLiteral(" with the offset applied") : QString()));
  CheckPoint("gain", inv.gainPoint, second, inv, state);
  if (inv.fit == Fit::OffsetFirst) {
    model::ComputeGain(state, gainText, secondText, Point);
    if (model::IsUnset(state.CalGain))
      throw Failure(Problem::NoCorrection, {QStringLiteral("gain"), QString::fromStdString(secondText) + " V"});
  } else {
    model::ComputeTwoPoint(state, offsetText, firstText, gainText, secondText, Point);
    if (model::IsUnset(state.CalGain))
      throw Failure(Problem::NoCorrection,
                    {QStringLiteral("correction"),
                     QString::fromStdString(firstText) + " V and " + QString::fromStdString(secondText) + " V"});
  }

  const QString function = QString::fromStdString(model::FunctionText(state, Point));
  Print(out, function + QLatin1Char('\n'));

  record::Record record = NewRecord(inv, session, record::key::CommandCalibrate);
  record.fit = inv.fit == Fit::OffsetFirst ? "offset-first" : "two-point";
  record.conditions = RecordConditionsOf(inv, record.time);
  record.asFound = std::move(asFound);
  const auto point = [](const char* role, double volts, const Measured& m, const std::string& text) {
    record::Reading p;
    p.role = role;
    p.appliedVolts = volts;
    p.raw = m.stats;
    p.readingText = text;
    return p;
  };
  record.points = {point(record::key::RoleOffset, inv.offsetPoint.value, first, firstText),
                   point(record::key::RoleGain, inv.gainPoint.value, second, secondText)};
  record.correction = record::CorrectionOf(state.CalGain, state.CalOffset, function.toStdString());

  std::vector<std::uint8_t> table;
  if (outputs.table()) {
    try {
      table = model::CalFileBytes(state);
    } catch (const model::Error& e) {
      throw Failure(Problem::FileFailed, {QString::fromLocal8Bit(e.what())});
    }
    record.table = record::Table{RecordPath(*outputs.table()).toStdString(), model::CalTableSha256(table)};
  }
  if (!inv.checkAt.empty()) {
    // The as-left check reads through the table file as written, loaded into
    // the board, and the record holds what it found: the table is published
    // first, the record after the check.
    if (outputs.table()) {
      outputs.PublishTable(table);
      Print(out, QStringLiteral("table written to %1\n").arg(TextOf(*outputs.table())));
    }
    // A check that does not finish, by a failure or a signal, leaves the
    // new table without its record: the user is told so either way.
    const std::string unfinished =
        outputs.table() ? BytesOf(QStringLiteral("syscal-cli: the table %1 is written; the as-left check did not "
                                                 "finish, so no record is written\n")
                                      .arg(TextOf(*outputs.table())))
                        : std::string();
    try {
      const InterruptNote note(unfinished);
      record.asLeft = MeasureAsLeft(*source, session, inv, outputs.table(), out, err);
    } catch (const Failure&) {
      std::fputs(unfinished.c_str(), err);
      throw;
    }
    outputs.Write(table, record::JsonText(record::RecordJson(record)));
  } else {
    outputs.Write(table, record::JsonText(record::RecordJson(record)));
    if (outputs.table()) Print(out, QStringLiteral("table written to %1\n").arg(TextOf(*outputs.table())));
  }
  return record.asLeft && record.asLeft->verdict != model::Verdict::Pass ? Exit::CheckFailed : Exit::Ok;
}

Exit RunVerify(const Invocation& inv, std::FILE* out, std::FILE* err) {
  Outputs outputs(inv.record, inv.force, out);
  if (outputs.RecordOnOutput()) out = err;  // standard output holds the record alone
  // The record would replace the table under test.
  if (inv.correction == CorrectionKind::Table) outputs.RefuseRecordOver(QStringLiteral("--table"), inv.table);
  Session session(inv);
  model::CalState& state = session.state;
  if (inv.correction == CorrectionKind::Table && !state.HasHardwareCal)
    throw Failure(Problem::TableWithoutTable,
                  {QStringLiteral("--table"), QString::number(session.board.index), QStringLiteral("--function")});
  record::Record record = NewRecord(inv, session, record::key::CommandVerify);
  record.conditions = RecordConditionsOf(inv, record.time);
  QString described;
  CheckCorrection checked = CheckCorrection::Board();
  switch (inv.correction) {
    case CorrectionKind::Table: {
      const std::string bytes = ReadTable(inv.table);
      checked = CheckCorrection::Board(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      record.table =
          record::Table{RecordPath(inv.table).toStdString(),
                        model::CalTableSha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})};
      described = QStringLiteral("table %1").arg(TextOf(inv.table));
      break;
    }
    case CorrectionKind::Function: {
      const auto correction = model::ReadFunctionText(inv.functionText.toStdString(), Point);
      if (!correction) throw Failure(Problem::BadFunctionText, {QStringLiteral("--function"), inv.functionText});
      checked = CheckCorrection::Function(correction->Gain, correction->Offset);
      state.CalGain = correction->Gain;
      state.CalOffset = correction->Offset;
      record.correction = record::CorrectionOf(correction->Gain, correction->Offset, inv.functionText.toStdString());
      described = QStringLiteral("function %1").arg(inv.functionText);
      break;
    }
    case CorrectionKind::Raw:
      described = QStringLiteral("none (raw)");
      break;
  }
  outputs.Check();
  const std::unique_ptr<VoltageSource> source = MakeSource(inv.applyCommand, inv.settleMs, inv.applyTimeoutSeconds);

  // The table under test, or the identity so that a software correction or
  // none sees the raw counts.
  if (state.HasHardwareCal)
    session.LoadTable(inv.correction == CorrectionKind::Table ? inv.table.c_str() : orvex::OneToOneSource);
  session.Configure(inv.range, inv.differential);
  if (!inv.json) Print(out, session.Describe(inv) + QStringLiteral("\ncorrection: %1\n").arg(described));
  record.checks = MeasureChecks(*source, session, inv.at, checked, inv, inv.json, out, err);
  const model::Verdict verdict = record.checks->verdict;
  if (!inv.json) Print(out, VerdictLine(QStringLiteral("verdict"), verdict, ConditionsOf(inv)));
  const nlohmann::ordered_json json = record::RecordJson(record);
  outputs.Write({}, record::JsonText(json));
  if (inv.json) PrintJson(out, json);
  // Only a plain pass passes: a conditional pass leaves the board in doubt.
  return verdict == model::Verdict::Pass ? Exit::Ok : Exit::CheckFailed;
}

}  // namespace

Exit Run(const Invocation& inv, std::FILE* out, std::FILE* err) {
  switch (inv.command) {
    case Command::Boards:
      return RunBoards(inv, out);
    case Command::Read:
      return RunRead(inv, out, err);
    case Command::Calibrate:
      return RunCalibrate(inv, out, err);
    case Command::Verify:
      return RunVerify(inv, out, err);
    case Command::Report:
      // Drawn by syscal-cli-report, which main hands the command line to.
      throw Failure(Problem::RenderFailed, {QStringLiteral("this program does not draw")});
    case Command::Audit:
      return RunAudit(inv, out);
  }
  return Exit::Usage;
}

}  // namespace cli
