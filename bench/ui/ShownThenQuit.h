// Quits the application once a window has been painted for the first time.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

class QuitWhenShown : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint || event->type() == QEvent::Expose)
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return false;
  }
};
