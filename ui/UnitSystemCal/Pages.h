// The wizard's pages. Each page is a sheet of the page control that builds
// its own controls where the form was drawn and owns its step: what entering
// it does (as QWizardPage's initializePage), the page shown instead when a
// value it needs is missing, and what leaving it does (as validatePage,
// which here never refuses). The window only runs leave, switch, enter.
// The controls are the pages' own; tests reach them by their object names.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "model/Model.h"
#include "procedure/Procedure.h"
#include "ui/UnitSystemCal/CalPaint.h"
#include "ui/UnitSystemCal/PageControl.h"

namespace ui {

// What the pages' steps work on: the calibration procedure, which owns the
// board and the calibration state for the whole run and makes every call to
// the board, and the few things of the window a step changes. The window
// provides it.
class TFlow {
 public:
  explicit TFlow(const procedure::Procedure& started);
  TFlow(const TFlow&) = delete;
  TFlow& operator=(const TFlow&) = delete;

  // The procedure the steps drive: start-up's, on the board it opened.
  procedure::Procedure Procedure;
  // The user's decimal separator, for every number shown or read.
  const char DecimalSeparator;

  // The live reading into the field of the procedure's reading target: the
  // timer started (restarted, unless keepRunning and it runs already) and one
  // reading taken at once.
  virtual void StartReading(bool keepRunning) = 0;
  // The timer stopped; the target stays.
  virtual void StopReading() = 0;
  virtual void EnablePrevious(bool enabled) = 0;
  virtual void CaptionNext(const QString& caption) = 0;
  // The guide voltages of the range chosen, on the Offset and Gain pages.
  virtual void ShowGuides(const model::RangeGuides& guides) = 0;

 protected:
  ~TFlow() = default;
};

// A page: named, captioned and added to the page control before its controls
// are built, so they are made in the form's font.
class TSheet : public QWidget {
 public:
  // The control a user works with first on the page, which takes the focus
  // when the page is entered; none when the page has none to offer.
  virtual QWidget* Input() const { return nullptr; }
  // The page shown instead when a value this page needs is unset (the
  // bounce back); none when this page may show.
  virtual TSheet* Instead() const { return nullptr; }
  // Entering the page, once it is the page shown.
  virtual void Enter() {}
  // After entering, with the focus placed: sentBack when this page shows
  // instead of the one asked for.
  virtual void Shown(bool /*sentBack*/) {}
  // Leaving the page; it never refuses the change.
  virtual void Leave() {}

 protected:
  TSheet(TPageControl* pages, TFlow& flow, const char* name, const char* caption);
  TFlow& flow_;
};

class TOverviewSheet : public TSheet {
 public:
  TOverviewSheet(TPageControl* pages, TFlow& flow);

  // The overview of the mode found at start-up.
  void ShowMode(bool hardware);

  void Enter() override { flow_.EnablePrevious(false); }
  void Leave() override { flow_.EnablePrevious(true); }

 private:
  QPlainTextEdit* overviewInstructionsMemo_;
};

// The Range page: choosing a range or the input mode configures the board
// at once.
class TRangeSheet : public TSheet {
 public:
  TRangeSheet(TPageControl* pages, TFlow& flow);

  QWidget* Input() const override { return rangeList_; }

  // Start-up's choice: the default range (±10 V) and its configuration.
  // Throws with the status when the board refuses it.
  void SelectDefault();

  // Handlers.
  void RangeListClick();
  void SEDifRadioClick();

 private:
  // Shows the range and input mode the board last accepted (none before the
  // first) without running any handler.
  void ShowAccepted();
  // The board refused the range or input mode: the controls go back to what
  // it is on, and the refusal is thrown with its status.
  [[noreturn]] void Refused(std::uint32_t status);
  bool Differential() const { return !seRadio_->isChecked(); }
  void ConnectHandlers();

  QListWidget* rangeList_;
  QRadioButton* seRadio_;
  QRadioButton* difRadio_;
  QPlainTextEdit* rangeInstructionsMemo_;
};

// The measuring page, built twice: once for the offset point, once for the
// gain point. Its controls take the names of the page they are on.
class TMeasureSheet : public TSheet {
 public:
  struct Names {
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
    // The guide label's text before the guide voltage.
    const char* GuidePrefix;
  };

  QWidget* Input() const override { return expectedEdit_; }

  // Shows the guide voltage, already formatted, in the instructions label.
  void ShowGuide(const QString& volts);
  // The field the live reading fills on this page.
  QLineEdit* ObservedField() const { return observedEdit_; }
  // The expected value as typed, and the reading shown.
  std::string ExpectedText() const { return expectedEdit_->text().toStdString(); }
  std::string ObservedText() const { return observedEdit_->text().toStdString(); }

 protected:
  TMeasureSheet(TPageControl* pages, TFlow& flow, const Names& names);
  // The instructions, the same on both pages.
  void ShowInstructions(const QString& text) { instructionsMemo_->setPlainText(text); }
  QString Instructions() const { return instructionsMemo_->toPlainText(); }

 private:
  QLabel* instructionsLabel_;
  QLineEdit* expectedEdit_;
  QLineEdit* observedEdit_;
  QPlainTextEdit* instructionsMemo_;
  const char* guidePrefix_;
};

// The offset point: entering discards the offset and reads the raw value;
// leaving computes the offset from the typed and the shown value.
class TOffsetSheet : public TMeasureSheet {
 public:
  TOffsetSheet(TPageControl* pages, TFlow& flow);

  void ShowInstructions();
  using TMeasureSheet::Instructions;

  void Enter() override;
  void Leave() override;
};

// The gain point: needs the offset; entering discards the gain and reads
// with the offset applied; leaving computes the gain, which the procedure
// drops again when its point does not lie above the offset point.
class TGainSheet : public TMeasureSheet {
 public:
  TGainSheet(TPageControl* pages, TFlow& flow, TOffsetSheet* offset);

  // The Offset page's instructions, copied.
  void ShowInstructions() { TMeasureSheet::ShowInstructions(offset_->Instructions()); }

  TSheet* Instead() const override;
  void Enter() override;
  void Shown(bool sentBack) override;
  void Leave() override;

 private:
  TOffsetSheet* const offset_;
  // The gain had been dropped when this page was entered.
  bool refusedOnEntry_ = false;
};

// The Confirm page: needs both values; reads the corrected value and paints
// the table beside it.
class TConfirmSheet : public TSheet {
 public:
  TConfirmSheet(TPageControl* pages, TFlow& flow, TGainSheet* gain, TCalPaint::PaintHandler paintTable);

  QLineEdit* ObservedField() const { return confirmObservedEdit_; }
  // The table's rows: the paint box and its width.
  const TCalPaint* Table() const { return calPaint_; }

  TSheet* Instead() const override;
  // The timer keeps running from the Gain page when it runs.
  void Enter() override {
    flow_.Procedure.BeginConfirm();
    flow_.StartReading(true);
  }
  // Nothing: the timer keeps running.
  void Leave() override {}

 private:
  TGainSheet* const gain_;
  QLineEdit* confirmObservedEdit_;
  QScrollArea* scrollBox1_;
  TCalPaint* calPaint_;
};

}  // namespace ui
