// The wizard's widget tests share one fixture: a simulated world written
// from a small board description (scenario, applied voltage and call log in
// a temporary folder), the real window built on it and shown, and the means a
// user has to drive it: the buttons, the keys, typing and pasting into the
// edits, clicking a range, turning the bench source.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ui/UnitSystemCal/UnitSystemCal.h"

// The simulated board's scenario and call log, as JSON in their own order.
using Json = nlohmann::ordered_json;
Q_DECLARE_METATYPE(Json)

// Answers the next modal message box with its default button once it shows,
// and hands back its text (empty until then). It watches without blocking,
// so a box that shows only after the event that caused it has been handled
// is answered as well. It stops watching once the text is dropped, or after
// ten seconds without a box.
inline std::shared_ptr<QString> AnswerNextBox(QMessageBox::StandardButton answer = QMessageBox::NoButton) {
  constexpr int PollMs = 10;
  constexpr qint64 GiveUpMs = 10000;
  auto text = std::make_shared<QString>();
  auto* poll = new QTimer;
  poll->setInterval(PollMs);
  QElapsedTimer since;
  since.start();
  QObject::connect(poll, &QTimer::timeout, [poll, since, wanted = std::weak_ptr<QString>(text), answer] {
    const std::shared_ptr<QString> shown = wanted.lock();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown && !box && !since.hasExpired(GiveUpMs)) return;
    poll->stop();
    poll->deleteLater();
    if (!shown || !box) return;
    *shown = box->text();
    if (answer == QMessageBox::NoButton)
      box->defaultButton() ? box->defaultButton()->click() : box->accept();
    else
      box->button(answer)->click();
  });
  poll->start();
  return text;
}

// One board of the simulated world. The defaults: a noiseless VR-3040 with
// a hardware table and known errors, alone, so the reserved index finds it.
struct SimBoard {
  int Index = 0;
  Json ProductId = "0x8040";  // a number or a "0x..." string
  std::string Name = "VR-3040";
  bool HardwareTable = true;
  double OffsetCounts = 23;
  double Gain = 0.9975;
  double NoiseCounts = 0;
  // Fault injection, with the scenario's own keys ("scan_status", ...).
  Json Faults = Json::object();

  // A board that reads exactly what is applied.
  static SimBoard Ideal(bool hardwareTable = true) {
    SimBoard board;
    board.HardwareTable = hardwareTable;
    board.OffsetCounts = 0;
    board.Gain = 1;
    return board;
  }
  static SimBoard Software() {
    SimBoard board;
    board.HardwareTable = false;
    return board;
  }
  SimBoard WithFaults(const Json& faults) const {
    SimBoard board = *this;
    board.Faults = faults;
    return board;
  }

  Json ToJson() const {
    Json board{{"index", Index},
               {"product_id", ProductId},
               {"name", Name},
               {"hardware_table", HardwareTable},
               {"offset_counts", OffsetCounts},
               {"gain", Gain},
               {"noise_counts", NoiseCounts}};
    board.update(Faults);  // throws unless the faults are an object
    return board;
  }
};

class SimWorld {
 public:
  explicit SimWorld(const QList<SimBoard>& boards) {
    if (!dir_.isValid()) qFatal("no temporary folder");
    static int generation = 0;  // a new scenario path makes the board reload
    scenario_ = dir_.filePath(QStringLiteral("world%1.json").arg(++generation));
    Json list = Json::array();
    for (const SimBoard& board : boards) list.push_back(board.ToJson());
    const Json scenario{{"seed", 7}, {"reserved_index", "auto"}, {"boards", list}};
    WriteFile(scenario_, QByteArray::fromStdString(scenario.dump(2)));
    qputenv("ORVEX_SIM_BOARDS", QFile::encodeName(scenario_));
    qputenv("ORVEX_SIM_SOURCE", QFile::encodeName(SourcePath()));
    qputenv("ORVEX_SIM_LOG", QFile::encodeName(LogPath()));
    Apply(0.0);
  }
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;
  ~SimWorld() {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  }

  // The volts on channel 0, as the bench source sets them.
  void Apply(double volts) const { WriteFile(SourcePath(), QByteArray::number(volts, 'g', 17)); }

  QString SourcePath() const { return dir_.filePath(QStringLiteral("source.txt")); }
  QString LogPath() const { return dir_.filePath(QStringLiteral("calls.log")); }
  QString FilePath(const QString& name) const { return dir_.filePath(name); }

  // The board's calls so far, one JSON object each; a line that is no JSON
  // object ends the test program, since the log can no longer be trusted.
  std::vector<Json> Calls() const {
    std::vector<Json> calls;
    QFile f(LogPath());
    if (!f.open(QIODevice::ReadOnly)) return calls;
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (line.trimmed().isEmpty()) continue;
      Json call = Json::parse(line.constBegin(), line.constEnd(), nullptr, false);
      if (!call.is_object()) qFatal("the call log holds a line that is no JSON object: %s", line.constData());
      calls.push_back(std::move(call));
    }
    return calls;
  }
  QStringList CallNames() const {
    QStringList names;
    for (const Json& c : Calls()) names.append(QString::fromStdString(c.value("call", std::string())));
    return names;
  }
  void ClearLog() const { QFile::remove(LogPath()); }

 private:
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
      qFatal("cannot write %s", qPrintable(path));
  }

  QTemporaryDir dir_;
  QString scenario_;
};

// The window as the tests see it: the one place that knows the names of its
// controls. The window keeps them private; each is found by the object name
// the Parts give it, once start-up has built the window. When start-up
// ended without a window (the user gave up, or it failed), every control is
// null and the window is not visible.
// Drives the file dialog the next event opens (Browse, Save): waits until
// it is the modal window, finds its file name field and hands both to act,
// which types, answers and closes it as a user would.
inline void OnSaveDialog(std::function<void(QFileDialog& dialog, QLineEdit& name)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(edit != nullptr, "the dialog has no file name field");
    act(*dialog, *edit);
  });
}

class WizardView {
 public:
  WizardView(ui::TMainForm* window, ui::TWizardStart::End ending)
      : window_(window),
        ending_(ending),
        Cal(window ? window->Procedure.State() : noCal_),
        Board(window ? window->Procedure.Board() : noBoard_) {}
  WizardView(const WizardView&) = delete;
  WizardView& operator=(const WizardView&) = delete;

  // How start-up ended.
  bool StartupGaveUp() const { return ending_ == ui::TWizardStart::End::GaveUp; }
  bool StartupFailed() const { return ending_ == ui::TWizardStart::End::Failed; }

  // The window itself, for what any window does (shown, resized, its font).
  ui::TMainForm* Window() const { return window_; }
  bool isVisible() const { return window_ && window_->isVisible(); }
  void show() const { window_->show(); }
  bool close() const { return window_->close(); }
  void resize(int w, int h) const { window_->resize(w, h); }
  void resize(const QSize& size) const { window_->resize(size); }
  QSize size() const { return window_->size(); }
  int width() const { return window_->width(); }
  QFont font() const { return window_->font(); }
  QRect frameGeometry() const { return window_->frameGeometry(); }
  Qt::LayoutDirection layoutDirection() const { return window_->layoutDirection(); }
  QString objectName() const { return window_->objectName(); }
  QString windowTitle() const { return window_->windowTitle(); }
  QScreen* screen() const { return window_->screen(); }

  // The handlers a test calls directly.
  void CalPaintPaint(QPainter& canvas, const QRect& clip) const { window_->CalPaintPaint(canvas, clip); }
  void AcqTimeTimer() const { window_->AcqTimeTimer(); }

  // The save dialog, made on first use: null until Browse was pressed.
  QFileDialog* SaveEm() const { return window_ ? window_->findChild<QFileDialog*>(QStringLiteral("SaveEm")) : nullptr; }

 private:
  template <class T>
  T* Find(const char* name) const {
    if (!window_) return nullptr;
    T* control = window_->findChild<T*>(QString::fromLatin1(name));
    if (!control) qFatal("the window has no %s of that kind", name);
    return control;
  }

  ui::TMainForm* const window_;
  const ui::TWizardStart::End ending_;
  model::CalState noCal_;
  device::Board noBoard_;

 public:
  // The procedure's calibration state, which a test may set, and its board.
  const model::CalState& Cal;
  const device::Board& Board;

  // The page control and its pages, in order.
  QStackedWidget* const MainPages = Find<QStackedWidget>("MainPages");
  QWidget* const OverviewSheet = Find<QWidget>("OverviewSheet");
  QWidget* const RangeSheet = Find<QWidget>("RangeSheet");
  QWidget* const OffsetSheet = Find<QWidget>("OffsetSheet");
  QWidget* const GainSheet = Find<QWidget>("GainSheet");
  QWidget* const ConfirmSheet = Find<QWidget>("ConfirmSheet");
  QWidget* const SaveSheet = Find<QWidget>("SaveSheet");
  // The form's own controls.
  QPushButton* const PrevButton = Find<QPushButton>("PrevButton");
  QPushButton* const NextButton = Find<QPushButton>("NextButton");
  QPushButton* const CancelBtn = Find<QPushButton>("CancelBtn");
  QTimer* const AcqTime = Find<QTimer>("AcqTime");
  // The pages' controls.
  QPlainTextEdit* const OverviewInstructionsMemo = Find<QPlainTextEdit>("OverviewInstructionsMemo");
  QListWidget* const RangeList = Find<QListWidget>("RangeList");
  QRadioButton* const SERadio = Find<QRadioButton>("SERadio");
  QRadioButton* const DifRadio = Find<QRadioButton>("DifRadio");
  QPlainTextEdit* const RangeInstructionsMemo = Find<QPlainTextEdit>("RangeInstructionsMemo");
  QLabel* const OffsetInstructionsLabel = Find<QLabel>("OffsetInstructionsLabel");
  QLineEdit* const OffsetExpectedEdit = Find<QLineEdit>("OffsetExpectedEdit");
  QLineEdit* const OffsetObservedEdit = Find<QLineEdit>("OffsetObservedEdit");
  QPlainTextEdit* const OffsetInstructionsMemo = Find<QPlainTextEdit>("OffsetInstructionsMemo");
  QLabel* const GainInstructionsLabel = Find<QLabel>("GainInstructionsLabel");
  QLineEdit* const GainExpectedEdit = Find<QLineEdit>("GainExpectedEdit");
  QLineEdit* const GainObservedEdit = Find<QLineEdit>("GainObservedEdit");
  QPlainTextEdit* const GainInstructionsMemo = Find<QPlainTextEdit>("GainInstructionsMemo");
  QLineEdit* const ConfirmObservedEdit = Find<QLineEdit>("ConfirmObservedEdit");
  QScrollArea* const ScrollBox1 = Find<QScrollArea>("ScrollBox1");
  QWidget* const CalPaint = Find<QWidget>("CalPaint");
  QPlainTextEdit* const FuncMemo = Find<QPlainTextEdit>("FuncMemo");
  QLineEdit* const CalFileEdit = Find<QLineEdit>("CalFileEdit");
  QPushButton* const BrowseButton = Find<QPushButton>("BrowseButton");
  QPlainTextEdit* const SaveInstructionsMemo = Find<QPlainTextEdit>("SaveInstructionsMemo");
};

// The real wizard window on a simulated world, driven as a user drives it.
// Helpers that can fail return false (after a warning saying what was
// wrong), so a test writes QVERIFY(wizard.ToSave()).
class Wizard {
 public:
  explicit Wizard(const SimBoard& board = SimBoard()) : Wizard(QList<SimBoard>{board}) {}
  explicit Wizard(const QList<SimBoard>& boards) : world(boards) {}
  Wizard(const Wizard&) = delete;
  Wizard& operator=(const Wizard&) = delete;
  ~Wizard() = default;

  SimWorld world;

  // The window, built on first use as the program's entry builds it:
  // start-up, which may show the device dialog or an error box (a test
  // answers those first), then the window on the board chosen.
  WizardView& form() {
    if (!view_) {
      ui::TWizardStart start = ui::StartWizard();
      form_ = std::move(start.Form);
      view_ = std::make_unique<WizardView>(form_.get(), start.Ending);
    }
    return *view_;
  }

  // Shows the window and waits until it is exposed and active (the page
  // keys need the focus inside it).
  [[nodiscard]] bool Show() {
    form().show();
    if (!QTest::qWaitForWindowExposed(form_.get())) return Fail("the window was never exposed");
    form_->activateWindow();
    if (!QTest::qWaitForWindowActive(form_.get())) return Fail("the window never became active");
    return true;
  }

  QWidget* Page() { return form().MainPages->currentWidget(); }

  // A control of the window by the name the Parts give it.
  template <class T>
  T* Control(const char* name) {
    T* control = form().Window()->findChild<T*>(QString::fromLatin1(name));
    if (!control) qFatal("the window has no %s of that kind", name);
    return control;
  }

  // The buttons.
  void Next() { QTest::mouseClick(form().NextButton, Qt::LeftButton); }
  void Prev() { QTest::mouseClick(form().PrevButton, Qt::LeftButton); }
  void Cancel() { QTest::mouseClick(form().CancelBtn, Qt::LeftButton); }

  // A key pressed where the focus is.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form().Window(), key, modifiers);
  }
  // Ctrl+Tab, or Ctrl+Shift+Tab when back, with the focus inside the pages:
  // the user first clicks into a text field of the page shown.
  [[nodiscard]] bool PageKey(bool back = false) {
    if (!FocusInPage()) return false;
    if (back)
      Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    else
      Press(Qt::Key_Tab, Qt::ControlModifier);
    return true;
  }
  // Clicks into a text field of the page shown, leaving the lists and radio
  // buttons alone (a click there would choose something).
  [[nodiscard]] bool FocusInPage() {
    QWidget* page = Page();
    if (page->isAncestorOf(QApplication::focusWidget())) return true;
    for (QWidget* field : page->findChildren<QWidget*>()) {
      if (!field->isVisible() || !(qobject_cast<QLineEdit*>(field) || qobject_cast<QPlainTextEdit*>(field))) continue;
      auto* area = qobject_cast<QAbstractScrollArea*>(field);
      QTest::mouseClick(area ? area->viewport() : field, Qt::LeftButton, {}, QPoint(2, 2));
      if (page->isAncestorOf(QApplication::focusWidget())) return true;
    }
    return Fail("no text field on the page took the focus");
  }

  // Replaces the edit's text by typing, as a user does: click, select all,
  // delete, type.
  static void Type(QLineEdit* edit, const QString& text) {
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // Replaces the edit's text with what the clipboard holds: how text no
  // keyboard types (a NUL, a lone surrogate) reaches a field.
  static void Paste(QLineEdit* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }

  // Clicks a range in the list of the Range page.
  void ChooseRange(int row) {
    QListWidget* list = form().RangeList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }

  // Waits until the field shows a reading within `within` volts of `volts`.
  [[nodiscard]] static bool WaitForVolts(QLineEdit* field, double volts, double within = 0.05) {
    const bool near = QTest::qWaitFor([&] {
      bool isNumber = false;
      const double shown = field->text().toDouble(&isNumber);
      return isNumber && std::abs(shown - volts) <= within;
    });
    return near || Fail(QStringLiteral("%1 shows %2, not %3 V").arg(field->objectName(), field->text()).arg(volts));
  }

  // Overview to the Offset page.
  [[nodiscard]] bool ToOffset() {
    Next();
    Next();
    return OnPage(form().OffsetSheet);
  }
  // On the Offset or Gain page: applies a voltage, waits for its reading,
  // types the expected value (the applied one unless given) and presses Next.
  [[nodiscard]] bool Measure(double applied, const QString& typed = QString()) {
    WizardView& f = form();
    const bool offset = Page() == f.OffsetSheet;
    if (!offset && Page() != f.GainSheet) return Fail("not on a measuring page");
    world.Apply(applied);
    QLineEdit* observed = offset ? f.OffsetObservedEdit : f.GainObservedEdit;
    if (!WaitForVolts(observed, applied)) return false;
    Type(offset ? f.OffsetExpectedEdit : f.GainExpectedEdit,
         typed.isNull() ? QString::number(applied, 'g', 17) : typed);
    Next();
    return OnPage(offset ? static_cast<QWidget*>(f.GainSheet) : f.ConfirmSheet);
  }
  // Like Measure, typing exactly the reading shown: the value then computes
  // to an offset of 0 or a gain of 1 (on a noiseless board).
  [[nodiscard]] bool MeasureAsShown(double applied) {
    WizardView& f = form();
    QLineEdit* observed = Page() == f.GainSheet ? f.GainObservedEdit : f.OffsetObservedEdit;
    world.Apply(applied);
    if (!WaitForVolts(observed, applied)) return false;
    return Measure(applied, observed->text());
  }
  // Overview to the Save page on the range shown, measuring at the two
  // voltages given.
  [[nodiscard]] bool ToSave(double offsetVolts = -9.5, double gainVolts = 9.5) {
    if (!ToOffset() || !Measure(offsetVolts) || !Measure(gainVolts)) return false;
    Next();
    return OnPage(form().SaveSheet);
  }

  [[nodiscard]] bool OnPage(QWidget* page) {
    return Page() == page || Fail(QStringLiteral("on %1, not %2").arg(Page()->objectName(), page->objectName()));
  }

 private:
  static bool Fail(const QString& why) {
    qWarning("%s", qPrintable(why));
    return false;
  }

  std::unique_ptr<ui::TMainForm> form_;
  std::unique_ptr<WizardView> view_;
};
