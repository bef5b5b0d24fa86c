#include "ui/UnitSystemCal/Pages.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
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

TSheet::TSheet(TPageControl* pages, const char* name, const char* caption) : QWidget(pages) {
  setObjectName(QString::fromLatin1(name));
  // The caption a tab would show; kept as the page's title.
  setWindowTitle(QString::fromUtf8(caption));
  pages->addWidget(this);
}

TOverviewSheet::TOverviewSheet(TPageControl* pages) : TSheet(pages, "OverviewSheet", "System Calibration: Overview") {
  OverviewInstructionsMemo = MakeMemo(this, "OverviewInstructionsMemo", OverviewMemoGeometry);
  QFont bold = OverviewInstructionsMemo->font();
  bold.setBold(true);
  OverviewInstructionsMemo->setFont(bold);
}

TRangeSheet::TRangeSheet(TPageControl* pages) : TSheet(pages, "RangeSheet", "Select Range") {
  RangeList = Make<TSingleChoiceList>(this, "RangeList", QRect(8, 8, 121, 153));
  RangeList->setUniformItemSizes(true);
  RangeList->setItemDelegate(new TLeftToRightItems(RangeList));
  for (const char* text : model::RangeTexts) {
    auto* item = new QListWidgetItem(QString::fromUtf8(text), RangeList);
    item->setSizeHint(QSize(0, RangeItemHeight));
  }
  SERadio = Make<QRadioButton>(this, "SERadio", QRect(136, 8, 129, 17));
  SERadio->setText(QStringLiteral("Single-Ended"));
  SERadio->setChecked(true);
  DifRadio = Make<QRadioButton>(this, "DifRadio", QRect(136, 24, 129, 17));
  DifRadio->setText(QStringLiteral("Differential"));
  RangeInstructionsMemo = MakeMemo(this, "RangeInstructionsMemo", QRect(280, 16, 249, 149));
}

void TRangeSheet::ShowSetting(int range, bool differential) {
  const QSignalBlocker blockList(RangeList);
  const QSignalBlocker blockSingle(SERadio);
  const QSignalBlocker blockDifferential(DifRadio);
  // Current item, selection and highlight all move to it.
  RangeList->setCurrentRow(range, QItemSelectionModel::ClearAndSelect);
  (differential ? DifRadio : SERadio)->setChecked(true);
}

TMeasureSheet::TMeasureSheet(TPageControl* pages, const Names& names)
    : TSheet(pages, names.Sheet, names.Caption), guidePrefix_(names.GuidePrefix) {
  InstructionsLabel = MakeWrappedLabel(this, names.Instructions, QRect(16, 16, 257, names.InstructionsHeight));
  QLabel* expectedLabel = MakeLabel(this, names.ExpectedLabel, QPoint(16, 64), texts::ExpectedLabel);
  ExpectedEdit = Make<QLineEdit>(this, names.Expected, QRect(32, 80, 121, 21));
  ExpectedEdit->setText(QStringLiteral("0.0"));
  MakeSingleLine(ExpectedEdit);
  MakeLabel(this, names.ExpectedUnit, QPoint(160, 90), "Volts");
  QLabel* observedLabel = MakeLabel(this, names.ObservedLabel, QPoint(16, 128), texts::ObservedLabel);
  ObservedEdit = Make<QLineEdit>(this, names.Observed, QRect(32, 144, 121, 21));
  ObservedEdit->setReadOnly(true);
  ObservedEdit->setText(QString::fromLatin1(names.ObservedText));
  MakeLabel(this, names.ObservedUnit, QPoint(160, 152), "Volts");
  for (QLabel* label : {expectedLabel, observedLabel}) {
    FitLabelText(label, QSize(LabelRightLimit - label->x(), label->height()));
    label->adjustSize();
  }
  InstructionsMemo = MakeMemo(this, names.Memo, QRect(280, 16, 249, 149));
}

void TMeasureSheet::ShowGuide(const QString& volts) {
  InstructionsLabel->setText(QString::fromUtf8(guidePrefix_) + volts + QString::fromUtf8(texts::GuideLabelSuffix));
  FitLabelText(InstructionsLabel, InstructionsLabel->size());
}

TConfirmSheet::TConfirmSheet(TPageControl* pages, TCalPaint::PaintHandler paintTable)
    : TSheet(pages, "ConfirmSheet", "Confirm Calibration") {
  QLabel* instructions = MakeWrappedLabel(this, "Label5", QRect(24, 8, 297, 57));
  instructions->setText(QString::fromUtf8(texts::ConfirmInstructions));
  FitLabelText(instructions, instructions->size());
  MakeLabel(this, "Label6", QPoint(16, 128), texts::ObservedLabel);
  ConfirmObservedEdit = Make<QLineEdit>(this, "ConfirmObservedEdit", QRect(32, 144, 121, 21));
  ConfirmObservedEdit->setReadOnly(true);
  ConfirmObservedEdit->setText(QStringLiteral("4.9"));
  MakeLabel(this, "Label13", QPoint(160, 152), "Volts");
  ScrollBox1 = Make<QScrollArea>(this, "ScrollBox1", QRect(328, 8, 201, 161));
  ScrollBox1->setWidgetResizable(false);
  CalPaint = new TCalPaint(std::move(paintTable));
  ScrollBox1->setWidget(CalPaint);
  ScrollBox1->verticalScrollBar()->setSingleStep(RowHeight);
  ScrollBox1->verticalScrollBar()->setTracking(true);
  ScrollBox1->horizontalScrollBar()->setTracking(true);
  SetAnchors(ScrollBox1, AnchorGrow, PageDesign);
}

}  // namespace ui
