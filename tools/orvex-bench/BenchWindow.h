// The bench source window: a knob (spin box and slider) for the voltage on
// channel 0 of the simulated board, and a button per range guide.
#pragma once

#include <QWidget>
#include <filesystem>
#include <vector>

#include "tools/orvex-bench/BenchSource.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace orvexbench {

class BenchWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows what sourcePath holds now; writes it whenever the knob turns.
  explicit BenchWindow(std::filesystem::path sourcePath, QWidget* parent = nullptr);

  QDoubleSpinBox* voltsSpin() const { return voltsSpin_; }
  QSlider* voltsSlider() const { return voltsSlider_; }
  QLabel* pathLabel() const { return pathLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }
  // In the order of Guides().
  const std::vector<QPushButton*>& guideButtons() const { return guideButtons_; }

 private:
  QWidget* MakeKnob();
  QWidget* MakeGuides();
  void ShowSourceState(const SourceState& state);
  void ApplyVolts(double volts);
  void WriteSource(double volts);
  void ShowStatus(const QString& text, bool failure);

  std::filesystem::path sourcePath_;
  QDoubleSpinBox* voltsSpin_ = nullptr;
  QSlider* voltsSlider_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  std::vector<QPushButton*> guideButtons_;
};

// The decimal separator of the default locale, or '.' when it is not one
// ASCII character.
char DecimalSeparator();

}  // namespace orvexbench
