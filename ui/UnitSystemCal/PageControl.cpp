/*
 * Insets the stacked pages by the borders of a style-drawn tab frame; constructor and painting
 * fill the same option, so margins and frame agree.
 */
#include "ui/UnitSystemCal/PageControl.h"

#include <QPainter>
#include <QStyle>
#include <QTabBar>

namespace ui {

TPageControl::TPageControl(QWidget* parent) : QStackedWidget(parent) {
  setFrameShape(QFrame::NoFrame);
  // The pages sit inside the frame as in a tab widget whose tabs are hidden.
  QStyleOptionTabWidgetFrame option;
  FrameOption(option);
  const QRect contents = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
  // Edge distances, not sizes, so they outlast a resize: frame 0 to 99 with contents 2 to 97 gives
  // 2 on each side.
  setContentsMargins(contents.left() - option.rect.left(), contents.top() - option.rect.top(),
                     option.rect.right() - contents.right(), option.rect.bottom() - contents.bottom());
}

void TPageControl::FrameOption(QStyleOptionTabWidgetFrame& option) const {
  option.initFrom(this);
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  option.shape = QTabBar::RoundedNorth;
  // An empty tab bar leaves the frame the whole rectangle.
  option.tabBarSize = QSize(0, 0);
  option.rect = rect();
}

void TPageControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame option;
  // Rebuilt for each paint, so the frame follows the current size.
  FrameOption(option);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

}  // namespace ui
