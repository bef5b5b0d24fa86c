// The paint box of the Confirm page: as tall as the table's 65,536 rows,
// painted by its handler on demand.
#pragma once

#include <QPainter>
#include <QRect>
#include <QWidget>
#include <functional>

namespace ui {

class TCalPaint : public QWidget {
 public:
  // The handler gets the painter and the rectangle that needs painting.
  using PaintHandler = std::function<void(QPainter&, const QRect&)>;
  explicit TCalPaint(PaintHandler onPaint, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PaintHandler onPaint_;
};

}  // namespace ui
