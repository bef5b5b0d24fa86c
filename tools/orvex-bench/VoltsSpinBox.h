// The knob's spin box. Every keystroke stays in it: a typed voltage is
// applied on Enter (always, even when it is the value shown) or when focus
// leaves, and one the knob cannot set is reported and kept for correction,
// never swapped for another value.
#pragma once

#include <QDoubleSpinBox>
#include <QString>
#include <optional>

#include "tools/orvex-bench/BenchSource.h"

namespace orvexbench {

// What the box holds as a voltage.
struct TypedVolts {
  QString text;                 // as typed, without blanks or the unit
  std::optional<double> volts;  // when the text is a number
  KnobFit fit = KnobFit::NotFinite;
};

class VoltsSpinBox : public QDoubleSpinBox {
  Q_OBJECT

 public:
  explicit VoltsSpinBox(QWidget* parent = nullptr);

  // Reads the box in its locale (exponents allowed, group separators not).
  TypedVolts Typed() const;
  // Whether the box holds typed text not yet applied.
  bool Editing() const;
  // Sets the value without signals; typed text not yet applied stays.
  void ShowVolts(double volts);

  QValidator::State validate(QString& text, int& pos) const override;
  void stepBy(int steps) override;

 signals:
  // Enter on a voltage the knob can set.
  void entered(double volts);
  // Enter, a step or leaving the box on text the knob cannot set.
  void refused(const orvexbench::TypedVolts& typed);
  // The user changed the text.
  void edited();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace orvexbench
