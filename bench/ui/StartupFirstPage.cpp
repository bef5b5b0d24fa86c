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
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/Texts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFont(ui::FormFont());
  window.resize(ui::FormStartSize);
  // Where the Overview text shows: its place on the page, the page's in the
  // window (the tab bar's height aside).
  auto* memo = new QPlainTextEdit(&window);
  memo->setGeometry(ui::OverviewMemoGeometry.translated(ui::PagesGeometry.topLeft()));
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont bold = memo->font();
  bold.setBold(true);
  memo->setFont(bold);
  memo->setPlainText(QString::fromUtf8(ui::texts::OverviewHardware).replace(u'\r', u'\n'));
  for (const ui::ButtonDesign& b : {ui::PrevButtonDesign, ui::NextButtonDesign, ui::CancelButtonDesign})
    (new QPushButton(QString::fromUtf8(b.caption), &window))->setGeometry(b.geometry);
  QuitWhenShown quit;
  window.installEventFilter(&quit);
  window.show();
  return QApplication::exec();
}
