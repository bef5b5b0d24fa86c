#include "ui/UnitSystemCal/UnitSystemCal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/Orvex.h"
#include "files/SafeFile.h"
#include "ui/DetectUnit/DetectUnit.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/TableRows.h"
#include "ui/UnitSystemCal/Texts.h"

namespace ui {

static_assert(model::CalTableEntries == orvex::CalTableEntries, "the table file is the device's table source");

namespace {

constexpr QSize FormMinimumSize(560, 280);
constexpr int TimerIntervalMs = 100;

constexpr int DefaultRangeItem = 1;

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

}  // namespace

// ---------------------------------------------------------------------------
// The window

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent),
      applicationFont_(PrepareForm(this)),
      MainPages(MakePageControl(this)),
      OverviewSheet(new TOverviewSheet(MainPages)),
      RangeSheet(new TRangeSheet(MainPages)),
      OffsetSheet(new TMeasureSheet(MainPages, OffsetNames)),
      GainSheet(new TMeasureSheet(MainPages, GainNames)),
      ConfirmSheet(
          new TConfirmSheet(MainPages, [this](QPainter& canvas, const QRect& clip) { CalPaintPaint(canvas, clip); })),
      SaveSheet(new TSaveSheet(MainPages)),
      PrevButton(MakeButton(this, PrevButtonDesign)),
      NextButton(MakeButton(this, NextButtonDesign)),
      CancelBtn(MakeButton(this, CancelButtonDesign)),
      AcqTime(MakeTimer(this)),
      decimalSeparator_(model::UserDecimalSeparator()) {
  QApplication::setFont(applicationFont_);
  NextButton->setDefault(true);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
  }
  ConnectHandlers();
  BuildKeyboard();
  // A start-up that fails leaves no board to calibrate: the box is shown
  // and the program ends.
  try {
    FormCreate();
  } catch (...) {
    startupFailed_ = true;
    ReportHandlerError(this, std::current_exception());
  }
}

TMainForm::~TMainForm() { AcqTime->stop(); }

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
  form->resize(FormStartSize);
  form->setMinimumSize(FormMinimumSize);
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
  connect(AcqTime, &QTimer::timeout, this, [this] {
    try {
      AcqTimeTimer();
    } catch (...) {
      AcqTime->stop();
      ReportHandlerError(this, std::current_exception());
    }
  });
  // The list goes on handling the click or key that chose a range after
  // this handler: a refused range is put back once more when it is done, or
  // the list would go on to highlight the range the board refused. The box
  // waits until then too.
  connect(RangeList, &QListWidget::currentRowChanged, this, [this] {
    try {
      RangeListClick();
    } catch (...) {
      QMetaObject::invokeMethod(
          this,
          [this, error = std::current_exception()] {
            if (const std::optional<device::Board::Setting> on = Board.Accepted())
              RangeSheet->ShowSetting(static_cast<int>(on->Range), on->Differential);
            ReportHandlerError(this, error);
          },
          Qt::QueuedConnection);
    }
  });
  // Only the button that becomes checked runs the handler.
  for (QRadioButton* radio : {SERadio, DifRadio})
    connect(radio, &QRadioButton::toggled, this, Guarded(this, [this](bool on) {
              if (on) SEDifRadioClick();
            }));
  connect(NextButton, &QPushButton::clicked, this, Guarded(this, [this] { NextButtonClick(); }));
  connect(PrevButton, &QPushButton::clicked, this, Guarded(this, [this] { PrevButtonClick(); }));
  connect(CancelBtn, &QPushButton::clicked, this, Guarded(this, [this] { CancelBtnClick(); }));
}

// ---------------------------------------------------------------------------
// Start-up

void TMainForm::FormCreate() {
  // The page control has no tabs; the first page is the Overview, with
  // Previous disabled.
  MainPages->setCurrentWidget(OverviewSheet);
  PrevButton->setEnabled(false);
  SaveSheet->ShowDefaultName();

  // Choose the board; giving up ends the program before the board is touched.
  const std::optional<std::uint32_t> device = ChooseDevice(this);
  if (!device) {
    startupGaveUp_ = true;
    return;
  }
  Board.Open(*device);

  // Hardware or software mode. A calibration that cannot be cleared would
  // be measured through and compounded into the new table: that ends the
  // program before anything is measured.
  Cal.HasHardwareCal = Board.QueryCal() == 0;
  if (Cal.HasHardwareCal) {
    if (const std::uint32_t status = Board.ClearCal(); status != 0)
      throw std::runtime_error("The board's calibration could not be cleared: status " + std::to_string(status));
    OverviewInstructionsMemo->setPlainText(MemoText(texts::OverviewHardware));
    SaveInstructionsMemo->setPlainText(MemoText(texts::SaveHardware));
  } else {
    CalFileEdit->hide();
    BrowseButton->hide();
    OverviewInstructionsMemo->setPlainText(MemoText(texts::OverviewSoftware));
    SaveInstructionsMemo->setPlainText(MemoText(texts::SaveSoftware));
  }

  // The default range; setting the selection from code runs no handler.
  {
    const QSignalBlocker block(RangeList);
    RangeList->setCurrentRow(DefaultRangeItem);
  }
  RangeListClick();

  RangeInstructionsMemo->setPlainText(MemoText(texts::RangeInstructions));
  OffsetInstructionsMemo->setPlainText(MemoText(texts::OffsetGainInstructions));
  GainInstructionsMemo->setPlainText(OffsetInstructionsMemo->toPlainText());
  FocusPage();
}

// ---------------------------------------------------------------------------
// Range selection

void TMainForm::RangeListClick() {
  const int range = RangeList->currentRow();
  if (range < 0 || range >= model::RangeCount) return;
  // The board is configured first: a range it refuses changes nothing here.
  ConfigureBoard();
  const std::optional<model::RangeGuides> guides = model::SelectRange(Cal, range);
  if (!guides) return;
  gainBelowOffset_ = false;
  OffsetSheet->ShowGuide(QString::fromStdString(model::FormatFixed(guides->OffsetVolts, 2, decimalSeparator_)));
  GainSheet->ShowGuide(QString::fromStdString(model::FormatFixed(guides->GainVolts, 2, decimalSeparator_)));
  // The new range has unset the offset and gain: a reading that needs them
  // (the Confirm page's, still running on the Save page) has nothing left to
  // show.
  if (Cal.ReadingTarget == model::ReadingTarget::Gain || Cal.ReadingTarget == model::ReadingTarget::Confirm) {
    AcqTime->stop();
    Cal.ReadingTarget = model::ReadingTarget::None;
  }
}

void TMainForm::SEDifRadioClick() { ConfigureBoard(); }

void TMainForm::ConfigureBoard() {
  int range = RangeList->currentRow();
  if (range < 0 || range >= model::RangeCount) range = 0;
  const std::uint32_t status = Board.Configure(static_cast<unsigned>(range), !SERadio->isChecked());
  if (status == 0) return;
  // The controls go back to what the board is on, so the scale, the guides
  // and the list never disagree with the board.
  if (const std::optional<device::Board::Setting> on = Board.Accepted())
    RangeSheet->ShowSetting(static_cast<int>(on->Range), on->Differential);
  throw std::runtime_error("The board refused the configuration: status " + std::to_string(status));
}

// ---------------------------------------------------------------------------
// Page flow

void TMainForm::ChangePage(int index) {
  MainPagesChanging();
  MainPages->setCurrentIndex(index);
  MainPagesChange();
}

void TMainForm::NextButtonClick() {
  if (MainPages->currentWidget() != SaveSheet) {
    ChangePage(MainPages->currentIndex() + 1);
    return;
  }
  if (Cal.HasHardwareCal) {
    const std::optional<TSaveSheet::Destination> destination = SaveSheet->NameToWrite();
    if (!destination || !WriteTable(*destination)) return;
  }
  close();
}

bool TMainForm::WriteTable(const TSaveSheet::Destination& destination) {
  const std::string name = destination.Name.toStdString();
  const std::vector<std::uint8_t> bytes = model::CalFileBytes(Cal);
  if (destination.ReplaceAgreed) {
    files::Replace(name, bytes, files::Existing::Replace);
    return true;
  }
  // No file was there: one that appears while the table is written (another
  // run saving to the same name) is kept unless the user says otherwise.
  files::Prepared table(name, bytes);
  try {
    table.Publish(files::Existing::Keep);
    return true;
  } catch (const files::Error& error) {
    if (error.kind() != files::Error::Kind::Exists) throw;
  }
  // Kept: the temporary file goes with `table`.
  if (!SaveSheet->ReplaceWhatAppeared(destination.Name)) return false;
  table.Publish(files::Existing::Replace);
  return true;
}

void TMainForm::PrevButtonClick() {
  if (MainPages->currentIndex() > 0) ChangePage(MainPages->currentIndex() - 1);
}

void TMainForm::CancelBtnClick() {
  MainPagesChanging();
  close();
}

void TMainForm::MainPagesChanging() {
  QWidget* page = MainPages->currentWidget();
  if (page == OverviewSheet) {
    PrevButton->setEnabled(true);
  } else if (page == OffsetSheet) {
    AcqTime->stop();
    model::ComputeOffset(Cal, OffsetExpectedEdit->text().toStdString(), OffsetObservedEdit->text().toStdString(),
                         decimalSeparator_);
  } else if (page == GainSheet) {
    AcqTime->stop();
    model::ComputeGain(Cal, GainExpectedEdit->text().toStdString(), GainObservedEdit->text().toStdString(),
                       decimalSeparator_);
    // A gain point at or below the offset point makes a flat, falling or
    // absurdly steep table: no gain, as when it cannot be computed.
    gainBelowOffset_ = !model::IsUnset(Cal.CalGain) && !GainPointAboveOffset();
    if (gainBelowOffset_) Cal.CalGain = model::CalUnset;
  } else if (page == SaveSheet) {
    NextButton->setText(QStringLiteral("&Next"));
  }
}

void TMainForm::MainPagesChange() {
  QWidget* page = MainPages->currentWidget();
  const bool offsetUnset = model::IsUnset(Cal.CalOffset);
  const bool gainUnset = model::IsUnset(Cal.CalGain);
  // A page whose values are missing sends the user back to the page that
  // produces them. Confirm and Save need both: the keyboard can reach them
  // without passing Offset and Gain in order.
  const bool needsBoth = page == SaveSheet || page == ConfirmSheet;
  const bool gainRefused = needsBoth && gainBelowOffset_;
  if (needsBoth && (gainUnset || offsetUnset)) page = GainSheet;
  if (page == GainSheet && offsetUnset) page = OffsetSheet;
  if (page != MainPages->currentWidget()) MainPages->setCurrentWidget(page);

  if (page == OverviewSheet) {
    PrevButton->setEnabled(false);
  } else if (page == OffsetSheet) {
    Cal.CalOffset = model::CalUnset;
    Cal.ReadingTarget = model::ReadingTarget::Offset;
    AcqTime->start();
    AcqTimeTimer();
  } else if (page == GainSheet) {
    Cal.CalGain = model::CalUnset;
    gainBelowOffset_ = false;
    Cal.ReadingTarget = model::ReadingTarget::Gain;
    AcqTime->start();
    AcqTimeTimer();
  } else if (page == ConfirmSheet) {
    Cal.ReadingTarget = model::ReadingTarget::Confirm;
    if (!AcqTime->isActive()) AcqTime->start();
    AcqTimeTimer();
  } else if (page == SaveSheet) {
    NextButton->setText(QStringLiteral("Fi&nish"));
    FuncMemo->setPlainText(QString::fromStdString(model::FunctionText(Cal, decimalSeparator_)));
  }
  FocusPage();
  if (gainRefused && page == GainSheet)
    ShowErrorBox(this, QStringLiteral("The gain point must read higher than the offset point."));
}

bool TMainForm::GainPointAboveOffset() const {
  const auto read = [this](const QLineEdit* field) {
    return model::ReadNumber(field->text().toStdString(), decimalSeparator_);
  };
  const std::optional<long double> offsetTyped = read(OffsetExpectedEdit);
  const std::optional<long double> gainTyped = read(GainExpectedEdit);
  const std::optional<long double> gainShown = read(GainObservedEdit);
  if (!offsetTyped || !gainTyped || !gainShown) return false;
  // The Gain page shows its reading with the offset applied, which moves
  // the offset point's reading onto its typed value: the gain point reads
  // higher than the offset point exactly when its shown reading is above
  // that value. Compared so, no rounding of the offset can make two equal
  // readings differ.
  return *gainTyped > *offsetTyped && *gainShown > *offsetTyped;
}

void TMainForm::FocusPage() {
  auto* page = static_cast<TSheet*>(MainPages->currentWidget());
  QWidget* input = page->Input();
  if (!input) {
    MainPages->setFocus(Qt::OtherFocusReason);
    return;
  }
  input->setFocus(Qt::OtherFocusReason);
  // What is typed replaces the value shown.
  if (auto* edit = qobject_cast<QLineEdit*>(input)) edit->selectAll();
}

// ---------------------------------------------------------------------------
// Live reading

QLineEdit* TMainForm::ReadingField() const {
  switch (Cal.ReadingTarget) {
    case model::ReadingTarget::Offset:
      return OffsetObservedEdit;
    case model::ReadingTarget::Gain:
      return GainObservedEdit;
    case model::ReadingTarget::Confirm:
      return ConfirmObservedEdit;
    case model::ReadingTarget::None:
      break;
  }
  return nullptr;
}

void TMainForm::AcqTimeTimer() {
  QLineEdit* field = ReadingField();
  if (!field) return;
  std::uint16_t raw = 0;
  const std::uint32_t status = Board.ReadChannel0(raw);
  if (status != 0) {
    field->setText(QStringLiteral("Error ") + QString::number(status));
    return;
  }
  // A value that cannot be computed (an unset offset or gain, an overflow)
  // shows no number; the next tick tries again.
  QString text;
  try {
    const double counts = model::ObservedCounts(Cal, raw, Cal.ReadingTarget);
    const double volts = model::CountsToVolts(Cal, counts);
    text = QString::fromStdString(model::FormatFixed(volts, 5, decimalSeparator_));
  } catch (const model::Error&) {
  }
  field->setText(text);
}

// ---------------------------------------------------------------------------
// Table view

void TMainForm::CalPaintPaint(QPainter& canvas, const QRect& clip) {
  // Rows exist only for a computed correction.
  if (model::IsUnset(Cal.CalGain) || model::IsUnset(Cal.CalOffset)) return;
  const auto [first, last] = CalPaintRows(clip, CalPaint->rect());
  if (last < first) return;
  // A row is one term, "1460 > 1443", in any layout; a right-to-left one
  // would turn the rows without a hex letter round.
  canvas.setLayoutDirection(Qt::LeftToRight);
  const int ascent = canvas.fontMetrics().ascent();
  const int lastRow = std::min(last, static_cast<int>(model::CalTableEntries) - 1);
  for (int r = std::max(first, 0); r <= lastRow; ++r)
    canvas.drawText(8, RowHeight * r + ascent, CalRowText(Cal, static_cast<std::uint16_t>(r)));
}

// ---------------------------------------------------------------------------
// Keyboard and window

void TMainForm::BuildKeyboard() {
  // Ctrl+Tab and Ctrl+Shift+Tab switch pages only while the focus is inside
  // the page control, wrapping round at both ends. Under X, Ctrl+Shift+Tab
  // arrives as Backtab; the two sequences of one shortcut may then both
  // match, which Qt reports as ambiguous, so both signals do the same.
  const auto pageShortcut = [this](const QList<QKeySequence>& keys, int step) {
    auto* shortcut = new QShortcut(MainPages);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    const auto change = Guarded(this, [this, step] {
      const int count = MainPages->count();
      ChangePage((MainPages->currentIndex() + step + count) % count);
    });
    connect(shortcut, &QShortcut::activated, this, change);
    connect(shortcut, &QShortcut::activatedAmbiguously, this, change);
  };
  pageShortcut({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
  pageShortcut({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
               -1);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, CancelBtn, &QPushButton::click);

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
    if (NextButton->isEnabled()) NextButton->click();
  });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Closing runs no leave handling; the reading simply stops.
  AcqTime->stop();
  event->accept();
}

}  // namespace ui
