// The bench source window: a knob (spin box and slider) for the voltage on
// channel 0 of the simulated board, and a button per range guide. It always
// shows what the board sees: a voltage set by orvex-sim-source, a second bench
// window or an editor shows in the knob; a missing file is 0 V; a file that
// holds no voltage or cannot be read is reported so; the file's path and any
// failure to write it are shown.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "tools/orvex-bench/BenchSource.h"
#include "tools/orvex-bench/VoltsSpinBox.h"

class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace orvexbench {

class BenchWindow : public QWidget {
  Q_OBJECT

 public:
  // Shows what sourcePath holds, now and whenever it changes; writes it
  // whenever the knob turns or Enter is pressed in its box.
  explicit BenchWindow(std::filesystem::path sourcePath, QWidget* parent = nullptr);

  VoltsSpinBox* voltsSpin() const { return voltsSpin_; }
  QSlider* voltsSlider() const { return voltsSlider_; }
  QLabel* pathLabel() const { return pathLabel_; }
  QLabel* statusLabel() const { return statusLabel_; }
  // In the order of Guides().
  const std::vector<QPushButton*>& guideButtons() const { return guideButtons_; }

 private:
  QWidget* MakeKnob();
  QWidget* MakeGuides();
  // Watches the file and the folders it may appear in, renewing what a
  // replace or a new folder made stale.
  void WatchSource();
  // Shows what the file holds when that differs from what is shown.
  void RefreshFromFile();
  void ShowSourceState(const SourceState& state);
  // Writes volts even when the knob already shows it.
  void ApplyVolts(double volts);
  void WriteSource(double volts);
  // While typing: warns of a voltage the knob cannot set, or takes the
  // warning back.
  void ShowTypingWarning();
  // Why typed text was not applied.
  void ShowRefusal(const TypedVolts& typed);
  // News of the file, kept to come back after a warning about typing.
  void ShowStatus(const QString& text, bool failure);
  void ShowOnStatusLine(const QString& text, bool failure);

  std::filesystem::path sourcePath_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* settleTimer_ = nullptr;
  // What the file held when last read or written: a change is shown once.
  std::optional<SourceState> shownState_;
  // The status line's news, given back when a warning about typed text goes.
  QString status_;
  bool statusFailure_ = false;
  VoltsSpinBox* voltsSpin_ = nullptr;
  QSlider* voltsSlider_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  std::vector<QPushButton*> guideButtons_;
};

// The user's decimal separator (the wizard's too), or '.' when it is not one
// ASCII character.
char DecimalSeparator();

}  // namespace orvexbench
