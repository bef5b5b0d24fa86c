#pragma once

// The plot of a certificate: the error of each check point in counts against
// the applied voltage, as found and as left, with its expanded uncertainty
// as a bar (±U) and the tolerance as two dashed lines (±T): level for a
// record's one tolerance, following T(V) for a procedure's accuracy on the
// range, one plot for each range and mode of a procedure's run. The voltage axis
// is padded 12 points beyond the range's ends so no marker or bar is cut; ±U
// bars and their legend entry only when there are bars; one "T" line at a
// tolerance of 0. The error axis is symmetric, holds every point with its bar
// but stops short of about 4 T: a point beyond is an arrow at the edge with
// its value, stacked inwards rather than overprinted; when every point is
// beyond, the axis reaches the nearest. The legend's second line explains the
// arrows and the sideways shift of as found against as left. The SVG is
// well-formed whatever the record holds.

#include <QtGui/qrgb.h>

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "record/Record.h"
#include "report/RenderError.h"

class QIODevice;
class QPainter;

namespace report {

// The plot's colours (a test looks for the tolerance lines by theirs).
// The ink of text and axes, the certificate's too.
inline constexpr QRgb InkColor = 0x202020;
inline constexpr QRgb ToleranceColor = 0xc62828;
inline constexpr QRgb AsFoundColor = 0xef8a00;
inline constexpr QRgb AsLeftColor = 0x1f5fbf;  // also a verification's points

// The size of the plot on a page and of the SVG, in points.
inline constexpr double DefaultPlotWidthPoints = 480;
inline constexpr double DefaultPlotHeightPoints = 270;

// What one plot shows: the series of one range and mode and the tolerance
// they were judged by, one T or the accuracy's T(V).
struct PlotData {
  const record::Record* record = nullptr;  // the coverage factors' (CoverageFactorOf)
  int range = 0;
  std::vector<record::KindSeries> series;
  double toleranceCounts = 0;
  std::optional<model::Accuracy> accuracy;
  // Above the axes: what the plot shows, and of which range and mode.
  QString title;

  // T at the voltage, in counts; the largest T on the axis.
  double ToleranceAt(double volts) const;
  double LargestTolerance(double lowVolts, double highVolts) const;
};

// The plot of a record's own series (its range and tolerance); of one range
// and mode of a procedure's run (its accuracy). d outlives them.
PlotData PlotOf(const record::Record& d);
PlotData PlotOf(const record::Record& d, const record::RangeSeries& r);
// A record's plots: its own, or one per range and mode of a procedure's run.
std::vector<PlotData> PlotsOf(const record::Record& d);

// Where the axes lie inside the area given to the plot, in the same units.
struct PlotFrame {
  QRectF data;             // the axes' box
  double lowVolts = 0;     // the range's bottom, the first tick
  double highVolts = 0;    // its top, the last tick
  double padVolts = 0;     // room beyond either end, so no marker or bar is cut
  double limitCounts = 1;  // the box spans -limit .. +limit counts
  double tickCounts = 1;   // between the error axis' ticks
  double tickVolts = 1;    // between the voltage axis' ticks

  double X(double volts) const;
  double Y(double counts) const;
};

// The frame of the plot of d drawn into area on a device with unitsPerPoint
// units to a point. The voltage axis spans the range with a little room at
// both ends; the error axis is symmetric and holds ±T and every point with
// its bar (drawn withUncertainty), but reaches no further than about 4 T:
// beyond it a point shows as an arrow at the edge with its value. When every
// point lies beyond 4 T, the axis reaches the nearest one instead, so that a
// tiny tolerance still shows a point.
PlotFrame LayoutPlot(const PlotData& plot, const QRectF& area, double unitsPerPoint, bool withUncertainty = true);
PlotFrame LayoutPlot(const record::Record& d, const QRectF& area, double unitsPerPoint, bool withUncertainty = true);

// Draws the plot into area (device units of painter's device); the ±U bars
// only withUncertainty.
void DrawPlot(QPainter& painter, const PlotData& plot, const QRectF& area, bool withUncertainty = true);
void DrawPlot(QPainter& painter, const record::Record& d, const QRectF& area, bool withUncertainty = true);

// The plot alone as an SVG document of the given size in points (its
// user units are points); a procedure's run, every range and mode's plot of
// that size one below the other. Throws RenderError when out cannot be
// written, or for a figure that cannot be shown.
void RenderPlotSvg(const record::Record& d, QIODevice& out,
                   QSizeF sizePoints = QSizeF(DefaultPlotWidthPoints, DefaultPlotHeightPoints));
QByteArray RenderPlotSvg(const record::Record& d,
                         QSizeF sizePoints = QSizeF(DefaultPlotWidthPoints, DefaultPlotHeightPoints));

}  // namespace report
