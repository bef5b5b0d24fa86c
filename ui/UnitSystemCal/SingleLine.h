// One-line text fields: what a paste may bring into them and how a
// character no one can see is shown.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QValidator>

#include "ui/Toolkit.h"

namespace ui {

// The most characters a one-line field holds: far more than any number or
// file name needs, and few enough that every key stays quick. A longer text
// is refused whole rather than cut, so a number never loses its last digits.
inline constexpr int SingleLineMaxChars = 65536;

// What the field tells when it refuses an insertion.
inline constexpr char SingleLineBreakRefused[] = "This field takes one line: the text was not pasted.";
inline constexpr char SingleLineTooLong[] = "This field takes at most 65536 characters: the text was not taken.";

// Keeps line breaks out of what is typed, pasted or dropped into the field:
// breaks at either end of the inserted text are dropped (a line copied with
// its break, or with the one before it); inserted text with a break between
// characters, which joined or cut would read as some other value, is
// refused whole, as is a text longer than SingleLineMaxChars. A refusal
// leaves the field as it was, beeps and says why in a tip under the field.
class TSingleLineValidator : public QValidator {
 public:
  explicit TSingleLineValidator(QLineEdit* edit);
  State validate(QString& input, int& pos) const override;

 private:
  void Refuse(const char* why) const;

  QLineEdit* edit_;
  // The field's text and where an insertion would start (the selection's
  // start, or the cursor), as they were before the change being validated.
  QString before_;
  int insertAt_ = 0;
};

// Makes the edit a one-line field in that sense.
void MakeSingleLine(QLineEdit* edit);

// Shows a text the program chose (a name known by its bytes) exactly as it
// is, control characters and all; what is written is checked later.
void ShowAsIs(QLineEdit* edit, const QString& text);

}  // namespace ui
