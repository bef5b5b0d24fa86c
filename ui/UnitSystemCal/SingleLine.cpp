#include "ui/UnitSystemCal/SingleLine.h"

#include <algorithm>

namespace ui {

namespace {

constexpr char16_t ControlPictures = 0x2400;
constexpr char16_t DeletePicture = 0x2421;
constexpr char16_t Delete = 0x7F;
constexpr char16_t FirstPrintable = 0x20;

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

bool IsControl(QChar c) { return c.category() == QChar::Other_Control; }

}  // namespace

QValidator::State TSingleLineValidator::validate(QString& input, int& pos) const {
  int start = pos;
  while (start > 0 && IsLineBreak(input.at(start - 1))) --start;
  if (start != pos) {
    input.remove(start, pos - start);
    pos = start;
  }
  return Acceptable;
}

void MakeSingleLine(QLineEdit* edit) { edit->setValidator(new TSingleLineValidator(edit)); }

bool HasControlCharacter(const QString& text) { return std::any_of(text.begin(), text.end(), IsControl); }

QString ShowControlCharacters(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    if (!IsControl(c))
      shown += c;
    else if (c.unicode() < FirstPrintable)
      shown += QChar(static_cast<char16_t>(ControlPictures + c.unicode()));
    else if (c.unicode() == Delete)
      shown += QChar(DeletePicture);
    else
      shown += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
  }
  return shown;
}

}  // namespace ui
