#include "ui/UnitSystemCal/SingleLine.h"

#include <QToolTip>
#include <algorithm>

namespace ui {

namespace {

bool IsLineBreak(QChar c) {
  switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x85:    // next line
    case 0x2028:  // line separator
    case 0x2029:  // paragraph separator
      return true;
    default:
      return false;
  }
}

int CommonPrefix(const QString& a, const QString& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<int>(ia - a.begin());
}

}  // namespace

TSingleLineValidator::TSingleLineValidator(QLineEdit* edit) : QValidator(edit), edit_(edit), before_(edit->text()) {
  // The field reports a change only once it is made, so these still hold
  // the state before a change while it is validated.
  const auto track = [this] {
    before_ = edit_->text();
    insertAt_ = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  };
  track();
  connect(edit, &QLineEdit::textChanged, this, track);
  connect(edit, &QLineEdit::cursorPositionChanged, this, track);
  connect(edit, &QLineEdit::selectionChanged, this, track);
  // Room to see a text too long, rather than the field cutting it silently.
  edit->setMaxLength(SingleLineMaxChars + 1);
}

QValidator::State TSingleLineValidator::validate(QString& input, int& pos) const {
  if (input == before_) return Acceptable;
  if (input.size() > SingleLineMaxChars) {
    Refuse(SingleLineTooLong);
    return Invalid;
  }
  // The inserted text runs from where it was put up to the cursor; what
  // stood before it is unchanged, which bounds a stale start.
  pos = std::clamp(pos, 0, static_cast<int>(input.size()));
  const int start = std::min({insertAt_, pos, CommonPrefix(before_, input)});
  int end = pos;
  while (end > start && IsLineBreak(input.at(end - 1))) --end;
  int first = start;
  while (first < end && IsLineBreak(input.at(first))) ++first;
  if (std::any_of(input.begin() + first, input.begin() + end, IsLineBreak)) {
    Refuse(SingleLineBreakRefused);
    return Invalid;
  }
  input.remove(end, pos - end);
  input.remove(start, first - start);
  pos = end - (first - start);
  return Acceptable;
}

void TSingleLineValidator::Refuse(const char* why) const {
  Beep();
  QToolTip::showText(edit_->mapToGlobal(QPoint(0, edit_->height())), QString::fromUtf8(why), edit_);
}

// The edit is the validator's parent too and so deletes it; setValidator takes no ownership.
void MakeSingleLine(QLineEdit* edit) { edit->setValidator(new TSingleLineValidator(edit)); }

void ShowAsIs(QLineEdit* edit, const QString& text) {
  const QValidator* rule = edit->validator();
  edit->setValidator(nullptr);
  edit->setText(text);
  edit->setValidator(rule);
}

}  // namespace ui
