// The calibration wizard: six pages walked with Previous and Next, the live
// reading of channel 0, and the calibration state beside the window.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionTabWidgetFrame>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

#include "model/Model.h"
#include "ui/Board.h"

namespace ui {

class TMainForm;

// The table of raw and calibrated counts, painted row by row on demand.
class TCalPaint : public QWidget {
 public:
  explicit TCalPaint(TMainForm* form, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TMainForm* form_;
};

// The wizard's page control: the pages in a tab widget's frame, without
// tabs. It has no way of its own to change page (no keys, no wheel, no tab
// strip), so every change goes through the wizard's leave, switch and enter
// handling.
class TPageControl : public QStackedWidget {
 public:
  explicit TPageControl(QWidget* parent);

  // Adds a page; its caption is kept as the page's title.
  QWidget* AddPage(const char* name, const char* caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FrameOption(QStyleOptionTabWidgetFrame& option) const;
};

// Directory part and file-name part of a table file name, split as the save
// dialog wants them.
struct SplitFileName {
  QString Directory;
  QString FileName;
};
SplitFileName SplitCalFileName(const QString& name);

// The bytes of a file name typed as text, or nothing when the text cannot
// be one exactly: it holds a NUL, or does not come back unchanged through
// the file-name encoding.
std::optional<QByteArray> FileNameBytes(const QString& text);

// The save dialog: accepts only a name in an existing folder.
class TSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override;
};

// First and last table row inside a paint rectangle (empty when last < first).
std::pair<int, int> CalPaintRows(const QRect& clip, const QRect& client);

// One row of the table: raw count and calibrated count, four hex digits each.
QString CalRowText(const model::CalState& cal, std::uint16_t raw);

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
  // The board, its calls and the configuration block it last accepted.
  TBoard Board;

  // Controls, named as in the form designer.
  TPageControl* MainPages;
  QWidget* OverviewSheet;
  QPlainTextEdit* OverviewInstructionsMemo;
  QWidget* RangeSheet;
  QListWidget* RangeList;
  QRadioButton* SERadio;
  QRadioButton* DifRadio;
  QPlainTextEdit* RangeInstructionsMemo;
  QWidget* OffsetSheet;
  QLabel* OffsetInstructionsLabel;
  QLabel* Label2;
  QLineEdit* OffsetExpectedEdit;
  QLabel* Label10;
  QLabel* Label1;
  QLineEdit* OffsetObservedEdit;
  QLabel* Label9;
  QPlainTextEdit* OffsetInstructionsMemo;
  QWidget* GainSheet;
  QLabel* GainInstructionsLabel;
  QLabel* Label8;
  QLineEdit* GainExpectedEdit;
  QLabel* Label11;
  QLabel* Label7;
  QLineEdit* GainObservedEdit;
  QLabel* Label12;
  QPlainTextEdit* GainInstructionsMemo;
  QWidget* ConfirmSheet;
  QLabel* Label5;
  QLabel* Label6;
  QLineEdit* ConfirmObservedEdit;
  QLabel* Label13;
  QScrollArea* ScrollBox1;
  TCalPaint* CalPaint;
  QWidget* SaveSheet;
  QPlainTextEdit* FuncMemo;
  QLineEdit* CalFileEdit;
  QPushButton* BrowseButton;
  QPlainTextEdit* SaveInstructionsMemo;
  QPushButton* PrevButton;
  QPushButton* NextButton;
  QPushButton* CancelBtn;
  QFileDialog* SaveEm = nullptr;  // made on first use: it is slow to build
  QTimer* AcqTime;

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
  std::uint32_t ReadChannel0(std::uint16_t& raw);
  void CalPaintPaint(QPainter& canvas, const QRect& clip);
  void BrowseButtonClick();

  // A user-driven change of page: leave handling, switch, enter handling.
  void ChangePage(int index);

  // The save dialog, made with its settings on first use.
  QFileDialog* SaveDialog();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls of one measuring page (Offset or Gain) and their names.
  struct MeasureNames {
    const char* Sheet;
    const char* Caption;
    const char* Instructions;
    int InstructionsHeight;
    const char* ExpectedLabel;
    const char* Expected;
    const char* ExpectedUnit;
    const char* ObservedLabel;
    const char* Observed;
    const char* ObservedText;
    const char* ObservedUnit;
    const char* Memo;
  };
  struct MeasureControls {
    QWidget* Sheet;
    QLabel* Instructions;
    QLabel* ExpectedLabel;
    QLineEdit* Expected;
    QLabel* ExpectedUnit;
    QLabel* ObservedLabel;
    QLineEdit* Observed;
    QLabel* ObservedUnit;
    QPlainTextEdit* Memo;
  };

  // One builder per page: each places its controls and connects their
  // handlers.
  void BuildControls();
  void BuildOverviewPage();
  void BuildRangePage();
  MeasureControls BuildMeasurePage(const MeasureNames& names);
  void BuildConfirmPage();
  void BuildSavePage();
  void BuildButtons();
  QLineEdit* ReadingField() const;
  void BuildKeyboard();
  // Sends the range and input mode the controls show; throws with the status
  // when the board refuses, after putting the controls back.
  void ConfigureBoard();
  // Asks before Finish replaces an existing file the save dialog did not
  // choose; true to go on.
  bool ConfirmReplace(const QString& text, const QByteArray& name);

  char decimalSeparator_;
  bool startupGaveUp_ = false;
  bool startupFailed_ = false;
  // The default name as shown and as the bytes it stands for.
  QString defaultNameText_;
  QByteArray defaultNameBytes_;
  // The name the save dialog chose over an existing file.
  QString confirmedName_;
};

}  // namespace ui
