/*
 * Turns a record's values into the words, figures and fonts of the page, and writes the finished
 * bytes to a device. Text from a record goes through model::ShownText by way of Utf8 or Shown, and
 * Lines applies that line by line. Series are gathered as pointers into the record, which
 * CommonCoverageFactor then walks, asking CoverageFactorOf for the factor of each point with a U.
 * Nothing is kept between calls, and failures found here are thrown as RenderError.
 */
#include "report/Text.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStringList>
#include <cmath>
#include <string_view>

#include "model/NumberText.h"
#include "model/ShownText.h"

namespace report {
namespace {

// Ligatures ("fi" as one glyph) come out of the PDF as one character, so
// that "certificate" could not be found or copied as typed. The text layout
// leaves them out when a font has letter spacing: a spacing far below what
// any device shows.
void NoLigatures(QFont& font) { font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02); }

}  // namespace

QString SeriesTitle(record::SeriesKind kind) {
  switch (kind) {
    case record::SeriesKind::AsFound:
      return QStringLiteral("As found");
    case record::SeriesKind::AsLeft:
      return QStringLiteral("As left");
    case record::SeriesKind::Verification:
      break;
  }
  return QStringLiteral("Checked");
}

QString ModeText(bool differential) {
  return differential ? QStringLiteral("differential") : QStringLiteral("single-ended");
}

QString RangeModeText(const record::RangeSeries& r) {
  return Utf8(r.rangeText) + QStringLiteral(", ") + ModeText(r.differential);
}

// The entries point at the series inside r rather than copying them, so r must outlive the result
// and keep its series in place.
std::vector<record::KindSeries> SeriesOf(const record::RangeSeries& r) {
  std::vector<record::KindSeries> shown;
  if (r.asFound) shown.push_back({record::SeriesKind::AsFound, &*r.asFound});
  if (r.asLeft) shown.push_back({record::SeriesKind::AsLeft, &*r.asLeft});
  if (r.checks) shown.push_back({record::SeriesKind::Verification, &*r.checks});
  return shown;
}

std::vector<record::KindSeries> EverySeries(const record::Record& d) {
  std::vector<record::KindSeries> every = record::SeriesOf(d);
  // By reference: the pointers pushed must lead into d, and a copy of r would be gone after its
  // turn of the loop.
  for (const record::RangeSeries& r : d.ranges)
    for (const record::KindSeries& s : SeriesOf(r)) every.push_back(s);
  return every;
}

RangeScale ScaleOf(int range) {
  // A blank record with only its range set, so the scale comes from the record's own arithmetic
  // and cannot drift from it.
  record::Record at;
  at.range = range;
  return {at.VoltsPerCount(), at.LowVolts(), at.HighVolts()};
}

QString VerdictWords(model::Verdict verdict) {
  return QString::fromLatin1(model::VerdictText(verdict)).replace(u'-', u' ');
}

QString Shown(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return QString::fromStdString(
      model::ShownText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

QString Utf8(const std::string& text) { return QString::fromStdString(model::ShownText(text)); }

QString Utf8Or(const std::optional<std::string>& text, const QString& none) { return text ? Utf8(*text) : none; }

QString Lines(const std::string& text) {
  QStringList lines;
  // Split before Shown, which would otherwise turn the line feeds into visible marks. "A\r\nB"
  // splits into "A\r" and "B", the first loses its "\r", and the two are joined by U+2028.
  for (QString line : QString::fromStdString(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    lines << Shown(line);
  }
  return lines.join(QChar(QChar::LineSeparator));
}

const record::Conditions& ConditionsOf(const record::Record& d) {
  if (!d.conditions) throw RenderError("The record has no conditions: it is not a calibration or a verification");
  return *d.conditions;
}

double CoverageFactorOf(const record::Record& d, const model::CheckPoint& p) {
  // A point of schema 3 or later without a factor of its own falls through to the record's, which
  // throws when there are no conditions.
  if (d.schema >= 3 && p.StudentCoverageFactor) return *p.StudentCoverageFactor;
  return ConditionsOf(d).coverageFactor;
}

QString CoverageFactorText(double k) { return Fixed(k, 2); }

std::optional<QString> CommonCoverageFactor(const record::Record& d) { return CommonCoverageFactor(d, EverySeries(d)); }

std::optional<QString> CommonCoverageFactor(const record::Record& d, const std::vector<record::KindSeries>& series) {
  std::optional<QString> common;
  for (const record::KindSeries& s : series)
    for (const record::CheckResult& c : s.series->points) {
      // Skipped before its factor is asked for, so a point without a U can neither break the
      // agreement nor throw for missing conditions.
      if (!c.point.ExpandedCounts) continue;
      const QString k = CoverageFactorText(CoverageFactorOf(d, c.point));
      // The rounded texts are compared, not the numbers: 2.001 and 2.004 both read "2.00" and
      // agree, while 2.00 and 2.01 do not.
      if (common && *common != k) return std::nullopt;
      common = k;
    }
  return common;
}

QString Counts(double value) {
  const double magnitude = std::fabs(value);
  // The size is judged without its sign and before rounding: -12.34 gets one decimal, and 9.9996
  // still gets three.
  return Fixed(value, magnitude < 10 ? 3 : magnitude < 1000 ? 1 : 0);
}

QString CountsWithUnit(double counts) {
  // Six significant digits without trailing zeros; only exactly 1 takes the singular, so -1 reads
  // "-1 counts".
  return QString::number(counts, 'g', 6) + (counts == 1 ? QStringLiteral(" count") : QStringLiteral(" counts"));
}

QFont TextFont(double points, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  NoLigatures(font);
  return font;
}

QFont MonoFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(points);
  NoLigatures(font);
  return font;
}

void WriteAll(QIODevice& out, const QByteArray& bytes) {
  // A device opened here is left open for the caller to close.
  if (!out.isOpen() && !out.open(QIODevice::WriteOnly)) throw RenderError("Cannot open the output for writing");
  if (!out.isWritable()) throw RenderError("The output is not open for writing");
  qint64 done = 0;
  while (done < bytes.size()) {
    const qint64 written = out.write(bytes.constData() + done, bytes.size() - done);
    // Zero counts as a failure too: done would not advance and the loop would never end.
    if (written <= 0) throw RenderError("Cannot write the output: " + out.errorString().toStdString());
    done += written;
  }
  // A file keeps bytes in its buffer: a full disk shows only when they go.
  if (auto* file = qobject_cast<QFileDevice*>(&out); file != nullptr && !file->flush())
    throw RenderError("Cannot write the output: " + file->errorString().toStdString());
}

}  // namespace report
