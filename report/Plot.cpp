#include "report/Plot.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "model/Error.h"
#include "report/Text.h"

namespace report {
namespace {

// Margins around the axes' box, in points: the error axis' labels and title
// on the left, the ±T marks on the right, the title above, the voltage
// axis' labels and title and the legend below.
constexpr double LeftMargin = 56;
constexpr double RightMargin = 18;
constexpr double TopMargin = 22;
constexpr double BottomMargin = 72;
// Room beyond either end of the voltage axis: half the two series' shift, a
// marker and a bar's cap, with some air.
constexpr double EndRoom = 12;
// The error axis shows at most this many tolerances either way, so that an
// as-found point far out does not squeeze the tolerance band to a line.
constexpr double MaxToleranceMultiple = 4;
// Room between the outermost bar end and the box.
constexpr double Headroom = 1.15;
// Gridline count on each half of the error axis, about.
constexpr double HalfAxisTicks = 3;

constexpr QRgb GridColor = 0xe0e0e0;
constexpr QRgb FrameColor = 0x808080;
constexpr QRgb ZeroColor = 0x505050;

// The smallest of 1, 2, 2.5, 5 x 10^k that is at least raw (> 0).
double NiceStep(double raw) {
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0})
    if (m * power >= raw * (1 - 1e-12)) return m * power;
  return 10 * power;
}

QColor SeriesColor(record::SeriesKind kind) {
  return QColor(kind == record::SeriesKind::AsFound ? AsFoundColor : AsLeftColor);
}

// Round markers for as found and a check, square ones for as left, so the
// two stay apart in grey too.
void DrawMarker(QPainter& painter, record::SeriesKind kind, QPointF at, double u) {
  const double r = 2.8 * u;
  painter.setPen(QPen(Qt::white, 0.6 * u));
  painter.setBrush(SeriesColor(kind));
  if (kind == record::SeriesKind::AsLeft) {
    painter.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
  } else {
    painter.drawEllipse(at, r, r);
  }
}

// A number as an axis shows it: no needless zeros, C-locale.
QString TickText(double value, double step) {
  if (std::fabs(value) < step * 1e-9) return QStringLiteral("0");
  return QString::number(value, 'g', 6);
}

}  // namespace

double PlotData::ToleranceAt(double volts) const {
  return accuracy ? model::ToleranceCountsAt(*accuracy, range, volts) : toleranceCounts;
}

double PlotData::LargestTolerance(double lowVolts, double highVolts) const {
  // T grows with |V|: the largest at the end farther from 0.
  return accuracy ? std::max(ToleranceAt(lowVolts), ToleranceAt(highVolts)) : toleranceCounts;
}

PlotData PlotOf(const record::Record& d) {
  PlotData plot;
  plot.record = &d;
  plot.range = d.range;
  plot.series = record::SeriesOf(d);
  plot.toleranceCounts = ConditionsOf(d).toleranceCounts;
  plot.title = QStringLiteral("Error against applied voltage");
  return plot;
}

PlotData PlotOf(const record::Record& d, const record::RangeSeries& r) {
  PlotData plot;
  plot.record = &d;
  plot.range = r.range;
  plot.series = SeriesOf(r);
  plot.accuracy = r.accuracy;
  plot.title = RangeModeText(r) + QStringLiteral(": error against applied voltage");
  return plot;
}

std::vector<PlotData> PlotsOf(const record::Record& d) {
  if (!d.procedure) return {PlotOf(d)};
  std::vector<PlotData> plots;
  plots.reserve(d.ranges.size());
  for (const record::RangeSeries& r : d.ranges) plots.push_back(PlotOf(d, r));
  return plots;
}

double PlotFrame::X(double volts) const {
  const double low = lowVolts - padVolts;
  const double high = highVolts + padVolts;
  return data.left() + (volts - low) / (high - low) * data.width();
}

double PlotFrame::Y(double counts) const { return data.center().y() - counts / limitCounts * data.height() / 2; }

PlotFrame LayoutPlot(const record::Record& d, const QRectF& area, double u, bool withUncertainty) {
  return LayoutPlot(PlotOf(d), area, u, withUncertainty);
}

PlotFrame LayoutPlot(const PlotData& plot, const QRectF& area, double u, bool withUncertainty) {
  PlotFrame f;
  f.data = QRectF(area.left() + LeftMargin * u, area.top() + TopMargin * u,
                  area.width() - (LeftMargin + RightMargin) * u, area.height() - (TopMargin + BottomMargin) * u);
  const RangeScale scale = ScaleOf(plot.range);
  f.lowVolts = scale.lowVolts;
  f.highVolts = scale.highVolts;
  const double span = f.highVolts - f.lowVolts;
  const double room = std::clamp(EndRoom * u / f.data.width(), 0.0, 0.2);
  f.padVolts = span * room / (1 - 2 * room);
  // Four steps across a ± range, five across a unipolar one: 0 and both
  // ends are always ticks.
  f.tickVolts = span / (f.lowVolts < 0 ? 4 : 5);

  // Against the largest T on the range where T follows the voltage.
  const double tolerance = plot.LargestTolerance(f.lowVolts, f.highVolts);
  const double cap = MaxToleranceMultiple * tolerance;
  double within = tolerance;  // the farthest point within the cap, or T
  bool anyWithin = false;
  double nearest = 0;  // the nearest point beyond the cap
  for (const record::KindSeries& s : plot.series)
    for (const record::CheckResult& c : s.series->points) {
      const double reach = std::fabs(c.point.ErrorCounts) + (withUncertainty ? c.point.ExpandedCounts.value_or(0) : 0);
      if (!std::isfinite(reach)) continue;
      if (tolerance <= 0 || reach <= cap) {
        within = std::max(within, reach);
        anyWithin = true;
      } else if (nearest == 0 || reach < nearest) {
        nearest = reach;
      }
    }
  // A point beyond the cap takes the axis to it, the arrows at its edges;
  // when every point is beyond (a tiny tolerance), to the nearest instead.
  double extent = nearest == 0 ? within : anyWithin ? cap : nearest;
  if (!(extent > 0) || !std::isfinite(extent)) extent = 1;
  f.tickCounts = NiceStep(extent * Headroom / HalfAxisTicks);
  f.limitCounts = std::ceil(extent * Headroom / f.tickCounts - 1e-9) * f.tickCounts;
  return f;
}

void DrawPlot(QPainter& painter, const record::Record& d, const QRectF& area, bool withUncertainty) {
  DrawPlot(painter, PlotOf(d), area, withUncertainty);
}

void DrawPlot(QPainter& painter, const PlotData& plot, const QRectF& area, bool withUncertainty) {
  const double u = painter.device()->logicalDpiY() / 72.0;
  const PlotFrame f = LayoutPlot(plot, area, u, withUncertainty);
  const QRectF& box = f.data;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(area, Qt::white);

  // Title.
  painter.setPen(QColor(InkColor));
  painter.setFont(TextFont(9.5, true));
  const QRectF titleRect(box.left(), area.top(), box.width(), (TopMargin - 6) * u);
  painter.drawText(
      titleRect, Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetricsF(painter.font(), painter.device()).elidedText(plot.title, Qt::ElideRight, titleRect.width()));

  // Grid, ticks and their labels.
  const QFont tickFont = TextFont(7.5);
  painter.setFont(tickFont);
  const int halfTicks = static_cast<int>(std::lround(f.limitCounts / f.tickCounts));
  for (int k = -halfTicks; k <= halfTicks; ++k) {
    const double counts = k * f.tickCounts;
    const double y = f.Y(counts);
    painter.setPen(QPen(QColor(GridColor), 0.5 * u));
    painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    painter.setPen(QColor(InkColor));
    painter.drawText(QRectF(area.left(), y - 6 * u, (LeftMargin - 5) * u, 12 * u), Qt::AlignRight | Qt::AlignVCenter,
                     TickText(counts, f.tickCounts));
  }
  const int voltTicks = static_cast<int>(std::lround((f.highVolts - f.lowVolts) / f.tickVolts));
  for (int k = 0; k <= voltTicks; ++k) {
    const double volts = f.lowVolts + k * f.tickVolts;
    const double x = f.X(volts);
    painter.setPen(QPen(QColor(GridColor), 0.5 * u));
    painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    painter.setPen(QColor(InkColor));
    painter.drawText(QRectF(x - 20 * u, box.bottom() + 2 * u, 40 * u, 11 * u), Qt::AlignHCenter | Qt::AlignTop,
                     TickText(volts, f.tickVolts));
  }
  painter.setPen(QPen(QColor(ZeroColor), 0.8 * u));
  painter.drawLine(QPointF(box.left(), f.Y(0)), QPointF(box.right(), f.Y(0)));
  painter.setPen(QPen(QColor(FrameColor), 0.8 * u));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(box);

  // Axis titles.
  painter.setPen(QColor(InkColor));
  painter.setFont(TextFont(8.5));
  painter.drawText(QRectF(box.left(), box.bottom() + 15 * u, box.width(), 12 * u), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Applied voltage (V)"));
  painter.save();
  painter.translate(area.left() + 8 * u, box.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-box.height() / 2, -6 * u, box.height(), 12 * u), Qt::AlignCenter,
                   QStringLiteral("Error (counts)"));
  painter.restore();

  // The tolerance, marked beside the box.
  const QColor toleranceColor(ToleranceColor);
  QPen tolerancePen(toleranceColor, 1.2 * u, Qt::CustomDashLine, Qt::FlatCap);
  tolerancePen.setDashPattern({6, 3});
  painter.setFont(TextFont(7.5, true));
  const double tolerance = plot.LargestTolerance(f.lowVolts, f.highVolts);
  // A tolerance of 0 is one line, on the zero line.
  const std::vector<int> signs = tolerance > 0 ? std::vector<int>{1, -1} : std::vector<int>{0};
  for (const int sign : signs) {
    // T(V) of an accuracy is linear in |V|: a line from either end through
    // 0 V, the axis' ends beyond the range included; clipped to the box
    // where it runs beyond.
    const double y = f.Y(sign * plot.ToleranceAt(f.highVolts));
    painter.setPen(tolerancePen);
    if (plot.accuracy) {
      const double low = f.lowVolts - f.padVolts;
      const double high = f.highVolts + f.padVolts;
      QPainterPath line;
      line.moveTo(f.X(low), f.Y(sign * plot.ToleranceAt(low)));
      line.lineTo(f.X(0), f.Y(sign * plot.ToleranceAt(0)));
      line.lineTo(f.X(high), f.Y(sign * plot.ToleranceAt(high)));
      painter.save();
      painter.setClipRect(box);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(line);
      painter.restore();
    } else {
      painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
    painter.setPen(toleranceColor);
    painter.drawText(QRectF(box.right() + 2 * u, y - 6 * u, (RightMargin - 2) * u, 12 * u),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     sign > 0   ? QStringLiteral("+T")
                     : sign < 0 ? QStringLiteral("-T")
                                : QStringLiteral("T"));
  }

  // The points: a bar of ±U and the marker; as found a little to the left
  // of as left so that both show at the same voltage.
  struct OffAxis {
    QPointF at;
    QColor color;
    QString text;
    double dir;  // +1 beyond the top, -1 beyond the bottom
  };
  std::vector<OffAxis> offAxis;
  bool bars = false;
  painter.save();
  painter.setClipRect(box);
  const std::vector<record::KindSeries>& series = plot.series;
  const double spread = series.size() > 1 ? 3.5 * u : 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const record::KindSeries& s = series[i];
    const QColor color = SeriesColor(s.kind);
    const double shift = (static_cast<double>(i) - static_cast<double>(series.size() - 1) / 2.0) * 2 * spread;
    for (const record::CheckResult& c : s.series->points) {
      const model::CheckPoint& p = c.point;
      const double x = f.X(p.AppliedVolts) + shift;
      const double e = p.ErrorCounts;
      if (withUncertainty && p.ExpandedCounts) {
        bars = true;
        const double top = f.Y(e + *p.ExpandedCounts);
        const double bottom = f.Y(e - *p.ExpandedCounts);
        painter.setPen(QPen(color, 1.0 * u, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
        painter.drawLine(QPointF(x - 2.5 * u, top), QPointF(x + 2.5 * u, top));
        painter.drawLine(QPointF(x - 2.5 * u, bottom), QPointF(x + 2.5 * u, bottom));
      }
      if (std::fabs(e) <= f.limitCounts) {
        DrawMarker(painter, s.kind, QPointF(x, f.Y(e)), u);
        continue;
      }
      // Off the axis: an arrow at the edge it lies beyond, its value beside
      // it once the clip is gone.
      const double edge = e > 0 ? box.top() : box.bottom();
      const double dir = e > 0 ? 1 : -1;
      QPainterPath arrow;
      arrow.moveTo(x, edge + dir * 1 * u);
      arrow.lineTo(x - 3.5 * u, edge + dir * 7 * u);
      arrow.lineTo(x + 3.5 * u, edge + dir * 7 * u);
      arrow.closeSubpath();
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawPath(arrow);
      offAxis.push_back(
          {QPointF(x, edge + dir * 4 * u), color, (e > 0 ? QStringLiteral("+") : QString()) + Counts(e), dir});
    }
  }
  painter.restore();
  const QFont valueFont = TextFont(7);
  const QFontMetricsF valueMetrics(valueFont, painter.device());
  painter.setFont(valueFont);
  // Each value beside its arrow, right of it or left where the box ends;
  // where it would overprint one already placed, a row further in.
  std::vector<QRectF> placed;
  placed.reserve(2 * offAxis.size());
  for (const OffAxis& o : offAxis) placed.emplace_back(o.at.x() - 4 * u, o.at.y() - 4 * u, 8 * u, 8 * u);
  for (const OffAxis& o : offAxis) {
    const double width = valueMetrics.horizontalAdvance(o.text) + 2 * u;
    const double height = 10 * u;
    for (int row = 0;; ++row) {
      const double y = o.at.y() + o.dir * (row == 0 ? 0 : (4 + 10.0 * row) * u);
      QRectF rect;
      bool free = false;
      for (const double left : {o.at.x() + 5 * u, o.at.x() - 5 * u - width}) {
        rect = QRectF(left, y - height / 2, width, height);
        if (rect.right() > box.right() || rect.left() < box.left()) continue;
        free = std::none_of(placed.begin(), placed.end(), [&](const QRectF& r) { return r.intersects(rect); });
        if (free) break;
      }
      // Past half the box there is no more room: the last row takes it.
      if (free || row > 8) {
        placed.push_back(rect);
        painter.setPen(o.color);
        painter.drawText(rect, Qt::AlignCenter, o.text);
        break;
      }
    }
  }

  // Legend, two rows under the voltage axis' title: what is drawn, then how
  // to read it.
  const QFont legendFont = TextFont(7.5);
  painter.setFont(legendFont);
  const QFontMetricsF metrics(legendFont, painter.device());
  double rowY = box.bottom() + 39 * u;
  double x = box.left();
  const auto label = [&](const QString& text) {
    painter.setPen(QColor(InkColor));
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QRectF(x, rowY - 6 * u, width + 2 * u, 12 * u), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += width + 14 * u;
  };
  for (const record::KindSeries& s : series) {
    DrawMarker(painter, s.kind, QPointF(x + 4 * u, rowY), u);
    x += 11 * u;
    label(SeriesTitle(s.kind));
  }
  if (bars) {
    painter.setPen(QPen(QColor(ZeroColor), 1.0 * u, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x + 3 * u, rowY - 5 * u), QPointF(x + 3 * u, rowY + 5 * u));
    painter.drawLine(QPointF(x + 0.5 * u, rowY - 5 * u), QPointF(x + 5.5 * u, rowY - 5 * u));
    painter.drawLine(QPointF(x + 0.5 * u, rowY + 5 * u), QPointF(x + 5.5 * u, rowY + 5 * u));
    x += 10 * u;
    const std::optional<QString> k = CommonCoverageFactor(*plot.record, series);
    label(k ? QStringLiteral("\u00B1U, expanded uncertainty (k = %1)").arg(*k)
            : QStringLiteral("\u00B1U, expanded uncertainty (k per point)"));
  }
  painter.setPen(tolerancePen);
  painter.drawLine(QPointF(x, rowY), QPointF(x + 16 * u, rowY));
  x += 20 * u;
  label(tolerance <= 0  ? QStringLiteral("T, a tolerance of 0")
        : plot.accuracy ? QStringLiteral("\u00B1T, tolerance at the voltage")
                        : QStringLiteral("\u00B1T, tolerance (%1)").arg(CountsWithUnit(tolerance)));

  QStringList notes;
  if (!offAxis.empty()) notes << QStringLiteral("\u25B2\u25BC beyond the axis, its error beside it");
  if (series.size() > 1)
    notes << QStringLiteral("%1 drawn left of %2 at the same voltage")
                 .arg(SeriesTitle(series.front().kind).toLower(), SeriesTitle(series.back().kind).toLower());
  if (!notes.isEmpty()) {
    rowY += 12 * u;
    x = box.left();
    painter.setPen(QColor(InkColor));
    painter.drawText(QRectF(x, rowY - 6 * u, area.right() - x, 12 * u), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(notes.join(QStringLiteral("; ")), Qt::ElideRight, area.right() - x));
  }
  painter.restore();
}

namespace {

// The plots one below the other in an SVG document of the size in points.
QByteArray Svg(const record::Record& d, const std::vector<PlotData>& plots, QSizeF size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  // 72 units to the inch: the document's user units are points.
  svg.setResolution(72);
  svg.setSize(QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))));
  svg.setViewBox(QRectF(QPointF(0, 0), size));
  svg.setTitle(QStringLiteral("Error against applied voltage"));
  // The generator writes the description as it is, unlike the text it
  // draws: escaped here, so that a board named "R&D" keeps the XML whole.
  const QString what =
      d.procedure ? QStringLiteral("%1 ranges and input modes").arg(d.ranges.size()) : Utf8(d.rangeText);
  svg.setDescription(QStringLiteral("%1, %2, %3").arg(Utf8(d.boardName), what, Utf8(d.time)).toHtmlEscaped());
  QPainter painter;
  if (!painter.begin(&svg)) throw RenderError("Cannot draw the plot");
  const double height = size.height() / static_cast<double>(plots.size());
  for (std::size_t i = 0; i < plots.size(); ++i)
    DrawPlot(painter, plots[i], QRectF(0, height * static_cast<double>(i), size.width(), height));
  if (!painter.end()) throw RenderError("Cannot draw the plot");
  return bytes;
}

}  // namespace

QByteArray RenderPlotSvg(const record::Record& d, QSizeF size) {
  try {
    std::vector<PlotData> plots = PlotsOf(d);
    if (plots.empty()) plots.push_back(PlotOf(d));
    const double count = static_cast<double>(plots.size());
    return Svg(d, plots, QSizeF(size.width(), size.height() * count));
  } catch (const model::Error& e) {
    throw RenderError(std::string("A figure of the record cannot be shown: ") + e.what());
  } catch (const record::RecordError& e) {
    throw RenderError(std::string("A figure of the record cannot be shown: ") + e.what());
  }
}

void RenderPlotSvg(const record::Record& d, QIODevice& out, QSizeF size) { WriteAll(out, RenderPlotSvg(d, size)); }

}  // namespace report
