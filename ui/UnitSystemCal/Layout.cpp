#include "ui/UnitSystemCal/Layout.h"

#include "ui/Toolkit.h"

namespace ui {

QString MemoText(const char* text) { return QString::fromUtf8(text).replace(u'\r', u'\n'); }

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint at, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(at);
  label->adjustSize();
  return label;
}

QLabel* MakeWrappedLabel(QWidget* parent, const char* name, QRect geometry) {
  auto* label = Make<QLabel>(parent, name, geometry);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry) {
  auto* memo = Make<QPlainTextEdit>(parent, name, geometry);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An instruction text passes Tab on to the next control, as the toolkit's
  // memos do: Tab never types into it, and every button is reached by Tab.
  memo->setTabChangesFocus(true);
  SetAnchors(memo, AnchorGrow, PageDesign);
  return memo;
}

}  // namespace ui
