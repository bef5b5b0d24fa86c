#include "ui/UnitSystemCal/Pages.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/SingleChoiceList.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/SingleLine.h"
#include "ui/UnitSystemCal/TableRows.h"
#include "ui/UnitSystemCal/Texts.h"

namespace ui {

namespace {

constexpr int RangeItemHeight = 13;

// The two measuring pages and the names of their controls.
constexpr TMeasureSheet::Names OffsetNames{.Sheet = "OffsetSheet",
                                           .Caption = "Offset",
                                           .Instructions = "OffsetInstructionsLabel",
                                           .InstructionsHeight = 41,
                                           .ExpectedLabel = "Label2",
                                           .Expected = "OffsetExpectedEdit",
                                           .ExpectedUnit = "Label10",
                                           .ObservedLabel = "Label1",
                                           .Observed = "OffsetObservedEdit",
                                           .ObservedText = "0.1",
                                           .ObservedUnit = "Label9",
                                           .Memo = "OffsetInstructionsMemo",
                                           .GuidePrefix = texts::OffsetLabelPrefix};
constexpr TMeasureSheet::Names GainNames{.Sheet = "GainSheet",
                                         .Caption = "Gain",
                                         .Instructions = "GainInstructionsLabel",
                                         .InstructionsHeight = 39,
                                         .ExpectedLabel = "Label8",
                                         .Expected = "GainExpectedEdit",
                                         .ExpectedUnit = "Label11",
                                         .ObservedLabel = "Label7",
                                         .Observed = "GainObservedEdit",
                                         .ObservedText = "4.9",
                                         .ObservedUnit = "Label12",
                                         .Memo = "GainInstructionsMemo",
                                         .GuidePrefix = texts::GainLabelPrefix};

constexpr int DefaultRangeItem = 1;

// Draws each item's text left to right, on the side the layout leads with:
// "0-10 Volts" is one term, which a right-to-left paragraph would turn into
// "Volts 0-10".
class TLeftToRightItems : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->direction == Qt::LeftToRight) return;
    const Qt::Alignment vertical = option->displayAlignment & Qt::AlignVertical_Mask;
    option->displayAlignment = vertical | QStyle::visualAlignment(option->direction, option->displayAlignment);
    option->direction = Qt::LeftToRight;
  }
};

}  // namespace

TFlow::TFlow(const procedure::Procedure& started)
    : Procedure(started), DecimalSeparator(model::UserDecimalSeparator()) {}

TSheet::TSheet(TPageControl* pages, TFlow& flow, const char* name, const char* caption) : QWidget(pages), flow_(flow) {
  setObjectName(QString::fromLatin1(name));
  // The caption a tab would show; kept as the page's title.
  setWindowTitle(QString::fromUtf8(caption));
  pages->addWidget(this);
}

// ---------------------------------------------------------------------------
// Overview

TOverviewSheet::TOverviewSheet(TPageControl* pages, TFlow& flow)
    : TSheet(pages, flow, "OverviewSheet", "System Calibration: Overview") {
  overviewInstructionsMemo_ = MakeMemo(this, "OverviewInstructionsMemo", OverviewMemoGeometry);
  QFont bold = overviewInstructionsMemo_->font();
  bold.setBold(true);
  overviewInstructionsMemo_->setFont(bold);
}

void TOverviewSheet::ShowMode(bool hardware) {
  overviewInstructionsMemo_->setPlainText(MemoText(hardware ? texts::OverviewHardware : texts::OverviewSoftware));
}

// ---------------------------------------------------------------------------
// Select Range

TRangeSheet::TRangeSheet(TPageControl* pages, TFlow& flow) : TSheet(pages, flow, "RangeSheet", "Select Range") {
  rangeList_ = Make<TSingleChoiceList>(this, "RangeList", QRect(8, 8, 121, 153));
  rangeList_->setUniformItemSizes(true);
  rangeList_->setItemDelegate(new TLeftToRightItems(rangeList_));
  for (const char* text : model::RangeTexts) {
    auto* item = new QListWidgetItem(QString::fromUtf8(text), rangeList_);
    item->setSizeHint(QSize(0, RangeItemHeight));
  }
  seRadio_ = Make<QRadioButton>(this, "SERadio", QRect(136, 8, 129, 17));
  seRadio_->setText(QStringLiteral("Single-Ended"));
  seRadio_->setChecked(true);
  difRadio_ = Make<QRadioButton>(this, "DifRadio", QRect(136, 24, 129, 17));
  difRadio_->setText(QStringLiteral("Differential"));
  rangeInstructionsMemo_ = MakeMemo(this, "RangeInstructionsMemo", QRect(280, 16, 249, 149));
  rangeInstructionsMemo_->setPlainText(MemoText(texts::RangeInstructions));
  ConnectHandlers();
}

void TRangeSheet::ConnectHandlers() {
  // The list goes on handling the click or key that chose a range after
  // this handler: a refused range is put back once more when it is done, or
  // the list would go on to highlight the range the board refused. The box
  // waits until then too.
  connect(rangeList_, &QListWidget::currentRowChanged, this, [this] {
    try {
      RangeListClick();
    } catch (...) {
      QMetaObject::invokeMethod(
          this,
          [this, error = std::current_exception()] {
            ShowAccepted();
            ReportHandlerError(window(), error);
          },
          Qt::QueuedConnection);
    }
  });
  // Only the button that becomes checked runs the handler.
  for (QRadioButton* radio : {seRadio_, difRadio_})
    connect(radio, &QRadioButton::toggled, this, Guarded(window(), [this](bool on) {
              if (on) SEDifRadioClick();
            }));
}

void TRangeSheet::SelectDefault() {
  // Setting the selection from code runs no handler.
  {
    const QSignalBlocker block(rangeList_);
    rangeList_->setCurrentRow(DefaultRangeItem);
  }
  RangeListClick();
}

void TRangeSheet::RangeListClick() {
  // The board is configured first: a range it refuses changes nothing.
  const procedure::Selection selection = flow_.Procedure.SelectRange(rangeList_->currentRow(), Differential());
  if (selection.Status != 0) Refused(selection.Status);
  if (selection.Guides) flow_.ShowGuides(*selection.Guides);
  // The new range has unset the offset and gain: the reading that needed
  // them (the Confirm page's, still running on the Save page) has stopped.
  if (selection.ReadingStopped) flow_.StopReading();
}

void TRangeSheet::SEDifRadioClick() {
  const std::uint32_t status = flow_.Procedure.SelectInputMode(rangeList_->currentRow(), Differential());
  if (status != 0) Refused(status);
}

void TRangeSheet::Refused(std::uint32_t status) {
  // The controls go back to what the board is on, so the scale, the guides
  // and the list never disagree with the board.
  ShowAccepted();
  throw std::runtime_error("The board refused the configuration: status " + std::to_string(status));
}

void TRangeSheet::ShowAccepted() {
  const std::optional<device::Board::Setting> on = flow_.Procedure.Board().Accepted();
  if (!on) return;
  const QSignalBlocker blockList(rangeList_);
  const QSignalBlocker blockSingle(seRadio_);
  const QSignalBlocker blockDifferential(difRadio_);
  // Current item, selection and highlight all move to it.
  rangeList_->setCurrentRow(static_cast<int>(on->Range), QItemSelectionModel::ClearAndSelect);
  (on->Differential ? difRadio_ : seRadio_)->setChecked(true);
}

// ---------------------------------------------------------------------------
// Offset and Gain

TMeasureSheet::TMeasureSheet(TPageControl* pages, TFlow& flow, const Names& names)
    : TSheet(pages, flow, names.Sheet, names.Caption), guidePrefix_(names.GuidePrefix) {
  instructionsLabel_ = MakeWrappedLabel(this, names.Instructions, QRect(16, 16, 257, names.InstructionsHeight));
  QLabel* expectedLabel = MakeLabel(this, names.ExpectedLabel, QPoint(16, 64), texts::ExpectedLabel);
  expectedEdit_ = Make<QLineEdit>(this, names.Expected, QRect(32, 80, 121, 21));
  expectedEdit_->setText(QStringLiteral("0.0"));
  MakeSingleLine(expectedEdit_);
  MakeLabel(this, names.ExpectedUnit, QPoint(160, 90), "Volts");
  QLabel* observedLabel = MakeLabel(this, names.ObservedLabel, QPoint(16, 128), texts::ObservedLabel);
  observedEdit_ = Make<QLineEdit>(this, names.Observed, QRect(32, 144, 121, 21));
  observedEdit_->setReadOnly(true);
  observedEdit_->setText(QString::fromLatin1(names.ObservedText));
  MakeLabel(this, names.ObservedUnit, QPoint(160, 152), "Volts");
  for (QLabel* label : {expectedLabel, observedLabel}) {
    FitLabelText(label, QSize(LabelRightLimit - label->x(), label->height()));
    label->adjustSize();
  }
  instructionsMemo_ = MakeMemo(this, names.Memo, QRect(280, 16, 249, 149));
}

void TMeasureSheet::ShowGuide(const QString& volts) {
  instructionsLabel_->setText(QString::fromUtf8(guidePrefix_) + volts + QString::fromUtf8(texts::GuideLabelSuffix));
  FitLabelText(instructionsLabel_, instructionsLabel_->size());
}

TOffsetSheet::TOffsetSheet(TPageControl* pages, TFlow& flow) : TMeasureSheet(pages, flow, OffsetNames) {}

void TOffsetSheet::ShowInstructions() { TMeasureSheet::ShowInstructions(MemoText(texts::OffsetGainInstructions)); }

void TOffsetSheet::Enter() {
  flow_.Procedure.BeginOffset();
  flow_.StartReading(false);
}

void TOffsetSheet::Leave() {
  flow_.StopReading();
  flow_.Procedure.TakeOffset(ExpectedText(), ObservedText(), flow_.DecimalSeparator);
}

TGainSheet::TGainSheet(TPageControl* pages, TFlow& flow, TOffsetSheet* offset)
    : TMeasureSheet(pages, flow, GainNames), offset_(offset) {}

TSheet* TGainSheet::Instead() const { return model::IsUnset(flow_.Procedure.State().CalOffset) ? offset_ : nullptr; }

void TGainSheet::Enter() {
  // Entering clears the refusal; the box below still has to say it.
  refusedOnEntry_ = flow_.Procedure.GainRefused();
  flow_.Procedure.BeginGain();
  flow_.StartReading(false);
}

void TGainSheet::Shown(bool sentBack) {
  if (sentBack && refusedOnEntry_)
    ShowErrorBox(window(), QStringLiteral("The gain point must read higher than the offset point."));
}

void TGainSheet::Leave() {
  flow_.StopReading();
  // Held to the point-order rule on the typed texts and the reading shown.
  flow_.Procedure.TakeGain(ExpectedText(), ObservedText(), flow_.DecimalSeparator);
}

// ---------------------------------------------------------------------------
// Confirm Calibration

TConfirmSheet::TConfirmSheet(TPageControl* pages, TFlow& flow, TGainSheet* gain, TCalPaint::PaintHandler paintTable)
    : TSheet(pages, flow, "ConfirmSheet", "Confirm Calibration"), gain_(gain) {
  QLabel* instructions = MakeWrappedLabel(this, "Label5", QRect(24, 8, 297, 57));
  instructions->setText(QString::fromUtf8(texts::ConfirmInstructions));
  FitLabelText(instructions, instructions->size());
  MakeLabel(this, "Label6", QPoint(16, 128), texts::ObservedLabel);
  confirmObservedEdit_ = Make<QLineEdit>(this, "ConfirmObservedEdit", QRect(32, 144, 121, 21));
  confirmObservedEdit_->setReadOnly(true);
  confirmObservedEdit_->setText(QStringLiteral("4.9"));
  MakeLabel(this, "Label13", QPoint(160, 152), "Volts");
  scrollBox1_ = Make<QScrollArea>(this, "ScrollBox1", QRect(328, 8, 201, 161));
  scrollBox1_->setWidgetResizable(false);
  calPaint_ = new TCalPaint(std::move(paintTable));
  scrollBox1_->setWidget(calPaint_);
  scrollBox1_->verticalScrollBar()->setSingleStep(RowHeight);
  scrollBox1_->verticalScrollBar()->setTracking(true);
  scrollBox1_->horizontalScrollBar()->setTracking(true);
  SetAnchors(scrollBox1_, AnchorGrow, PageDesign);
}

TSheet* TConfirmSheet::Instead() const {
  // Both values: the keyboard can reach this page without passing Offset
  // and Gain in order.
  return flow_.Procedure.HasCorrection() ? nullptr : gain_;
}

}  // namespace ui
