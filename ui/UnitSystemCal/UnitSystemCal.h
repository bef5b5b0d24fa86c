// The calibration wizard: six pages walked with Previous and Next, the live
// reading of channel 0, and the calibration state beside the window. Each
// page builds its own controls; the window runs the flow between them.
#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "device/Board.h"
#include "model/Model.h"
#include "ui/UnitSystemCal/CalPaint.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/PageControl.h"
#include "ui/UnitSystemCal/Pages.h"
#include "ui/UnitSystemCal/SaveSheet.h"

namespace ui {

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // True when start-up ended because the user gave up choosing a board; the
  // window must then not be shown.
  bool StartupGaveUp() const { return startupGaveUp_; }
  // True when start-up failed (the error box has been shown); the program
  // ends without showing the window.
  bool StartupFailed() const { return startupFailed_; }

  // The calibration state, read and written by the handlers.
  model::CalState Cal;
  // The board: its index, its calls and the configuration block it last
  // accepted.
  device::Board Board;

 private:
  // The application's font while the controls are made (see the .cpp).
  QFont applicationFont_;

 public:
  // The page control and its pages, in order.
  TPageControl* const MainPages;
  TOverviewSheet* const OverviewSheet;
  TRangeSheet* const RangeSheet;
  TMeasureSheet* const OffsetSheet;
  TMeasureSheet* const GainSheet;
  TConfirmSheet* const ConfirmSheet;
  TSaveSheet* const SaveSheet;
  // The form's own controls.
  QPushButton* const PrevButton;
  QPushButton* const NextButton;
  QPushButton* const CancelBtn;
  QTimer* const AcqTime;

  // The pages' controls under their names in the form designer.
  QPlainTextEdit* const OverviewInstructionsMemo = OverviewSheet->OverviewInstructionsMemo;
  QListWidget* const RangeList = RangeSheet->RangeList;
  QRadioButton* const SERadio = RangeSheet->SERadio;
  QRadioButton* const DifRadio = RangeSheet->DifRadio;
  QPlainTextEdit* const RangeInstructionsMemo = RangeSheet->RangeInstructionsMemo;
  QLabel* const OffsetInstructionsLabel = OffsetSheet->InstructionsLabel;
  QLineEdit* const OffsetExpectedEdit = OffsetSheet->ExpectedEdit;
  QLineEdit* const OffsetObservedEdit = OffsetSheet->ObservedEdit;
  QPlainTextEdit* const OffsetInstructionsMemo = OffsetSheet->InstructionsMemo;
  QLabel* const GainInstructionsLabel = GainSheet->InstructionsLabel;
  QLineEdit* const GainExpectedEdit = GainSheet->ExpectedEdit;
  QLineEdit* const GainObservedEdit = GainSheet->ObservedEdit;
  QPlainTextEdit* const GainInstructionsMemo = GainSheet->InstructionsMemo;
  QLineEdit* const ConfirmObservedEdit = ConfirmSheet->ConfirmObservedEdit;
  QScrollArea* const ScrollBox1 = ConfirmSheet->ScrollBox1;
  TCalPaint* const CalPaint = ConfirmSheet->CalPaint;
  QPlainTextEdit* const FuncMemo = SaveSheet->FuncMemo;
  QLineEdit* const CalFileEdit = SaveSheet->CalFileEdit;
  QPushButton* const BrowseButton = SaveSheet->BrowseButton;
  QPlainTextEdit* const SaveInstructionsMemo = SaveSheet->SaveInstructionsMemo;
  // Made on first use, so seen through the page.
  QFileDialog* const& SaveEm = SaveSheet->SaveEm;

  // Handlers.
  void FormCreate();
  void RangeListClick();
  void SEDifRadioClick();
  void NextButtonClick();
  void PrevButtonClick();
  void CancelBtnClick();
  void MainPagesChanging();
  void MainPagesChange();
  void AcqTimeTimer();
  void CalPaintPaint(QPainter& canvas, const QRect& clip);

  // A user-driven change of page: leave handling, switch, enter handling.
  void ChangePage(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The form's settings, made before any control; hands back the
  // application's font, which the controls are made without.
  static QFont PrepareForm(TMainForm* form);
  // The form's own controls and the handlers of every control.
  static TPageControl* MakePageControl(TMainForm* form);
  static QPushButton* MakeButton(TMainForm* form, const ButtonDesign& design);
  static QTimer* MakeTimer(TMainForm* form);
  void ConnectHandlers();
  void BuildKeyboard();

  // Puts the focus on the input of the page shown (its text selected), or
  // on the page control when the page has none: Enter then presses Next.
  void FocusPage();
  // Whether the gain point, as typed and as read, lies above the offset
  // point; false too when a text is no number.
  bool GainPointAboveOffset() const;

  // The observed field the live reading fills, if any.
  QLineEdit* ReadingField() const;
  // Finish's write of the table; false when nothing was written because the
  // user kept a file that took the name meanwhile.
  bool WriteTable(const TSaveSheet::Destination& destination);
  // Sends the range and input mode the controls show; throws with the status
  // when the board refuses, after putting the controls back.
  void ConfigureBoard();

  char decimalSeparator_;
  bool startupGaveUp_ = false;
  bool startupFailed_ = false;
  // The gain computed on leaving the Gain page was dropped because its point
  // did not lie above the offset point; the page that sends the user back
  // says so.
  bool gainBelowOffset_ = false;
};

}  // namespace ui
