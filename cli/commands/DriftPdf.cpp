// history drift --pdf: the drift plot drawn once as SVG (history/Plot.h) and
// rendered onto one PDF page under its title, so the PDF and the SVG show the
// same picture.

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>

#include "cli/Failure.h"
#include "cli/commands/History.h"

namespace cli {

QByteArray DriftPdf(const QByteArray& svg, const QString& title) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid() || renderer.defaultSize().isEmpty())
    throw Failure(Problem::RenderFailed, {QStringLiteral("the drift plot cannot be drawn")});
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter pdf(&buffer);
    // The plot is wider than tall: A4 landscape.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                  QPageLayout::Millimeter));
    pdf.setResolution(300);
    pdf.setTitle(title);
    QPainter painter;
    if (!painter.begin(&pdf)) throw Failure(Problem::RenderFailed, {QStringLiteral("the PDF cannot be started")});
    // Qt Svg draws the plot's words as outlines, which no reader can search
    // or copy: the title goes above it as text.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(14);
    painter.setFont(font);
    const QRectF page(0, 0, pdf.width(), pdf.height());
    const double heading = QFontMetricsF(font, &pdf).height() * 1.5;
    painter.drawText(QRectF(page.left(), page.top(), page.width(), heading), Qt::AlignLeft | Qt::AlignTop, title);
    // The SVG's own aspect, as large as the rest of the page allows, centred.
    const QRectF rest = page.adjusted(0, heading, 0, 0);
    const QSizeF size = QSizeF(renderer.defaultSize()).scaled(rest.size(), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(rest.center() - QPointF(size.width() / 2, size.height() / 2), size));
    if (!painter.end()) throw Failure(Problem::RenderFailed, {QStringLiteral("the PDF cannot be finished")});
  }
  if (bytes.isEmpty()) throw Failure(Problem::RenderFailed, {QStringLiteral("the PDF is empty")});
  return bytes;
}

}  // namespace cli
