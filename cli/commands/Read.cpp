// syscal-cli read: channel 0 on a range, raw, as the wizard's Offset page
// shows it.
#include "cli/Commands.h"
#include "cli/commands/Session.h"
#include "device/Orvex.h"
#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/PointCheck.h"
#include "record/Keys.h"
#include "record/Writer.h"

namespace cli {

namespace {

// "-" for a figure that one scan cannot give, as verify's table shows it.
QString Spread(double value, std::size_t scans) {
  // Zero scans give "-" as well; from two scans on the figure is shown with its unit.
  return scans < 2 ? QStringLiteral("-") : Fixed(value, CountDecimals) + QStringLiteral(" counts");
}

struct Args {
  BoardOptions board;
  bool json = false;
};

options::Options Rows(Args& a) {
  options::Options rows = {
      {.name = "json",
       .help = QStringLiteral("Prints the reading as JSON, in the record's shape, instead of the text."),
       .read = options::Switch(a.json)}};
  for (options::Option& row : BoardRows(a.board)) rows.push_back(std::move(row));
  return rows;
}

// The device is taken from the parsed line, not from one of the rows above, and must be in the
// board options before Run opens its Session with them.
void Check(Args& a, const options::Line& line) { a.board.device = line.device; }

Exit Run(const Args& inv, std::FILE* out, std::FILE* err) {
  Session session(inv.board);
  // The wizard clears the board's table first, so the reading is raw.
  if (session.State().HasHardwareCal) session.LoadTable(orvex::OneToOneSource);
  session.Configure();
  // Puts the procedure in its offset step before Measure is asked for an Offset reading.
  session.procedure.BeginOffset();
  ProgressLine progress(err);
  const procedure::Measurement m = session.procedure.Measure(inv.board.samples, model::ReadingTarget::Offset, Point,
                                                             progress.Callback(), ScanRetry());
  // The progress line is cleared before the status is checked, so a failure's message does not
  // land on a half-written line. The check in turn comes before the figures are used, so a failed
  // measurement prints none.
  progress.Clear();
  CheckScans(m.Status);
  const model::SampleStats& stats = m.Stats;
  const std::string& reading = m.ReadingText;
  const model::Rail rail = m.Rail;
  if (inv.json) {
    record::Record record = NewRecord(session, record::key::CommandRead);
    record::Reading point;
    point.role = record::key::RoleRead;
    point.raw = stats;
    // The record's point says only that a scan hit a rail; which rail it was appears in the text
    // output below.
    point.clipped = rail != model::Rail::None;
    point.readingText = reading;
    record.points = {point};
    // Returns straight after the JSON, so out holds nothing but the one document.
    PrintJson(out, record::RecordJson(record));
    return Exit::Ok;
  }
  Print(out, session.Describe() + QStringLiteral(", %1 scan%2\n").arg(stats.Count).arg(stats.Count == 1 ? "" : "s"));
  Print(out, QStringLiteral("mean raw count: %1\n").arg(Fixed(stats.Mean, CountDecimals)));
  Print(out, QStringLiteral("standard deviation: %1\n").arg(Spread(stats.Sigma, stats.Count)));
  Print(out, QStringLiteral("standard error of the mean: %1\n").arg(Spread(stats.StandardError, stats.Count)));
  Print(out, QStringLiteral("reading: %1 V\n").arg(QString::fromStdString(reading)));
  // Clipping is reported beside the figures and does not withhold them: the mean and the reading
  // are printed above and the exit is still Ok. A clipped mean may understate how far the input
  // really lies from zero.
  if (rail != model::Rail::None)
    Print(out, QStringLiteral("clipped: a scan read %1, the %2 of the range; the input may lie beyond it\n")
                   .arg(model::RailCount(rail))
                   .arg(RailName(rail)));
  return Exit::Ok;
}

}  // namespace

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// Check fills in the device; Run does the reading.
const options::Command& ReadCommand() {
  static const options::Command Defined =
      options::Define<Args>({.name = "read",
                             .summary = "read channel 0 on a range",
                             .synopsis = "read --range R [options]",
                             .help = "Configures the board like the wizard and reads channel 0.",
                             .examples = {"syscal-cli read --range 1",
                                          "syscal-cli --device 0 read --range \"+-10 Volts\" --samples 100 --json"},
                             .onBoard = true},
                            Rows, Check, Run);
  return Defined;
}

}  // namespace cli
