#include "tools/orvex-bench/VoltsSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

namespace orvexbench {

VoltsSpinBox::VoltsSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
  connect(lineEdit(), &QLineEdit::textEdited, this, &VoltsSpinBox::edited);
}

TypedVolts VoltsSpinBox::Typed() const {
  TypedVolts typed;
  typed.text = lineEdit()->text().trimmed();
  // The unit, whether the box kept it or the user typed it.
  if (typed.text.endsWith(u'V', Qt::CaseInsensitive)) {
    typed.text.chop(1);
    typed.text = typed.text.trimmed();
  }
  QLocale reader = locale();
  // "1,5" in a point locale is not read as 15: a separator typed by
  // mistake is not silently read as something else.
  reader.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double volts = reader.toDouble(typed.text, &ok);
  if (!ok) return typed;
  typed.fit = FitOnKnob(volts);
  // No "-0" on the knob.
  typed.volts = typed.fit == KnobFit::Fits ? FromMillivolts(ToMillivolts(volts)) : volts;
  return typed;
}

bool VoltsSpinBox::Editing() const { return lineEdit()->isModified(); }

void VoltsSpinBox::ShowVolts(double volts) {
  const QSignalBlocker blocker(this);
  if (!Editing()) {
    setValue(volts);
    return;
  }
  QLineEdit* edit = lineEdit();
  const QString text = edit->text();
  const int cursor = edit->cursorPosition();
  setValue(volts);
  edit->setText(text);
  edit->setCursorPosition(cursor);
  edit->setModified(true);
}

QValidator::State VoltsSpinBox::validate(QString& text, int& pos) const {
  // Text the box would drop or tidy away (a blank, a digit too many) stays
  // as typed; applying it says why the knob cannot take it.
  QString checked = text;
  int checkedPos = pos;
  const QValidator::State state = QDoubleSpinBox::validate(checked, checkedPos);
  return state == QValidator::Acceptable ? state : QValidator::Intermediate;
}

void VoltsSpinBox::stepBy(int steps) {
  if (Editing()) {
    const TypedVolts typed = Typed();
    if (typed.fit != KnobFit::Fits) {
      emit refused(typed);
      return;
    }
    lineEdit()->setModified(false);
    setValue(*typed.volts);
  }
  QDoubleSpinBox::stepBy(steps);
}

void VoltsSpinBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QDoubleSpinBox::keyPressEvent(event);
    return;
  }
  const TypedVolts typed = Typed();
  if (typed.fit != KnobFit::Fits) {
    emit refused(typed);
    return;
  }
  lineEdit()->setModified(false);
  emit entered(*typed.volts);
  selectAll();
}

void VoltsSpinBox::focusOutEvent(QFocusEvent* event) {
  if (Editing()) {
    const TypedVolts typed = Typed();
    lineEdit()->setModified(false);
    // Leaving applies a typed voltage that differs from the one shown, as
    // the box always did; anything else goes back to the value shown.
    if (typed.fit == KnobFit::Fits) {
      setValue(*typed.volts);
    } else {
      emit refused(typed);
    }
  }
  QDoubleSpinBox::focusOutEvent(event);
}

}  // namespace orvexbench
