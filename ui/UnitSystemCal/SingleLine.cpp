/*
 * Removes the run of line breaks that ends at the cursor and accepts whatever is left; breaks
 * elsewhere stay in the text.
 */
#include "ui/UnitSystemCal/SingleLine.h"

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

}  // namespace

QValidator::State TSingleLineValidator::validate(QString& input, int& pos) const {
  int start = pos;
  while (start > 0 && IsLineBreak(input.at(start - 1))) --start;
  // For "ab\r\n" with pos 4, start stops at 2: both breaks go and the cursor moves to 2.
  if (start != pos) {
    input.remove(start, pos - start);
    pos = start;
  }
  return Acceptable;
}

// The edit is the validator's parent too and so deletes it; setValidator takes no ownership.
void MakeSingleLine(QLineEdit* edit) { edit->setValidator(new TSingleLineValidator(edit)); }

}  // namespace ui
