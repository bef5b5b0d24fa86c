// One-line text fields: what a paste may bring into them and how a
// character no one can see is shown.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QValidator>

#include "ui/Toolkit.h"

namespace ui {

// Drops the line break a paste (or a drop) brings at the end of what it
// inserts: typing never inserts one, so one right before the cursor came
// with the inserted text.
class TSingleLineValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Makes the edit a one-line field in that sense.
void MakeSingleLine(QLineEdit* edit);

}  // namespace ui
