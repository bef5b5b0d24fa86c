#include "report/Certificate.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "model/Calibration.h"
#include "model/Error.h"
#include "model/Reporting.h"
#include "model/Sampling.h"
#include "record/Keys.h"
#include "report/Plot.h"
#include "report/Text.h"

namespace report {
namespace {

// Device units of the PDF: fine enough that rounding never shows.
constexpr int Resolution = 600;
// All layout figures below are in points (1/72 inch).
constexpr double Margin = 50;
constexpr double FooterGap = 26;  // from the bottom margin's edge up to the footer's baseline area
// Width of the label column in Field; on A4 the content is 595 - 2 * 50 = 495 points wide, which
// leaves 367 for the value.
constexpr double LabelWidth = 128;
constexpr double PlotHeight = DefaultPlotHeightPoints;

constexpr QRgb MutedColor = 0x606060;
constexpr QRgb RuleColor = 0xb0b0b0;
constexpr QRgb HeaderFill = 0xececec;
constexpr QRgb StripeFill = 0xf7f7f7;
constexpr QRgb SimulatedColor = 0xc62828;

const QString NotGiven = QStringLiteral("not given");
const QString NotEvaluated = QStringLiteral("\u2014");  // em dash
const QString Micro = QStringLiteral("\u00B5");
const QString SimulatedMark = QStringLiteral("SIMULATED BOARD \u2014 NOT A CALIBRATION");
// Beside a U that is the lab's CMC rather than k u_c.
const QString RaisedMark = QStringLiteral(" \u2020");

// Six significant digits without trailing zeros, used for other quantities too, such as ppm,
// temperature and seconds. From a million on, the 'g' format turns to an exponent: 1234567 gives
// 1.23457e+06.
QString Volts(double volts) { return QString::number(volts, 'g', 6); }

// µV with one decimal: a count is 30.5 µV on the ±1 V range.
QString MicroVolts(double volts) { return Fixed(volts * 1e6, 1); }

// A statement without uncertainty is never titled a certificate, even when the record is a
// calibration.
QString Title(const record::Record& d, const Issue& issue) {
  if (issue.verificationOnly) return QStringLiteral("Verification statement");
  return d.IsCalibration() ? QStringLiteral("Calibration certificate") : QStringLiteral("Verification certificate");
}

// A record that names no library counts as not simulated, so it carries no mark.
bool Simulated(const record::Record& d) { return d.library && d.library->simulated; }

// Joins the parts that are given. A fixed 0.00005 V and 20 ppm give "50 µV + 20 ppm of the applied
// voltage (expanded, k = 2)"; with neither, the text says that 0 was used.
QString ReferenceUncertaintyText(const record::Record& d) {
  const record::Conditions& c = ConditionsOf(d);
  if (!c.referenceUncertaintyVolts && !c.referencePpm) return NotGiven + QStringLiteral(" (taken as 0)");
  QStringList parts;
  if (c.referenceUncertaintyVolts)
    parts << Volts(*c.referenceUncertaintyVolts * 1e6) + QStringLiteral(" ") + Micro + "V";
  if (c.referencePpm) parts << Volts(*c.referencePpm) + QStringLiteral(" ppm of the applied voltage");
  return parts.join(QStringLiteral(" + ")) + QStringLiteral(" (expanded, k = 2)");
}

QString StandardText(const record::Standard& s) {
  QStringList parts{Utf8(s.id)};
  if (s.description) parts << Utf8(*s.description);
  if (s.serial) parts << QStringLiteral("serial ") + Utf8(*s.serial);
  return parts.join(QStringLiteral(", "));
}

// A missing certificate number is said outright, since the traceability statement leans on it; a
// missing laboratory or due date is just left out.
QString StandardCertificateText(const record::Standard& s) {
  QStringList parts;
  parts << (s.certificateNumber ? QStringLiteral("certificate ") + Utf8(*s.certificateNumber)
                                : QStringLiteral("certificate number not given"));
  if (s.calibratedBy) parts << QStringLiteral("calibrated by ") + Utf8(*s.calibratedBy);
  if (s.due) parts << QStringLiteral("due ") + Utf8(*s.due);
  return parts.join(QStringLiteral(", "));
}

// Takes the strongest statement the record supports, in this order: the laboratory's own words, a
// standard from a lab file with its certificate, a standard known only by name, and last the plain
// admission that nothing is shown to be traceable.
QString TraceabilityText(const record::Record& d) {
  const record::Conditions& c = ConditionsOf(d);
  // The laboratory's own statement, in its words, when its lab file gave one.
  if (d.laboratory && d.laboratory->traceability) return Utf8(*d.laboratory->traceability);
  if (c.standard) {
    const record::Standard& s = *c.standard;
    return QStringLiteral(
               "The applied voltages were set with the reference standard %1 (%2), whose calibration is traceable "
               "to the SI through national measurement standards; its uncertainty is part of U.")
        .arg(StandardText(s), StandardCertificateText(s));
  }
  if (c.reference)
    return QStringLiteral(
               "The applied voltages were set with the reference standard %1; its traceability to the SI rests "
               "on its own calibration certificate, which this record does not name.")
        .arg(Utf8(*c.reference));
  return QStringLiteral("No reference standard is named in the record: the results are not shown to be traceable.");
}

// A statement of the laboratory's when the record holds one, else ours.
QString StatementText(const record::Record& d, std::optional<std::string> record::Laboratory::*statement,
                      const QString& fallback) {
  // statement is a pointer to member that picks which optional text of the laboratory to use, so
  // one function serves each statement. The laboratory must be tested first, because the member is
  // reached through it.
  if (d.laboratory && (*d.laboratory).*statement) return Utf8(*((*d.laboratory).*statement));
  return fallback;
}

QString FitText(const record::Record& d, const QString& fit) {
  if (fit == QLatin1String(record::key::FitTwoPoint))
    return QStringLiteral("two-point: the line passes through both points' mean counts");
  if (fit != QLatin1String(record::key::FitOffsetFirst)) return Shown(fit);
  // What the wizard's method leaves where the board was adjusted.
  QStringList left;
  for (const record::Reading& r : d.points)
    if (const std::optional<double> e = record::LeftCounts(d, r))
      left << QStringLiteral("%1 counts at the %2 point").arg(Fixed(*e, 2), Utf8(r.role));
  QString text = QStringLiteral("offset first: the offset at the offset point, then the gain through the gain point");
  if (!left.isEmpty())
    text += QStringLiteral(
                "; from the points' mean readings it leaves %1 (a two-point fit through both means "
                "leaves none)")
                .arg(left.join(QStringLiteral(" and ")));
  return text;
}

// Whether the record has an as-left result, of its one range or of any.
bool HasAsLeft(const record::Record& d) {
  return d.asLeft || std::any_of(d.ranges.begin(), d.ranges.end(),
                                 [](const record::RangeSeries& r) { return r.asLeft.has_value(); });
}

QString ThroughText(const record::Through& t) {
  switch (t.kind) {
    case record::Through::Kind::Table:
      return QStringLiteral("the table %1 (SHA-256 %2), loaded into the board").arg(Utf8(t.path), Utf8(t.sha256));
    case record::Through::Kind::Function:
      return QStringLiteral("the function %1, applied in software").arg(Utf8(t.functionText));
    case record::Through::Kind::Raw:
      break;
  }
  return QStringLiteral("the board's raw counts, without a correction");
}

QString ResultSummary(const record::Record& d) {
  QStringList parts;
  if (d.procedure) {
    // Of every range and mode, each kind's worst, and how many did not pass.
    for (const record::SeriesKind kind :
         {record::SeriesKind::AsFound, record::SeriesKind::AsLeft, record::SeriesKind::Verification}) {
      std::vector<model::Verdict> verdicts;
      for (const record::KindSeries& s : EverySeries(d))
        if (s.kind == kind) verdicts.push_back(s.series->verdict);
      if (verdicts.empty()) continue;
      const auto failing =
          std::count_if(verdicts.begin(), verdicts.end(), [](model::Verdict v) { return v != model::Verdict::Pass; });
      QString part = SeriesTitle(kind) + QStringLiteral(": ") + VerdictWords(model::RunVerdict(verdicts));
      if (failing > 0) part += QStringLiteral(" (%1 of %2 not passing)").arg(failing).arg(verdicts.size());
      parts << part;
    }
    if (parts.isEmpty()) return QStringLiteral("No check points were read.");
    return parts.join(QStringLiteral("    "));
  }
  for (const record::KindSeries& s : record::SeriesOf(d))
    parts << SeriesTitle(s.kind) + QStringLiteral(": ") + VerdictWords(s.series->verdict);
  if (parts.isEmpty()) return QStringLiteral("No check points were read.");
  return parts.join(QStringLiteral("    "));
}

// Empty for a verification, whose points lie at the top level of the record and not under a series
// key; PointWithoutUncertainty handles that case itself.
QString RecordKeyOf(record::SeriesKind kind) {
  switch (kind) {
    case record::SeriesKind::AsFound:
      return QString::fromLatin1(record::key::AsFound);
    case record::SeriesKind::AsLeft:
      return QString::fromLatin1(record::key::AsLeft);
    case record::SeriesKind::Verification:
      break;
  }
  return {};
}

// How many ranges and modes a procedure's run covers: "16 ranges and input
// modes"; one by its name.
QString RangesText(const record::Record& d) {
  if (d.ranges.size() == 1) return RangeModeText(d.ranges.front());
  return QStringLiteral("%1 ranges and input modes").arg(d.ranges.size());
}

// The procedure's accuracy on a range, as its heading states it.
QString AccuracyText(const record::RangeSeries& r) {
  const model::Accuracy& a = r.accuracy;
  return QStringLiteral("%1 ppm of the reading + %2 ppm of the range's %3 V + %4")
      .arg(QString::number(a.PpmOfReading, 'g', 6), QString::number(a.PpmOfRange, 'g', 6),
           QString::number(model::FullScaleVolts(r.range), 'g', 6), CountsWithUnit(a.Counts));
}

// The series a range's figures in the summary come from: as left, or the
// check; none where the run stopped before it.
const record::Series* FinalSeries(const record::RangeSeries& r) {
  if (r.asLeft) return &*r.asLeft;
  if (r.checks) return &*r.checks;
  return nullptr;
}

// A check point's figures as a row shows them: U to two significant digits,
// the error and the reading to U's last digit (in counts and in µV each);
// without a U, the error to a thousandth of a count.
struct RowFigures {
  QString reading;
  QString errorCounts;
  QString errorMicroVolts;
  // The dash stays in both U cells when FiguresOf takes its path without a U.
  QString expandedCounts = NotEvaluated;
  QString expandedMicroVolts = NotEvaluated;
};

// Under a table with a TUR marked *.
QString LowTurNote() {
  return QStringLiteral("* TUR below %1: the uncertainty takes up much of the tolerance.").arg(model::MinimumTur);
}

// The notes a series' table needs under it (and the one above it).
struct SeriesNotes {
  bool lowTur = false;
  bool notEvaluated = false;
  bool clipped = false;
  bool inconclusive = false;
  bool raised = false;
  bool through = false;

  int Count() const {
    return (lowTur ? 1 : 0) + (notEvaluated ? 1 : 0) + (clipped ? 1 : 0) + (inconclusive ? 1 : 0) + (raised ? 1 : 0) +
           (through ? 1 : 0);
  }
};

SeriesNotes NotesOf(const record::Series& s, bool withU) {
  SeriesNotes n;
  n.through = s.through.has_value();
  for (const record::CheckResult& c : s.points) {
    const model::CheckPoint& p = c.point;
    if (withU) {
      n.raised = n.raised || (p.RaisedToCmc && p.ExpandedCounts);
      n.notEvaluated = n.notEvaluated || !p.ExpandedCounts;
      n.lowTur = n.lowTur || model::TurTooLow(p.Tur);
    }
    n.clipped = n.clipped || p.Clipped;
    n.inconclusive = n.inconclusive || p.Verdict == model::Verdict::Inconclusive;
  }
  return n;
}

// How a series' rows are figured: the range's volts per count, and whether
// each point states its own T (a procedure's accuracy) or all share the
// record's one.
struct SeriesScale {
  double voltsPerCount = 0;
  std::optional<double> toleranceCounts;  // the record's one T
};

RowFigures FiguresOf(const model::CheckPoint& p, bool withUncertainty, double voltsPerCount) {
  RowFigures f;
  if (withUncertainty && p.ExpandedCounts && p.ExpandedVolts && *p.ExpandedCounts > 0) {
    const model::RoundedFigure u = model::RoundExpandedUncertainty(*p.ExpandedCounts, '.');
    const model::RoundedFigure uv = model::RoundExpandedUncertainty(*p.ExpandedVolts * 1e6, '.');
    f.expandedCounts = QString::fromStdString(u.Text);
    f.expandedMicroVolts = QString::fromStdString(uv.Text);
    const model::RoundedFigure e = model::RoundToLastDigit(p.ErrorCounts, u.LastDigitExponent, '.');
    f.errorCounts = QString::fromStdString(e.Text);
    // Where the counts' last digit is the coarser one (a large U), the µV
    // column states the same error: the one rounded in counts, in µV to U's
    // last digit there. Each rounded on its own, 0 counts stood beside
    // 10000 µV for a true 23.2 counts. Where the µV digit is the coarser
    // one, rounding the error itself keeps the two within that digit.
    const bool countsCoarser =
        std::pow(10.0, u.LastDigitExponent) * voltsPerCount * 1e6 > std::pow(10.0, uv.LastDigitExponent);
    const double microVolts = (countsCoarser ? e.Value * voltsPerCount : p.ErrorVolts) * 1e6;
    f.errorMicroVolts = QString::fromStdString(model::RoundToLastDigit(microVolts, uv.LastDigitExponent, '.').Text);
    f.reading = QString::fromStdString(model::RoundToLastDigit(p.CorrectedCounts, u.LastDigitExponent, '.').Text);
    return f;
  }
  f.errorCounts = Fixed(p.ErrorCounts, 3);
  f.errorMicroVolts = MicroVolts(p.ErrorVolts);
  f.reading = Fixed(p.CorrectedCounts, 3);
  return f;
}

}  // namespace

namespace {

// Lays the document out page by page, top to bottom, in points.
class Document {
 public:
  // Sets up the geometry in points. On A4, 595 by 842, content runs from 50 to 545 across and from
  // 50 down to 842 - 50 - 26 = 766, the footer lying below that. The writer, painter, record and
  // issue are held by reference and must outlive the document.
  Document(QPdfWriter& pdf, QPainter& painter, const record::Record& d, const Issue& issue, int totalPages)
      : pdf_(pdf), painter_(painter), d_(d), issue_(issue), number_(CertificateNumber(d)), totalPages_(totalPages) {
    const QSizeF page = pdf.pageLayout().fullRectPoints().size();
    width_ = page.width();
    height_ = page.height();
    u_ = Resolution / 72.0;
    left_ = Margin;
    right_ = width_ - Margin;
    bottom_ = height_ - Margin - FooterGap;
    y_ = Margin;
  }

  double ContentWidth() const { return right_ - left_; }
  // The current page, which after the last block is also the number of pages; Render returns it as
  // the count.
  int Page() const { return page_; }
  const Issue& IssueOf() const { return issue_; }

  // One line of text in a box given in points, shortened with an ellipsis
  // when it does not fit (never cut), left to right whatever it holds.
  void Line(const QRectF& box, Qt::Alignment align, const QString& text, const QFont& font, QRgb color = InkColor) {
    if (!Drawing()) return;
    painter_.setFont(font);
    painter_.setPen(QColor(color));
    const QFontMetricsF metrics(font, &pdf_);
    const QString fitted = metrics.elidedText(text, Qt::ElideRight, box.width() * u_);
    painter_.drawText(Device(box), static_cast<int>(align | Qt::AlignVCenter) | Qt::TextForceLeftToRight, fitted);
  }

  // The text with a line break (U+2028) inside each word longer than a line,
  // where the line would end anyway: the layout's own break inside a word
  // looks at the whole rest of the word for each line, which made a long
  // word's layout quadratic in its length. Linear: one advance per character.
  QString BrokenLongWords(const QString& text, double lineWidth, const QFont& font) const {
    const QFontMetricsF metrics(font, &pdf_);
    // Most texts have no word near a line's width: left as they are.
    const auto longest = [&text] {
      qsizetype run = 0, most = 0;
      for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        most = std::max(most, run);
      }
      return most;
    };
    if (static_cast<double>(longest()) * metrics.maxWidth() <= lineWidth) return text;
    QString out;
    out.reserve(text.size() + text.size() / 16);
    double run = 0;  // the width of the word so far since its last break
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      const QStringView character = QStringView(text).mid(i, length);
      if (text[i].isSpace()) {
        run = 0;
      } else {
        const double advance =
            length == 1 ? metrics.horizontalAdvance(text[i]) : metrics.horizontalAdvance(character.toString());
        if (run > 0 && run + advance > lineWidth) {
          out += QChar(QChar::LineSeparator);
          run = 0;
        }
        run += advance;
      }
      out += character;
      i += length - 1;
    }
    return out;
  }

  // Text wrapped to width points: at spaces, and inside a word longer than
  // a line. Draws it at the top left corner given unless measuring; returns
  // its height in points.
  double Wrapped(QPointF at, double width, const QString& text, const QFont& font, QRgb color, bool draw) {
    QTextLayout layout(BrokenLongWords(text, width * u_, font), font, &pdf_);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width * u_);
      line.setPosition(QPointF(0, height));
      height += line.height();
    }
    layout.endLayout();
    if (draw && Drawing()) {
      painter_.setPen(QColor(color));
      layout.draw(&painter_, QPointF(at.x() * u_, at.y() * u_));
    }
    return height / u_;
  }

  QRectF Device(const QRectF& points) const {
    return QRectF(points.x() * u_, points.y() * u_, points.width() * u_, points.height() * u_);
  }

  void Rule(double atY, double thickness = 0.6, QRgb color = RuleColor) {
    if (!Drawing()) return;
    painter_.setPen(QPen(QColor(color), thickness * u_));
    painter_.drawLine(QPointF(left_ * u_, atY * u_), QPointF(right_ * u_, atY * u_));
  }

  // May start a new page and reset y_, so a block must call it before it uses y_ for a position. A
  // block that ends exactly at bottom_ still stays on the page.
  void EnsureSpace(double height) {
    if (y_ + height > bottom_) NewPage();
  }

  // Starts a new page unless what follows, `height` points of it, fits
  // below; not when it would not fit on a page of its own either.
  void KeepTogether(double height) {
    if (y_ + height > bottom_ && height <= bottom_ - FirstLine()) NewPage();
  }

  // The continued page's header: the title on the left, shortened when it
  // must be, and the certificate number always whole: beside the title when
  // both fit, else wrapped on the lines below it.
  QString HeaderNumber() const { return QStringLiteral("Certificate No. ") + number_; }
  static QFont HeaderNumberFont() { return TextFont(9, true); }
  // The number's width in points, with a little room for rounding.
  double HeaderNumberWidth() const {
    return QFontMetricsF(HeaderNumberFont(), &pdf_).horizontalAdvance(HeaderNumber()) / u_ + 2;
  }
  static constexpr double HeaderGap = 12;
  static constexpr double MinTitleWidth = 96;
  // On A4 the number stands beside the title up to a width of 495 - 12 - 96 = 387 points. The
  // title can be shortened, so it is only promised its minimum width.
  bool NumberBesideTitle() const { return HeaderNumberWidth() + HeaderGap + MinTitleWidth <= ContentWidth(); }
  // The height of the number wrapped below the title; 0 beside it.
  double NumberBelowHeight() {
    if (NumberBesideTitle()) return 0;
    // Measures with the same width and font as NewPage draws with; FirstLine relies on this height
    // to start the content below the number.
    return Wrapped({}, ContentWidth(), HeaderNumber(), HeaderNumberFont(), InkColor, false);
  }

  // Where the content of a continued page starts.
  double FirstLine() { return Margin + 28 + NumberBelowHeight(); }

  void NewPage() {
    EndPage();
    if (Drawing()) pdf_.newPage();
    ++page_;
    const QString title =
        Title(d_, issue_) + QStringLiteral(" \u2014 ") + Utf8(d_.boardName) + QStringLiteral(" (continued)");
    const double below = NumberBelowHeight();
    if (below == 0) {
      const double numberWidth = HeaderNumberWidth();
      Line(QRectF(left_, Margin, ContentWidth() - numberWidth - HeaderGap, 14), Qt::AlignLeft, title, TextFont(9),
           MutedColor);
      Line(QRectF(right_ - numberWidth, Margin, numberWidth, 14), Qt::AlignRight, HeaderNumber(), HeaderNumberFont());
    } else {
      Line(QRectF(left_, Margin, ContentWidth(), 14), Qt::AlignLeft, title, TextFont(9), MutedColor);
      Wrapped(QPointF(left_, Margin + 14), ContentWidth(), HeaderNumber(), HeaderNumberFont(), InkColor, true);
    }
    Rule(Margin + 16 + below);
    y_ = FirstLine();
  }

  // What every page carries: the simulated board's mark, and the footer
  // with the certificate's number and the page.
  void EndPage() {
    if (!Drawing()) return;
    if (Simulated(d_)) {
      painter_.save();
      painter_.translate(width_ / 2 * u_, height_ / 2 * u_);
      painter_.rotate(-35);
      QFont font = TextFont(30, true);
      QColor color(SimulatedColor);
      color.setAlphaF(0.35);
      painter_.setFont(font);
      painter_.setPen(color);
      const double w = height_ * 0.95 * u_;
      painter_.drawText(QRectF(-w / 2, -30 * u_, w, 60 * u_), Qt::AlignCenter, SimulatedMark);
      painter_.restore();
    }
    const double top = height_ - Margin - 12;
    Rule(top - 4, 0.4);
    const QFont font = TextFont(7.5);
    const QString pageText = totalPages_ > 0 ? QStringLiteral("Page %1 of %2").arg(page_).arg(totalPages_)
                                             : QStringLiteral("Page %1").arg(page_);
    const QFontMetricsF metrics(font, &pdf_);
    const double pageWidth = metrics.horizontalAdvance(pageText) / u_ + 2;
    const double leftWidth = ContentWidth() - pageWidth - 8;
    const QRgb leftColor = Simulated(d_) ? SimulatedColor : MutedColor;
    // The number whole beside the page; the simulated board's mark after it,
    // or on a line of its own below when a long number leaves it no room.
    const QString numbered = QStringLiteral("Certificate No. %1 \u00B7 issued %2").arg(number_, issue_.date);
    const QString both = numbered + QStringLiteral(" \u00B7 ") + SimulatedMark;
    if (!Simulated(d_) || metrics.horizontalAdvance(both) / u_ + 2 <= leftWidth) {
      Line(QRectF(left_, top, leftWidth, 12), Qt::AlignLeft, Simulated(d_) ? both : numbered, font, leftColor);
    } else {
      Line(QRectF(left_, top, leftWidth, 12), Qt::AlignLeft, numbered, font, leftColor);
      Line(QRectF(left_, top + 11, leftWidth, 12), Qt::AlignLeft, SimulatedMark, font, leftColor);
    }
    Line(QRectF(right_ - pageWidth, top, pageWidth, 12), Qt::AlignRight, pageText, font, MutedColor);
  }

  void Heading() {
    // The number whole where it fits beside the title: it takes the room it
    // needs, from 40 % of the width up to what the title leaves.
    const QFont titleFont = TextFont(18, true);
    const QFont numberFont = TextFont(10, true);
    const double titleWidth = QFontMetricsF(titleFont, &pdf_).horizontalAdvance(Title(d_, issue_)) / u_ + 12;
    const double numberWidth =
        std::clamp(QFontMetricsF(numberFont, &pdf_).horizontalAdvance(number_) / u_ + 2, ContentWidth() * 0.4,
                   std::max(ContentWidth() * 0.4, ContentWidth() - titleWidth));
    const double split = ContentWidth() - numberWidth;
    Line(QRectF(left_, y_, split, 26), Qt::AlignLeft, Title(d_, issue_), titleFont);
    Line(QRectF(left_ + split, y_, numberWidth, 13), Qt::AlignRight, QStringLiteral("Certificate No."), TextFont(8),
         MutedColor);
    Line(QRectF(left_ + split, y_ + 13, numberWidth, 14), Qt::AlignRight, number_, numberFont);
    y_ += 28;
    const QString subject =
        d_.procedure ? QStringLiteral("%1 \u00B7 channel 0 \u00B7 %2").arg(Utf8(d_.boardName), RangesText(d_))
                     : QStringLiteral("%1 \u00B7 channel 0 \u00B7 %2 %3")
                           .arg(Utf8(d_.boardName), Utf8(d_.rangeText),
                                d_.differential ? QStringLiteral("differential") : QStringLiteral("single-ended"));
    Line(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft, subject, TextFont(11));
    y_ += 20;
    Line(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft, ResultSummary(d_), TextFont(10.5, true));
    y_ += 20;
    if (Simulated(d_)) {
      Line(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft, SimulatedMark, TextFont(11, true), SimulatedColor);
      y_ += 18;
    }
    // A run that stopped after its as-found check adjusted nothing.
    if (d_.unfinished) {
      Paragraph(QStringLiteral("UNFINISHED RUN: ") + Utf8(*d_.unfinished), true, SimulatedColor);
      y_ += 2;
    }
    Rule(y_, 1.0, InkColor);
    y_ += 10;
  }

  // The height a section's heading takes.
  static constexpr double SectionHeight = 28;
  // The height of a table of `rows` rows and `notes` notes below it.
  static double TableHeight(std::size_t rows, int notes);

  // firstLines: the height of what follows it, kept with it where it fits
  // on a page.
  void Section(const QString& heading, double firstLines = 0) {
    // A heading never stays alone at the foot of a page.
    if (firstLines > 0) KeepTogether(SectionHeight + firstLines);
    EnsureSpace(52);
    y_ += 6;
    Line(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft, heading, TextFont(11, true));
    y_ += 17;
    Rule(y_);
    y_ += 5;
  }

  enum class Value { Text, Mono };

  static QFont FieldFont(Value kind) { return kind == Value::Text ? TextFont(9) : MonoFont(8.5); }

  // The height of a Field with this value.
  double FieldHeight(const QString& value, Value kind = Value::Text) {
    return std::max(11.0, Wrapped({}, ContentWidth() - LabelWidth, value, FieldFont(kind), InkColor, false)) + 2;
  }

  void Field(const QString& label, const QString& value, Value kind = Value::Text) {
    const double height = FieldHeight(value, kind);
    EnsureSpace(height);
    Line(QRectF(left_, y_, LabelWidth - 8, 12), Qt::AlignLeft, label, TextFont(9), MutedColor);
    Wrapped(QPointF(left_ + LabelWidth, y_ + (kind == Value::Text ? 0 : 0.8)), ContentWidth() - LabelWidth, value,
            FieldFont(kind), InkColor, true);
    y_ += height;
  }

  double ParagraphHeight(const QString& text, bool bold = false) {
    return Wrapped({}, ContentWidth(), text, TextFont(9, bold), InkColor, false) + 4;
  }

  // Kept on one page like a field; the 4 points added are the gap to the next block.
  void Paragraph(const QString& text, bool bold = false, QRgb color = InkColor) {
    const QFont font = TextFont(9, bold);
    const double height = Wrapped({}, ContentWidth(), text, font, color, false) + 4;
    EnsureSpace(height);
    Wrapped(QPointF(left_, y_), ContentWidth(), text, font, color, true);
    y_ += height;
  }

  // Moves the cursor without a page check; the next block asks for its own space.
  void Space(double points) { y_ += points; }

  // A table: a header of two-line titles and rows of one-line cells, kept on
  // one page when it fits on one; the header again on each page it runs on.
  struct Column {
    QString title;  // name and unit on two lines
    double weight;  // of the content width, among all columns
    Qt::Alignment align;
  };
  // notes is the number of note lines the caller prints with the table; room for them counts when
  // deciding whether the table fits, so they are not left behind on another page.
  void Table(const std::vector<Column>& columns, const std::vector<QStringList>& rows, int notes);

  // A series' heading and table, kept with the keepWithBelow points that
  // follow it when all fit on one page.
  void Points(record::SeriesKind kind, const record::Series& s, const SeriesScale& scale, double keepWithBelow = 0);
  // The height Points takes for the series.
  double PointsHeight(const record::Series& s) const {
    return SectionHeight + TableHeight(s.points.size(), NotesOf(s, !issue_.verificationOnly).Count());
  }

  static constexpr double PlotSpace = PlotHeight + 10;

  void Plot(const PlotData& plot, bool withUncertainty) {
    EnsureSpace(PlotSpace);
    y_ += 8;
    const QRectF rect(left_, y_, ContentWidth(), PlotHeight);
    plots_.push_back({page_, rect});
    if (Drawing()) DrawPlot(painter_, plot, Device(rect), withUncertainty);
    y_ += PlotHeight;
  }

  // The heading of a range and mode of a procedure's run: above its
  // series' headings, with a heavier rule.
  static constexpr double RangeHeadingHeight = 34;
  void RangeHeading(const QString& heading) {
    EnsureSpace(RangeHeadingHeight + 52);
    y_ += 10;
    Line(QRectF(left_, y_, ContentWidth(), 18), Qt::AlignLeft, heading, TextFont(12.5, true));
    y_ += 19;
    Rule(y_, 1.0, InkColor);
    y_ += 5;
  }

  // The room a page has below its header.
  double PageRoom() { return bottom_ - FirstLine(); }

  void Note(const QString& text) {
    const QFont font = TextFont(7.5);
    const double height = Wrapped({}, ContentWidth(), text, font, MutedColor, false) + 1.5;
    EnsureSpace(height);
    Wrapped(QPointF(left_, y_), ContentWidth(), text, font, MutedColor, true);
    y_ += height;
  }

  CertificateLayout Layout() const {
    CertificateLayout layout;
    layout.pages = page_;
    if (!plots_.empty()) {
      layout.plotPage = plots_.front().page;
      layout.plotRect = plots_.front().rect;
    }
    layout.plots = plots_;
    return layout;
  }

  // The counting pass (no total of pages yet) lays out without painting, so
  // the document is drawn, and its fonts embedded, once.
  bool Drawing() const { return totalPages_ > 0; }

 private:
  QPdfWriter& pdf_;
  QPainter& painter_;
  const record::Record& d_;
  const Issue& issue_;
  QString number_;
  int totalPages_;
  double width_ = 0;
  double height_ = 0;
  double u_ = 1;
  double left_ = 0;
  double right_ = 0;
  double bottom_ = 0;
  double y_ = 0;
  int page_ = 1;
  std::vector<PlacedPlot> plots_;
};

constexpr double CellPadding = 4;
constexpr double RowHeight = 13;
constexpr double HeaderHeight = 24;
constexpr double NoteHeight = 11;

double Document::TableHeight(std::size_t rows, int notes) {
  return HeaderHeight + RowHeight * static_cast<double>(rows) + 4 + notes * NoteHeight;
}

void Document::Table(const std::vector<Column>& columns, const std::vector<QStringList>& rows, int notes) {
  double total = 0;
  for (const Column& c : columns) total += c.weight;
  const QFont cellFont = TextFont(8);
  const QFont headerFont = TextFont(7.5, true);
  const auto header = [&] {
    EnsureSpace(HeaderHeight + RowHeight);
    if (Drawing()) painter_.fillRect(Device(QRectF(left_, y_, ContentWidth(), HeaderHeight)), QColor(HeaderFill));
    double x = left_;
    for (const Column& c : columns) {
      const double w = c.weight / total * ContentWidth();
      const QStringList lines = c.title.split(u'\n');
      for (int i = 0; i < lines.size() && i < 2; ++i)
        Line(QRectF(x + CellPadding, y_ + 2 + 10 * i, w - 2 * CellPadding, 10), c.align, lines[i], headerFont);
      x += w;
    }
    y_ += HeaderHeight;
  };
  // A table that fits on a page of its own is not split.
  KeepTogether(TableHeight(rows.size(), notes));
  header();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (y_ + RowHeight > bottom_) {
      NewPage();
      header();
    }
    if (i % 2 == 1 && Drawing())
      painter_.fillRect(Device(QRectF(left_, y_, ContentWidth(), RowHeight)), QColor(StripeFill));
    double x = left_;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const double w = columns[c].weight / total * ContentWidth();
      Line(QRectF(x + CellPadding, y_, w - 2 * CellPadding, RowHeight), columns[c].align,
           rows[i].value(static_cast<qsizetype>(c)), cellFont);
      x += w;
    }
    y_ += RowHeight;
  }
  Rule(y_);
  y_ += 4;
}

void Document::Points(record::SeriesKind kind, const record::Series& s, const SeriesScale& scale,
                      double keepWithBelow) {
  const bool withU = !issue_.verificationOnly;
  const bool kPerPoint = withU && !CommonCoverageFactor(d_);
  std::vector<Column> columns{
      {QStringLiteral("Applied\n(V)"), 0.08, Qt::AlignRight},
      {QStringLiteral("N"), 0.045, Qt::AlignRight},
      {QStringLiteral("Reading\n(counts)"), 0.105, Qt::AlignRight},
      {QStringLiteral("Error\n(counts)"), 0.09, Qt::AlignRight},
      {QStringLiteral("Error\n(\u00B5V)"), 0.085, Qt::AlignRight},
  };
  if (withU) {
    columns.push_back({QStringLiteral("U\n(counts)"), 0.085, Qt::AlignRight});
    columns.push_back({QStringLiteral("U\n(\u00B5V)"), 0.075, Qt::AlignRight});
    if (kPerPoint) columns.push_back({QStringLiteral("k"), 0.05, Qt::AlignRight});
  }
  columns.push_back({QStringLiteral("Limits\n(counts)"), 0.09, Qt::AlignRight});
  if (withU) columns.push_back({QStringLiteral("TUR"), 0.07, Qt::AlignRight});
  columns.push_back({QStringLiteral("Verdict"), 0.16, Qt::AlignLeft});

  const SeriesNotes n = NotesOf(s, withU);
  std::vector<QStringList> rows;
  for (const record::CheckResult& c : s.points) {
    const model::CheckPoint& p = c.point;
    const RowFigures f = FiguresOf(p, withU, scale.voltsPerCount);
    QStringList row{Volts(p.AppliedVolts), QString::number(p.Samples), f.reading, f.errorCounts, f.errorMicroVolts};
    if (withU) {
      // ILAC-P14: where U is the lab's CMC rather than k u_c, the row says so.
      const QString mark = p.RaisedToCmc && p.ExpandedCounts ? RaisedMark : QString();
      row << f.expandedCounts + mark << f.expandedMicroVolts + mark;
      if (kPerPoint) row << (p.ExpandedCounts ? CoverageFactorText(CoverageFactorOf(d_, p)) : NotEvaluated);
    }
    // The record's one T as typed; a T from an accuracy to five digits,
    // which the column holds beside a k column too.
    row << QStringLiteral("\u00B1") + (scale.toleranceCounts ? QString::number(*scale.toleranceCounts, 'g', 6)
                                                             : QString::number(p.ToleranceCounts, 'g', 5));
    if (withU) {
      QString tur = NotEvaluated;
      if (p.Tur) {
        tur = Fixed(*p.Tur, 2);
        if (model::TurTooLow(p.Tur)) tur += QStringLiteral(" *");
      }
      row << tur;
    }
    row << VerdictWords(p.Verdict) + (p.Clipped ? QStringLiteral(" (clipped)") : QString());
    rows.push_back(row);
  }
  const int notes = n.Count();
  const double whole = PointsHeight(s);
  if (keepWithBelow > 0 && whole + keepWithBelow <= PageRoom())
    KeepTogether(whole + keepWithBelow);
  else
    KeepTogether(whole);
  Section(SeriesTitle(kind) + QStringLiteral(" \u2014 verdict: ") + VerdictWords(s.verdict));
  if (s.through) Note(QStringLiteral("Read through ") + ThroughText(*s.through) + QStringLiteral("."));
  Table(columns, rows, notes);
  if (n.lowTur) Note(LowTurNote());
  if (n.notEvaluated) Note(NotEvaluated + QStringLiteral(" not evaluated: one sample shows no scatter."));
  if (n.clipped) Note(QStringLiteral("clipped: a reading at the end of the scale, failed whatever the tolerance."));
  if (n.inconclusive)
    Note(
        QStringLiteral("inconclusive: U is not smaller than T, so the point can be stated neither to pass nor "
                       "to fail."));
  if (n.raised)
    Note(RaisedMark.trimmed() +
         QStringLiteral(" U raised to the laboratory's CMC at this voltage: k \u00B7 u_c was smaller (ILAC-P14)."));
}

}  // namespace

namespace {

QString TimeOrNot(const std::optional<std::string>& time) { return time ? Utf8(*time) : NotGiven; }

// The lab's own budget, as the uncertainty statement words it.
QString BudgetSentences(const record::Record& d) {
  if (d.procedure) {
    // Each range has its own budget, stated with it.
    QStringList names;
    bool repeatability = false;
    bool cmc = false;
    for (const record::RangeSeries& r : d.ranges) {
      if (!r.budget) continue;
      for (const record::Contribution& c : r.budget->contributions)
        if (!names.contains(Utf8(c.name))) names << Utf8(c.name);
      repeatability = repeatability || r.budget->repeatability.has_value();
      cmc = cmc || r.budget->cmc.has_value();
    }
    QString said;
    if (!names.isEmpty())
      said += QStringLiteral(" It also holds the laboratory's own contributions: %1.")
                  .arg(names.join(QStringLiteral("; ")));
    if (repeatability)
      said += QStringLiteral(
          " Where marked so in the record, the laboratory's repeatability determined beforehand stands in for "
          "the scatter of the few readings.");
    if (cmc) said += QStringLiteral(" No U is below the laboratory's CMC on its range and mode.");
    if (!said.isEmpty()) said += QStringLiteral(" Each range states its own figures.");
    return said;
  }
  const std::optional<record::Budget>& budget = ConditionsOf(d).budget;
  if (!budget) return {};
  QString said;
  if (!budget->contributions.empty()) {
    QStringList names;
    for (const record::Contribution& c : budget->contributions) names << Utf8(c.name);
    said +=
        QStringLiteral(" It also holds the laboratory's own contributions: %1.").arg(names.join(QStringLiteral("; ")));
  }
  if (const auto& r = budget->repeatability)
    said += QStringLiteral(
                " Where marked so in the record, the laboratory's repeatability determined beforehand (s = %1 "
                "counts, %2 degrees of freedom) stands in for the scatter of the few readings.")
                .arg(QString::number(r->SigmaCounts, 'g', 6), QString::number(r->DegreesOfFreedom, 'g', 6));
  if (const auto& cmc = budget->cmc)
    said += QStringLiteral(" No U is below the laboratory's CMC on this range, %1 \u00B5V + %2 ppm of the voltage.")
                .arg(QString::number(cmc->Volts * 1e6, 'g', 6), QString::number(cmc->Ppm, 'g', 6));
  return said;
}

QString UncertaintyStatement(const record::Record& d, const Issue& issue) {
  if (issue.verificationOnly)
    return QStringLiteral(
        "This is a verification statement without uncertainty: each verdict compares the error with the "
        "tolerance alone, and no expanded uncertainty, coverage factor or TUR is stated.");
  const std::optional<QString> k = CommonCoverageFactor(d);
  const QString coverage = k ? QStringLiteral("k = %1, coverage probability \u2248 95 %").arg(*k)
                             : QStringLiteral("k as each row states it, coverage probability \u2248 95 %");
  const QString how = d.schema >= 3
                          ? QStringLiteral(
                                "U = k \u00B7 u_c, k from Student's t at the effective degrees of freedom of u_c "
                                "(Welch\u2013Satterthwaite)")
                          : QStringLiteral("U = k \u00B7 u_c, k = 2 whatever the number of samples (record schema 2)");
  return QStringLiteral(
             "The expanded uncertainty U (%1; %2) combines the scatter of the readings, the resolution of the "
             "board and the reference's uncertainty. U is stated with at most two significant digits and the "
             "error and reading to U's last digit; the record keeps the exact figures.%3")
      .arg(coverage, how, BudgetSentences(d));
}

// Where the procedure took its accuracy figures from, as its file names it.
QString AccuracyReference(const record::Record& d) {
  const std::string& reference = d.procedure->accuracyReference;
  return reference.empty() ? QStringLiteral("not given: the procedure names no document") : Utf8(reference);
}

// A procedure's run at a glance: a row per range and mode with its verdicts,
// the lowest TUR and the largest share of its tolerance an error takes, of
// the points it was left with (as left, or the check).
void Summary(Document& doc, const record::Record& d, const Issue& issue) {
  const bool withU = !issue.verificationOnly;
  const bool calibration = d.IsCalibration();
  std::vector<Document::Column> columns{{QStringLiteral("Range"), 0.15, Qt::AlignLeft},
                                        {QStringLiteral("Input"), 0.15, Qt::AlignLeft}};
  if (calibration) {
    columns.push_back({QStringLiteral("As found"), 0.17, Qt::AlignLeft});
    columns.push_back({QStringLiteral("As left"), 0.17, Qt::AlignLeft});
  } else {
    columns.push_back({QStringLiteral("Verdict"), 0.34, Qt::AlignLeft});
  }
  columns.push_back({QStringLiteral("Points"), 0.08, Qt::AlignRight});
  if (withU) columns.push_back({QStringLiteral("Lowest\nTUR"), 0.11, Qt::AlignRight});
  columns.push_back({QStringLiteral("Largest\n|error| / T"), 0.17, Qt::AlignRight});

  bool lowTur = false;
  std::vector<QStringList> rows;
  for (const record::RangeSeries& r : d.ranges) {
    const record::Series* last = FinalSeries(r);
    const auto verdict = [](const std::optional<record::Series>& s) {
      return s ? VerdictWords(s->verdict) : QStringLiteral("not measured");
    };
    QStringList row{Utf8(r.rangeText), ModeText(r.differential)};
    if (calibration)
      row << verdict(r.asFound) << verdict(r.asLeft);
    else
      row << verdict(r.checks);
    row << (last ? QString::number(last->points.size()) : NotEvaluated);
    std::optional<double> tur;
    std::optional<double> share;
    if (last)
      for (const record::CheckResult& c : last->points) {
        const model::CheckPoint& p = c.point;
        if (p.Tur && (!tur || *p.Tur < *tur)) tur = p.Tur;
        if (p.ToleranceCounts > 0) share = std::max(share.value_or(0), std::fabs(p.ErrorCounts) / p.ToleranceCounts);
      }
    if (withU) {
      QString text = tur ? Fixed(*tur, 2) : NotEvaluated;
      if (model::TurTooLow(tur)) {
        text += QStringLiteral(" *");
        lowTur = true;
      }
      row << text;
    }
    row << (share ? Fixed(*share * 100, 0) + QStringLiteral(" %") : NotEvaluated);
    rows.push_back(row);
  }
  const QString of = calibration ? QStringLiteral("as-left") : QStringLiteral("checked");
  const QString figures = withU ? QStringLiteral(
                                      "The lowest TUR and the largest |error| / T are those of each range's %1 points; "
                                      "each range's results follow on the next pages.")
                                      .arg(of)
                                : QStringLiteral(
                                      "The largest |error| / T is that of each range's %1 points; each range's results "
                                      "follow on the next pages.")
                                      .arg(of);
  const int notes = 1 + (lowTur ? 1 : 0);
  doc.KeepTogether(Document::SectionHeight + Document::TableHeight(rows.size(), notes));
  doc.Section(QStringLiteral("Results by range and input mode"));
  doc.Table(columns, rows, notes);
  if (lowTur) doc.Note(LowTurNote());
  doc.Note(figures);
}

// A range and mode of a procedure's run: its heading, accuracy and budget,
// its tables and its plot, on one page where they fit; the last one keeps
// the statements (keepWithLast points of them) with it where it can.
void RangeResults(Document& doc, const record::Record& d, const record::RangeSeries& r, const Issue& issue,
                  double keepWithLast) {
  std::vector<std::pair<QString, QString>> fields{
      {QStringLiteral("Tolerance"), AccuracyText(r)},
      {QStringLiteral("Samples"), QStringLiteral("%1 a point, after a settling time of %2 s")
                                      .arg(r.samples)
                                      .arg(QString::number(r.settleSeconds, 'g', 6))}};
  if (r.budget) {
    const record::Budget& b = *r.budget;
    if (b.cmc)
      fields.emplace_back(QStringLiteral("Laboratory's CMC"),
                          QStringLiteral("%1 \u00B5V + %2 ppm of the voltage (expanded, about 95 %)")
                              .arg(QString::number(b.cmc->Volts * 1e6, 'g', 6), QString::number(b.cmc->Ppm, 'g', 6)));
    if (b.repeatability)
      fields.emplace_back(QStringLiteral("Repeatability"),
                          QStringLiteral("s = %1 counts, %2 degrees of freedom, determined beforehand")
                              .arg(QString::number(b.repeatability->SigmaCounts, 'g', 6),
                                   QString::number(b.repeatability->DegreesOfFreedom, 'g', 6)));
    if (!b.contributions.empty()) {
      QStringList names;
      for (const record::Contribution& c : b.contributions) names << Utf8(c.name);
      fields.emplace_back(QStringLiteral("Lab's contributions"), names.join(QStringLiteral("; ")));
    }
  }
  const std::vector<record::KindSeries> series = SeriesOf(r);
  double block = Document::RangeHeadingHeight;
  for (const auto& [label, value] : fields) block += doc.FieldHeight(value);
  for (const record::KindSeries& s : series) block += doc.PointsHeight(*s.series);
  if (!series.empty()) block += Document::PlotSpace;
  doc.KeepTogether(keepWithLast > 0 && block + keepWithLast <= doc.PageRoom() ? block + keepWithLast : block);

  doc.RangeHeading(RangeModeText(r));
  for (const auto& [label, value] : fields) doc.Field(label, value);
  // Each point states its own T, from the accuracy at its voltage.
  const SeriesScale scale{ScaleOf(r.range).voltsPerCount, std::nullopt};
  for (std::size_t i = 0; i < series.size(); ++i)
    doc.Points(series[i].kind, *series[i].series, scale,
               i + 1 == series.size() ? Document::PlotSpace + keepWithLast : 0);
  if (!series.empty()) doc.Plot(PlotOf(d, r), !issue.verificationOnly);
}

int Render(const record::Record& d, const Issue& issue, QPdfWriter& pdf, int totalPages, CertificateLayout* layout) {
  QPainter painter;
  if (totalPages > 0) {
    if (!painter.begin(&pdf)) throw RenderError("Cannot start the certificate's document");
    painter.setRenderHint(QPainter::Antialiasing);
  }
  Document doc(pdf, painter, d, issue, totalPages);
  doc.Heading();
  const record::Conditions& conditions = ConditionsOf(d);
  if (d.procedure) Summary(doc, d, issue);

  // Schema 3 names who calibrated for whom, and where; schema 2 could not.
  if (d.schema >= 3) {
    doc.Section(QStringLiteral("Laboratory and customer"));
    if (d.laboratory) {
      const record::Laboratory& lab = *d.laboratory;
      doc.Field(QStringLiteral("Laboratory"), Utf8(lab.name));
      doc.Field(QStringLiteral("Address"), lab.address ? Lines(*lab.address) : NotGiven);
      QString accreditation = NotGiven;
      if (lab.accreditationBody || lab.accreditationNumber)
        accreditation = Utf8Or(lab.accreditationBody, NotGiven) + QStringLiteral(", number ") +
                        Utf8Or(lab.accreditationNumber, NotGiven);
      doc.Field(QStringLiteral("Accreditation"), accreditation);
    } else {
      doc.Field(QStringLiteral("Laboratory"), NotGiven);
    }
    doc.Field(QStringLiteral("Place of calibration"), Utf8Or(d.location, NotGiven));
    doc.Field(QStringLiteral("Customer"), Utf8Or(d.customer, NotGiven));
    // Schema 4 keeps where the customer is and when the item came in.
    if (d.schema >= 4 || d.customerAddress)
      doc.Field(QStringLiteral("Customer's address"), d.customerAddress ? Lines(*d.customerAddress) : NotGiven);
    if (d.schema >= 4 || d.received) doc.Field(QStringLiteral("Item received"), Utf8Or(d.received, NotGiven));
  }

  doc.Section(QStringLiteral("Instrument"));
  doc.Field(QStringLiteral("Board"),
            QStringLiteral("%1, product ID 0x%2, %3")
                .arg(Utf8(d.boardName), QString::number(d.productId, 16).toUpper(),
                     d.hardwareTable ? QStringLiteral("with a hardware calibration table")
                                     : QStringLiteral("without a hardware calibration table")));
  if (d.schema >= 3) doc.Field(QStringLiteral("Serial or asset no."), Utf8Or(d.serial, NotGiven));
  if (d.procedure) {
    QString input = QStringLiteral("channel 0, %1 (the summary lists them)").arg(RangesText(d));
    if (d.IsCalibration())
      input += QStringLiteral("; adjusted on %1, %2").arg(Utf8(d.rangeText), ModeText(d.differential));
    doc.Field(QStringLiteral("Input"), input);
  } else {
    doc.Field(QStringLiteral("Input"), QStringLiteral("channel 0, %1, %2")
                                           .arg(Utf8(d.rangeText), d.differential ? QStringLiteral("differential")
                                                                                  : QStringLiteral("single-ended")));
  }
  if (d.library)
    doc.Field(QStringLiteral("Acquisition library"),
              Utf8(d.library->name) + (d.library->simulated ? QStringLiteral(" \u2014 the simulated board")
                                                            : QStringLiteral(" (the board maker's)")));

  const QString method = d.procedure
                             ? QStringLiteral("documented procedure %1, revision %2: %3")
                                   .arg(Utf8(d.procedure->id), Utf8(d.procedure->revision), Utf8(d.procedure->title))
                             : QString();
  // A long title's method stays with its heading.
  doc.Section(d.IsCalibration() ? QStringLiteral("Calibration") : QStringLiteral("Verification"),
              d.procedure ? doc.FieldHeight(method) : 0);
  if (d.procedure) {
    const record::ProcedureUsed& procedure = *d.procedure;
    doc.Field(QStringLiteral("Method"), method);
    doc.Field(QStringLiteral("Procedure's SHA-256"), Utf8(procedure.sha256), Document::Value::Mono);
    doc.Field(QStringLiteral("Tolerances from"), AccuracyReference(d));
  }
  if (d.startTime || d.endTime) {
    doc.Field(QStringLiteral("Started"), TimeOrNot(d.startTime));
    doc.Field(QStringLiteral("Ended"), TimeOrNot(d.endTime));
  } else {
    doc.Field(QStringLiteral("Date and time"), Utf8(d.time));
  }
  doc.Field(QStringLiteral("Date of issue"), issue.date);
  doc.Field(QStringLiteral("Measured by"), Utf8Or(conditions.operatorName, NotGiven));
  doc.Field(QStringLiteral("Authorized by"), issue.approvedBy ? Shown(*issue.approvedBy) : NotGiven);
  if (conditions.standard) {
    doc.Field(QStringLiteral("Reference standard"), StandardText(*conditions.standard));
    doc.Field(QStringLiteral("Its calibration"), StandardCertificateText(*conditions.standard));
  } else {
    doc.Field(QStringLiteral("Reference standard"), Utf8Or(conditions.reference, NotGiven));
  }
  doc.Field(QStringLiteral("Reference uncertainty"), ReferenceUncertaintyText(d));
  doc.Field(QStringLiteral("Ambient temperature"),
            conditions.temperatureC ? Volts(*conditions.temperatureC) + QStringLiteral(" \u00B0C") : NotGiven);
  if (d.schema >= 3) {
    doc.Field(QStringLiteral("Relative humidity"),
              conditions.humidityPercent ? Volts(*conditions.humidityPercent) + QStringLiteral(" %") : NotGiven);
    // The record keeps the source's command line; the page says how.
    doc.Field(QStringLiteral("Voltages applied"),
              !d.appliedBy          ? NotGiven
              : d.appliedBy->prompt ? QStringLiteral("set by the operator before each point")
                                    : QStringLiteral("set by the program through the source's remote control"));
    // A procedure's run waits this after the source is set, then each
    // range's own time, which its results state.
    if (d.settleSeconds)
      doc.Field(QStringLiteral("Settling time"),
                Volts(*d.settleSeconds) + (d.procedure ? QStringLiteral(" s after each voltage is set, then each "
                                                                        "range's own as its results state")
                                                       : QStringLiteral(" s")));
    if (conditions.maxDeviationPercent)
      doc.Field(QStringLiteral("Adjustment points"),
                QStringLiteral("a reading at most %1 % of the span from its applied voltage")
                    .arg(Volts(*conditions.maxDeviationPercent)));
  }
  doc.Field(QStringLiteral("Next calibration due"), Utf8Or(conditions.due, NotGiven));
  doc.Field(QStringLiteral("Program"), Utf8(d.programName) + u' ' + Utf8(d.programVersion));
  if (issue.signerFingerprint)
    doc.Field(QStringLiteral("Record signed by key"), *issue.signerFingerprint, Document::Value::Mono);
  if (d.previousRecordSha256)
    doc.Field(QStringLiteral("Previous record"), QStringLiteral("SHA-256 ") + Utf8(*d.previousRecordSha256),
              Document::Value::Mono);
  doc.Field(QStringLiteral("Measurement record"),
            d.schema >= 3 ? QStringLiteral("format version %1").arg(d.schema)
                          : QStringLiteral("format version %1, written by an earlier release: it names no "
                                           "laboratory, customer, serial, end time or acquisition library")
                                .arg(d.schema));
  doc.Section(QStringLiteral("Traceability"));
  doc.Paragraph(TraceabilityText(d));

  if (d.correction) {
    const record::Correction& c = *d.correction;
    doc.Section(QStringLiteral("Correction"));
    doc.Field(QStringLiteral("Function"), Utf8(c.functionText), Document::Value::Mono);
    doc.Field(QStringLiteral("Gain"), QStringLiteral("%1  (%2)").arg(Shortest(c.gain), Utf8(c.gainHex)),
              Document::Value::Mono);
    doc.Field(QStringLiteral("Offset (counts)"), QStringLiteral("%1  (%2)").arg(Shortest(c.offset), Utf8(c.offsetHex)),
              Document::Value::Mono);
    if (d.fit) doc.Field(QStringLiteral("Fit"), FitText(d, Utf8(*d.fit)));
    // Without a table in the board the function is what the results rest on.
    if (!d.table && HasAsLeft(d))
      doc.Paragraph(QStringLiteral("The as-left results hold only with the correction function %1 applied in "
                                   "software to the board's readings.")
                        .arg(Utf8(c.functionText)));
  }
  if (!d.points.empty()) {
    // The heading stays with its table.
    doc.KeepTogether(Document::SectionHeight + Document::TableHeight(d.points.size(), 0));
    doc.Section(QStringLiteral("Adjustment points"));
    std::vector<QStringList> rows;
    for (const record::Reading& r : d.points)
      rows.push_back({Utf8(r.role), r.appliedVolts ? Volts(*r.appliedVolts) : NotEvaluated,
                      QString::number(r.raw.Count), Fixed(r.raw.Mean, 3),
                      r.raw.Count > 1 ? Fixed(r.raw.Sigma, 3) : NotEvaluated, Utf8(r.readingText)});
    doc.Table({{QStringLiteral("Point"), 0.12, Qt::AlignLeft},
               {QStringLiteral("Applied\n(V)"), 0.14, Qt::AlignRight},
               {QStringLiteral("N"), 0.10, Qt::AlignRight},
               {QStringLiteral("Raw mean\n(counts)"), 0.18, Qt::AlignRight},
               {QStringLiteral("s\n(counts)"), 0.14, Qt::AlignRight},
               {QStringLiteral("Reading\n(V)"), 0.32, Qt::AlignRight}},
              rows, 0);
  }
  if (d.table) {
    doc.Section(QStringLiteral("Calibration table"));
    doc.Field(QStringLiteral("File"), Utf8(d.table->path), Document::Value::Mono);
    doc.Field(QStringLiteral("SHA-256"), Utf8(d.table->sha256), Document::Value::Mono);
    if (HasAsLeft(d))
      doc.Paragraph(QStringLiteral("The as-left results hold only with the table of SHA-256 %1 loaded into the board.")
                        .arg(Utf8(d.table->sha256)));
  }

  doc.Section(QStringLiteral("Decision rule and uncertainty"));
  doc.Paragraph(DecisionRuleSentence(d, !issue.verificationOnly));
  doc.Paragraph(UncertaintyStatement(d, issue));

  const QStringList statements{
      StatementText(d, &record::Laboratory::itemCalibrated,
                    QStringLiteral("The results relate only to the item calibrated, as received, at the time and "
                                   "under the conditions stated.")),
      StatementText(d, &record::Laboratory::reproduction,
                    QStringLiteral("This certificate shall not be reproduced except in full without the written "
                                   "approval of the laboratory.")),
      issue.approvedBy
          ? QStringLiteral("Authorized by %1 on %2.").arg(Shown(*issue.approvedBy), issue.date)
          : QStringLiteral("Not authorized: no approver was named when it was issued on %1.").arg(issue.date),
  };
  const QString endLine = QStringLiteral("\u2014 End of certificate %1 \u2014").arg(CertificateNumber(d));
  double statementsHeight = Document::SectionHeight + 6 + doc.ParagraphHeight(endLine, true);
  for (const QString& text : statements) statementsHeight += doc.ParagraphHeight(text);

  // The last table keeps the plot and the statements with it when they fit
  // on one page: no page holds only the statements and the end line.
  if (d.procedure) {
    for (std::size_t i = 0; i < d.ranges.size(); ++i)
      RangeResults(doc, d, d.ranges[i], issue, i + 1 == d.ranges.size() ? statementsHeight : 0);
  } else {
    const std::vector<record::KindSeries> series = record::SeriesOf(d);
    const SeriesScale scale{d.VoltsPerCount(), conditions.toleranceCounts};
    for (std::size_t i = 0; i < series.size(); ++i)
      doc.Points(series[i].kind, *series[i].series, scale,
                 i + 1 == series.size() ? Document::PlotSpace + statementsHeight : 0);
    if (!series.empty()) doc.Plot(PlotOf(d), !issue.verificationOnly);
  }

  doc.KeepTogether(statementsHeight);
  doc.Section(QStringLiteral("Statements"));
  for (const QString& text : statements) doc.Paragraph(text);
  doc.Space(6);
  doc.Paragraph(endLine, true);

  doc.EndPage();
  if (painter.isActive() && !painter.end()) throw RenderError("Cannot finish the certificate's document");
  if (layout != nullptr) *layout = doc.Layout();
  return doc.Page();
}

// Renders once into memory. pages must not be null and receives the number of pages; layout may be
// null.
QByteArray RenderPass(const record::Record& d, const Issue& issue, PageSize size, int totalPages,
                      CertificateLayout* layout, int* pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  // Document scales points by the same constant, so the writer has to use it before painting
  // starts; a different resolution would scale the whole page wrongly.
  pdf.setResolution(Resolution);
  pdf.setPageSize(QPageSize(size == PageSize::A4 ? QPageSize::A4 : QPageSize::Letter));
  // Document keeps its own margins, so the writer's are zero and the painter's origin is the
  // corner of the sheet.
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  pdf.setTitle(Title(d, issue) + QStringLiteral(" ") + CertificateNumber(d) + QStringLiteral(" \u2014 ") +
               Utf8(d.boardName));
  pdf.setCreator(Utf8(d.programName) + u' ' + Utf8(d.programVersion));
  *pages = Render(d, issue, pdf, totalPages, layout);
  return bytes;
}

}  // namespace

QString DecisionRuleSentence(const record::Record& d, bool withUncertainty) {
  const record::Conditions& c = ConditionsOf(d);
  // A procedure's run: the accuracy its verdicts rest on, before the rule.
  // One that names no document says so rather than quoting none.
  QString conformity;
  if (d.procedure) {
    const QString id = Utf8(d.procedure->id);
    const QString revision = Utf8(d.procedure->revision);
    const QString source =
        d.procedure->accuracyReference.empty()
            ? QStringLiteral(
                  "the accuracy of the procedure %1, revision %2, which names no document it is taken "
                  "from; the procedure takes every tolerance from it")
                  .arg(id, revision)
            : QStringLiteral(
                  "the accuracy stated in \u201C%1\u201D, from which the procedure %2, revision %3, "
                  "takes every tolerance")
                  .arg(Utf8(d.procedure->accuracyReference), id, revision);
    conformity = QStringLiteral("Each verdict states whether the point conforms to ") + source +
                 QStringLiteral(
                     ": T = ppm of the reading \u00D7 |V| + ppm of the range \u00D7 its full scale + counts, the "
                     "figures stated with each range and mode. ");
  }
  const QString tolerance = d.procedure ? QStringLiteral("at its voltage")
                                        : QStringLiteral("= \u00B1%1 (\u00B1%2 %3V)")
                                              .arg(CountsWithUnit(c.toleranceCounts),
                                                   MicroVolts(c.toleranceCounts * d.VoltsPerCount()), Micro);
  // Schema 4 on: no statement where U cannot support one.
  const QString noStatement =
      d.schema >= 4 && withUncertainty
          ? QStringLiteral(
                " Where U is not smaller than T no statement of conformity can be made (ILAC-G8:09/2019, 4.2): "
                "such a point is inconclusive, unless its error exceeds T + U, when it fails.")
          : QString();
  const QString simpleRisk = QStringLiteral(
      " The risk of a false acceptance is up to 50 % for a point whose error lies at the tolerance limit.");
  if (c.rule == model::DecisionRule::Simple && !withUncertainty)
    return conformity +
           QStringLiteral(
               "Simple acceptance: a point passes when its error is within the tolerance T %1, and fails "
               "otherwise.")
               .arg(tolerance) +
           simpleRisk;
  if (c.rule == model::DecisionRule::Simple) {
    return conformity +
           QStringLiteral(
               "Simple acceptance: a point passes when its error is within the tolerance T %1, and fails "
               "otherwise; its expanded uncertainty U is stated but not used to decide.")
               .arg(tolerance) +
           simpleRisk + noStatement;
  }
  return conformity +
         QStringLiteral(
             "Guarded acceptance with a guard band equal to each point's expanded uncertainty U against "
             "the tolerance T %1: a point passes when |error| \u2264 T \u2212 U and fails when |error| > T + U; in "
             "between it is a conditional pass when |error| \u2264 T and a conditional fail otherwise, and a "
             "conditional pass is not a pass. The guard band keeps the risk of a false acceptance of a passing "
             "point below 2.3 % (the one tail beyond U of a coverage probability of 95.45 %).")
             .arg(tolerance) +
         noStatement;
}

// The record's own number when it has one. Otherwise the number is built from the record alone, so
// repeated calls, such as those for the header, footer and PDF title, give the same one.
QString CertificateNumber(const record::Record& d) {
  if (d.certificateNumber) return Utf8(*d.certificateNumber);
  // A record without one: its date and time to the second, which tell one
  // run from another and sort, and the unit's serial when the record has it.
  QString digits;
  // Only the digits are kept, whatever separates them, and the start time is preferred to the
  // single time.
  for (const QChar c : Utf8(d.startTime.value_or(d.time)))
    if (c.isDigit()) digits += c;
  // Eight digits of the date, then six of the time of day; the digits of the UTC offset that
  // follow are dropped.
  QString number = QStringLiteral("SC-%1-%2").arg(digits.left(8), digits.mid(8, 6));
  if (d.serial) number += u'-' + Utf8(*d.serial);
  return number;
}

namespace {

std::optional<QString> WithoutUncertainty(const std::vector<record::KindSeries>& series) {
  for (const record::KindSeries& s : series)
    for (std::size_t i = 0; i < s.series->points.size(); ++i) {
      const model::CheckPoint& p = s.series->points[i].point;
      if (!p.ExpandedCounts)
        return QStringLiteral("%1[%2] at %3 V")
            .arg(s.kind == record::SeriesKind::Verification ? QStringLiteral("points")
                                                            : RecordKeyOf(s.kind) + QStringLiteral(".points"))
            .arg(i)
            .arg(Volts(p.AppliedVolts));
    }
  return std::nullopt;
}

}  // namespace

std::optional<QString> PointWithoutUncertainty(const record::Record& d) {
  if (std::optional<QString> point = WithoutUncertainty(record::SeriesOf(d))) return point;
  for (const record::RangeSeries& r : d.ranges)
    if (const std::optional<QString> point = WithoutUncertainty(SeriesOf(r)))
      return *point + QStringLiteral(" on ") + RangeModeText(r);
  return std::nullopt;
}

QByteArray RenderCertificate(const record::Record& d, const Issue& issue, PageSize size, CertificateLayout* layout) {
  try {
    // The first pass only lays out, to count the pages for "Page n of N".
    int pages = 0;
    RenderPass(d, issue, size, 0, nullptr, &pages);
    int again = 0;
    QByteArray bytes = RenderPass(d, issue, size, pages, layout, &again);
    if (again != pages) throw RenderError("The certificate's pages changed between passes");
    return bytes;
  } catch (const model::Error& e) {
    throw RenderError(std::string("A figure of the record cannot be shown: ") + e.what());
  } catch (const record::RecordError& e) {
    throw RenderError(std::string("A figure of the record cannot be shown: ") + e.what());
  }
}

void RenderCertificate(const record::Record& d, const Issue& issue, QIODevice& out, PageSize size,
                       CertificateLayout* layout) {
  // The certificate is complete in memory before anything is written, so a failed rendering leaves
  // the device untouched.
  WriteAll(out, RenderCertificate(d, issue, size, layout));
}

}  // namespace report
