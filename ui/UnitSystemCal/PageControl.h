// The wizard's page control: the pages in a tab widget's frame, without
// tabs. It has no way of its own to change page (no keys, no wheel, no tab
// strip), so every change goes through the wizard's leave, switch and enter
// handling.
#pragma once

#include <QStackedWidget>
#include <QStyleOptionTabWidgetFrame>

namespace ui {

class TPageControl : public QStackedWidget {
 public:
  explicit TPageControl(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FrameOption(QStyleOptionTabWidgetFrame& option) const;
};

}  // namespace ui
