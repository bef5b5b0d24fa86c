/*
 * Drives real bench windows with simulated mouse and key events and checks that the source file's
 * bytes, the knob, the slider and the status line agree. The helpers supply both ends: they read
 * or write the file directly, run the real command on it, or type into the knob's box. A change
 * made through the knob is written inside the signal it emits, so its bytes are compared at once.
 * A change made from outside reaches a window through its watcher and settle timer, so those
 * checks poll while the event loop runs. The tests share one temporary folder, and the source file
 * in it is removed before each of them.
 */
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/sim/SourceFile.h"
#include "tools/orvex-bench/BenchWindow.h"

using orvexbench::BenchWindow;

namespace {

std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

// A folder, or a file that cannot be opened, gives a marker instead of bytes, so states of the
// path can be compared like contents. The folder is tested first because opening one fails too: a
// folder and a missing file would then look alike, and the step that removes the folder would seem
// to change nothing.
QByteArray FileBytes(const QString& path) {
  if (QFileInfo(path).isDir()) return "<folder>";
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// Rewrites the file in place, with no rename. The bytes may sit in QFile's buffer until its
// destructor closes the file on return. A failed check here returns from this helper alone: the
// failure is recorded, but the calling test runs on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

// Reads the property that ShowOnStatusLine sets together with the colour, so tests need not parse
// a style sheet.
bool IsFailure(const QLabel* status) { return status->property("failure").toBool(); }

// Sets the voltage as a person does from a terminal: the real command, on
// the file at path.
void RunSimSource(const QString& path, const QString& volts) {
  QProcess command;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Set for the child process alone; the test's own environment stays as it was.
  environment.insert(orvexsim::SourceEnv, path);
  command.setProcessEnvironment(environment);
  command.start(ORVEX_SIM_SOURCE_COMMAND, {volts});
  // Waiting here does not run the windows' event loop, so on return the file has changed but no
  // window has noticed it yet. Callers therefore poll for the new state.
  QVERIFY2(command.waitForFinished(10000), qPrintable(command.errorString()));
  QVERIFY2(command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0,
           command.readAllStandardError().constData());
}

// Clicks into the knob's box, selects the number it shows and types text,
// as a person does; nothing is applied yet.
void TypeIntoKnob(BenchWindow& window, const QString& text) {
  // lineEdit() is protected in Qt's spin box, so the box's text field is looked up as a child.
  QLineEdit* edit = window.voltsSpin()->findChild<QLineEdit*>();
  QVERIFY(edit != nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  QTRY_VERIFY(window.voltsSpin()->hasFocus());
  // The spin box's own select-all leaves out the suffix, so typing replaces the number and " V"
  // stays behind it. The comparison below counts on that: "99" becomes "99 V".
  QTest::keyClick(window.voltsSpin(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(window.voltsSpin(), text);
  // Holds for text such as "1.2345" or "abc" because VoltsSpinBox::validate reports whatever is
  // not acceptable as intermediate, and the line edit then does not reject the key.
  QCOMPARE(edit->text(), text + " V");  // every keystroke kept
}

// Shows the window and gives it the keyboard.
void ShowActive(BenchWindow& window) {
  // Keyboard focus needs an active window, so tests that type or wait for hasFocus() start here;
  // waiting for exposure would not be enough.
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
}

}  // namespace

// Qt Test runs the private slots on one object: init and cleanup go around each test, and around
// each row of a test that has a matching _data slot.
class OrvexBenchWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    source_ = dir_.filePath("source");
    // The result is ignored, since the file is usually absent. Other entries, such as "link",
    // "later" and "plain", stay in the folder for the rest of the run, so a new test must pick
    // names not yet taken.
    QFile::remove(source_);
  }

  void cleanup() {
    // Runs after a failed check too, which is why the comma tests leave the reset to this place.
    // Qt's default locale and the C library's are separate settings, and both go back.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
    for (QWidget* widget : QApplication::topLevelWidgets()) QVERIFY2(!widget->isVisible(), "a window was left open");
  }

  // The program's command line: --help and --version answer without a
  // display (on xcb with none, opening a window would end the program), an
  // unknown option or an argument is one line and status 2; Qt's own options
  // are taken.
  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    // The value for QT_QPA_PLATFORM in the child. For status 0, "out" is just the beginning of the
    // expected output; for status 2 it must match whole.
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString help = QStringLiteral("Usage: orvex-bench [Qt options]\n");
    QTest::newRow("--help") << QStringList{"--help"} << "xcb" << 0 << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << "xcb" << 0 << help << "";
    // The version macro is joined to the literals on either side, so it has to be a string literal
    // itself.
    QTest::newRow("--version") << QStringList{"--version"} << "xcb" << 0
                               << QStringLiteral("orvex-bench " SYSCAL_VERSION "\n") << "";
    QTest::newRow("-v") << QStringList{"-v"} << "xcb" << 0 << QStringLiteral("orvex-bench " SYSCAL_VERSION "\n") << "";
    // main looks through all arguments before it creates QApplication, so --help is found even
    // behind an option meant for Qt.
    QTest::newRow("after a Qt option") << QStringList{"-platform", "offscreen", "--help"} << "xcb" << 0 << help << "";
    QTest::newRow("unknown option") << QStringList{"--frob"} << "offscreen" << 2 << ""
                                    << "orvex-bench: unknown option \"--frob\" (--help lists the options)\n";
    // QApplication takes "-platform offscreen" out of the list, which leaves "5". It has no
    // leading dash, so it is reported as an argument and not as an unknown option.
    QTest::newRow("an argument") << QStringList{"-platform", "offscreen", "5"} << "offscreen" << 2 << ""
                                 << "orvex-bench: takes no arguments, got \"5\" (--help lists the options)\n";
  }
  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these two the child has no display to connect to, whatever the machine running the
    // test offers.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", platform);
    // Both places the program may take its path from point into the temporary folder, so a stray
    // write cannot touch a file in real use.
    environment.insert("XDG_RUNTIME_DIR", dir_.path());
    environment.insert(orvexsim::SourceEnv, source_);
    program.setProcessEnvironment(environment);
    program.start(ORVEX_BENCH_COMMAND, arguments);
    // Also catches a program that opens its window by mistake: it would sit in its event loop
    // until the ten seconds are over.
    QVERIFY2(program.waitForFinished(10000), qPrintable(program.errorString()));
    // Read before the exit code is checked, so that a wrong code is reported with the program's
    // own message.
    const QString shownErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == status, qPrintable(shownErr));
    const QString shownOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    if (status == 0) {
      QVERIFY2(shownOut.startsWith(out), qPrintable(shownOut));
      QCOMPARE(shownErr, err);
    } else {
      QCOMPARE(shownOut, out);
      QCOMPARE(shownErr, err);
    }
    QVERIFY(!QFile::exists(source_));
  }

  // Window title, the path shown, and a start with no source file writes nothing.
  void showsTitleAndPathWithoutWriting() {
    BenchWindow window(ToPath(source_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QString("Bench Source"));
    QVERIFY(window.pathLabel()->text().contains(source_));
    // A missing file shows as 0 V. ShowVolts blocks the box's signals while it sets this, so
    // valueChanged does not fire and no file is created.
    QCOMPARE(window.voltsSpin()->value(), 0.0);
    QCOMPARE(window.voltsSlider()->value(), 0);
    QVERIFY(!IsFailure(window.statusLabel()));
    QVERIFY(!QFile::exists(source_));
  }

  // The program's own path: the board's rule, here through ORVEX_SIM_SOURCE.
  void followsTheBoardsSourceEnvironment() {
    qputenv(orvexsim::SourceEnv, source_.toLocal8Bit());
    BenchWindow window(orvexsim::SourcePath());
    // The window already has its path, so the variable can go at once. It goes before the checks
    // because a failing one returns immediately and would leave it set for later tests.
    qunsetenv(orvexsim::SourceEnv);
    window.voltsSpin()->setValue(2.5);
    QCOMPARE(FileBytes(source_), QByteArray("2.5\n"));
  }

  void startsFromTheFilesVoltage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("spin");
    QTest::addColumn<bool>("failure");
    QTest::newRow("volts") << QByteArray(" -9.5\n") << -9.5 << false;
    // The knob rounds to three decimals, 1.23456 to 1.235, and the slider follows at 1235. This is
    // no failure: the board can read the finer value, the knob just cannot show it.
    QTest::newRow("finer than a millivolt") << QByteArray("1.23456") << 1.235 << false;
    // Clamped to the knob's upper end, with the status line telling the real value.
    QTest::newRow("beyond the knob") << QByteArray("12") << 10.5 << true;
    // Text that is no voltage leaves the knob where it was, which in a new window is 0.
    QTest::newRow("not a number") << QByteArray("abc") << 0.0 << true;
    // The file's text does not follow the user's locale, so a decimal comma makes it invalid.
    QTest::newRow("comma") << QByteArray("-9,5") << 0.0 << true;
  }

  // The file is shown as it is and left alone until the knob turns.
  void startsFromTheFilesVoltage() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, spin);
    QFETCH(bool, failure);
    WriteBytes(source_, bytes);
    BenchWindow window(ToPath(source_));
    // No waiting is needed: the constructor reads the file itself before it returns.
    QCOMPARE(window.voltsSpin()->value(), spin);
    // Rounded, not cut: most decimals have no exact double, so a product with 1000 may fall just
    // short of the whole millivolt.
    QCOMPARE(window.voltsSlider()->value(), static_cast<int>(std::lround(spin * 1000)));
    QCOMPARE(IsFailure(window.statusLabel()), failure);
    QVERIFY(!window.statusLabel()->text().isEmpty());
    QCOMPARE(FileBytes(source_), bytes);
  }

  void spinBoxWritesCLocaleText_data() {
    QTest::addColumn<bool>("comma");
    QTest::newRow("point locale") << false;
    QTest::newRow("comma locale") << true;
  }

  // Whatever the user's locale, the file holds C-locale text; the window
  // itself speaks the user's locale.
  void spinBoxWritesCLocaleText() {
    QFETCH(bool, comma);
    if (comma) {
      // Set before the window exists, because its labels are built and its widgets take their
      // locale during construction.
      QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
      QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr, "de_DE.UTF-8 is not installed");
      char probe[16];
      std::snprintf(probe, sizeof probe, "%.1f", 2.5);
      // Proves that the C library really prints a comma now. Otherwise the check that the file
      // holds a point would pass without testing anything.
      QCOMPARE(QByteArray(probe), QByteArray("2,5"));
    }
    BenchWindow window(ToPath(source_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.voltsSpin()->setValue(-9.5);
    // The file gets the shortest text, -9.5, while the box shows three fixed decimals, -9.500.
    QCOMPARE(FileBytes(source_), QByteArray("-9.5\n"));
    QCOMPARE(window.voltsSpin()->text(), comma ? QString("-9,500 V") : QString("-9.500 V"));
    QVERIFY(window.statusLabel()->text().contains(comma ? "-9,500" : "-9.500"));
    QVERIFY(!IsFailure(window.statusLabel()));

    // Typed as a person does, with the locale's separator, applied on Enter.
    QLineEdit* edit = window.voltsSpin()->findChild<QLineEdit*>();
    QVERIFY(edit != nullptr);
    window.voltsSpin()->setFocus();
    // Unlike select-all in the spin box, this selects the unit too, so the typed number replaces
    // "V" as well. Typed() reads the text with or without it.
    edit->selectAll();
    QTest::keyClicks(edit, comma ? "4,875" : "4.875");
    QCOMPARE(FileBytes(source_), QByteArray("-9.5\n"));  // nothing until Enter
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(FileBytes(source_), QByteArray("4.875\n"));
    // Enter emits entered, ApplyVolts sets the box, and the box's valueChanged moves the slider
    // before it writes the file.
    QCOMPARE(window.voltsSlider()->value(), 4875);

    // A millivolt step up.
    QTest::keyClick(edit, Qt::Key_Up);
    // Enter cleared the edit's modified mark, so stepBy steps straight from the applied value:
    // 4.875 + 0.001 = 4.876.
    QCOMPARE(FileBytes(source_), QByteArray("4.876\n"));

    const QString label = window.guideButtons().at(5)->text();
    QCOMPARE(label, comma ? QString("0-5 Volts: 4,875 V") : QString("0-5 Volts: 4.875 V"));
    window.close();
  }

  // Every guide button sets the knob to its guide, and the board's file with it.
  void guideButtonsSetTheVoltage() {
    BenchWindow window(ToPath(source_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const std::vector<orvexbench::Guide> guides = orvexbench::Guides();
    // The buttons follow the order of Guides(), so one index serves both lists here, and the fixed
    // indexes used in other tests depend on that order.
    QCOMPARE(window.guideButtons().size(), guides.size());
    for (std::size_t i = 0; i < guides.size(); ++i) {
      QPushButton* button = window.guideButtons()[i];
      QCOMPARE(button->text(), QString::fromStdString(orvexbench::GuideLabel(guides[i], '.')));
      QTest::mouseClick(button, Qt::LeftButton);
      const int mv = static_cast<int>(std::lround(guides[i].volts * 1000));
      QCOMPARE(window.voltsSlider()->value(), mv);
      QCOMPARE(window.voltsSpin()->value(), mv / 1000.0);
      // The expected bytes come from the same SourceText the window uses, so this checks which
      // voltage was written, not its format. The literal after the loop pins the format.
      QCOMPARE(FileBytes(source_), QByteArray(orvexbench::SourceText(mv / 1000.0).c_str()));
    }
    QCOMPARE(FileBytes(source_), QByteArray("0.95\n"));
    QCOMPARE(window.guideButtons()[3]->text(), QString::fromUtf8("\u00B110 Volts: 9.500 V"));

    // The same guide again restores a file changed behind the window's back.
    WriteBytes(source_, "1\n");
    // The knob still shows 0.95, so setting it again emits no valueChanged. ApplyVolts notices
    // that the value did not move and writes the file itself.
    QTest::mouseClick(window.guideButtons().back(), Qt::LeftButton);
    QCOMPARE(FileBytes(source_), QByteArray("0.95\n"));
    window.close();
  }

  // The slider and the spin box always show the same voltage.
  void sliderAndSpinBoxStayInStep() {
    BenchWindow window(ToPath(source_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSlider* slider = window.voltsSlider();
    QDoubleSpinBox* spin = window.voltsSpin();
    // The slider counts whole millivolts and the box volts, so -10500 and -10.5 are the same end
    // of the knob.
    QCOMPARE(slider->minimum(), -10500);
    QCOMPARE(slider->maximum(), 10500);
    QCOMPARE(spin->minimum(), -10.5);
    QCOMPARE(spin->maximum(), 10.5);

    slider->setValue(1234);
    // The slider only sets the box; the box's valueChanged then sets the slider back with its
    // signals blocked and writes the file. That keeps the two from calling each other in a circle.
    QCOMPARE(spin->value(), 1.234);
    QCOMPARE(FileBytes(source_), QByteArray("1.234\n"));

    spin->setValue(-0.001);
    QCOMPARE(slider->value(), -1);
    QCOMPARE(FileBytes(source_), QByteArray("-0.001\n"));

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(spin->value(), 0.0);
    // One step up from -1 mV. The slider's integer 0 becomes a plain zero volts, so the file does
    // not get "-0".
    QCOMPARE(FileBytes(source_), QByteArray("0\n"));
    QTest::keyClick(slider, Qt::Key_PageUp);
    // A page step is 100 mV, hence 0.1 V.
    QCOMPARE(spin->value(), 0.1);
    QCOMPARE(FileBytes(source_), QByteArray("0.1\n"));

    // The ends of the knob.
    slider->setValue(slider->maximum());
    QCOMPARE(spin->value(), 10.5);
    spin->setValue(-11);
    // A value set from code is clamped to the range, -11 to -10.5. Refusing with a message is for
    // typed text.
    QCOMPARE(spin->value(), -10.5);
    QCOMPARE(slider->value(), -10500);
    QCOMPARE(FileBytes(source_), QByteArray("-10.5\n"));
    window.close();
  }

  // The window follows the file whoever changes it, and only reads it: the
  // command, a second bench window, an in-place write, removal, garbage.
  void followsTheFileWhoeverChangesIt() {
    WriteBytes(source_, "1.234\n");
    BenchWindow window(ToPath(source_));
    ShowActive(window);
    QCOMPARE(window.voltsSpin()->value(), 1.234);
    // Never shown, yet it works in full: its button writes the file just as a visible window's
    // would.
    BenchWindow other(ToPath(source_));
    // One outside change and what the window must show after it. The status text has to differ
    // from that of the step before, or the polling would succeed before the change is noticed.
    struct Step {
      const char* what;
      std::function<void()> change;
      double spin;
      bool failure;
      QString status;
    };
    // The steps run in order on one window and build on each other: the garbled file and the
    // folder both expect 9.5, left by the second window, because neither state moves the knob.
    const Step steps[] = {
        {"the command", [&] { RunSimSource(source_, "-7.5"); }, -7.5, false, "The board sees -7.5 V."},
        // An in-place write right after a replace: the file's watch was renewed.
        {"written in place", [&] { WriteBytes(source_, "3.25\n"); }, 3.25, false, "The board sees 3.25 V."},
        {"a second window", [&] { QTest::mouseClick(other.guideButtons()[3], Qt::LeftButton); }, 9.5, false,
         "The board sees 9.5 V."},
        {"garbled", [&] { WriteBytes(source_, "-0,5\n"); }, 9.5, true, "does not hold a voltage"},
        {"a folder in its place", [&] { QVERIFY(QFile::remove(source_) && QDir().mkdir(source_)); }, 9.5, true,
         "Cannot read the source file"},
        {"removed", [&] { QVERIFY(QDir().rmdir(source_)); }, 0, false, "the board sees 0 V"},
        {"created again", [&] { RunSimSource(source_, "-0.001"); }, -0.001, false, "The board sees -0.001 V."},
        {"beyond the knob", [&] { RunSimSource(source_, "12"); }, 10.5, true, "holds 12 V"},
        {"finer than the knob", [&] { RunSimSource(source_, "1.23456"); }, 1.235, false, "The board sees 1.23456 V."},
    };
    for (const Step& step : steps) {
      const QByteArray before = FileBytes(source_);
      step.change();
      // A failed check inside a step's helper does not stop this loop, so this makes sure the file
      // really changed.
      QVERIFY2(FileBytes(source_) != before, step.what);
      const QByteArray after = FileBytes(source_);
      // Polling looks between events, and ShowSourceState sets knob, status and slider in a single
      // call. Once the text matches, the rest can be checked without waiting.
      QTRY_VERIFY2(window.statusLabel()->text().contains(step.status),
                   qPrintable(QString("%1: %2").arg(step.what, window.statusLabel()->text())));
      QVERIFY2(window.voltsSpin()->value() == step.spin, step.what);
      QVERIFY2(window.voltsSlider()->value() == std::lround(step.spin * 1000), step.what);
      QVERIFY2(IsFailure(window.statusLabel()) == step.failure, step.what);
      QVERIFY2(FileBytes(source_) == after, step.what);  // looking never writes
    }
    window.close();
  }

  // The same through a link whose target, and a folder, appear later.
  void followsALinkAndAFolderThatAppearLater() {
    QVERIFY(QDir(dir_.path()).mkdir("elsewhere"));
    // The target is relative to the link's own folder and does not exist yet, so the link dangles
    // and reads as a missing file.
    QVERIFY(QFile::link("elsewhere/target", dir_.filePath("link")));
    const QString later = dir_.filePath("later/source");
    BenchWindow linked(ToPath(dir_.filePath("link")));
    BenchWindow waiting(ToPath(later));
    ShowActive(linked);
    QVERIFY(linked.statusLabel()->text().contains("the board sees 0 V"));

    RunSimSource(dir_.filePath("link"), "4.5");
    // The command wrote through the link to its target, so the window has to follow the target as
    // well as the link.
    QCOMPARE(FileBytes(dir_.filePath("elsewhere/target")), QByteArray("4.5\n"));
    QTRY_COMPARE(linked.voltsSpin()->value(), 4.5);
    WriteBytes(dir_.filePath("elsewhere/target"), "-2\n");
    QTRY_COMPARE(linked.voltsSpin()->value(), -2.0);
    QVERIFY(linked.statusLabel()->text().contains("The board sees -2 V."));

    QVERIFY(QDir(dir_.path()).mkdir("later"));
    // The file may appear before the new folder is watched. That does no harm: RefreshFromFile
    // renews the watches first and reads afterwards, so 6 V is still found.
    RunSimSource(later, "6");
    QTRY_COMPARE(waiting.voltsSpin()->value(), 6.0);
    QVERIFY(waiting.statusLabel()->text().contains("The board sees 6 V."));
    linked.close();
  }

  // Enter writes what the box shows, even the value last written and even
  // with nothing typed: the file may hold other text or have been replaced.
  void enterWritesWhatTheBoxShows() {
    WriteBytes(source_, "-7.50\n");
    BenchWindow window(ToPath(source_));
    ShowActive(window);
    QCOMPARE(window.voltsSpin()->value(), -7.5);
    QTest::mouseClick(window.voltsSpin()->findChild<QLineEdit*>(), Qt::LeftButton);
    QTest::keyClick(window.voltsSpin(), Qt::Key_Return);
    // The box already shows -7.5, so the new bytes, without the extra zero, prove that Enter wrote
    // the file although the value did not change.
    QCOMPARE(FileBytes(source_), QByteArray("-7.5\n"));
    QVERIFY(window.statusLabel()->text().contains("Applied -7.500 V."));

    TypeIntoKnob(window, "2");
    QTest::keyClick(window.voltsSpin(), Qt::Key_Return);
    QCOMPARE(FileBytes(source_), QByteArray("2\n"));
    WriteBytes(source_, "2.0\n");  // the same voltage in other words
    TypeIntoKnob(window, "2");
    // The keypad's Enter is a key of its own, and keyPressEvent handles it like Return.
    QTest::keyClick(window.voltsSpin(), Qt::Key_Enter);
    QCOMPARE(FileBytes(source_), QByteArray("2\n"));
    QVERIFY(!IsFailure(window.statusLabel()));
    window.close();
  }

  void typedTextIsKeptAndOnlyAVoltageOnTheKnobApplied_data() {
    QTest::addColumn<bool>("comma");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("written");  // empty: nothing applied
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("whileTyping");  // the status says it before Enter
    const QString most = "cannot be applied: 10.5 V is the most.";
    QTest::newRow("above") << false << "99" << QByteArray() << "99 V " + most << true;
    // "1e" is not a number yet and draws no warning; the final "5" makes it 100000, far above
    // 10.5.
    QTest::newRow("exponent above") << false << "1e5" << QByteArray() << "1e5 V " + most << true;
    // One millivolt past the end; together with the 10.5 row below it fixes the limit as
    // inclusive.
    QTest::newRow("just above") << false << "10.501" << QByteArray() << "10.501 V " + most << true;
    QTest::newRow("below") << false << "-10.6" << QByteArray() << "-10.6 V cannot be applied: -10.5 V is the least."
                           << true;
    QTest::newRow("finer") << false << "1.2345" << QByteArray()
                           << "1.2345 V cannot be applied: the knob sets whole millivolts." << true;
    QTest::newRow("letters") << false << "abc" << QByteArray() << "\u201Cabc\u201D is not a voltage" << false;
    QTest::newRow("blank inside") << false << "1 5" << QByteArray() << "\u201C1 5\u201D is not a voltage" << false;
    QTest::newRow("sign only") << false << "-" << QByteArray() << "\u201C-\u201D is not a voltage" << false;
    // Here the comma is a group separator, which Typed() rejects so that "2,5" is not taken for
    // 25. The point in the comma locale is the same case mirrored.
    QTest::newRow("comma in a point locale") << false << "2,5" << QByteArray() << "is not a voltage" << false;
    QTest::newRow("comma above") << true << "12,5" << QByteArray() << "12,5 V cannot be applied: 10,5 V is the most."
                                 << true;
    QTest::newRow("point in a comma locale") << true << "1.5" << QByteArray() << "is not a voltage" << false;
    // For rows that apply, the last column is false because "Applied" appears no sooner than
    // Enter.
    QTest::newRow("exponent") << false << "1e-3" << QByteArray("0.001\n") << "Applied 0.001 V." << false;
    QTest::newRow("the most") << false << "10.5" << QByteArray("10.5\n") << "Applied 10.500 V." << false;
    QTest::newRow("the least") << false << "-10.5" << QByteArray("-10.5\n") << "Applied -10.500 V." << false;
    QTest::newRow("plus") << false << "+4" << QByteArray("4\n") << "Applied 4.000 V." << false;
    QTest::newRow("comma") << true << "-4,875" << QByteArray("-4.875\n") << "Applied -4,875 V." << false;
  }

  // Every keystroke stays in the box; Enter applies a voltage the knob can
  // set and otherwise says why and keeps the text for correction. Leaving
  // the box then shows what the board sees again, the reason still shown.
  void typedTextIsKeptAndOnlyAVoltageOnTheKnobApplied() {
    QFETCH(bool, comma);
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);
    QFETCH(QString, status);
    QFETCH(bool, whileTyping);
    // Qt's locale alone is enough for reading and showing text in the box, so this test does not
    // need the system's German locale.
    if (comma) QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    WriteBytes(source_, "1\n");
    BenchWindow window(ToPath(source_));
    ShowActive(window);
    QDoubleSpinBox* spin = window.voltsSpin();

    TypeIntoKnob(window, typed);
    // Compared in both directions: a warning that must wait for Enter fails the test if it comes
    // early.
    QCOMPARE(window.statusLabel()->text().contains(status), whileTyping);
    QCOMPARE(FileBytes(source_), QByteArray("1\n"));
    QTest::keyClick(spin, Qt::Key_Return);
    QVERIFY2(window.statusLabel()->text().contains(status), qPrintable(window.statusLabel()->text()));
    // The box says what it takes.
    QVERIFY(spin->toolTip().contains(comma ? "-10,5 V" : "-10.5 V"));
    QVERIFY(spin->toolTip().contains(comma ? "+10,5 V" : "+10.5 V"));
    if (!written.isEmpty()) {
      QCOMPARE(FileBytes(source_), written);
      QVERIFY(!IsFailure(window.statusLabel()));
      QCOMPARE(static_cast<double>(window.voltsSlider()->value()), spin->value() * 1000);
      window.close();
      return;
    }
    QCOMPARE(FileBytes(source_), QByteArray("1\n"));
    QVERIFY(IsFailure(window.statusLabel()));
    QCOMPARE(spin->findChild<QLineEdit*>()->text(), typed + " V");
    QCOMPARE(window.voltsSlider()->value(), 1000);

    // An arrow does not step from some other value.
    QTest::keyClick(spin, Qt::Key_Up);
    // The refused Enter left the text marked as modified, so stepBy reads it again, refuses it and
    // returns before stepping.
    QCOMPARE(spin->findChild<QLineEdit*>()->text(), typed + " V");
    QCOMPARE(FileBytes(source_), QByteArray("1\n"));

    QTest::keyClick(spin, Qt::Key_Tab);
    QTRY_VERIFY(!spin->hasFocus());
    QCOMPARE(spin->value(), 1.0);
    // Losing focus clears the modified mark and reports the refusal; the base class then puts the
    // shown value's text back.
    QCOMPARE(spin->text(), comma ? QString("1,000 V") : QString("1.000 V"));
    // Text restored by the program does not count as an edit, so ShowTypingWarning does not run
    // and the reason stays visible.
    QVERIFY(window.statusLabel()->text().contains(status));
    QCOMPARE(FileBytes(source_), QByteArray("1\n"));
    window.close();
  }

  // While typing, the warning follows the text and then gives the status
  // back.
  void aWarningWhileTypingGoesWhenTheTextIsFixed() {
    WriteBytes(source_, "1\n");
    BenchWindow window(ToPath(source_));
    ShowActive(window);
    TypeIntoKnob(window, "99");
    QVERIFY(window.statusLabel()->text().contains("10.5 V is the most"));
    QVERIFY(IsFailure(window.statusLabel()));
    QTest::keyClick(window.voltsSpin(), Qt::Key_Backspace);
    // The cursor stands before the unit, so Backspace leaves "9 V". That fits the knob, and the
    // stored news of the file returns: still 1 V, as 9 is not applied yet.
    QCOMPARE(window.statusLabel()->text(), QString("The board sees 1 V."));
    QVERIFY(!IsFailure(window.statusLabel()));
    QTest::keyClick(window.voltsSpin(), Qt::Key_Return);
    QCOMPARE(FileBytes(source_), QByteArray("9\n"));

    QTest::keyClick(window.voltsSpin(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.voltsSpin(), Qt::Key_Backspace);
    QTest::keyClick(window.voltsSpin(), Qt::Key_Return);
    // Only the unit is left in the box. Typed() strips it, and the empty text gets a message of
    // its own.
    QVERIFY(window.statusLabel()->text().startsWith("No voltage typed"));
    QCOMPARE(FileBytes(source_), QByteArray("9\n"));

    // Leaving the box says why its text was not applied, too.
    TypeIntoKnob(window, "abc");
    QCOMPARE(window.statusLabel()->text(), QString("Applied 9.000 V."));  // no warning yet
    QTest::keyClick(window.voltsSpin(), Qt::Key_Tab);
    QTRY_VERIFY(!window.voltsSpin()->hasFocus());
    QVERIFY(window.statusLabel()->text().contains("\u201Cabc\u201D is not a voltage"));
    QVERIFY(IsFailure(window.statusLabel()));
    QCOMPARE(window.voltsSpin()->text(), QString("9.000 V"));
    QCOMPARE(FileBytes(source_), QByteArray("9\n"));
    window.close();
  }

  // Typing is kept when the file changes meanwhile; leaving the box applies
  // it as before.
  void aChangeWhileTypingKeepsTheTyping() {
    WriteBytes(source_, "1\n");
    BenchWindow window(ToPath(source_));
    ShowActive(window);
    TypeIntoKnob(window, "3");
    RunSimSource(source_, "-7.5");
    QTRY_VERIFY(window.statusLabel()->text().contains("The board sees -7.5 V."));
    QLineEdit* edit = window.voltsSpin()->findChild<QLineEdit*>();
    // ShowVolts moved the value to -7.5 underneath, then restored the text, the cursor and the
    // modified mark.
    QCOMPARE(edit->text(), QString("3 V"));
    // Lands behind the 3 because the cursor was restored too; at the end of the text it would give
    // "3 V.5".
    QTest::keyClicks(window.voltsSpin(), ".5");
    QTest::keyClick(window.voltsSpin(), Qt::Key_Tab);
    QCOMPARE(FileBytes(source_), QByteArray("3.5\n"));
    QCOMPARE(window.voltsSlider()->value(), 3500);

    // Typing the value the board saw before the change still applies it.
    TypeIntoKnob(window, "3.5");
    RunSimSource(source_, "-7.5");
    QTRY_VERIFY(window.statusLabel()->text().contains("The board sees -7.5 V."));
    QCOMPARE(edit->text(), QString("3.5 V"));
    QTest::keyClick(window.voltsSpin(), Qt::Key_Tab);
    QTRY_VERIFY(!window.voltsSpin()->hasFocus());
    // The value underneath had become -7.5, so leaving with 3.5 is a change and gets written. Had
    // it stayed at 3.5, setValue would emit nothing and the file would keep -7.5.
    QCOMPARE(FileBytes(source_), QByteArray("3.5\n"));
    window.close();
  }

  // A file that cannot be written is reported in the status line and the
  // knob keeps working.
  void reportsAWriteFailure() {
    // A plain file where the path needs a folder makes the write fail with ENOTDIR, without
    // relying on permissions.
    WriteBytes(dir_.filePath("plain"), "x");
    const QString unwritable = dir_.filePath("plain/source");
    BenchWindow window(ToPath(unwritable));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.voltsSpin()->setValue(3);
    QVERIFY(IsFailure(window.statusLabel()));
    QVERIFY2(window.statusLabel()->text().startsWith("Not applied: "), qPrintable(window.statusLabel()->text()));
    QVERIFY(window.statusLabel()->text().contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    // The slider is moved before the write is tried, so it follows the knob even when the write
    // fails.
    QCOMPARE(window.voltsSlider()->value(), 3000);
    QTest::mouseClick(window.guideButtons()[0], Qt::LeftButton);
    QVERIFY(IsFailure(window.statusLabel()));
    QCOMPARE(FileBytes(dir_.filePath("plain")), QByteArray("x"));
    window.close();
  }

 private:
  // Created with the test object and deleted with its contents when that goes.
  QTemporaryDir dir_;
  QString source_;
};

// Supplies main with a QApplication. The class is declared in a .cpp, so its moc output has to be
// included below.
QTEST_MAIN(OrvexBenchWindowTest)
#include "OrvexBenchWindowTest.moc"
