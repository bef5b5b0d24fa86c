#pragma once

// Texts and fonts shared by the certificate and its plot.

#include <QByteArray>
#include <QFont>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "model/Metrology.h"
#include "model/qt/Text.h"
#include "record/Record.h"
#include "report/RenderError.h"

class QIODevice;

namespace report {

// "As found", "As left", "Checked".
QString SeriesTitle(record::SeriesKind kind);
// "single-ended" or "differential".
QString ModeText(bool differential);
// A range and mode as a heading names them: "\u00B110 Volts, single-ended".
QString RangeModeText(const record::RangeSeries& r);

// Every series of a record, in the order shown: its own (record::SeriesOf),
// then each range's of a procedure's run, as found before as left.
std::vector<record::KindSeries> EverySeries(const record::Record& d);
// The series of one range and mode of a procedure's run, in that order.
std::vector<record::KindSeries> SeriesOf(const record::RangeSeries& r);

// The scale of a range 0..7 as a record of that range gives it (volts per
// count, the voltage axis' ends); throws record::RecordError for another.
struct RangeScale {
  double voltsPerCount = 0;
  double lowVolts = 0;
  double highVolts = 0;
};
RangeScale ScaleOf(int range);
QString VerdictWords(model::Verdict verdict);
using model::qt::Fixed;
using model::qt::Shortest;
// A record's text (UTF-8), and one that may not be given, by the rule every
// front end shows outside text by (model::ShownText): controls, the
// bidirectional overrides and isolates, invisible characters and lookalikes
// are shown, not obeyed ("<ESC>", "<U+202E>", "<U+200B>"), so that the page
// reads as the record's bytes do, in their order.
QString Utf8(const std::string& text);
// The same for a text already decoded.
QString Shown(const QString& text);
QString Utf8Or(const std::optional<std::string>& text, const QString& none);
// A text of several lines (an address): each line shown as Utf8 does, the
// line feeds kept as line breaks of the page (U+2028), a carriage return
// before one dropped.
QString Lines(const std::string& text);
// "pass", "conditional pass", "inconclusive", "conditional fail", "fail".

// The record's conditions; throws RenderError for a record without them (a
// reading).
const record::Conditions& ConditionsOf(const record::Record& d);
// The coverage factor of a point's U: its own from schema 3 on, the
// record's one before.
double CoverageFactorOf(const record::Record& d, const model::CheckPoint& p);
// The coverage factor every point with a U shares, as its text shows it
// ("2.00"); nullopt when they differ or no point has one: of every series of
// the record, or of those given.
std::optional<QString> CommonCoverageFactor(const record::Record& d);
std::optional<QString> CommonCoverageFactor(const record::Record& d, const std::vector<record::KindSeries>& series);
// "2.00": a coverage factor as the page states it.
QString CoverageFactorText(double k);

// A counts figure as the plot and tables show it: 3 decimals below 10, else 1 (or 0 from 1000 up).
QString Counts(double value);

// A number of counts with its unit: "1 count", "2 counts", "0.5 counts".
QString CountsWithUnit(double counts);

// The fonts, by size in points; the families are those install-deps brings.
QFont TextFont(double points, bool bold = false);
QFont MonoFont(double points);

// Writes every byte to out (opened for writing, or opened here); throws
// RenderError naming what failed.
void WriteAll(QIODevice& out, const QByteArray& bytes);

}  // namespace report
