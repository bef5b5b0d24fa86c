// The calibration wizard: six pages walked with Previous and Next, the live
// reading of channel 0, and the calibration state beside the window. Each
// page builds its own controls and owns its step (Pages.h); the window runs
// leave, switch, enter, and the timer. It is built on a board that start-up
// has chosen and opened already (Startup.h). Its controls are its own: they
// are reachable by the object names the Parts give them.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "model/Model.h"
#include "ui/UnitSystemCal/CalPaint.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/PageControl.h"
#include "ui/UnitSystemCal/Pages.h"
#include "ui/UnitSystemCal/SaveSheet.h"
#include "ui/UnitSystemCal/Startup.h"

namespace ui {

class TMainForm : public QWidget, public TFlow {
  Q_OBJECT

 public:
  // The window on the board start-up chose; the instruction texts are those
  // of its mode. Nothing is sent to the board until Begin.
  explicit TMainForm(const TStartedBoard& started, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The last step of start-up, before the window shows: the default range
  // selected, which sends the first configuration to the board, and the
  // focus on the first page. Throws when the board refuses it.
  void Begin();

  // Handlers the tests and benchmarks call directly.
  void AcqTimeTimer();
  void CalPaintPaint(QPainter& canvas, const QRect& clip);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // TFlow: what the pages' steps change in the window.
  void StartReading(bool keepRunning) override;
  void StopReading() override;
  void EnablePrevious(bool enabled) override;
  void CaptionNext(const QString& caption) override;
  void ShowGuides(const model::RangeGuides& guides) override;

  // Handlers.
  void NextButtonClick();
  void PrevButtonClick();
  void CancelBtnClick();
  // Leave handling of the page shown, and enter handling of the page now
  // shown, with the bounce back to a page whose value is missing.
  void MainPagesChanging();
  void MainPagesChange();
  // A user-driven change of page: leave handling, switch, enter handling.
  void ChangePage(int index);

  // The form's settings, made before any control; hands back the
  // application's font, which the controls are made without.
  static QFont PrepareForm(TMainForm* form);
  // The form's own controls and the handlers of every control.
  static TPageControl* MakePageControl(TMainForm* form);
  static QPushButton* MakeButton(TMainForm* form, const ButtonDesign& design);
  static QTimer* MakeTimer(TMainForm* form);
  void ConnectHandlers();
  void BuildKeyboard();

  TSheet* CurrentSheet() const;
  // Puts the focus on the input of the page shown (its text selected), or
  // on the page control when the page has none: Enter then presses Next.
  void FocusPage();
  // The observed field the live reading fills, if any.
  QLineEdit* ReadingField() const;

  // The application's font while the controls are made (see the .cpp).
  QFont applicationFont_;

  // The page control and its pages, in order.
  TPageControl* const mainPages_;
  TOverviewSheet* const overviewSheet_;
  TRangeSheet* const rangeSheet_;
  TOffsetSheet* const offsetSheet_;
  TGainSheet* const gainSheet_;
  TConfirmSheet* const confirmSheet_;
  TSaveSheet* const saveSheet_;
  // The form's own controls.
  QPushButton* const prevButton_;
  QPushButton* const nextButton_;
  QPushButton* const cancelBtn_;
  QTimer* const acqTime_;
};

// How start-up ended, as the program's entry runs it: with the window to
// show, or with the user giving up (no window), or failed (its error box
// shown, no window).
struct TWizardStart {
  enum class End { Run, GaveUp, Failed };
  End Ending = End::Failed;
  std::unique_ptr<TMainForm> Form;
};
// Start-up in the Parts' order: the board chosen and opened (StartBoard),
// then the window built on it and begun. An error is shown in the default
// error box.
TWizardStart StartWizard();

}  // namespace ui
