#include "ui/UnitSystemCal/CalPaint.h"

#include <QPaintEvent>
#include <utility>

#include "model/Model.h"
#include "ui/UnitSystemCal/TableRows.h"

namespace ui {

namespace {
constexpr int CalPaintWidth = 181;
}  // namespace

TCalPaint::TCalPaint(PaintHandler onPaint, QWidget* parent) : QWidget(parent), onPaint_(std::move(onPaint)) {
  setObjectName(QStringLiteral("CalPaint"));
  setFixedSize(CalPaintWidth, RowHeight * static_cast<int>(model::CalTableEntries));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TCalPaint::paintEvent(QPaintEvent* event) {
  QPainter canvas(this);
  try {
    onPaint_(canvas, event->rect());
  } catch (...) {
    // Rows that cannot be computed stay blank: an error box from a paint
    // would come back with every repaint.
  }
}

}  // namespace ui
