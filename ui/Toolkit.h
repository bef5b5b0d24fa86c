// What the two forms expect of their window toolkit, on top of Qt: anchors,
// the default error box, handlers guarded against exceptions and the system
// beep.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <exception>
#include <type_traits>
#include <utility>

namespace ui {

// The text of the default error box: the error's text with a full stop
// appended, unless it is empty or ends in a character whose code is at most
// that of the full stop.
QString ErrorBoxText(const QString& message);

// Shows the modal error box (OK button, error icon) with ErrorBoxText of the
// message through ShowControlCharacters, as plain text.
void ShowErrorBox(QWidget* parent, const QString& message);

// The text laid out to fit a box's text area of `room` pixels, in the box's
// font: the box wraps its text where a line may end (after a space, a '/',
// a '-'), so only a run wider than the room that has no such place (a long
// file name's part) is broken, between characters. When the lines are more
// than the room's height holds, middle lines give way to one line holding
// an ellipsis, so the start and the end, where long names differ, both show.
// A text that fits comes back as it is.
QString FitBoxText(const QString& text, const QFontMetrics& metrics, QSize room);

// Fits the box's text to its screen: lines at most half the screen wide
// (450 pixels at most) and at most half its height of lines.
void FitBoxToScreen(QMessageBox& box);

// Reports an exception that ended a handler, as the toolkit's default
// handler does, then lets the program carry on.
void ReportHandlerError(QWidget* parent, std::exception_ptr error);

namespace detail {
// Signals may carry arguments the handler does not want. A template of its
// own, so that the call without arguments depends on Handler and is only
// compiled where it is used.
template <class Handler, class... Args>
void CallHandler(const Handler& handler, Args&&... args) {
  if constexpr (std::is_invocable_v<const Handler&, Args...>)
    handler(std::forward<Args>(args)...);
  else
    handler();
}
}  // namespace detail

// Wraps a handler so that no exception ever unwinds through Qt's frames:
// connect(button, &QPushButton::clicked, this, Guarded(this, [this] { ... }));
template <class Handler>
auto Guarded(QWidget* parent, Handler handler) {
  return [parent = QPointer<QWidget>(parent), handler = std::move(handler)](auto&&... args) {
    try {
      detail::CallHandler(handler, std::forward<decltype(args)>(args)...);
    } catch (...) {
      ReportHandlerError(parent, std::current_exception());
    }
  };
}

// The program keeps no state between runs, but Qt's file dialog reads and
// writes its history in a settings file of the user's. Points every settings
// path at one that can hold no file, so nothing is read or written.
void KeepNoToolkitSettings();

// The system's default beep.
void Beep();
// Beeps sounded so far, so tests can hear them.
unsigned BeepCount();

// The forms' font: 11 pixels high. The forms were drawn for MS Sans Serif;
// fonts with Arial's metrics come closest where it is missing, then any
// sans serif.
QFont FormFont();

// True when the text holds a control character (a line break, a tab, a NUL,
// DEL, a Latin-1 control, ...).
bool HasControlCharacter(const QString& text);

// The text as every front end shows outside text (model::ShownText), so a
// line break, a carriage return or a right-to-left override in a name can
// neither hide what follows it nor vanish: C0 controls and DEL by their
// ASCII names (<LF>, <CR>, <NUL>, <DEL>), other controls, bidirectional and
// invisible characters and lookalikes as <U+hhhh>.
QString ShowControlCharacters(const QString& text);

// The platform's fonts may be wider than the ones the form was drawn with.
// Narrows the label's font just enough for its text to fit in box (a word-
// wrapped label: the box's height; otherwise: the box's width), so no text
// is clipped and no control moves. Returns false when even the narrowest
// allowed font does not fit.
bool FitLabelText(QLabel* label, QSize box);

// Sizes a window as the forms were drawn: by its outer size, the window
// manager's frame included, so the client area is what the frame leaves
// (all of it where no frame is drawn), and centred on its screen by the
// frame. outerMinimum, when valid, is the smallest outer size. The frame is
// known only once the window is shown; the client area then takes what is
// left, unless the window was resized or moved meanwhile.
void SizeByFrame(QWidget* window, QSize outer, QSize outerMinimum = QSize());

// Anchors as in the form designer: a child keeps its distance to each
// anchored edge of its parent when the parent is resized. designParent is
// the parent's size the child's geometry was laid out for.
enum Anchor : unsigned { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
inline constexpr unsigned AnchorGrow = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
inline constexpr unsigned AnchorBottomRight = AnchorRight | AnchorBottom;

void SetAnchors(QWidget* child, unsigned anchors, QSize designParent);

// Geometry an anchored child takes in a parent of the given size (pure, so
// it can be tested without windows).
QRect AnchoredGeometry(QRect design, unsigned anchors, QSize designParent, QSize parent);

}  // namespace ui
