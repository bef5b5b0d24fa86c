// A bare Qt Gui program that writes one line of text to a PDF: the yardstick
// for `syscal-cli report --pdf`, which cannot do with less.
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) return 2;
  QPdfWriter pdf(QString::fromLocal8Bit(argv[1]));
  QPainter painter;
  if (!painter.begin(&pdf)) return 1;
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  painter.drawText(QPointF(100, 100), QStringLiteral("Certificate"));
  return painter.end() ? 0 : 1;
}
