#include "ui/UnitSystemCal/UnitSystemCal.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "device/Orvex.h"
#include "files/SafeFile.h"
#include "ui/DetectUnit/DetectUnit.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/Texts.h"

namespace ui {

static_assert(model::ADCConfigSize == orvex::ADCConfigSize, "the model holds the device's configuration block");
static_assert(model::CalTableEntries == orvex::CalTableEntries, "the table file is the device's table source");

namespace {

// The form was laid out for the client area of a 561 x 280 framed window;
// Qt sizes the client area itself, so anchored controls take up the rest.
constexpr QSize FormDesign(553, 246);
constexpr QSize FormStartSize(561, 280);
constexpr QSize FormMinimumSize(560, 280);
constexpr QSize PageDesign(533, 183);
constexpr int RowHeight = 16;  // one table row of CalPaint
constexpr int CalPaintWidth = 181;
constexpr int RangeItemHeight = 13;
constexpr int TimerIntervalMs = 100;
// Labels left of the memos end this far before them.
constexpr int LabelRightLimit = 276;

constexpr int DefaultRangeItem = 1;

QString MemoText(const char* text) { return QString::fromUtf8(text).replace(u'\r', u'\n'); }

template <class W>
W* Make(QWidget* parent, const char* name, QRect geometry) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(geometry);
  return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QPoint at, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(at);
  label->adjustSize();
  return label;
}

QLabel* MakeWrappedLabel(QWidget* parent, const char* name, QRect geometry) {
  auto* label = Make<QLabel>(parent, name, geometry);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry) {
  auto* memo = Make<QPlainTextEdit>(parent, name, geometry);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetAnchors(memo, AnchorGrow, PageDesign);
  return memo;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure helpers

SplitFileName SplitCalFileName(const QString& name) {
  qsizetype cut = -1;
  for (qsizetype i = name.size() - 1; i >= 0; --i) {
    const QChar c = name.at(i);
#ifdef Q_OS_WIN
    const bool separator = c == u'\\' || c == u'/' || c == u':';
#else
    const bool separator = c == u'/';
#endif
    if (separator) {
      cut = i;
      break;
    }
  }
  SplitFileName split{QString(), name.mid(cut + 1)};
  QString directory = name.left(cut + 1);
  // A trailing separator is dropped, except right after a drive colon ("C:\")
  // and for the root itself.
  if (directory.size() > 1 && directory.back() != u':') {
    const bool afterDrive = directory.size() >= 2 && directory.at(directory.size() - 2) == u':';
    if (!afterDrive) directory.chop(1);
  }
  split.Directory = directory;
  return split;
}

std::pair<int, int> CalPaintRows(const QRect& clip, const QRect& client) {
  // QRect's bottom() is inclusive; the row arithmetic wants the exclusive edge.
  const QRect area = clip.height() == 0 ? client : clip;
  const int top = area.top();
  const int bottom = area.top() + area.height();
  return {top / RowHeight, (bottom - 1) / RowHeight};
}

QString CalRowText(const model::CalState& cal, std::uint16_t raw) {
  const std::uint16_t calibrated = model::CalibratedCounts(cal, raw);
  return QStringLiteral("%1 > %2").arg(raw, 4, 16, QLatin1Char('0')).arg(calibrated, 4, 16, QLatin1Char('0')).toUpper();
}

// ---------------------------------------------------------------------------
// Page control

TPageControl::TPageControl(QWidget* parent) : QStackedWidget(parent) {
  setFrameShape(QFrame::NoFrame);
  // The pages sit inside the frame as in a tab widget whose tabs are hidden.
  QStyleOptionTabWidgetFrame option;
  FrameOption(option);
  const QRect contents = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
  setContentsMargins(contents.left() - option.rect.left(), contents.top() - option.rect.top(),
                     option.rect.right() - contents.right(), option.rect.bottom() - contents.bottom());
}

void TPageControl::FrameOption(QStyleOptionTabWidgetFrame& option) const {
  option.initFrom(this);
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  option.shape = QTabBar::RoundedNorth;
  option.tabBarSize = QSize(0, 0);
  option.rect = rect();
}

QWidget* TPageControl::AddPage(const char* name, const char* caption) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(name));
  page->setWindowTitle(QString::fromUtf8(caption));
  addWidget(page);
  return page;
}

void TPageControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame option;
  FrameOption(option);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}

// ---------------------------------------------------------------------------
// File names

std::optional<QByteArray> FileNameBytes(const QString& text) {
  if (text.contains(QChar(u'\0'))) return std::nullopt;
  QByteArray bytes = QFile::encodeName(text);
  if (QFile::decodeName(bytes) != text) return std::nullopt;
  return bytes;
}

void TSaveDialog::accept() {
  // Only a name in an existing folder is accepted.
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const QFileInfo chosen(files.first());
    if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
      QMessageBox missing(
          QMessageBox::Warning, windowTitle(),
          QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(chosen.absolutePath())),
          QMessageBox::Ok, this);
      missing.setObjectName(QStringLiteral("MissingFolderBox"));
      missing.exec();
      return;
    }
  }
  QFileDialog::accept();
}

// ---------------------------------------------------------------------------
// Table view

TCalPaint::TCalPaint(TMainForm* form, QWidget* parent) : QWidget(parent), form_(form) {
  setObjectName(QStringLiteral("CalPaint"));
  setFixedSize(CalPaintWidth, RowHeight * static_cast<int>(model::CalTableEntries));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TCalPaint::paintEvent(QPaintEvent* event) {
  QPainter canvas(this);
  try {
    form_->CalPaintPaint(canvas, event->rect());
  } catch (...) {
    // Rows that cannot be computed stay blank: an error box from a paint
    // would come back with every repaint.
  }
}

// ---------------------------------------------------------------------------
// The window

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), decimalSeparator_(DecimalSeparator()) {
  BuildControls();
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

void TMainForm::BuildControls() {
  // A memo lays out its empty document with the application's font as it is
  // made: with the form's font in its place meanwhile, that is the font
  // already loaded instead of a second one. Restored before start-up, so an
  // error box keeps the application's font.
  const QFont applicationFont = QApplication::font();
  QApplication::setFont(FormFont());
  const auto restoreFont = qScopeGuard([&applicationFont] { QApplication::setFont(applicationFont); });
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("VR-3040 and VR-3060 System Calibration Utility"));
  setFont(FormFont());
  resize(FormStartSize);
  setMinimumSize(FormMinimumSize);

  MainPages = new TPageControl(this);
  MainPages->setObjectName(QStringLiteral("MainPages"));
  MainPages->setGeometry(6, 8, 541, 199);
  SetAnchors(MainPages, AnchorGrow, FormDesign);

  AcqTime = new QTimer(this);
  AcqTime->setObjectName(QStringLiteral("AcqTime"));
  AcqTime->setInterval(TimerIntervalMs);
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

  BuildOverviewPage();
  BuildRangePage();
  const MeasureControls offset =
      BuildMeasurePage({"OffsetSheet", "Offset", "OffsetInstructionsLabel", 41, "Label2", "OffsetExpectedEdit",
                        "Label10", "Label1", "OffsetObservedEdit", "0.1", "Label9", "OffsetInstructionsMemo"});
  OffsetSheet = offset.Sheet;
  OffsetInstructionsLabel = offset.Instructions;
  Label2 = offset.ExpectedLabel;
  OffsetExpectedEdit = offset.Expected;
  Label10 = offset.ExpectedUnit;
  Label1 = offset.ObservedLabel;
  OffsetObservedEdit = offset.Observed;
  Label9 = offset.ObservedUnit;
  OffsetInstructionsMemo = offset.Memo;
  const MeasureControls gain =
      BuildMeasurePage({"GainSheet", "Gain", "GainInstructionsLabel", 39, "Label8", "GainExpectedEdit", "Label11",
                        "Label7", "GainObservedEdit", "4.9", "Label12", "GainInstructionsMemo"});
  GainSheet = gain.Sheet;
  GainInstructionsLabel = gain.Instructions;
  Label8 = gain.ExpectedLabel;
  GainExpectedEdit = gain.Expected;
  Label11 = gain.ExpectedUnit;
  Label7 = gain.ObservedLabel;
  GainObservedEdit = gain.Observed;
  Label12 = gain.ObservedUnit;
  GainInstructionsMemo = gain.Memo;
  BuildConfirmPage();
  BuildSavePage();
  BuildButtons();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
  }
}

void TMainForm::BuildOverviewPage() {
  OverviewSheet = MainPages->AddPage("OverviewSheet", "System Calibration: Overview");
  OverviewInstructionsMemo = MakeMemo(OverviewSheet, "OverviewInstructionsMemo", QRect(8, 8, 517, 167));
  QFont bold = OverviewInstructionsMemo->font();
  bold.setBold(true);
  OverviewInstructionsMemo->setFont(bold);
}

void TMainForm::BuildRangePage() {
  RangeSheet = MainPages->AddPage("RangeSheet", "Select Range");
  RangeList = Make<QListWidget>(RangeSheet, "RangeList", QRect(8, 8, 121, 153));
  RangeList->setUniformItemSizes(true);
  for (const char* text : model::RangeTexts) {
    auto* item = new QListWidgetItem(QString::fromUtf8(text), RangeList);
    item->setSizeHint(QSize(0, RangeItemHeight));
  }
  SERadio = Make<QRadioButton>(RangeSheet, "SERadio", QRect(136, 8, 129, 17));
  SERadio->setText(QStringLiteral("Single-Ended"));
  SERadio->setChecked(true);
  DifRadio = Make<QRadioButton>(RangeSheet, "DifRadio", QRect(136, 24, 129, 17));
  DifRadio->setText(QStringLiteral("Differential"));
  RangeInstructionsMemo = MakeMemo(RangeSheet, "RangeInstructionsMemo", QRect(280, 16, 249, 149));

  connect(RangeList, &QListWidget::currentRowChanged, this, guarded(this, [this](int) { RangeListClick(); }));
  // Only the button that becomes checked runs the handler.
  for (QRadioButton* radio : {SERadio, DifRadio})
    connect(radio, &QRadioButton::toggled, this, guarded(this, [this](bool on) {
              if (on) SEDifRadioClick();
            }));
}

TMainForm::MeasureControls TMainForm::BuildMeasurePage(const MeasureNames& names) {
  MeasureControls m{};
  m.Sheet = MainPages->AddPage(names.Sheet, names.Caption);
  m.Instructions = MakeWrappedLabel(m.Sheet, names.Instructions, QRect(16, 16, 257, names.InstructionsHeight));
  m.ExpectedLabel = MakeLabel(m.Sheet, names.ExpectedLabel, QPoint(16, 64), texts::ExpectedLabel);
  m.Expected = Make<QLineEdit>(m.Sheet, names.Expected, QRect(32, 80, 121, 21));
  m.Expected->setText(QStringLiteral("0.0"));
  m.ExpectedUnit = MakeLabel(m.Sheet, names.ExpectedUnit, QPoint(160, 90), "Volts");
  m.ObservedLabel = MakeLabel(m.Sheet, names.ObservedLabel, QPoint(16, 128), texts::ObservedLabel);
  m.Observed = Make<QLineEdit>(m.Sheet, names.Observed, QRect(32, 144, 121, 21));
  m.Observed->setReadOnly(true);
  m.Observed->setText(QString::fromLatin1(names.ObservedText));
  m.ObservedUnit = MakeLabel(m.Sheet, names.ObservedUnit, QPoint(160, 152), "Volts");
  for (QLabel* label : {m.ExpectedLabel, m.ObservedLabel}) {
    FitLabelText(label, QSize(LabelRightLimit - label->x(), label->height()));
    label->adjustSize();
  }
  m.Memo = MakeMemo(m.Sheet, names.Memo, QRect(280, 16, 249, 149));
  return m;
}

void TMainForm::BuildConfirmPage() {
  ConfirmSheet = MainPages->AddPage("ConfirmSheet", "Confirm Calibration");
  Label5 = MakeWrappedLabel(ConfirmSheet, "Label5", QRect(24, 8, 297, 57));
  Label5->setText(QString::fromUtf8(texts::ConfirmInstructions));
  FitLabelText(Label5, Label5->size());
  Label6 = MakeLabel(ConfirmSheet, "Label6", QPoint(16, 128), texts::ObservedLabel);
  ConfirmObservedEdit = Make<QLineEdit>(ConfirmSheet, "ConfirmObservedEdit", QRect(32, 144, 121, 21));
  ConfirmObservedEdit->setReadOnly(true);
  ConfirmObservedEdit->setText(QStringLiteral("4.9"));
  Label13 = MakeLabel(ConfirmSheet, "Label13", QPoint(160, 152), "Volts");
  ScrollBox1 = Make<QScrollArea>(ConfirmSheet, "ScrollBox1", QRect(328, 8, 201, 161));
  ScrollBox1->setWidgetResizable(false);
  CalPaint = new TCalPaint(this, nullptr);
  ScrollBox1->setWidget(CalPaint);
  ScrollBox1->verticalScrollBar()->setSingleStep(RowHeight);
  ScrollBox1->verticalScrollBar()->setTracking(true);
  ScrollBox1->horizontalScrollBar()->setTracking(true);
  SetAnchors(ScrollBox1, AnchorGrow, PageDesign);
}

void TMainForm::BuildSavePage() {
  SaveSheet = MainPages->AddPage("SaveSheet", "Save Calibration File");
  FuncMemo = Make<QPlainTextEdit>(SaveSheet, "FuncMemo", QRect(8, 8, 225, 89));
  FuncMemo->setReadOnly(true);
  FuncMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CalFileEdit = Make<QLineEdit>(SaveSheet, "CalFileEdit", QRect(32, 120, 201, 21));
  CalFileEdit->setText(QStringLiteral("DefaultsToDateTime"));
  BrowseButton = Make<QPushButton>(SaveSheet, "BrowseButton", QRect(160, 144, 73, 25));
  BrowseButton->setText(QStringLiteral("&Browse..."));
  SaveInstructionsMemo = MakeMemo(SaveSheet, "SaveInstructionsMemo", QRect(280, 24, 249, 137));
  SaveInstructionsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  connect(BrowseButton, &QPushButton::clicked, this, guarded(this, [this] { BrowseButtonClick(); }));
}

void TMainForm::BuildButtons() {
  PrevButton = Make<QPushButton>(this, "PrevButton", QRect(251, 214, 75, 25));
  PrevButton->setText(QStringLiteral("&Previous"));
  NextButton = Make<QPushButton>(this, "NextButton", QRect(331, 214, 98, 25));
  NextButton->setText(QStringLiteral("&Next"));
  NextButton->setDefault(true);
  CancelBtn = Make<QPushButton>(this, "CancelBtn", QRect(432, 214, 113, 25));
  CancelBtn->setText(QStringLiteral("Cancel and E&xit"));
  for (QPushButton* button : {PrevButton, NextButton, CancelBtn}) SetAnchors(button, AnchorBottomRight, FormDesign);

  connect(NextButton, &QPushButton::clicked, this, guarded(this, [this] { NextButtonClick(); }));
  connect(PrevButton, &QPushButton::clicked, this, guarded(this, [this] { PrevButtonClick(); }));
  connect(CancelBtn, &QPushButton::clicked, this, guarded(this, [this] { CancelBtnClick(); }));
}

// ---------------------------------------------------------------------------
// Start-up

void TMainForm::FormCreate() {
  // The page control has no tabs; the first page is the Overview, with
  // Previous disabled.
  MainPages->setCurrentWidget(OverviewSheet);
  PrevButton->setEnabled(false);

  // The default table file name reflects when the program started. It is
  // built from the current folder's own bytes, which need not be valid text:
  // the field shows them as well as it can, and Finish writes to the bytes
  // while the field still shows the default name.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::error_code noFolder;
  std::string folder = std::filesystem::current_path(noFolder).native();
  if (noFolder) folder = QFile::encodeName(QDir::currentPath()).toStdString();
  const std::string defaultName = model::DefaultCalFileName(folder, local);
  defaultNameBytes_ = QByteArray(defaultName.data(), static_cast<qsizetype>(defaultName.size()));
  defaultNameText_ = QFile::decodeName(defaultNameBytes_);
  CalFileEdit->setText(defaultNameText_);

  // Choose the board; giving up ends the program before the board is touched.
  const std::optional<std::uint32_t> device = ChooseDevice(this);
  if (!device) {
    startupGaveUp_ = true;
    return;
  }
  Cal.DeviceIndex = *device;
  Board.Open(Cal.DeviceIndex);

  // Hardware or software mode. A calibration that cannot be cleared would
  // be measured through and compounded into the new table: that ends the
  // program before anything is measured.
  Cal.HasHardwareCal = Board.QueryCal();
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
  OffsetInstructionsLabel->setText(
      QString::fromUtf8(texts::OffsetLabelPrefix) +
      QString::fromStdString(model::FormatFixed(guides->OffsetVolts, 2, decimalSeparator_)) +
      QString::fromUtf8(texts::GuideLabelSuffix));
  GainInstructionsLabel->setText(QString::fromUtf8(texts::GainLabelPrefix) +
                                 QString::fromStdString(model::FormatFixed(guides->GainVolts, 2, decimalSeparator_)) +
                                 QString::fromUtf8(texts::GuideLabelSuffix));
  for (QLabel* label : {OffsetInstructionsLabel, GainInstructionsLabel}) FitLabelText(label, label->size());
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
  if (const std::optional<TBoard::Setting> on = Board.Accepted()) {
    const QSignalBlocker blockList(RangeList);
    const QSignalBlocker blockSingle(SERadio);
    const QSignalBlocker blockDifferential(DifRadio);
    RangeList->setCurrentRow(static_cast<int>(on->Range));
    (on->Differential ? DifRadio : SERadio)->setChecked(true);
  }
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
    const QString text = CalFileEdit->text();
    const std::optional<QByteArray> name = text == defaultNameText_ ? defaultNameBytes_ : FileNameBytes(text);
    // The name written must be the name shown: text that is no exact file
    // name (a NUL, characters the file-name encoding cannot hold) writes
    // nothing.
    if (!name) {
      ShowErrorBox(this, QStringLiteral("Cannot create file ") + text);
      return;
    }
    if (!ConfirmReplace(text, *name)) return;
    files::Replace(name->toStdString(), model::CalFileBytes(Cal));
  }
  close();
}

bool TMainForm::ConfirmReplace(const QString& text, const QByteArray& name) {
  // The save dialog has already asked about the name it chose.
  if (text == confirmedName_) return true;
  struct stat info {};
  if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
  QMessageBox ask(QMessageBox::Warning, QStringLiteral("Save Calibration File As..."),
                  text + QStringLiteral(" already exists. Do you want to replace it?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  ask.setObjectName(QStringLiteral("ReplaceBox"));
  ask.setDefaultButton(QMessageBox::No);
  ask.setEscapeButton(QMessageBox::No);
  return ask.exec() == QMessageBox::Yes;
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
  if ((page == SaveSheet || page == ConfirmSheet) && (gainUnset || offsetUnset)) page = GainSheet;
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
}

// ---------------------------------------------------------------------------
// Live reading

std::uint32_t TMainForm::ReadChannel0(std::uint16_t& raw) { return Board.ReadChannel0(raw); }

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
  const std::uint32_t status = ReadChannel0(raw);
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
// Table view and file browsing

void TMainForm::CalPaintPaint(QPainter& canvas, const QRect& clip) {
  // Rows exist only for a computed correction.
  if (model::IsUnset(Cal.CalGain) || model::IsUnset(Cal.CalOffset)) return;
  const auto [first, last] = CalPaintRows(clip, CalPaint->rect());
  if (last < first) return;
  const int ascent = canvas.fontMetrics().ascent();
  const int lastRow = std::min(last, static_cast<int>(model::CalTableEntries) - 1);
  for (int r = std::max(first, 0); r <= lastRow; ++r)
    canvas.drawText(8, RowHeight * r + ascent, CalRowText(Cal, static_cast<std::uint16_t>(r)));
}

QFileDialog* TMainForm::SaveDialog() {
  if (!SaveEm) {
    KeepNoToolkitSettings();
    SaveEm = new TSaveDialog(this, QStringLiteral("Save Calibration File As..."));
    SaveEm->setObjectName(QStringLiteral("SaveEm"));
    SaveEm->setAcceptMode(QFileDialog::AcceptSave);
    SaveEm->setFileMode(QFileDialog::AnyFile);
    SaveEm->setSizeGripEnabled(true);
  }
  return SaveEm;
}

void TMainForm::BrowseButtonClick() {
  const SplitFileName split = SplitCalFileName(CalFileEdit->text());
  QFileDialog* dialog = SaveDialog();
  if (!split.Directory.isEmpty()) dialog->setDirectory(split.Directory);
  dialog->selectFile(split.FileName);
  if (dialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return;
  CalFileEdit->setText(QDir::toNativeSeparators(chosen.first()));
  // The dialog asked before choosing an existing file; Finish need not ask
  // again while the field shows that name.
  confirmedName_ = QFileInfo::exists(chosen.first()) ? CalFileEdit->text() : QString();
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
    const auto change = guarded(this, [this, step] {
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

  // Enter presses the focused button, or Next. An editable memo takes Enter
  // before any shortcut; a read-only one keeps it too, doing nothing.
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
