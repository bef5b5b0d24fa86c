#pragma once

// The drift of a unit as an SVG picture in the certificate's style, a page
// for each range and input mode it was found on: the as-found error at each
// check voltage over time, with its ±U bars and the records' ±T, above; the offset and the gain's departure from 1
// below, each on an axis of its own. Written with QXmlStreamWriter, which escapes every text, so Qt Gui is not needed.
// Its shape fills an A4 landscape page under a title and a footer (history drift --pdf).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "history/Rows.h"
#include "history/Store.h"

namespace history {

// The ranges and modes the unit was found on, in order.
std::vector<RangeMode> FoundRangeModes(const std::vector<FoundPoint>& found);

// The drift on one page for each range and mode the points are of, all on
// one time axis: the PDF's pages. Points of one range and mode make one page
// that names it only when named (it was asked for).
std::vector<QByteArray> DriftPages(const QString& given, const std::vector<FoundPoint>& found,
                                   const std::vector<Entry>& entries, bool named = false);
// The same pages one under the other in one picture: the SVG file. For
// points of one range and mode it is that one page.
QByteArray DriftSvg(const QString& given, const std::vector<FoundPoint>& found, const std::vector<Entry>& entries,
                    bool named = false);

// The ticks of a value axis: round steps (1, 2 or 5 times a power of ten)
// from a multiple of the step at or below low to one at or above high.
struct ValueTicks {
  std::vector<double> values;
  int decimals = 0;  // the step's: each label shows them all
};
ValueTicks NiceTicks(double low, double high);

// The ticks of a time axis (UTC): round steps from seconds to years, at most
// a handful between t0 and t1. A label shows the time of day when the step
// is shorter than a day, with the date under the first tick of each day.
struct TimeTick {
  std::int64_t utc = 0;
  QString label;  // one or two lines, '\n' between
};
std::vector<TimeTick> TimeTicks(std::int64_t t0, std::int64_t t1, int maxTicks = 6);

}  // namespace history
