// Where the wizard's controls sit and how they are made: the sizes the form
// was drawn for and the builders that place a control as it was drawn.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace ui {

// The form was laid out for the client area of a 561 x 280 framed window;
// Qt sizes the client area itself, so anchored controls take up the rest.
inline constexpr QSize FormDesign(553, 246);
// A page's client area as drawn, for the controls anchored to it.
inline constexpr QSize PageDesign(533, 183);
// Labels left of the memos end this far before them.
inline constexpr int LabelRightLimit = 276;

// An instruction text with its carriage returns as line breaks.
QString MemoText(const char* text);

template <class W>
W* Make(QWidget* parent, const char* name, QRect geometry) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(geometry);
  return w;
}

// A one-line label as wide as its text.
QLabel* MakeLabel(QWidget* parent, const char* name, QPoint at, const char* text);
// A bold word-wrapped label.
QLabel* MakeWrappedLabel(QWidget* parent, const char* name, QRect geometry);
// A multi-line text with a vertical scroll bar that grows with its page.
QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry);

}  // namespace ui
