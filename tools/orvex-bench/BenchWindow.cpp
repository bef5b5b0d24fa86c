#include "tools/orvex-bench/BenchWindow.h"

#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/Calibration.h"
#include "model/NumberText.h"

namespace orvexbench {
namespace {

// The slider's page step: a tenth of a volt.
constexpr int SliderPageMillivolts = 100;
// The knob's figures stand out from the rest of the window.
constexpr double KnobFontScale = 1.4;
// A change of the source file is read this long after it is first seen, so
// a write in several steps is read once, whole.
constexpr int SettleMilliseconds = 50;
constexpr int StatusLines = 2;
// Typed text echoed in a warning is cut to this many characters; the box
// holds all of it.
constexpr qsizetype EchoChars = 24;
// What a voltage looks like, for one who typed something else.
constexpr double ExampleVolts = -9.5;

QLocale UserLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

QString VoltsText(double volts) { return UserLocale().toString(volts, 'f', VoltDecimals) + " V"; }

// The shortest text that reads back as the value, with the user's separator.
QString ExactVoltsText(double volts) {
  return UserLocale().toString(volts, 'g', QLocale::FloatingPointShortest) + " V";
}

QStringList PathTexts(const std::vector<std::filesystem::path>& paths) {
  QStringList texts;
  for (const std::filesystem::path& path : paths) texts.append(QString::fromStdString(path.string()));
  return texts;
}

}  // namespace

char DecimalSeparator() { return model::UserDecimalSeparator(); }

BenchWindow::BenchWindow(std::filesystem::path sourcePath, QWidget* parent)
    : QWidget(parent), sourcePath_(std::move(sourcePath)) {
  setWindowTitle("Bench Source");

  pathLabel_ = new QLabel(tr("Source file: %1").arg(QString::fromStdString(sourcePath_.string())), this);
  pathLabel_->setObjectName("pathLabel");
  pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pathLabel_->setToolTip(tr("The simulated board reads the voltage on channel 0 from this file on every scan."));
  QFont small = pathLabel_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  pathLabel_->setFont(small);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("statusLabel");
  statusLabel_->setWordWrap(true);
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for two lines from the start, so a longer message neither moves
  // the window's contents nor squeezes them.
  statusLabel_->setMinimumHeight(StatusLines * statusLabel_->fontMetrics().lineSpacing());

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeKnob());
  layout->addWidget(MakeGuides());
  layout->addWidget(pathLabel_);
  layout->addWidget(statusLabel_);
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // Another window, the command or an editor may change the file at any
  // time: the knob shows what the board sees, not what was set here last.
  watcher_ = new QFileSystemWatcher(this);
  settleTimer_ = new QTimer(this);
  settleTimer_->setSingleShot(true);
  settleTimer_->setInterval(SettleMilliseconds);
  connect(settleTimer_, &QTimer::timeout, this, &BenchWindow::RefreshFromFile);
  const auto changed = [this] {
    // A replace by rename ends the file's watch: renew it at once, read later.
    WatchSource();
    if (!settleTimer_->isActive()) settleTimer_->start();
  };
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  RefreshFromFile();
}

QWidget* BenchWindow::MakeKnob() {
  auto* box = new QGroupBox(tr("Applied voltage, channel 0"), this);

  voltsSpin_ = new VoltsSpinBox(box);
  voltsSpin_->setObjectName("voltsSpin");
  voltsSpin_->setRange(MinVolts, MaxVolts);
  voltsSpin_->setToolTip(tr("From %1 to +%2 in steps of 1 mV. Enter applies the voltage in the box.")
                             .arg(ExactVoltsText(MinVolts), ExactVoltsText(MaxVolts)));
  voltsSpin_->setDecimals(VoltDecimals);
  voltsSpin_->setSingleStep(1.0 / MillivoltsPerVolt);
  voltsSpin_->setSuffix(" V");
  voltsSpin_->setAlignment(Qt::AlignRight);
  voltsSpin_->setAccelerated(true);
  // A typed value applies on Enter or when focus leaves, not digit by digit.
  voltsSpin_->setKeyboardTracking(false);
  QFont big = voltsSpin_->font();
  big.setPointSizeF(big.pointSizeF() * KnobFontScale);
  voltsSpin_->setFont(big);

  voltsSlider_ = new QSlider(Qt::Horizontal, box);
  voltsSlider_->setObjectName("voltsSlider");
  voltsSlider_->setRange(MinMillivolts, MaxMillivolts);
  voltsSlider_->setSingleStep(1);
  voltsSlider_->setPageStep(SliderPageMillivolts);
  voltsSlider_->setTickPosition(QSlider::TicksBelow);
  voltsSlider_->setTickInterval(MillivoltsPerVolt);
  voltsSlider_->setMinimumWidth(240);

  auto* minLabel = new QLabel(UserLocale().toString(MinVolts, 'f', 1) + " V", box);
  auto* maxLabel = new QLabel("+" + UserLocale().toString(MaxVolts, 'f', 1) + " V", box);
  minLabel->setFont(pathLabel_->font());
  maxLabel->setFont(pathLabel_->font());

  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(minLabel);
  sliderRow->addWidget(voltsSlider_, 1);
  sliderRow->addWidget(maxLabel);

  auto* layout = new QHBoxLayout(box);
  layout->addWidget(voltsSpin_);
  layout->addLayout(sliderRow, 1);

  // The spin box is the one place a new voltage is applied; the slider only
  // turns it.
  connect(voltsSpin_, &QDoubleSpinBox::valueChanged, this, [this](double volts) {
    const QSignalBlocker blocker(voltsSlider_);
    voltsSlider_->setValue(ToMillivolts(volts));
    WriteSource(volts);
  });
  connect(voltsSpin_, &VoltsSpinBox::entered, this, &BenchWindow::ApplyVolts);
  connect(voltsSpin_, &VoltsSpinBox::refused, this, &BenchWindow::ShowRefusal);
  connect(voltsSpin_, &VoltsSpinBox::edited, this, &BenchWindow::ShowTypingWarning);
  connect(voltsSlider_, &QSlider::valueChanged, this,
          [this](int millivolts) { voltsSpin_->setValue(FromMillivolts(millivolts)); });
  return box;
}

QWidget* BenchWindow::MakeGuides() {
  auto* box = new QGroupBox(tr("Guide voltages"), this);
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(tr("Offset"), box), 0, 0, Qt::AlignHCenter);
  grid->addWidget(new QLabel(tr("Gain"), box), 0, 1, Qt::AlignHCenter);
  const char separator = DecimalSeparator();
  for (const Guide& guide : Guides()) {
    auto* button = new QPushButton(QString::fromStdString(GuideLabel(guide, separator)), box);
    button->setObjectName(QString("guide%1%2").arg(guide.rangeIndex).arg(guide.gain ? "Gain" : "Offset"));
    button->setAutoDefault(false);
    button->setToolTip(tr("Apply the %1 guide of the %2 range")
                           .arg(guide.gain ? tr("gain") : tr("offset"),
                                model::RangeTexts[static_cast<std::size_t>(guide.rangeIndex)]));
    const double volts = guide.volts;
    connect(button, &QPushButton::clicked, this, [this, volts] { ApplyVolts(volts); });
    grid->addWidget(button, guide.rangeIndex + 1, guide.gain ? 1 : 0);
    guideButtons_.push_back(button);
  }
  return box;
}

void BenchWindow::WatchSource() {
  const QStringList wanted = PathTexts(PathsToWatch(sourcePath_));
  QStringList stale;
  for (const QString& path : watcher_->files() + watcher_->directories()) {
    if (!wanted.contains(path)) stale.append(path);
  }
  if (!stale.isEmpty()) watcher_->removePaths(stale);
  QStringList missing;
  for (const QString& path : wanted) {
    if (!watcher_->files().contains(path) && !watcher_->directories().contains(path)) missing.append(path);
  }
  // A path that vanished meanwhile is watched again on the next change.
  if (!missing.isEmpty()) watcher_->addPaths(missing);
}

void BenchWindow::RefreshFromFile() {
  // Watch first, then read: a change after the read is still seen.
  WatchSource();
  const SourceState state = ReadSourceFile(sourcePath_);
  if (shownState_ == state) return;
  ShowSourceState(state);
}

void BenchWindow::ShowSourceState(const SourceState& state) {
  shownState_ = state;
  const QSignalBlocker sliderBlocker(voltsSlider_);
  switch (state.kind) {
    case SourceState::Kind::Missing:
      voltsSpin_->ShowVolts(0);
      ShowStatus(tr("No source file: the board sees 0 V until a voltage is set."), false);
      break;
    case SourceState::Kind::Volts:
      voltsSpin_->ShowVolts(state.volts);
      ShowStatus(tr("The board sees %1.").arg(ExactVoltsText(state.volts)), false);
      break;
    case SourceState::Kind::OutOfRange:
      voltsSpin_->ShowVolts(std::clamp(state.volts, MinVolts, MaxVolts));
      ShowStatus(tr("The source file holds %1, beyond this knob; setting a voltage replaces it.")
                     .arg(ExactVoltsText(state.volts)),
                 true);
      break;
    case SourceState::Kind::Invalid:
      ShowStatus(tr("The source file does not hold a voltage, so the board's scans fail; setting a voltage "
                    "replaces it."),
                 true);
      break;
    case SourceState::Kind::Unreadable:
      // Not a promise to replace it: a folder or FIFO is never replaced.
      ShowStatus(
          tr("Cannot read the source file (%1), so the board's scans fail.").arg(QString::fromStdString(state.detail)),
          true);
      break;
  }
  voltsSlider_->setValue(ToMillivolts(voltsSpin_->value()));
}

void BenchWindow::ApplyVolts(double volts) {
  // Setting the shown value again emits nothing, yet the file may hold
  // other text, or not have been written: write it all the same.
  const double before = voltsSpin_->value();
  voltsSpin_->setValue(volts);
  if (voltsSpin_->value() == before) WriteSource(before);
}

void BenchWindow::WriteSource(double volts) {
  if (const std::optional<std::string> problem = WriteSourceFile(sourcePath_, volts)) {
    ShowStatus(tr("Not applied: cannot write the source file (%1).").arg(QString::fromStdString(*problem)), true);
    return;
  }
  shownState_ = InterpretSourceText(SourceText(volts));
  // The file may be new, or a new file in place of the one watched.
  WatchSource();
  ShowStatus(tr("Applied %1.").arg(VoltsText(volts)), false);
}

void BenchWindow::ShowTypingWarning() {
  const TypedVolts typed = voltsSpin_->Typed();
  // Only what more typing cannot mend; a half-typed number ("-", "1e") is
  // no mistake yet.
  if (typed.volts && typed.fit != KnobFit::Fits && typed.fit != KnobFit::NotFinite) {
    ShowRefusal(typed);
  } else {
    ShowOnStatusLine(status_, statusFailure_);
  }
}

void BenchWindow::ShowRefusal(const TypedVolts& typed) {
  // The typed text as the user wrote it, with the unit the box shows.
  const QString echo = typed.text.size() <= EchoChars ? typed.text : typed.text.left(EchoChars - 1) + u'\u2026';
  const QString volts = echo + " V";
  QString why;
  if (!typed.volts || typed.fit == KnobFit::NotFinite) {
    why = typed.text.isEmpty()
              ? tr("No voltage typed: type one such as %1.").arg(ExactVoltsText(ExampleVolts))
              : tr("\u201C%1\u201D is not a voltage: type one such as %2.").arg(echo, ExactVoltsText(ExampleVolts));
  } else if (typed.fit == KnobFit::AboveMost) {
    why = tr("%1 cannot be applied: %2 is the most.").arg(volts, ExactVoltsText(MaxVolts));
  } else if (typed.fit == KnobFit::BelowLeast) {
    why = tr("%1 cannot be applied: %2 is the least.").arg(volts, ExactVoltsText(MinVolts));
  } else if (typed.fit == KnobFit::FinerThanStep) {
    why = tr("%1 cannot be applied: the knob sets whole millivolts.").arg(volts);
  } else {
    return;  // nothing to refuse
  }
  // A warning about the typing, not news of the file: the status it hides
  // comes back once the text is mended.
  ShowOnStatusLine(why, true);
}

void BenchWindow::ShowStatus(const QString& text, bool failure) {
  status_ = text;
  statusFailure_ = failure;
  ShowOnStatusLine(text, failure);
}

void BenchWindow::ShowOnStatusLine(const QString& text, bool failure) {
  statusLabel_->setText(text);
  statusLabel_->setProperty("failure", failure);
  statusLabel_->setStyleSheet(failure ? "color: #b00020;" : QString());
}

}  // namespace orvexbench
