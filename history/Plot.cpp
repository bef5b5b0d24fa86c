/*
 * Draws a unit's drift as SVG text, using plain arithmetic for the layout and QXmlStreamWriter for
 * the output. DriftPages and DriftSvg first fix one time span over the whole input, then have
 * WritePage sort the found points into series by voltage and the tolerances into stepped tracks.
 * WritePage hands these to three Panel objects, which pick their own value axis and write the
 * elements. SVG paints in document order, so the order of the drawing calls decides what lies on
 * top. NiceTicks and TimeTicks choose the round steps for both axes and depend on no drawing
 * state.
 */
#include "history/Plot.h"

#include <QDateTime>
#include <QRectF>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "model/ShownText.h"

namespace history {

namespace {

// The certificate's ink and colours (report/Plot.h, which needs Qt Gui); the
// series leave its red to the tolerance.
constexpr char InkColor[] = "#202020";
constexpr char MutedColor[] = "#606060";
constexpr char GridColor[] = "#d8d8d8";
constexpr char ToleranceColor[] = "#c62828";
// Series take these in turn, and an eighth series starts again at the first colour.
const char* const SeriesColors[] = {"#ef8a00", "#1f5fbf", "#2e7d32", "#6a1b9a", "#00838f", "#5d4037", "#455a64"};
constexpr char Font[] = "DejaVu Sans, Liberation Sans, sans-serif";

// An A4 landscape page's shape, less its title and footer.
constexpr double Width = 1120;
constexpr double Height = 720;
constexpr double Left = 84;
constexpr double Legend = 196;  // right of the error panel
constexpr double Top = 44;
constexpr double ErrorHeight = 330;
// The error panel ends at 44 + 330 = 374 and its time caption stands at 422, so the lower titles,
// 12 above this line at 448, clear it.
constexpr double LowerTop = 460;
// The lower panels end at 460 + 206 = 666, which puts their time caption at 714, just inside the
// height of 720.
constexpr double LowerHeight = 206;
constexpr double LowerGap = 104;  // between the two lower panels: the right one's labels
constexpr double RightMargin = 24;

constexpr std::int64_t Minute = 60;
constexpr std::int64_t Hour = 3600;
constexpr std::int64_t Day = 86400;

// Six significant digits are ample for coordinates. Larger figures switch to an exponent: 1234567
// becomes 1.23457e+06.
QString Number(double value) { return QString::number(value, 'g', 6); }

// A minus sign, not a hyphen, as printed figures have it.
QString Signed(const QString& text) {
  // Only a leading hyphen is replaced, so the hyphen of an exponent such as 1e-05 stays.
  QString shown = text;
  if (shown.startsWith(QLatin1Char('-'))) shown.replace(0, 1, QChar(0x2212));
  return shown;
}

QDateTime Utc(std::int64_t utc) { return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC); }

struct Point {
  double t = 0;  // seconds since 1970 UTC
  double value = 0;
  std::optional<double> u;  // the ±U bar
};

// One polyline with its markers. The points are joined in the order they stand here, as nothing in
// the drawing sorts them.
struct Series {
  QString name;
  std::vector<Point> points;
};

// A record's tolerance from its time on.
struct Step {
  // WritePage stores 0 in the first step, so that two voltages first found at different times but
  // with equal tolerances still compare equal and share one line.
  double t = 0;  // the first step's is not used: it holds from the left
  double tolerance = 0;
  bool operator==(const Step&) const = default;
};
// The steps of the tolerance at one check voltage, over the records.
using Track = std::vector<Step>;

// One framed chart: a title, a value axis, a time axis and the series in the area. X and Y turn
// data into coordinates. Y depends on the limits Draw derives from its data, so nothing may be
// placed by value before Draw has set them.
class Panel {
 public:
  Panel(QXmlStreamWriter& xml, QRectF area, double t0, double t1) : xml_(xml), area_(area), t0_(t0), t1_(t1) {}

  void Draw(const QString& title, const QString& axis, const std::vector<Series>& series,
            const std::vector<Track>& tolerance, std::optional<double> legendX) {
    // The limits start from the first finite point and not from zero, so an axis need not contain
    // zero. Each point counts with its bar: 5 ± 2 asks for 3 to 7.
    double low = 0;
    double high = 0;
    bool any = false;
    for (const Series& s : series)
      for (const Point& p : s.points) {
        // A missing or non-finite U counts as no bar, which keeps one bad figure from blowing up
        // the axis.
        const double bar = p.u && std::isfinite(*p.u) ? std::abs(*p.u) : 0;
        if (!std::isfinite(p.value)) continue;
        low = any ? std::min(low, p.value - bar) : p.value - bar;
        high = any ? std::max(high, p.value + bar) : p.value + bar;
        any = true;
      }
    // ±T joins the axis unless it would squeeze the points into a line.
    double largestT = 0;
    for (const Track& track : tolerance)
      for (const Step& s : track) largestT = std::max(largestT, s.tolerance);
    // The floor of 1e-9 keeps the extent above zero when there are no points or they are all zero.
    const double extent = std::max({std::abs(low), std::abs(high), 1e-9});
    // With points reaching 3 counts the limit is 12: a tolerance of 10 is drawn, one of 20 is left
    // out and only named in the legend.
    const bool tolerancesShown = !tolerance.empty() && largestT <= 4 * extent;
    if (tolerancesShown) {
      low = std::min(low, -largestT);
      high = std::max(high, largestT);
    }
    // With nothing to show, low and high would both be 0 and NiceTicks would open an axis of about
    // 1e-9; this gives an empty panel readable labels.
    if (!any && !tolerancesShown) {
      low = -1;
      high = 1;
    }
    const ValueTicks ticks = NiceTicks(low, high);
    // The axis runs from the first tick to the last, so the outer grid lines fall on the frame.
    // This must come before the first call of Y.
    low_ = ticks.values.front();
    high_ = ticks.values.back();

    Text(area_.left(), area_.top() - 12, title, 13, "start", InkColor, true);
    const double middle = area_.top() + area_.height() / 2;
    const double axisX = area_.left() - 62;
    // The rotation turns the text about its own anchor, so the axis name stays centred on the
    // panel's height while reading upwards.
    Text(axisX, middle, axis, 11, "middle", InkColor, false,
         QStringLiteral("rotate(-90 %1 %2)").arg(Number(axisX), Number(middle)));
    for (const double v : ticks.values) {
      Line(area_.left(), Y(v), area_.right(), Y(v), GridColor, 0.5);
      // The baseline is 4 below the grid line, which sets the small figures level with it.
      Text(area_.left() - 6, Y(v) + 4, Signed(QString::number(v, 'f', ticks.decimals)), 10, "end", InkColor);
    }
    // Rounding the start up and the end down keeps the ticks inside the frame. The error panel,
    // 840 wide, has room for 8 labels; the lower ones, 454 wide, get 5.
    for (const TimeTick& tick : TimeTicks(static_cast<std::int64_t>(std::ceil(t0_)),
                                          static_cast<std::int64_t>(std::floor(t1_)), area_.width() > 600 ? 8 : 5)) {
      const double x = X(static_cast<double>(tick.utc));
      Line(x, area_.top(), x, area_.bottom(), GridColor, 0.5);
      // A label may carry its date on a second line, which is set 13 lower and in the muted
      // colour.
      const QStringList lines = tick.label.split(QLatin1Char('\n'));
      for (int i = 0; i < lines.size(); ++i)
        Text(x, area_.bottom() + 16 + 13 * i, lines[i], 10, "middle", i == 0 ? InkColor : MutedColor);
    }
    Text(area_.left() + area_.width() / 2, area_.bottom() + 48, QStringLiteral("time (UTC)"), 10, "middle", MutedColor);
    // The zero line is drawn only when zero lies strictly inside; at a limit it would coincide
    // with the frame.
    if (low_ < 0 && high_ > 0) Line(area_.left(), Y(0), area_.right(), Y(0), InkColor, 0.8);
    if (tolerancesShown)
      for (const Track& track : tolerance) {
        // A track must hold at least one step, here and for the label at its end. WritePage builds
        // each from a voltage that has at least one tolerance.
        ToleranceLines(track);
        // Several lines: each says which T it is, where it ends.
        if (tolerance.size() > 1)
          Text(area_.right() - 4, Y(track.back().tolerance) - 4,
               QStringLiteral("\u00B1%1").arg(Number(track.back().tolerance)), 9, "end", ToleranceColor);
      }
    // Drawn after the grid and the tolerances, so that it covers their ends, and before the
    // series, so that markers stay on top.
    Frame();

    std::size_t colour = 0;
    bool bars = false;
    double legend = area_.top() + 10;
    for (const Series& s : series) {
      const char* c = SeriesColors[colour++ % std::size(SeriesColors)];
      QString path;
      // A non-finite value is left out of the path, and the line then runs straight from the point
      // before it to the one after.
      for (const Point& p : s.points)
        if (std::isfinite(p.value)) path += QStringLiteral("%1,%2 ").arg(Number(X(p.t)), Number(Y(p.value)));
      xml_.writeStartElement(QStringLiteral("polyline"));
      xml_.writeAttribute(QStringLiteral("class"), QStringLiteral("series"));
      xml_.writeAttribute(QStringLiteral("points"), path.trimmed());
      xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
      xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(c));
      xml_.writeAttribute(QStringLiteral("stroke-width"), QStringLiteral("1.5"));
      xml_.writeEndElement();
      for (const Point& p : s.points) {
        if (!std::isfinite(p.value)) continue;
        // Remembering that a bar was drawn lets the legend explain ±U only where the panel shows
        // one.
        if (p.u && std::isfinite(*p.u) && *p.u > 0) {
          Bar(X(p.t), Y(p.value - *p.u), Y(p.value + *p.u), c);
          bars = true;
        }
        xml_.writeStartElement(QStringLiteral("circle"));
        xml_.writeAttribute(QStringLiteral("cx"), Number(X(p.t)));
        xml_.writeAttribute(QStringLiteral("cy"), Number(Y(p.value)));
        xml_.writeAttribute(QStringLiteral("r"), QStringLiteral("2.5"));
        xml_.writeAttribute(QStringLiteral("fill"), QLatin1String(c));
        xml_.writeEndElement();
      }
      // The legend grows downwards from the top of the panel, 16 for each series, in the same loop
      // that gives out the colours, so the two cannot disagree.
      if (legendX) {
        Line(*legendX, legend, *legendX + 20, legend, c, 2);
        Text(*legendX + 26, legend + 4, s.name, 11, "start", InkColor);
        legend += 16;
      }
    }
    // The lower panels hold one series each, which their title names, and pass no legend position.
    if (!legendX) return;
    legend += 6;
    if (bars) {
      Bar(*legendX + 10, legend - 6, legend + 6, InkColor);
      Text(*legendX + 26, legend + 4, QStringLiteral("\u00B1U, expanded uncertainty"), 11, "start", InkColor);
      legend += 18;
    }
    // Either the dashed sample is explained or, when the tolerance was kept off the axis, its
    // largest value is given in words, so a missing line is not read as a missing tolerance.
    if (tolerancesShown) {
      Dashed(QStringLiteral("M %1 %2 H %3").arg(Number(*legendX), Number(legend), Number(*legendX + 20)));
      // A procedure's tolerance grows with the reading: one line for each
      // check voltage.
      Text(*legendX + 26, legend + 4,
           tolerance.size() == 1 ? QStringLiteral("\u00B1T, the record's tolerance")
                                 : QStringLiteral("\u00B1T at each check voltage"),
           11, "start", InkColor);
    } else if (!tolerance.empty()) {
      Text(*legendX, legend + 4, QStringLiteral("\u00B1T up to %1 counts: beyond the axis").arg(Number(largestT)), 10,
           "start", MutedColor);
    }
  }

 private:
  // Maps t0_ to the left edge and t1_ to the right one. The two must differ, which SpanOf ensures
  // by adding room at both ends.
  double X(double t) const { return area_.left() + (t - t0_) / (t1_ - t0_) * area_.width(); }
  // SVG counts y downwards, so the value is measured up from the bottom edge. low_ and high_ must
  // differ.
  double Y(double v) const { return area_.bottom() - (v - low_) / (high_ - low_) * area_.height(); }

  // ±T as steps: each record's from its time to the next record's.
  void ToleranceLines(const std::vector<Step>& steps) {
    // Once for +T and once for -T. A tolerance of 5 that becomes 8 at time t gives: move to the
    // left edge at 5, across to t, vertically to 8, across to the right edge.
    for (const double sign : {1.0, -1.0}) {
      QString path = QStringLiteral("M %1 %2").arg(Number(area_.left()), Number(Y(sign * steps.front().tolerance)));
      for (std::size_t i = 1; i < steps.size(); ++i)
        path += QStringLiteral(" H %1 V %2").arg(Number(X(steps[i].t)), Number(Y(sign * steps[i].tolerance)));
      path += QStringLiteral(" H %1").arg(Number(area_.right()));
      Dashed(path);
    }
  }

  // Takes finished path data, so the legend's sample and the lines in the panel get the same
  // dashes and colour.
  void Dashed(const QString& path) {
    xml_.writeStartElement(QStringLiteral("path"));
    xml_.writeAttribute(QStringLiteral("class"), QStringLiteral("tolerance"));
    xml_.writeAttribute(QStringLiteral("d"), path);
    xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
    xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(ToleranceColor));
    xml_.writeAttribute(QStringLiteral("stroke-width"), QStringLiteral("1.2"));
    xml_.writeAttribute(QStringLiteral("stroke-dasharray"), QStringLiteral("6 4"));
    xml_.writeEndElement();
  }

  // One path draws three strokes: the vertical from y1 to y2 and a cap 6 wide at each end. The
  // legend reuses it for its sample.
  void Bar(double x, double y1, double y2, const char* colour) {
    xml_.writeStartElement(QStringLiteral("path"));
    xml_.writeAttribute(QStringLiteral("class"), QStringLiteral("uncertainty"));
    xml_.writeAttribute(QStringLiteral("d"), QStringLiteral("M %1 %2 V %3 M %4 %2 H %5 M %4 %3 H %5")
                                                 .arg(Number(x), Number(y1), Number(y2), Number(x - 3), Number(x + 3)));
    xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(colour));
    xml_.writeAttribute(QStringLiteral("stroke-width"), QStringLiteral("1"));
    xml_.writeEndElement();
  }

  void Line(double x1, double y1, double x2, double y2, const char* colour, double width) {
    xml_.writeStartElement(QStringLiteral("line"));
    xml_.writeAttribute(QStringLiteral("x1"), Number(x1));
    xml_.writeAttribute(QStringLiteral("y1"), Number(y1));
    xml_.writeAttribute(QStringLiteral("x2"), Number(x2));
    xml_.writeAttribute(QStringLiteral("y2"), Number(y2));
    xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(colour));
    xml_.writeAttribute(QStringLiteral("stroke-width"), Number(width));
    xml_.writeEndElement();
  }
  void Frame() {
    xml_.writeStartElement(QStringLiteral("rect"));
    xml_.writeAttribute(QStringLiteral("x"), Number(area_.left()));
    xml_.writeAttribute(QStringLiteral("y"), Number(area_.top()));
    xml_.writeAttribute(QStringLiteral("width"), Number(area_.width()));
    xml_.writeAttribute(QStringLiteral("height"), Number(area_.height()));
    xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
    xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(InkColor));
    xml_.writeEndElement();
  }
  // y is the text's baseline, not its middle, hence the small offsets at the calls. The attributes
  // must all be written before the characters, since the writer closes the start tag there.
  void Text(double x, double y, const QString& text, int size, const char* anchor, const char* colour,
            bool bold = false, const QString& transform = {}) {
    xml_.writeStartElement(QStringLiteral("text"));
    xml_.writeAttribute(QStringLiteral("x"), Number(x));
    xml_.writeAttribute(QStringLiteral("y"), Number(y));
    xml_.writeAttribute(QStringLiteral("font-family"), QLatin1String(Font));
    xml_.writeAttribute(QStringLiteral("font-size"), QString::number(size));
    if (bold) xml_.writeAttribute(QStringLiteral("font-weight"), QStringLiteral("bold"));
    xml_.writeAttribute(QStringLiteral("fill"), QLatin1String(colour));
    xml_.writeAttribute(QStringLiteral("text-anchor"), QLatin1String(anchor));
    if (!transform.isEmpty()) xml_.writeAttribute(QStringLiteral("transform"), transform);
    xml_.writeCharacters(text);
    xml_.writeEndElement();
  }

  // Held by reference: the writer belongs to the caller and must outlive the panel.
  QXmlStreamWriter& xml_;
  QRectF area_;
  double t0_;
  double t1_;
  // Placeholders until Draw replaces them with the first and the last tick.
  double low_ = -1;
  double high_ = 1;
};

// The next tick at or after t for a step of months (1 to 6) or years (12 and
// more), on the first of a month whose number the step divides.
std::int64_t CalendarTickAtOrAfter(std::int64_t t, int months) {
  // Counts months from year 0. For 2024-05-10 and a step of 3 the index is 24292; May has already
  // begun, so it becomes 24293, and rounding up to a multiple of 3 gives 24294, which is
  // 2024-07-01.
  const QDate day = Utc(t).date();
  int index = day.year() * 12 + day.month() - 1;
  // A t exactly at midnight on the first of its month is itself a candidate; any later moment
  // moves on to the next month.
  if (QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() < t) ++index;
  index = (index + months - 1) / months * months;
  return QDateTime(QDate(index / 12, index % 12 + 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

// Expects a tick from CalendarTickAtOrAfter. On the first of a month addMonths has no day to
// shorten, as it would from the 31st, so repeated steps stay on the first.
std::int64_t AddMonths(std::int64_t t, int months) {
  return QDateTime(Utc(t).date().addMonths(months), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

}  // namespace

// Also called with limits that are equal, reversed or not finite, and still has to give a usable
// axis. From -3 to 10 a step of 1 would need 13 intervals; a step of 2 needs 7, from -4 to 10, and
// is taken.
ValueTicks NiceTicks(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high)) {
    low = -1;
    high = 1;
  }
  if (high < low) std::swap(low, high);
  if (high - low < 1e-12) {
    // Equal limits would make the logarithm below that of zero. 5 to 5 becomes 4.5 to 5.5, and 0
    // to 0 is widened by 1e-9 on each side.
    const double pad = std::max(std::abs(low) * 0.1, 1e-9);
    low -= pad;
    high += pad;
  }
  // The finest round step that spans the values in at most seven steps.
  const double magnitude = std::pow(10.0, std::floor(std::log10((high - low) / 7)));
  // The fallback when 1, 2 and 5 times the magnitude are all too fine.
  double step = 10 * magnitude;
  for (const double factor : {1.0, 2.0, 5.0}) {
    const double candidate = factor * magnitude;
    // The 1e-9 absorbs rounding in the division: 0.3 / 0.1 comes out just below 3, and without it
    // the floor would add a needless tick at 0.2.
    if (std::ceil(high / candidate - 1e-9) - std::floor(low / candidate + 1e-9) <= 7) {
      step = candidate;
      break;
    }
  }
  const double first = std::floor(low / step + 1e-9);
  const double last = std::ceil(high / step - 1e-9);
  ValueTicks ticks;
  // A step of 0.05 has a logarithm of about -1.3, so its labels show two decimals; steps of 1 and
  // more show none.
  ticks.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // At most eight: the step spans the values in at most seven.
  const int count = static_cast<int>(last - first) + 1;
  for (int i = 0; i < count; ++i) {
    // Each tick is a multiple of the step rather than the sum of earlier ones, so rounding errors
    // do not build up along the axis.
    const double v = (first + i) * step;
    ticks.values.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  }
  return ticks;
}

// Takes the first step, going from fine to coarse, that needs no more than maxTicks. For 00:00 to
// 01:00 and 6 ticks, 10 minutes would need 7, so 15 minutes is taken with 5.
std::vector<TimeTick> TimeTicks(std::int64_t t0, std::int64_t t1, int maxTicks) {
  if (t1 < t0) std::swap(t0, t1);
  // Fixed steps in seconds, then calendar steps in months.
  static const std::int64_t Seconds[] = {1,       2,          5,          10,          15,          30,
                                         Minute,  2 * Minute, 5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute,
                                         Hour,    2 * Hour,   3 * Hour,   6 * Hour,    12 * Hour,   Day,
                                         2 * Day, 7 * Day,    14 * Day};
  static const int Months[] = {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200};
  std::vector<std::int64_t> at;
  std::int64_t step = 0;
  for (const std::int64_t s : Seconds) {
    // Rounds t0 up to a multiple of s. Integer division truncates towards zero, which already
    // rounds a negative time up: -70 with a step of 60 gives -60, while 70 needs the added 59 to
    // reach 120.
    const std::int64_t first = (t0 >= 0 ? (t0 + s - 1) / s : t0 / s) * s;
    if (first > t1 || (t1 - first) / s + 1 <= maxTicks) {
      for (std::int64_t t = first; t <= t1; t += s) at.push_back(t);
      step = s;
      break;
    }
  }
  int months = 0;
  // No step up to 14 days was coarse enough. Months vary in length, so their ticks are walked on
  // the calendar instead of computed.
  if (step == 0) {
    for (const int m : Months) {
      std::vector<std::int64_t> ticks;
      // The walk stops one tick past the limit, which is enough to see that the step is too fine
      // without crossing a long span month by month.
      for (std::int64_t t = CalendarTickAtOrAfter(t0, m); t <= t1 && static_cast<int>(ticks.size()) <= maxTicks;
           t = AddMonths(t, m))
        ticks.push_back(t);
      if (static_cast<int>(ticks.size()) <= maxTicks) {
        at = std::move(ticks);
        months = m;
        break;
      }
    }
  }
  std::vector<TimeTick> ticks;
  // A null date differs from any valid one, so the first tick gets its date line.
  QDate previous;
  for (const std::int64_t t : at) {
    const QDateTime when = Utc(t);
    QString label;
    if (months >= 12) {
      label = QString::number(when.date().year());
    } else if (months > 0) {
      label = when.date().toString(QStringLiteral("yyyy-MM"));
    } else if (step >= Day) {
      label = when.date().toString(Qt::ISODate);
    } else {
      label = when.time().toString(step < Minute ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
      // The day under the first tick and wherever it changes.
      if (when.date() != previous) label += QLatin1Char('\n') + when.date().toString(Qt::ISODate);
    }
    previous = when.date();
    ticks.push_back({t, label});
  }
  return ticks;
}

std::vector<RangeMode> FoundRangeModes(const std::vector<FoundPoint>& found) {
  // The set both removes duplicates and sorts, so pages keep the same order whatever the order of
  // the points.
  std::set<RangeMode> all;
  for (const FoundPoint& p : found) all.insert(p.rangeMode);
  return {all.begin(), all.end()};
}

namespace {

// The time axis all pages share, from every record and point.
struct TimeSpan {
  double t0 = 0;
  double t1 = 0;
};

// Looks at the whole input and not at one page's points, which lets readers compare pages at the
// same horizontal position. With no input it lies around the start of 1970.
TimeSpan SpanOf(const std::vector<FoundPoint>& found, const std::vector<Entry>& entries) {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool any = false;
  const auto span = [&](std::int64_t t) {
    first = any ? std::min(first, t) : t;
    last = any ? std::max(last, t) : t;
    any = true;
  };
  for (const Entry& e : entries) span(e.utc);
  for (const FoundPoint& p : found) span(p.utc);
  // A little room at both ends, so that no point sits on the frame; a
  // minute at least, for records made together.
  const double width = std::max<double>(static_cast<double>(last - first), Minute);
  // Records a day apart get 3456 seconds at each end. Where there is a single time, 2.4 + 30
  // seconds on each side give an axis of 64.8 seconds, never one of zero width.
  return {static_cast<double>(first) - width * 0.04 - (last == first ? Minute / 2.0 : 0),
          static_cast<double>(last) + width * 0.04 + (last == first ? Minute / 2.0 : 0)};
}

// One page: the error as found on one range and mode (all the points when
// rangeMode is none), and the correction below.
void WritePage(QXmlStreamWriter& xml, const QString& unit, std::optional<RangeMode> rangeMode,
               const std::vector<FoundPoint>& found, const std::vector<Entry>& entries, TimeSpan time) {
  // The map orders the series by voltage, and so their colours and legend lines. Voltages are
  // matched exactly, so two that differ slightly become two series.
  std::map<double, Series> byVolts;
  // The time leads the inner key, so the tolerances come out in time order whatever the order of
  // the points; the digest keeps apart two records made in the same second.
  std::map<double, std::map<std::pair<std::int64_t, QString>, double>> tolerances;  // by voltage, then record
  for (const FoundPoint& p : found) {
    if (rangeMode && p.rangeMode != *rangeMode) continue;
    Series& s = byVolts[p.volts];
    s.name = Signed(QStringLiteral("%1 V").arg(Number(p.volts)));
    s.points.push_back({static_cast<double>(p.utc), p.errorCounts, p.expandedCounts});
    if (p.toleranceCounts && std::isfinite(*p.toleranceCounts))
      tolerances[p.volts][{p.utc, p.sha256}] = *p.toleranceCounts;
  }
  std::vector<Series> errors;
  errors.reserve(byVolts.size());
  for (auto& [volts, s] : byVolts) errors.push_back(std::move(s));
  // Voltages of one tolerance throughout (one range's, or +V and -V of a
  // procedure's) draw one line.
  std::vector<Track> tracks;
  for (const auto& [volts, byRecord] : tolerances) {
    Track steps;
    // A step is added only where the tolerance changes: 5, 5, 8 in three records gives two steps,
    // 5 from the left edge and 8 from the third record's time.
    for (const auto& [record, tolerance] : byRecord)
      if (steps.empty() || steps.back().tolerance != tolerance)
        steps.push_back({steps.empty() ? 0.0 : static_cast<double>(record.first), tolerance});
    if (std::find(tracks.begin(), tracks.end(), steps) == tracks.end()) tracks.push_back(std::move(steps));
  }
  Series offset{QStringLiteral("offset"), {}};
  Series gain{QStringLiteral("gain \u2212 1"), {}};
  // Entries are not filtered by range and mode, so the two lower panels are the same on each page.
  for (const Entry& e : entries) {
    if (e.offset) offset.points.push_back({static_cast<double>(e.utc), *e.offset, std::nullopt});
    // Shown in parts per million: a gain of 1.00012 becomes 120.
    if (e.gain) gain.points.push_back({static_cast<double>(e.utc), (*e.gain - 1) * 1e6, std::nullopt});
  }
  // An opaque background, which has to be written first or it would cover the panels.
  xml.writeStartElement(QStringLiteral("rect"));
  xml.writeAttribute(QStringLiteral("width"), Number(Width));
  xml.writeAttribute(QStringLiteral("height"), Number(Height));
  xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("#ffffff"));
  xml.writeEndElement();
  const QString shown = rangeMode ? QStringLiteral("%1, %2").arg(unit, RangeModeText(*rangeMode)) : unit;
  const double errorWidth = Width - Left - Legend;
  // The panel is 1120 - 84 - 196 = 840 wide, and its legend starts 16 to the right of it, at 940.
  Panel(xml, QRectF(Left, Top, errorWidth, ErrorHeight), time.t0, time.t1)
      .Draw(QStringLiteral("%1: error as found").arg(shown), QStringLiteral("error (counts)"), errors, tracks,
            Left + errorWidth + 16);
  // What the margins and the gap leave is halved: (1120 - 84 - 24 - 104) / 2 = 454 for each lower
  // panel.
  const double lowerWidth = (Width - Left - RightMargin - LowerGap) / 2;
  Panel(xml, QRectF(Left, LowerTop, lowerWidth, LowerHeight), time.t0, time.t1)
      .Draw(QStringLiteral("Offset of the correction"), QStringLiteral("offset (counts)"), {offset}, {}, std::nullopt);
  Panel(xml, QRectF(Left + lowerWidth + LowerGap, LowerTop, lowerWidth, LowerHeight), time.t0, time.t1)
      .Draw(QStringLiteral("Gain of the correction"), QStringLiteral("gain \u2212 1 (ppm)"), {gain}, {}, std::nullopt);
}

// Leaves the svg element open for the pages; EndSvg must follow. The height is a parameter because
// DriftSvg stacks several pages in one picture.
void StartSvg(QXmlStreamWriter& xml, const QString& unit, double height) {
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("svg"));
  xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
  xml.writeAttribute(QStringLiteral("width"), Number(Width));
  xml.writeAttribute(QStringLiteral("height"), Number(height));
  xml.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %2").arg(Number(Width), Number(height)));
  xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Drift of %1").arg(unit));
}

void EndSvg(QXmlStreamWriter& xml) {
  xml.writeEndElement();
  xml.writeEndDocument();
}

// The unit's name comes from records: shown by the rule every page shows
// outside text by, so an override in it cannot reorder the titles.
QString ShownUnit(const QString& given) { return QString::fromStdString(model::ShownText(given.toStdString())); }

}  // namespace

std::vector<QByteArray> DriftPages(const QString& given, const std::vector<FoundPoint>& found,
                                   const std::vector<Entry>& entries, bool named) {
  const QString unit = ShownUnit(given);
  const TimeSpan time = SpanOf(found, entries);
  const std::vector<RangeMode> rangeModes = FoundRangeModes(found);
  std::vector<QByteArray> pages;
  // A unit found on one range and mode alone: its page as it always was.
  const auto page = [&](std::optional<RangeMode> rangeMode) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    StartSvg(xml, unit, Height);
    WritePage(xml, unit, rangeMode, found, entries, time);
    EndSvg(xml);
    pages.push_back(bytes);
  };
  // Without points there is still one page, holding the correction, so the result is never empty
  // and DriftSvg may take its front.
  if (rangeModes.empty() || (rangeModes.size() == 1 && !named)) {
    page(std::nullopt);
  } else {
    for (const RangeMode& rangeMode : rangeModes) page(rangeMode);
  }
  return pages;
}

QByteArray DriftSvg(const QString& given, const std::vector<FoundPoint>& found, const std::vector<Entry>& entries,
                    bool named) {
  const std::vector<RangeMode> rangeModes = FoundRangeModes(found);
  if (rangeModes.size() <= 1) return DriftPages(given, found, entries, named).front();
  // The pages one under the other.
  const QString unit = ShownUnit(given);
  const TimeSpan time = SpanOf(found, entries);
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  // Three pages make a picture 2160 high.
  StartSvg(xml, unit, Height * static_cast<double>(rangeModes.size()));
  for (std::size_t i = 0; i < rangeModes.size(); ++i) {
    xml.writeStartElement(QStringLiteral("g"));
    xml.writeAttribute(QStringLiteral("class"), QStringLiteral("page"));
    // WritePage draws in a single page's coordinates; the group's translation moves page i down by
    // i page heights.
    xml.writeAttribute(QStringLiteral("transform"),
                       QStringLiteral("translate(0 %1)").arg(Number(Height * static_cast<double>(i))));
    // Two or more ranges and modes are present here, so each page names its own whatever named
    // says.
    WritePage(xml, unit, rangeModes[i], found, entries, time);
    xml.writeEndElement();
  }
  EndSvg(xml);
  return bytes;
}

}  // namespace history
