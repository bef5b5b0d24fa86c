#include "tools/orvex-bench/BenchWindow.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/Calibration.h"

namespace orvexbench {
namespace {

// The slider's page step: a tenth of a volt.
constexpr int SliderPageMillivolts = 100;
// The knob's figures stand out from the rest of the window.
constexpr double KnobFontScale = 1.4;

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

}  // namespace

char DecimalSeparator() {
  const QString separator = QLocale().decimalPoint();
  if (separator.size() == 1 && separator.at(0).unicode() < 0x80) return static_cast<char>(separator.at(0).unicode());
  return '.';
}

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

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeKnob());
  layout->addWidget(MakeGuides());
  layout->addWidget(pathLabel_);
  layout->addWidget(statusLabel_);
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  ShowSourceState(ReadSourceFile(sourcePath_));
}

QWidget* BenchWindow::MakeKnob() {
  auto* box = new QGroupBox(tr("Applied voltage, channel 0"), this);

  voltsSpin_ = new QDoubleSpinBox(box);
  voltsSpin_->setObjectName("voltsSpin");
  voltsSpin_->setRange(MinVolts, MaxVolts);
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

void BenchWindow::ShowSourceState(const SourceState& state) {
  const QSignalBlocker spinBlocker(voltsSpin_);
  const QSignalBlocker sliderBlocker(voltsSlider_);
  switch (state.kind) {
    case SourceState::Kind::Missing:
      voltsSpin_->setValue(0);
      ShowStatus(tr("No source file yet: the board sees 0 V until you set a voltage."), false);
      break;
    case SourceState::Kind::Volts:
      voltsSpin_->setValue(state.volts);
      ShowStatus(tr("The board sees %1.").arg(ExactVoltsText(state.volts)), false);
      break;
    case SourceState::Kind::OutOfRange:
      voltsSpin_->setValue(std::clamp(state.volts, MinVolts, MaxVolts));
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
      ShowStatus(tr("Cannot read the source file (%1); setting a voltage replaces it.")
                     .arg(QString::fromStdString(state.detail)),
                 true);
      break;
  }
  voltsSlider_->setValue(ToMillivolts(voltsSpin_->value()));
}

void BenchWindow::ApplyVolts(double volts) {
  // Setting the shown value again emits nothing, yet the file may have been
  // changed or not written: write it all the same.
  const double before = voltsSpin_->value();
  voltsSpin_->setValue(volts);
  if (voltsSpin_->value() == before) WriteSource(before);
}

void BenchWindow::WriteSource(double volts) {
  if (const std::optional<std::string> problem = WriteSourceFile(sourcePath_, volts)) {
    ShowStatus(tr("Not applied: cannot write the source file (%1).").arg(QString::fromStdString(*problem)), true);
    return;
  }
  ShowStatus(tr("Applied %1.").arg(VoltsText(volts)), false);
}

void BenchWindow::ShowStatus(const QString& text, bool failure) {
  statusLabel_->setText(text);
  statusLabel_->setProperty("failure", failure);
  statusLabel_->setStyleSheet(failure ? "color: #b00020;" : QString());
}

}  // namespace orvexbench
