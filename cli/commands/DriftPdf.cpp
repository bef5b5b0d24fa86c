// history drift --pdf: the drift plot drawn once as SVG pages (history/Plot.h),
// a page for each range and mode, each rendered onto a PDF page between its
// title and its footer, so the PDF and the SVG show the same pictures.

#include <QBuffer>
#include <QColor>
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

QByteArray DriftPdf(const std::vector<QByteArray>& pages, const QString& title, const QString& footer) {
  if (pages.empty()) throw Failure(Problem::RenderFailed, {QStringLiteral("the drift plot has no page")});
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
    // or copy: the title above it and the footer below are text.
    const auto font = [](double points) {
      QFont f;
      f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
      f.setStyleHint(QFont::SansSerif);
      f.setPointSizeF(points);
      return f;
    };
    const QRectF page(0, 0, pdf.width(), pdf.height());
    const QFont titleFont = font(14);
    const QFont footerFont = font(8);
    const double heading = QFontMetricsF(titleFont, &pdf).height() * 1.4;
    const double foot = QFontMetricsF(footerFont, &pdf).height() * 1.6;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      QSvgRenderer renderer(pages[i]);
      if (!renderer.isValid() || renderer.defaultSize().isEmpty())
        throw Failure(Problem::RenderFailed, {QStringLiteral("the drift plot cannot be drawn")});
      if (i > 0 && !pdf.newPage()) throw Failure(Problem::RenderFailed, {QStringLiteral("the PDF cannot go on")});
      painter.setFont(titleFont);
      painter.setPen(QColor(0x20, 0x20, 0x20));
      painter.drawText(QRectF(page.left(), page.top(), page.width(), heading),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextForceLeftToRight, title);
      painter.setFont(footerFont);
      painter.setPen(QColor(0x60, 0x60, 0x60));
      const QRectF footerBox(page.left(), page.bottom() - foot, page.width(), foot);
      painter.drawLine(footerBox.topLeft(), footerBox.topRight());
      const QString pageText = QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size());
      const double pageWidth = QFontMetricsF(footerFont, &pdf).horizontalAdvance(pageText) * 1.1;
      const QString shown =
          QFontMetricsF(footerFont, &pdf).elidedText(footer, Qt::ElideMiddle, footerBox.width() - pageWidth * 1.5);
      painter.drawText(footerBox, Qt::AlignLeft | Qt::AlignBottom | Qt::TextForceLeftToRight, shown);
      painter.drawText(footerBox, Qt::AlignRight | Qt::AlignBottom, pageText);
      // The SVG's own aspect, as large as the rest of the page allows, centred.
      const QRectF rest = page.adjusted(0, heading, 0, -foot);
      const QSizeF size = QSizeF(renderer.defaultSize()).scaled(rest.size(), Qt::KeepAspectRatio);
      renderer.render(&painter, QRectF(rest.center() - QPointF(size.width() / 2, size.height() / 2), size));
    }
    if (!painter.end()) throw Failure(Problem::RenderFailed, {QStringLiteral("the PDF cannot be finished")});
  }
  if (bytes.isEmpty()) throw Failure(Problem::RenderFailed, {QStringLiteral("the PDF is empty")});
  return bytes;
}

}  // namespace cli
