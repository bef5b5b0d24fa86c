#include "report/Certificate.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <vector>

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
constexpr double LabelWidth = 128;
constexpr double PlotHeight = DefaultPlotHeightPoints;

constexpr QRgb MutedColor = 0x606060;
constexpr QRgb RuleColor = 0xb0b0b0;
constexpr QRgb HeaderFill = 0xececec;
constexpr QRgb StripeFill = 0xf7f7f7;

const QString NotGiven = QStringLiteral("not given");
const QString NotEvaluated = QStringLiteral("\u2014");  // em dash
const QString Micro = QStringLiteral("\u00B5");

QString Volts(double volts) { return QString::number(volts, 'g', 6); }

// µV with one decimal: a count is 30.5 µV on the ±1 V range.
QString MicroVolts(double volts) { return Fixed(volts * 1e6, 1); }

QString Title(const record::Record& d) {
  return d.IsCalibration() ? QStringLiteral("Calibration certificate") : QStringLiteral("Verification certificate");
}

QString ReferenceUncertaintyText(const record::Record& d) {
  const record::Conditions& c = ConditionsOf(d);
  if (!c.referenceUncertaintyVolts && !c.referencePpm) return NotGiven + QStringLiteral(" (taken as 0)");
  QStringList parts;
  if (c.referenceUncertaintyVolts)
    parts << Volts(*c.referenceUncertaintyVolts * 1e6) + QStringLiteral(" ") + Micro + "V";
  if (c.referencePpm) parts << Volts(*c.referencePpm) + QStringLiteral(" ppm of the applied voltage");
  return parts.join(QStringLiteral(" + ")) + QStringLiteral(" (expanded, k = 2)");
}

QString FitText(const QString& fit) {
  if (fit == QLatin1String(record::key::FitTwoPoint))
    return QStringLiteral("two-point: the line passes through both points");
  if (fit == QLatin1String(record::key::FitOffsetFirst))
    return QStringLiteral("offset first: the offset at the offset point, then the gain through the gain point");
  return fit;
}

QString ResultSummary(const record::Record& d) {
  QStringList parts;
  for (const record::KindSeries& s : record::SeriesOf(d))
    parts << SeriesTitle(s.kind) + QStringLiteral(": ") + VerdictWords(s.series->verdict);
  if (parts.isEmpty()) return QStringLiteral("No check points were read.");
  return parts.join(QStringLiteral("    "));
}

// Lays the document out page by page, top to bottom, in points.
class Document {
 public:
  Document(QPdfWriter& pdf, QPainter& painter, const record::Record& d, int totalPages)
      : pdf_(pdf), painter_(painter), d_(d), totalPages_(totalPages) {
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
  int Page() const { return page_; }

  // Text in a box given in points; returns the height it took, in points.
  double Draw(const QRectF& box, int flags, const QString& text, const QFont& font, QRgb color = InkColor) {
    painter_.setFont(font);
    painter_.setPen(QColor(color));
    QRectF used;
    painter_.drawText(Device(box), flags, text, &used);
    return used.height() / u_;
  }

  double Measure(double width, int flags, const QString& text, const QFont& font) const {
    const QFontMetricsF metrics(font, &pdf_);
    return metrics.boundingRect(QRectF(0, 0, width * u_, 1e6), flags, text).height() / u_;
  }

  QRectF Device(const QRectF& points) const {
    return QRectF(points.x() * u_, points.y() * u_, points.width() * u_, points.height() * u_);
  }

  void Rule(double atY, double thickness = 0.6, QRgb color = RuleColor) {
    painter_.setPen(QPen(QColor(color), thickness * u_));
    painter_.drawLine(QPointF(left_ * u_, atY * u_), QPointF(right_ * u_, atY * u_));
  }

  void EnsureSpace(double height) {
    if (y_ + height > bottom_) NewPage();
  }

  // Where the content of a continued page starts.
  static double FirstLine() { return Margin + 28; }

  void NewPage() {
    Footer();
    pdf_.newPage();
    ++page_;
    Draw(QRectF(left_, Margin, ContentWidth(), 14), Qt::AlignLeft | Qt::AlignVCenter,
         Title(d_) + QStringLiteral(" \u2014 ") + Utf8(d_.boardName) + QStringLiteral(" (continued)"), TextFont(9),
         MutedColor);
    Rule(Margin + 16);
    y_ = FirstLine();
  }

  void Footer() {
    const double top = height_ - Margin - 12;
    Rule(top - 4, 0.4);
    const QFont font = TextFont(7.5);
    Draw(QRectF(left_, top, ContentWidth() * 0.75, 12), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("%1 %2 \u00B7 record of %3").arg(Utf8(d_.programName), Utf8(d_.programVersion), Utf8(d_.time)),
         font, MutedColor);
    const QString pageText = totalPages_ > 0 ? QStringLiteral("Page %1 of %2").arg(page_).arg(totalPages_)
                                             : QStringLiteral("Page %1").arg(page_);
    Draw(QRectF(left_, top, ContentWidth(), 12), Qt::AlignRight | Qt::AlignVCenter, pageText, font, MutedColor);
  }

  void Heading() {
    Draw(QRectF(left_, y_, ContentWidth(), 26), Qt::AlignLeft | Qt::AlignVCenter, Title(d_), TextFont(18, true));
    y_ += 28;
    const QString subject = QStringLiteral("%1 \u00B7 channel 0 \u00B7 %2 %3")
                                .arg(Utf8(d_.boardName), Utf8(d_.rangeText),
                                     d_.differential ? QStringLiteral("differential") : QStringLiteral("single-ended"));
    Draw(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft | Qt::AlignVCenter, subject, TextFont(11));
    y_ += 20;
    Draw(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft | Qt::AlignVCenter, ResultSummary(d_),
         TextFont(10.5, true));
    y_ += 20;
    Rule(y_, 1.0, InkColor);
    y_ += 10;
  }

  void Section(const QString& heading) {
    // A heading never stays alone at the foot of a page.
    EnsureSpace(52);
    y_ += 6;
    Draw(QRectF(left_, y_, ContentWidth(), 16), Qt::AlignLeft | Qt::AlignVCenter, heading, TextFont(11, true));
    y_ += 17;
    Rule(y_);
    y_ += 5;
  }

  enum class Value { Text, Mono, Path };

  void Field(const QString& label, const QString& value, Value kind = Value::Text) {
    const QFont font = kind == Value::Text ? TextFont(9) : MonoFont(8.5);
    // Names and digests have no spaces to break at: they break anywhere.
    const int flags = static_cast<int>(Qt::AlignLeft | Qt::AlignTop) |
                      (kind == Value::Text ? Qt::TextWordWrap : Qt::TextWrapAnywhere);
    const double valueWidth = ContentWidth() - LabelWidth;
    const double height = std::max(12.0, Measure(valueWidth, flags, value, font)) + 3;
    EnsureSpace(height);
    Draw(QRectF(left_, y_, LabelWidth - 8, height), Qt::AlignLeft | Qt::AlignTop, label, TextFont(9), MutedColor);
    Draw(QRectF(left_ + LabelWidth, y_ + (kind == Value::Text ? 0 : 0.8), valueWidth, height), flags, value, font);
    y_ += height;
  }

  void Paragraph(const QString& text) {
    const QFont font = TextFont(9);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const double height = Measure(ContentWidth(), flags, text, font) + 4;
    EnsureSpace(height);
    Draw(QRectF(left_, y_, ContentWidth(), height), flags, text, font);
    y_ += height;
  }

  void Points(record::SeriesKind kind, const record::Series& s);

  void Plot() {
    EnsureSpace(PlotHeight + 10);
    y_ += 8;
    plotRect_ = QRectF(left_, y_, ContentWidth(), PlotHeight);
    plotPage_ = page_;
    DrawPlot(painter_, d_, Device(plotRect_));
    y_ += PlotHeight;
  }

  CertificateLayout Layout() const { return {page_, plotPage_, plotRect_}; }

 private:
  QPdfWriter& pdf_;
  QPainter& painter_;
  const record::Record& d_;
  int totalPages_;
  double width_ = 0;
  double height_ = 0;
  double u_ = 1;
  double left_ = 0;
  double right_ = 0;
  double bottom_ = 0;
  double y_ = 0;
  int page_ = 1;
  int plotPage_ = 0;
  QRectF plotRect_;
};

struct Column {
  const char* title;  // two lines: name and unit
  double share;       // of the content width
  Qt::Alignment align;
};

constexpr Column Columns[] = {
    {"Applied\n(V)", 0.12, Qt::AlignRight},
    {"N", 0.06, Qt::AlignRight},
    {"Error\n(counts)", 0.13, Qt::AlignRight},
    {"Error\n(\u00B5V)", 0.14, Qt::AlignRight},
    {"U\n(counts)", 0.12, Qt::AlignRight},
    {"U\n(\u00B5V)", 0.12, Qt::AlignRight},
    {"TUR", 0.10, Qt::AlignRight},
    {"Verdict", 0.21, Qt::AlignLeft},
};
constexpr double CellPadding = 5;
constexpr double RowHeight = 13;
constexpr double HeaderHeight = 24;

void Document::Points(record::SeriesKind kind, const record::Series& s) {
  // A table that fits on a page of its own is not split.
  const double whole = 28 + HeaderHeight + RowHeight * static_cast<double>(s.points.size()) + 4 + 3 * 11;
  if (y_ + whole > bottom_ && whole <= bottom_ - FirstLine()) NewPage();
  Section(SeriesTitle(kind) + QStringLiteral(" \u2014 verdict: ") + VerdictWords(s.verdict));
  const QFont cellFont = TextFont(8.5);
  const QFont headerFont = TextFont(8, true);
  bool lowTur = false;
  bool notEvaluated = false;
  bool clipped = false;

  const auto header = [&] {
    EnsureSpace(HeaderHeight + RowHeight);
    painter_.fillRect(Device(QRectF(left_, y_, ContentWidth(), HeaderHeight)), QColor(HeaderFill));
    double x = left_;
    for (const Column& c : Columns) {
      const double w = c.share * ContentWidth();
      Draw(QRectF(x + CellPadding, y_, w - 2 * CellPadding, HeaderHeight), static_cast<int>(c.align | Qt::AlignVCenter),
           QString::fromUtf8(c.title), headerFont);
      x += w;
    }
    y_ += HeaderHeight;
  };
  header();
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    if (y_ + RowHeight > bottom_) {
      NewPage();
      header();
    }
    const model::CheckPoint& p = s.points[i].point;
    QString tur = NotEvaluated;
    if (p.Tur) {
      tur = Fixed(*p.Tur, 2);
      if (model::TurTooLow(p.Tur)) {
        tur += QStringLiteral(" *");
        lowTur = true;
      }
    }
    notEvaluated = notEvaluated || !p.ExpandedCounts;
    clipped = clipped || p.Clipped;
    const QString cells[] = {
        Volts(p.AppliedVolts),
        QString::number(p.Samples),
        Fixed(p.ErrorCounts, 3),
        MicroVolts(p.ErrorVolts),
        p.ExpandedCounts ? Fixed(*p.ExpandedCounts, 3) : NotEvaluated,
        p.ExpandedVolts ? MicroVolts(*p.ExpandedVolts) : NotEvaluated,
        tur,
        VerdictWords(p.Verdict) + (p.Clipped ? QStringLiteral(" (clipped)") : QString()),
    };
    if (i % 2 == 1) painter_.fillRect(Device(QRectF(left_, y_, ContentWidth(), RowHeight)), QColor(StripeFill));
    double x = left_;
    for (std::size_t c = 0; c < std::size(Columns); ++c) {
      const double w = Columns[c].share * ContentWidth();
      Draw(QRectF(x + CellPadding, y_, w - 2 * CellPadding, RowHeight),
           static_cast<int>(Columns[c].align | Qt::AlignVCenter), cells[c], cellFont);
      x += w;
    }
    y_ += RowHeight;
  }
  Rule(y_);
  y_ += 4;
  const QFont noteFont = TextFont(7.5);
  const auto note = [&](const QString& text) {
    EnsureSpace(11);
    Draw(QRectF(left_, y_, ContentWidth(), 11), Qt::AlignLeft | Qt::AlignVCenter, text, noteFont, MutedColor);
    y_ += 11;
  };
  if (lowTur)
    note(QStringLiteral("* TUR below %1: the uncertainty takes up much of the tolerance.").arg(model::MinimumTur));
  if (notEvaluated) note(NotEvaluated + QStringLiteral(" not evaluated: one sample shows no scatter."));
  if (clipped) note(QStringLiteral("clipped: a reading at the end of the scale, failed whatever the tolerance."));
}

int Render(const record::Record& d, QPdfWriter& pdf, int totalPages, CertificateLayout* layout,
           const std::optional<QString>& signer) {
  QPainter painter;
  if (!painter.begin(&pdf)) throw RenderError("Cannot start the certificate's document");
  painter.setRenderHint(QPainter::Antialiasing);
  Document doc(pdf, painter, d, totalPages);
  doc.Heading();

  doc.Section(QStringLiteral("Instrument"));
  doc.Field(QStringLiteral("Board"),
            QStringLiteral("%1, product ID 0x%2, %3")
                .arg(Utf8(d.boardName), QString::number(d.productId, 16).toUpper(),
                     d.hardwareTable ? QStringLiteral("with a hardware calibration table")
                                     : QStringLiteral("without a hardware calibration table")));
  doc.Field(QStringLiteral("Input"), QStringLiteral("channel 0, %1, %2")
                                         .arg(Utf8(d.rangeText), d.differential ? QStringLiteral("differential")
                                                                                : QStringLiteral("single-ended")));

  const record::Conditions& conditions = ConditionsOf(d);
  doc.Section(d.IsCalibration() ? QStringLiteral("Calibration") : QStringLiteral("Verification"));
  doc.Field(QStringLiteral("Date and time"), Utf8(d.time));
  doc.Field(QStringLiteral("Operator"), Utf8Or(conditions.operatorName, NotGiven));
  doc.Field(QStringLiteral("Reference standard"), Utf8Or(conditions.reference, NotGiven));
  doc.Field(QStringLiteral("Reference uncertainty"), ReferenceUncertaintyText(d));
  doc.Field(QStringLiteral("Ambient temperature"),
            conditions.temperatureC ? Volts(*conditions.temperatureC) + QStringLiteral(" \u00B0C") : NotGiven);
  doc.Field(QStringLiteral("Next calibration due"), Utf8Or(conditions.due, NotGiven));
  doc.Field(QStringLiteral("Program"), Utf8(d.programName) + u' ' + Utf8(d.programVersion));
  if (signer) doc.Field(QStringLiteral("Record signed by key"), *signer, Document::Value::Path);

  if (d.correction) {
    const record::Correction& c = *d.correction;
    doc.Section(QStringLiteral("Correction"));
    doc.Field(QStringLiteral("Function"), Utf8(c.functionText), Document::Value::Mono);
    doc.Field(QStringLiteral("Gain"), QStringLiteral("%1  (%2)").arg(Shortest(c.gain), Utf8(c.gainHex)),
              Document::Value::Mono);
    doc.Field(QStringLiteral("Offset (counts)"), QStringLiteral("%1  (%2)").arg(Shortest(c.offset), Utf8(c.offsetHex)),
              Document::Value::Mono);
    if (d.fit) doc.Field(QStringLiteral("Fit"), FitText(Utf8(*d.fit)));
  }
  if (d.table) {
    doc.Section(QStringLiteral("Calibration table"));
    doc.Field(QStringLiteral("File"), Utf8(d.table->path), Document::Value::Path);
    doc.Field(QStringLiteral("SHA-256"), Utf8(d.table->sha256), Document::Value::Path);
  }

  doc.Section(QStringLiteral("Decision rule"));
  doc.Paragraph(DecisionRuleSentence(d));

  const std::vector<record::KindSeries> series = record::SeriesOf(d);
  for (const record::KindSeries& s : series) doc.Points(s.kind, *s.series);
  if (!series.empty()) doc.Plot();

  doc.Footer();
  if (!painter.end()) throw RenderError("Cannot finish the certificate's document");
  if (layout != nullptr) *layout = doc.Layout();
  return doc.Page();
}

QByteArray RenderPass(const record::Record& d, PageSize size, int totalPages, CertificateLayout* layout, int* pages,
                      const std::optional<QString>& signer) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter pdf(&buffer);
  pdf.setResolution(Resolution);
  pdf.setPageSize(QPageSize(size == PageSize::A4 ? QPageSize::A4 : QPageSize::Letter));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  pdf.setTitle(Title(d) + QStringLiteral(" \u2014 ") + Utf8(d.boardName) + QStringLiteral(" \u2014 ") + Utf8(d.time));
  pdf.setCreator(Utf8(d.programName) + u' ' + Utf8(d.programVersion));
  *pages = Render(d, pdf, totalPages, layout, signer);
  return bytes;
}

}  // namespace

QString DecisionRuleSentence(const record::Record& d) {
  const record::Conditions& c = ConditionsOf(d);
  const QString tolerance =
      QStringLiteral("\u00B1%1 (\u00B1%2 %3V)")
          .arg(CountsWithUnit(c.toleranceCounts), MicroVolts(c.toleranceCounts * d.VoltsPerCount()), Micro);
  const QString k = Shortest(c.coverageFactor);
  if (c.rule == model::DecisionRule::Simple) {
    return QStringLiteral(
               "Simple acceptance: a point passes when its error is within the tolerance T = %1, and fails "
               "otherwise; its expanded uncertainty U (k = %2) is stated but not used to decide.")
        .arg(tolerance, k);
  }
  return QStringLiteral(
             "Guarded acceptance with a guard band equal to each point's expanded uncertainty U (k = %2) against "
             "the tolerance T = %1: a point passes when |error| \u2264 T \u2212 U and fails when |error| > T + U; in "
             "between it is a conditional pass when |error| \u2264 T and a conditional fail otherwise, and a "
             "conditional pass is not a pass.")
      .arg(tolerance, k);
}

QByteArray RenderCertificate(const record::Record& d, PageSize size, CertificateLayout* layout,
                             const std::optional<QString>& signerFingerprint) {
  // The first pass counts the pages for "Page n of N".
  int pages = 0;
  RenderPass(d, size, 0, nullptr, &pages, signerFingerprint);
  int again = 0;
  QByteArray bytes = RenderPass(d, size, pages, layout, &again, signerFingerprint);
  if (again != pages) throw RenderError("The certificate's pages changed between passes");
  return bytes;
}

void RenderCertificate(const record::Record& d, QIODevice& out, PageSize size, CertificateLayout* layout) {
  WriteAll(out, RenderCertificate(d, size, layout));
}

}  // namespace report
