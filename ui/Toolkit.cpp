#include "ui/Toolkit.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ShownText.h"

namespace ui {

QString ErrorBoxText(const QString& message) {
  if (message.isEmpty() || message.back().unicode() <= u'.') return message;
  return message + u'.';
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  // Plain text, every character of it seen: a name holding "<b>" or a
  // right-to-left override is shown as it is, not obeyed.
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), ErrorBoxText(ShowControlCharacters(message)),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("ErrorBox"));
  FitBoxToScreen(box);
  box.exec();
}

namespace {

// Places where the text's lines may end, as the box wraps them, and the
// text's end; in order.
std::vector<qsizetype> LineEnds(const QString& text) {
  std::vector<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
    if (at > 0) ends.push_back(at);
  if (ends.empty() || ends.back() != text.size()) ends.push_back(text.size());
  return ends;
}

// Breaks a run with no place to end a line into pieces at most `width`
// wide, between characters as the user sees them. Per-character widths are
// summed: measuring every growing piece would take time in the square of a
// long name's length.
QStringList BreakRun(const QString& run, const QFontMetrics& metrics, int width) {
  QStringList pieces;
  QString piece;
  int pieceWidth = 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
  qsizetype from = 0;
  for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
    if (to == from) continue;
    const QString character = run.mid(from, to - from);
    const int advance = metrics.horizontalAdvance(character);
    if (!piece.isEmpty() && pieceWidth + advance > width) {
      pieces.append(piece);
      piece.clear();
      pieceWidth = 0;
    }
    piece += character;
    pieceWidth += advance;
    from = to;
  }
  if (!piece.isEmpty()) pieces.append(piece);
  return pieces;
}

}  // namespace

QString FitBoxText(const QString& text, const QFontMetrics& metrics, QSize room) {
  const int width = std::max(1, room.width());
  const int maxLines = std::max(3, room.height() / std::max(1, metrics.lineSpacing()));
  // The text with breaks only where a run is too wide, and the lines the
  // box will show, filled as it fills them.
  QStringList paragraphs;
  QStringList lines;
  bool broken = false;
  for (const QString& paragraph : text.split(u'\n')) {
    QString kept;
    QString line;
    int lineWidth = 0;
    const auto addToLine = [&](const QString& part, int partWidth) {
      if (!line.isEmpty() && lineWidth + partWidth > width) {
        lines.append(line);
        line.clear();
        lineWidth = 0;
      }
      line += part;
      lineWidth += partWidth;
    };
    qsizetype from = 0;
    for (const qsizetype end : LineEnds(paragraph)) {
      const QString run = paragraph.mid(from, end - from);
      from = end;
      const int runWidth = metrics.horizontalAdvance(run);
      if (runWidth <= width) {
        kept += run;
        addToLine(run, runWidth);
        continue;
      }
      broken = true;
      const QStringList pieces = BreakRun(run, metrics, width);
      kept += pieces.join(u'\n');
      // Each piece but the last ends its line.
      for (qsizetype i = 0; i < pieces.size(); ++i) {
        addToLine(pieces[i], metrics.horizontalAdvance(pieces[i]));
        if (i + 1 == pieces.size()) break;
        lines.append(line);
        line.clear();
        lineWidth = 0;
      }
    }
    if (!line.isEmpty() || paragraph.isEmpty()) lines.append(line);
    paragraphs.append(kept);
  }
  if (lines.size() > maxLines) {
    const qsizetype head = std::max(1, (maxLines - 1) / 3);
    const qsizetype tail = maxLines - 1 - head;
    return (lines.mid(0, head) + QStringList{QStringLiteral("\u2026")} + lines.mid(lines.size() - tail)).join(u'\n');
  }
  return broken ? paragraphs.join(u'\n') : text;
}

void FitBoxToScreen(QMessageBox& box) {
  constexpr int WidestLine = 450;
  const QWidget* parent = box.parentWidget();
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  box.setText(FitBoxText(box.text(), QFontMetrics(box.font()),
                         QSize(std::min(available.width() / 2, WidestLine), available.height() / 2)));
}

void ReportHandlerError(QWidget* parent, std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  ShowErrorBox(parent, text);
}

void KeepNoToolkitSettings() {
  // A file, not a folder: no settings file can exist or be created below it.
  const QString nowhere = QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, nowhere);
}

namespace {
unsigned beeps = 0;
}  // namespace

void Beep() {
  ++beeps;
  QApplication::beep();
}

unsigned BeepCount() { return beeps; }

QFont FormFont() {
  constexpr int FontPixelSize = 11;
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(FontPixelSize);
  return font;
}

namespace {
bool IsControl(QChar c) { return c.category() == QChar::Other_Control; }
}  // namespace

bool HasControlCharacter(const QString& text) { return std::any_of(text.begin(), text.end(), IsControl); }

QString ShowControlCharacters(const QString& text) {
  // The rule every front end shows outside text by (model/ShownText.h): the
  // controls by their ASCII names (the control pictures U+2400 ... are
  // missing from the usual fonts and would all show as the same empty box),
  // bidirectional and invisible characters and lookalikes by number. A lone
  // surrogate, which UTF-8 cannot hold, is shown by number too.
  QString shown;
  qsizetype from = 0;
  const auto flush = [&](qsizetype to) {
    const QByteArray bytes = text.mid(from, to - from).toUtf8();
    shown += QString::fromStdString(
        model::ShownText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
      ++i;
    } else if (QChar::isSurrogate(u)) {
      flush(i);
      shown += QStringLiteral("<U+%1>").arg(static_cast<unsigned>(u), 4, 16, QLatin1Char('0')).toUpper();
      from = i + 1;
    }
  }
  flush(text.size());
  return shown;
}

bool FitLabelText(QLabel* label, QSize box) {
  constexpr int NarrowestStretch = 70;
  constexpr int StretchStep = 2;
  const auto fits = [&] {
    if (label->wordWrap()) return label->heightForWidth(box.width()) <= box.height();
    return label->sizeHint().width() <= box.width();
  };
  QFont font = label->font();
  // Most labels fit as they are. An unstretched font (stretch left to the
  // font, or 100) draws the same glyphs either way, so trying it as it is
  // spares a font engine per label at start-up; one narrowed earlier starts
  // again from full width, so that a shorter text gets its width back.
  int first = QFont::Unstretched;
  if (font.stretch() == QFont::AnyStretch || font.stretch() == QFont::Unstretched) {
    if (fits()) return true;
    first -= StretchStep;
  }
  for (int s = first; s >= NarrowestStretch; s -= StretchStep) {
    font.setStretch(s);
    label->setFont(font);
    if (fits()) return true;
  }
  return false;
}

QRect AnchoredGeometry(QRect design, unsigned anchors, QSize designParent, QSize parent) {
  const int right = designParent.width() - (design.x() + design.width());
  const int bottom = designParent.height() - (design.y() + design.height());
  QRect r = design;
  if ((anchors & AnchorLeft) && (anchors & AnchorRight)) {
    r.setWidth(std::max(0, parent.width() - design.x() - right));
  } else if (anchors & AnchorRight) {
    r.moveLeft(parent.width() - right - design.width());
  }
  if ((anchors & AnchorTop) && (anchors & AnchorBottom)) {
    r.setHeight(std::max(0, parent.height() - design.y() - bottom));
  } else if (anchors & AnchorBottom) {
    r.moveTop(parent.height() - bottom - design.height());
  }
  return r;
}

namespace {

// Re-lays out one child whenever its parent is resized.
class AnchorFilter : public QObject {
 public:
  AnchorFilter(QWidget* child, unsigned anchors, QSize designParent)
      : QObject(child), child_(child), design_(child->geometry()), anchors_(anchors), designParent_(designParent) {
    // Qt sends a resize event before a widget is first shown, so the
    // first layout happens then, at the parent's real size.
    child->parentWidget()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == child_->parentWidget() && event->type() == QEvent::Resize)
      apply(static_cast<QResizeEvent*>(event)->size());
    return false;
  }

 private:
  void apply(QSize parent) {
    // A parent that was never laid out has no meaningful size yet.
    if (!parent.isValid() || parent.isEmpty()) return;
    child_->setGeometry(AnchoredGeometry(design_, anchors_, designParent_, parent));
  }

  QWidget* child_;
  QRect design_;
  unsigned anchors_;
  QSize designParent_;
};

}  // namespace

namespace {

// Gives a window its outer size again whenever its frame changes: first
// when a window manager has framed it, just after it is shown.
class FrameSizer : public QObject {
 public:
  FrameSizer(QWidget* window, QSize outer, QSize outerMinimum)
      : QObject(window), window_(window), outer_(outer), minimum_(outerMinimum) {
    Apply(QSize(0, 0), true, true);
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)) {
      const QSize frame = window_->frameGeometry().size() - window_->size();
      // A size or a place the user (or a session script) chose is kept.
      if (frame != frame_) Apply(frame, window_->size() == outer_ - frame_, window_->pos() == placed_);
    }
    return false;
  }

 private:
  void Apply(QSize frame, bool resize, bool centre) {
    frame_ = frame;
    const QSize none(0, 0);
    if (minimum_.isValid()) window_->setMinimumSize((minimum_ - frame).expandedTo(none));
    if (resize) window_->resize((outer_ - frame).expandedTo(none));
    if (!centre) return;
    const QScreen* screen = window_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // A top-level widget's place is that of its frame.
    QRect outer(QPoint(), resize ? outer_ : window_->size() + frame);
    outer.moveCenter(screen->availableGeometry().center());
    window_->move(outer.topLeft());
    placed_ = outer.topLeft();
  }

  QWidget* window_;
  QSize outer_;
  QSize minimum_;
  QSize frame_;
  QPoint placed_;
};

}  // namespace

void SizeByFrame(QWidget* window, QSize outer, QSize outerMinimum) {
  if (!window->isWindow()) throw std::logic_error("SizeByFrame needs a window");
  new FrameSizer(window, outer, outerMinimum);
}

void SetAnchors(QWidget* child, unsigned anchors, QSize designParent) {
  if (!child->parentWidget()) throw std::logic_error("SetAnchors needs a child widget");
  new AnchorFilter(child, anchors, designParent);
}

}  // namespace ui
