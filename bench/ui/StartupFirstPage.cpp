// The floor under the wizard's start-up: a window of the wizard's size that
// holds only what its first page shows (the bold overview text and the three
// buttons, in the form's font) and nothing else: no hidden pages, no board.
// What the wizard costs beyond this is what building the other pages and
// starting up cost; what this costs beyond the bare window is the price of
// drawing the first page's text at all.
#include <QPlainTextEdit>
#include <QPushButton>

#include "ShownThenQuit.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/Texts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFont(ui::FormFont());
  window.resize(561, 280);
  auto* memo = new QPlainTextEdit(&window);
  memo->setGeometry(14, 16, 525, 183);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont bold = memo->font();
  bold.setBold(true);
  memo->setFont(bold);
  memo->setPlainText(QString::fromUtf8(ui::texts::OverviewHardware).replace(u'\r', u'\n'));
  const struct {
    const char* caption;
    QRect geometry;
  } buttons[] = {
      {"&Previous", {251, 214, 75, 25}}, {"&Next", {331, 214, 98, 25}}, {"Cancel and E&xit", {432, 214, 113, 25}}};
  for (const auto& b : buttons) (new QPushButton(QString::fromUtf8(b.caption), &window))->setGeometry(b.geometry);
  QuitWhenShown quit;
  window.installEventFilter(&quit);
  window.show();
  return QApplication::exec();
}
