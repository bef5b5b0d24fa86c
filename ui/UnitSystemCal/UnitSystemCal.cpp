#include "ui/UnitSystemCal/UnitSystemCal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "device/Orvex.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/TableRows.h"

namespace ui {

static_assert(model::CalTableEntries == orvex::CalTableEntries, "the table file is the device's table source");

namespace {

constexpr int TimerIntervalMs = 100;

}  // namespace

// ---------------------------------------------------------------------------
// The window

TMainForm::TMainForm(const TStartedBoard& started, QWidget* parent)
    : QWidget(parent),
      TFlow(started.Procedure),
      applicationFont_(PrepareForm(this)),
      mainPages_(MakePageControl(this)),
      overviewSheet_(new TOverviewSheet(mainPages_, *this)),
      rangeSheet_(new TRangeSheet(mainPages_, *this)),
      offsetSheet_(new TOffsetSheet(mainPages_, *this)),
      gainSheet_(new TGainSheet(mainPages_, *this, offsetSheet_)),
      confirmSheet_(new TConfirmSheet(mainPages_, *this, gainSheet_,
                                      [this](QPainter& canvas, const QRect& clip) { CalPaintPaint(canvas, clip); })),
      saveSheet_(new TSaveSheet(mainPages_, *this, gainSheet_)),
      prevButton_(MakeButton(this, PrevButtonDesign)),
      nextButton_(MakeButton(this, NextButtonDesign)),
      cancelBtn_(MakeButton(this, CancelButtonDesign)),
      acqTime_(MakeTimer(this)) {
  QApplication::setFont(applicationFont_);
  nextButton_->setDefault(true);
  // Sized by its frame, as drawn, and centred on the screen.
  SizeByFrame(this, FormStartSize, FormMinimumSize);
  ConnectHandlers();
  BuildKeyboard();

  // The page control has no tabs; the first page is the Overview, with
  // Previous disabled.
  mainPages_->setCurrentWidget(overviewSheet_);
  prevButton_->setEnabled(false);
  saveSheet_->ShowDefaultName(started.DefaultCalFileName);
  // The mode's texts; in software mode no file name.
  overviewSheet_->ShowMode(Procedure.State().HasHardwareCal);
  saveSheet_->ShowMode(Procedure.State().HasHardwareCal);
  offsetSheet_->ShowInstructions();
  gainSheet_->ShowInstructions();
}

TMainForm::~TMainForm() { acqTime_->stop(); }

void TMainForm::Begin() {
  rangeSheet_->SelectDefault();
  FocusPage();
}

TWizardStart StartWizard() {
  TWizardStart start;
  try {
    const std::optional<TStartedBoard> started = StartBoard();
    // Giving up in the device selection ends the program before the wizard
    // is built.
    if (!started) {
      start.Ending = TWizardStart::End::GaveUp;
      return start;
    }
    start.Form = std::make_unique<TMainForm>(*started);
    start.Form->Begin();
    start.Ending = TWizardStart::End::Run;
  } catch (...) {
    // A start-up that fails leaves no board to calibrate: the box is shown
    // and the program ends.
    ReportHandlerError(start.Form.get(), std::current_exception());
    start.Form.reset();
    start.Ending = TWizardStart::End::Failed;
  }
  return start;
}

QFont TMainForm::PrepareForm(TMainForm* form) {
  // A memo lays out its empty document with the application's font as it is
  // made: with the form's font in its place meanwhile, that is the font
  // already loaded instead of a second one. The constructor restores it
  // before start-up, so an error box keeps the application's font.
  QFont applicationFont = QApplication::font();
  QApplication::setFont(FormFont());
  form->setObjectName(QStringLiteral("MainForm"));
  form->setWindowTitle(QStringLiteral("VR-3040 and VR-3060 System Calibration Utility"));
  form->setFont(FormFont());
  return applicationFont;
}

TPageControl* TMainForm::MakePageControl(TMainForm* form) {
  auto* pages = new TPageControl(form);
  pages->setObjectName(QStringLiteral("MainPages"));
  pages->setGeometry(PagesGeometry);
  SetAnchors(pages, AnchorGrow, FormDesign);
  return pages;
}

QPushButton* TMainForm::MakeButton(TMainForm* form, const ButtonDesign& design) {
  auto* button = Make<QPushButton>(form, design.name, design.geometry);
  button->setText(QString::fromUtf8(design.caption));
  SetAnchors(button, AnchorBottomRight, FormDesign);
  return button;
}

QTimer* TMainForm::MakeTimer(TMainForm* form) {
  auto* timer = new QTimer(form);
  timer->setObjectName(QStringLiteral("AcqTime"));
  timer->setInterval(TimerIntervalMs);
  return timer;
}

void TMainForm::ConnectHandlers() {
  // An error that escapes a tick stops the reading before its box shows:
  // otherwise every tick would raise the same box again.
  connect(acqTime_, &QTimer::timeout, this, [this] {
    try {
      AcqTimeTimer();
    } catch (...) {
      acqTime_->stop();
      ReportHandlerError(this, std::current_exception());
    }
  });
  connect(nextButton_, &QPushButton::clicked, this, Guarded(this, [this] { NextButtonClick(); }));
  connect(prevButton_, &QPushButton::clicked, this, Guarded(this, [this] { PrevButtonClick(); }));
  connect(cancelBtn_, &QPushButton::clicked, this, Guarded(this, [this] { CancelBtnClick(); }));
}

// ---------------------------------------------------------------------------
// What the pages' steps change

void TMainForm::StartReading(bool keepRunning) {
  if (!keepRunning || !acqTime_->isActive()) acqTime_->start();
  AcqTimeTimer();
}

void TMainForm::StopReading() { acqTime_->stop(); }

void TMainForm::EnablePrevious(bool enabled) { prevButton_->setEnabled(enabled); }

void TMainForm::CaptionNext(const QString& caption) { nextButton_->setText(caption); }

void TMainForm::ShowGuides(const model::RangeGuides& guides) {
  offsetSheet_->ShowGuide(QString::fromStdString(model::FormatFixed(guides.OffsetVolts, 2, DecimalSeparator)));
  gainSheet_->ShowGuide(QString::fromStdString(model::FormatFixed(guides.GainVolts, 2, DecimalSeparator)));
}

// ---------------------------------------------------------------------------
// Page flow

TSheet* TMainForm::CurrentSheet() const { return static_cast<TSheet*>(mainPages_->currentWidget()); }

void TMainForm::ChangePage(int index) {
  MainPagesChanging();
  mainPages_->setCurrentIndex(index);
  MainPagesChange();
}

void TMainForm::NextButtonClick() {
  if (CurrentSheet() != saveSheet_) {
    ChangePage(mainPages_->currentIndex() + 1);
    return;
  }
  if (saveSheet_->Finish()) close();
}

void TMainForm::PrevButtonClick() {
  if (mainPages_->currentIndex() > 0) ChangePage(mainPages_->currentIndex() - 1);
}

void TMainForm::CancelBtnClick() {
  MainPagesChanging();
  close();
}

void TMainForm::MainPagesChanging() { CurrentSheet()->Leave(); }

void TMainForm::MainPagesChange() {
  // A page whose values are missing sends the user back to the page that
  // produces them, which is entered instead.
  TSheet* const asked = CurrentSheet();
  TSheet* page = asked;
  while (TSheet* instead = page->Instead()) page = instead;
  if (page != asked) mainPages_->setCurrentWidget(page);
  page->Enter();
  FocusPage();
  page->Shown(page != asked);
}

void TMainForm::FocusPage() {
  QWidget* input = CurrentSheet()->Input();
  if (!input) {
    mainPages_->setFocus(Qt::OtherFocusReason);
    return;
  }
  input->setFocus(Qt::OtherFocusReason);
  // What is typed replaces the value shown.
  if (auto* edit = qobject_cast<QLineEdit*>(input)) edit->selectAll();
}

// ---------------------------------------------------------------------------
// Live reading

QLineEdit* TMainForm::ReadingField() const {
  switch (Procedure.State().ReadingTarget) {
    case model::ReadingTarget::Offset:
      return offsetSheet_->ObservedField();
    case model::ReadingTarget::Gain:
      return gainSheet_->ObservedField();
    case model::ReadingTarget::Confirm:
      return confirmSheet_->ObservedField();
    case model::ReadingTarget::None:
      break;
  }
  return nullptr;
}

void TMainForm::AcqTimeTimer() {
  QLineEdit* field = ReadingField();
  if (!field) return;
  const procedure::Reading reading = Procedure.Read(DecimalSeparator);
  if (reading.Status != 0) {
    field->setText(QStringLiteral("Error ") + QString::number(reading.Status));
    return;
  }
  // A value that cannot be computed (an unset offset or gain, an overflow)
  // shows no number; the next tick tries again.
  field->setText(QString::fromStdString(reading.Text));
}

// ---------------------------------------------------------------------------
// Table view

void TMainForm::CalPaintPaint(QPainter& canvas, const QRect& clip) {
  // Rows exist only for a computed correction.
  if (!Procedure.HasCorrection()) return;
  const auto [first, last] = CalPaintRows(clip, confirmSheet_->Table()->rect());
  if (last < first) return;
  // A row is one term, "1460 > 1443", in any layout; a right-to-left one
  // would turn the rows without a hex letter round.
  canvas.setLayoutDirection(Qt::LeftToRight);
  const int ascent = canvas.fontMetrics().ascent();
  const int lastRow = std::min(last, static_cast<int>(model::CalTableEntries) - 1);
  for (int r = std::max(first, 0); r <= lastRow; ++r)
    canvas.drawText(8, RowHeight * r + ascent, CalRowText(Procedure.State(), static_cast<std::uint16_t>(r)));
}

// ---------------------------------------------------------------------------
// Keyboard and window

void TMainForm::BuildKeyboard() {
  // Ctrl+Tab and Ctrl+Shift+Tab switch pages only while the focus is inside
  // the page control, wrapping round at both ends. Under X, Ctrl+Shift+Tab
  // arrives as Backtab; the two sequences of one shortcut may then both
  // match, which Qt reports as ambiguous, so both signals do the same.
  const auto pageShortcut = [this](const QList<QKeySequence>& keys, int step) {
    auto* shortcut = new QShortcut(mainPages_);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    const auto change = Guarded(this, [this, step] {
      const int count = mainPages_->count();
      ChangePage((mainPages_->currentIndex() + step + count) % count);
    });
    connect(shortcut, &QShortcut::activated, this, change);
    connect(shortcut, &QShortcut::activatedAmbiguously, this, change);
  };
  pageShortcut({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
  pageShortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
               -1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, cancelBtn_, &QPushButton::click);

  // Enter presses the focused button, or Next: from the page control and
  // from every page's input, where each page puts the focus. An editable
  // memo takes Enter before any shortcut; a read-only one keeps it too,
  // doing nothing.
  auto* enter = new QShortcut(this);
  enter->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  connect(enter, &QShortcut::activated, this, [this] {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QPlainTextEdit*>(focus)) return;
    if (auto* button = qobject_cast<QPushButton*>(focus); button && button->isEnabled() && button->isVisible()) {
      button->click();
      return;
    }
    if (nextButton_->isEnabled()) nextButton_->click();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Closing runs no leave handling; the reading simply stops.
  acqTime_->stop();
  event->accept();
}

}  // namespace ui
