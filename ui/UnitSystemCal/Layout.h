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

// The form was laid out for the client area of a 561 x 280 framed window,
// its frame 8 wide and 34 high; anchored controls keep their distance to the
// client area's edges whatever frame the window has, or none.
inline constexpr QSize FormDesign(553, 246);
// A page's client area as drawn, for the controls anchored to it.
inline constexpr QSize PageDesign(533, 183);
// Labels left of the memos end this far before them.
inline constexpr int LabelRightLimit = 276;

// The window's outer size at start-up and its smallest outer size, the
// pages' place in it and the Overview text's place on its page.
inline constexpr QSize FormStartSize(561, 280);
inline constexpr QSize FormMinimumSize(560, 280);
inline constexpr QRect PagesGeometry(6, 8, 541, 199);
inline constexpr QRect OverviewMemoGeometry(8, 8, 517, 167);

// A button under the pages, as drawn.
struct ButtonDesign {
  const char* name;
  QRect geometry;
  const char* caption;
};
inline constexpr ButtonDesign PrevButtonDesign{"PrevButton", QRect(251, 214, 75, 25), "&Previous"};
inline constexpr ButtonDesign NextButtonDesign{"NextButton", QRect(331, 214, 98, 25), "&Next"};
inline constexpr ButtonDesign CancelButtonDesign{"CancelBtn", QRect(432, 214, 113, 25), "Cancel and E&xit"};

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
