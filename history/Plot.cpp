#include "history/Plot.h"

#include <QDateTime>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "model/ShownText.h"

namespace history {

namespace {

// The certificate's ink and series colours (report/Plot.h, which needs Qt Gui).
constexpr char InkColor[] = "#202020";
constexpr char GridColor[] = "#d0d0d0";
const char* const SeriesColors[] = {"#ef8a00", "#1f5fbf", "#2e7d32", "#6a1b9a", "#c62828", "#00838f", "#5d4037"};
constexpr char Font[] = "DejaVu Sans, Liberation Sans, sans-serif";

constexpr double Width = 720;
constexpr double PanelHeight = 260;
constexpr double Left = 70;
constexpr double Right = 170;  // the legend
constexpr double Top = 40;
constexpr double Gap = 70;
constexpr double AxisTitleX = 14;

struct Series {
  QString name;
  std::vector<std::pair<double, double>> points;  // time (s), value
};

QString Number(double value) { return QString::number(value, 'g', 6); }

class Panel {
 public:
  Panel(QXmlStreamWriter& xml, double top, double t0, double t1)
      : xml_(xml), top_(top), t0_(t0), t1_(t1 > t0 ? t1 : t0 + 1) {}

  void Draw(const QString& title, const QString& axis, const std::vector<Series>& series) {
    double low = 0;
    double high = 0;
    for (const Series& s : series)
      for (const auto& p : s.points) {
        low = std::min(low, p.second);
        high = std::max(high, p.second);
      }
    if (high - low < 1e-12) high = low + 1;
    const double pad = (high - low) * 0.08;
    low_ = low - pad;
    high_ = high + pad;
    Text(Left, top_ - 12, title, 13, QStringLiteral("start"));
    Text(AxisTitleX, top_ + PanelHeight / 2, axis, 11, QStringLiteral("middle"),
         QStringLiteral("rotate(-90 %1 %2)").arg(AxisTitleX).arg(top_ + PanelHeight / 2));
    for (int i = 0; i <= 4; ++i) {
      const double v = low_ + (high_ - low_) * i / 4;
      Line(Left, Y(v), Width - Right, Y(v), GridColor, 0.5);
      Text(Left - 6, Y(v) + 4, QString::number(v, 'g', 3), 10, QStringLiteral("end"));
    }
    for (int i = 0; i <= 4; ++i) {
      const double t = t0_ + (t1_ - t0_) * i / 4;
      Line(X(t), top_, X(t), top_ + PanelHeight, GridColor, 0.5);
      Text(X(t), top_ + PanelHeight + 16,
           QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t), Qt::UTC).date().toString(Qt::ISODate), 10,
           QStringLiteral("middle"));
    }
    if (low_ < 0 && high_ > 0) Line(Left, Y(0), Width - Right, Y(0), InkColor, 0.8);
    Rect();
    std::size_t colour = 0;
    double legend = top_ + 10;
    for (const Series& s : series) {
      const char* c = SeriesColors[colour++ % std::size(SeriesColors)];
      QString path;
      for (const auto& p : s.points) path += QStringLiteral("%1,%2 ").arg(Number(X(p.first)), Number(Y(p.second)));
      xml_.writeStartElement(QStringLiteral("polyline"));
      xml_.writeAttribute(QStringLiteral("points"), path.trimmed());
      xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
      xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(c));
      xml_.writeAttribute(QStringLiteral("stroke-width"), QStringLiteral("1.5"));
      xml_.writeEndElement();
      for (const auto& p : s.points) {
        xml_.writeStartElement(QStringLiteral("circle"));
        xml_.writeAttribute(QStringLiteral("cx"), Number(X(p.first)));
        xml_.writeAttribute(QStringLiteral("cy"), Number(Y(p.second)));
        xml_.writeAttribute(QStringLiteral("r"), QStringLiteral("2.5"));
        xml_.writeAttribute(QStringLiteral("fill"), QLatin1String(c));
        xml_.writeEndElement();
      }
      Line(Width - Right + 12, legend, Width - Right + 32, legend, c, 2);
      Text(Width - Right + 38, legend + 4, s.name, 11, QStringLiteral("start"));
      legend += 16;
    }
  }

 private:
  double X(double t) const { return Left + (t - t0_) / (t1_ - t0_) * (Width - Left - Right); }
  double Y(double v) const { return top_ + PanelHeight - (v - low_) / (high_ - low_) * PanelHeight; }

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
  void Rect() {
    xml_.writeStartElement(QStringLiteral("rect"));
    xml_.writeAttribute(QStringLiteral("x"), Number(Left));
    xml_.writeAttribute(QStringLiteral("y"), Number(top_));
    xml_.writeAttribute(QStringLiteral("width"), Number(Width - Left - Right));
    xml_.writeAttribute(QStringLiteral("height"), Number(PanelHeight));
    xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
    xml_.writeAttribute(QStringLiteral("stroke"), QLatin1String(InkColor));
    xml_.writeEndElement();
  }
  void Text(double x, double y, const QString& text, int size, const QString& anchor, const QString& transform = {}) {
    xml_.writeStartElement(QStringLiteral("text"));
    xml_.writeAttribute(QStringLiteral("x"), Number(x));
    xml_.writeAttribute(QStringLiteral("y"), Number(y));
    xml_.writeAttribute(QStringLiteral("font-family"), QLatin1String(Font));
    xml_.writeAttribute(QStringLiteral("font-size"), QString::number(size));
    xml_.writeAttribute(QStringLiteral("fill"), QLatin1String(InkColor));
    xml_.writeAttribute(QStringLiteral("text-anchor"), anchor);
    if (!transform.isEmpty()) xml_.writeAttribute(QStringLiteral("transform"), transform);
    xml_.writeCharacters(text);
    xml_.writeEndElement();
  }

  QXmlStreamWriter& xml_;
  double top_;
  double t0_;
  double t1_;
  double low_ = 0;
  double high_ = 1;
};

}  // namespace

QByteArray DriftSvg(const QString& given, const std::vector<FoundPoint>& found, const std::vector<Entry>& entries) {
  // The unit's name comes from records: shown by the rule every page shows
  // outside text by, so an override in it cannot reorder the titles.
  const QString unit = QString::fromStdString(model::ShownText(given.toStdString()));
  std::map<double, Series> byVolts;
  for (const FoundPoint& p : found) {
    Series& s = byVolts[p.volts];
    s.name = QStringLiteral("%1 V").arg(Number(p.volts));
    s.points.emplace_back(static_cast<double>(p.utc), p.errorCounts);
  }
  std::vector<Series> errors;
  errors.reserve(byVolts.size());
  for (auto& [volts, s] : byVolts) errors.push_back(std::move(s));
  Series offset{QStringLiteral("offset (counts)"), {}};
  Series gain{QStringLiteral("gain - 1 (ppm)"), {}};
  double t0 = 0;
  double t1 = 0;
  bool any = false;
  const auto span = [&](double t) {
    t0 = any ? std::min(t0, t) : t;
    t1 = any ? std::max(t1, t) : t;
    any = true;
  };
  for (const Entry& e : entries) {
    if (e.offset) offset.points.emplace_back(static_cast<double>(e.utc), *e.offset);
    if (e.gain) gain.points.emplace_back(static_cast<double>(e.utc), (*e.gain - 1) * 1e6);
    span(static_cast<double>(e.utc));
  }
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("svg"));
  xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
  const double height = Top + 2 * PanelHeight + Gap + 50;
  xml.writeAttribute(QStringLiteral("width"), Number(Width));
  xml.writeAttribute(QStringLiteral("height"), Number(height));
  xml.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %2").arg(Number(Width), Number(height)));
  xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Drift of %1").arg(unit));
  xml.writeStartElement(QStringLiteral("rect"));
  xml.writeAttribute(QStringLiteral("width"), QStringLiteral("100%"));
  xml.writeAttribute(QStringLiteral("height"), QStringLiteral("100%"));
  xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("#ffffff"));
  xml.writeEndElement();
  Panel(xml, Top, t0, t1)
      .Draw(QStringLiteral("%1: error as found").arg(unit), QStringLiteral("error (counts)"), errors);
  Panel(xml, Top + PanelHeight + Gap, t0, t1)
      .Draw(QStringLiteral("%1: correction").arg(unit), QStringLiteral("counts, ppm"), {offset, gain});
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

}  // namespace history
