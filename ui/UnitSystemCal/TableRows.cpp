#include "ui/UnitSystemCal/TableRows.h"

namespace ui {

std::pair<int, int> CalPaintRows(const QRect& clip, const QRect& client) {
  // QRect's bottom() is inclusive; the row arithmetic wants the exclusive edge.
  const QRect area = clip.height() == 0 ? client : clip;
  const int top = area.top();
  const int bottom = area.top() + area.height();
  return {top / RowHeight, (bottom - 1) / RowHeight};
}

QString CalRowText(const model::CalState& cal, std::uint16_t raw) {
  const std::uint16_t calibrated = model::CalibratedCounts(cal, raw);
  return QStringLiteral("%1 > %2").arg(raw, 4, 16, QLatin1Char('0')).arg(calibrated, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace ui
