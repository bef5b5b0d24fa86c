// The page flow and the live reading, through the real buttons, on the
// simulated board.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <array>
#include <cmath>

#include "WizardFixture.h"
#include "device/Orvex.h"
#include "ui/Toolkit.h"

using ui::TMainForm;

namespace {

// One count is 20 V / 65536, about 0.000305 V.
constexpr double VoltsPerCount10 = 20.0 / 65536.0;  // the +-10 V range

// Ideal count of a voltage on the +-10 V range.
double IdealCount(double volts) { return 32768.0 + volts / VoltsPerCount10; }

// Clicks the real button, so the page's leave handling and guards run just as they do for a user.
void Next(TMainForm& form) { QTest::mouseClick(form.NextButton, Qt::LeftButton); }
void Prev(TMainForm& form) { QTest::mouseClick(form.PrevButton, Qt::LeftButton); }

// Goes through key events where setText would set the text directly. An empty text leaves the
// field empty, because the old content is deleted first.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Walks from the Overview to the Offset page.
void ToOffset(TMainForm& form) {
  Next(form);
  Next(form);
  // A failed check here returns from this helper alone, and the calling test goes on.
  QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
}

// Walks from the Overview to the Save page on the +-10 V range, with -9.5 V
// and +9.5 V applied and typed.
void ToSave(TMainForm& form, SimWorld& world) {
  ToOffset(form);
  world.Apply(-9.5);
  // Waits until the field shows the newly applied voltage. Next takes the observed value from this
  // field, so an older reading would give a wrong offset.
  QTRY_VERIFY(form.OffsetObservedEdit->text().startsWith(QStringLiteral("-9.4")));
  Type(form.OffsetExpectedEdit, QStringLiteral("-9.5"));
  Next(form);
  QCOMPARE(form.MainPages->currentWidget(), form.GainSheet);
  world.Apply(9.5);
  // The same wait for the second point: leaving the page with the reading for -9.5 V would spoil
  // the gain.
  QTRY_VERIFY(form.GainObservedEdit->text().startsWith(QStringLiteral("9.4")));
  Type(form.GainExpectedEdit, QStringLiteral("9.5"));
  Next(form);
  QCOMPARE(form.MainPages->currentWidget(), form.ConfirmSheet);
  Next(form);
  QCOMPARE(form.MainPages->currentWidget(), form.SaveSheet);
}

// Answers the next error box and returns its text.
QString* AnswerErrorBox() {
  // The string is on the heap because it is filled after this function has returned. The caller
  // owns it and must delete it.
  auto* text = new QString;
  // Queued before the action that opens the box. The function then runs in the box's own event
  // loop, while that action is still waiting for an answer.
  QTimer::singleShot(0, [text] {
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    *text = box->text();
    box->accept();
  });
  return text;
}

}  // namespace

// Each test builds its simulated board before the form. Locals are destroyed in reverse order, so
// the form goes first and has the board for as long as it lives.
class WizardFlow : public QObject {
  Q_OBJECT

 private slots:
  void typicalHardwareCalibration() {
    // A board whose gain is close to one: the correction meets both points
    // exactly only in the limit, it is a line through the gain point with the
    // offset taken at gain one (see the note in the README).
    SimWorld world(R"([{"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": true,
                        "offset_counts": 23, "gain": 0.9998, "noise_counts": 0}])");
    TMainForm form;
    form.show();
    const QString file = world.FilePath(QStringLiteral("cal.bin"));
    form.CalFileEdit->setText(file);

    ToOffset(form);
    world.Apply(-9.5);
    QVERIFY(form.AcqTime->isActive());
    // The simulated gain acts around mid-scale: -9.5 V is -31129.6 counts from the middle, times
    // 0.9998, plus 32768 and 23, gives 1667.6. Rounded to 1668, that is 1668 * 20 / 65536 - 10 =
    // -9.49097 V.
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("-9.49097"));  // 23 counts high, gain 0.9998
    Type(form.OffsetExpectedEdit, QStringLiteral("-9.5"));
    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.GainSheet);
    QVERIFY(!model::IsUnset(form.Cal.CalOffset));
    // The offset is the typed voltage minus the observed one, in counts: (-9.5 + 9.49097) * 65536
    // / 20 = -29.59.
    QVERIFY(std::abs(form.Cal.CalOffset - (-29.59)) < 0.1);

    world.Apply(9.5);
    QTRY_VERIFY(form.GainObservedEdit->text().startsWith(QStringLiteral("9.4")));
    Type(form.GainExpectedEdit, QStringLiteral("9.5"));
    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.ConfirmSheet);
    QVERIFY(!model::IsUnset(form.Cal.CalGain));

    // The corrected reading agrees with the applied voltage within a count.
    for (double volts : {-9.5, -3.3, 0.0, 4.2, 9.5}) {
      // The two calibrated points and three between them, so an error in the slope would show as
      // well as one at the ends.
      world.Apply(volts);
      QTRY_VERIFY2(std::abs(form.ConfirmObservedEdit->text().toDouble() - volts) <= VoltsPerCount10,
                   qPrintable(form.ConfirmObservedEdit->text()));
    }

    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.SaveSheet);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    QVERIFY(form.FuncMemo->toPlainText().startsWith(QStringLiteral("CalCounts = 1.00")));
    // The text subtracts the offset with its sign turned, so the stored -29.59 appears as a
    // positive number after the minus.
    QVERIFY(form.FuncMemo->toPlainText().contains(QStringLiteral(" * RawCounts - ")));
    // Empties the call log so that the check below sees only what Finish sends.
    world.ClearLog();
    Next(form);
    QVERIFY(!form.isVisible());
    // 65536 entries of two bytes.
    QCOMPARE(QFileInfo(file).size(), qint64(131072));
    // Nothing more was sent to the board's calibration on the way out.
    QVERIFY(!world.CallNames().contains(QStringLiteral("ADC_SetCal")));

    // Loaded into the board, the table makes its readings ideal.
    QCOMPARE(ADC_SetCal(0, QFile::encodeName(file).constData()), 0u);
    std::array<std::uint8_t, orvex::ADCConfigSize> config{};
    config[0] = 1;
    // Passed by address in the next call, so it has to be a variable and not the constant itself.
    std::uint32_t size = orvex::ADCConfigSize;
    ADC_SetConfig(0, config.data(), &size);
    // Includes voltages outside the two calibrated points and one just below zero: -0.001 V is
    // about 3.3 counts under the middle.
    for (double volts : {-9.9, -9.5, -5.0, -0.001, 0.0, 2.5, 7.77, 9.5, 9.9}) {
      world.Apply(volts);
      std::array<std::uint16_t, orvex::ScanCounts> scan{};
      QCOMPARE(ADC_GetScan(0, scan.data()), 0u);
      // Compares counts and not volts, so the table is judged without the wizard's own conversion.
      // One count is left for rounding.
      QVERIFY2(std::abs(scan[0] - IdealCount(volts)) <= 1.0,
               qPrintable(QStringLiteral("%1 V read %2").arg(volts).arg(scan[0])));
    }
  }

  // Texts that must not pass as a voltage. "2,5" has to be refused whole and not read as 2.
  void notANumberSendsBackToOffset_data() {
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("comma where point is the separator") << "2,5";
  }
  void notANumberSendsBackToOffset() {
    QFETCH(QString, expected);
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToOffset(form);
    Type(form.OffsetExpectedEdit, expected);
    // Emptied by hand so that the check for a fresh reading further down cannot be met by the old
    // text.
    form.OffsetObservedEdit->clear();
    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
    QVERIFY(model::IsUnset(form.Cal.CalOffset));
    QVERIFY(form.AcqTime->isActive());
    // Checked without waiting: coming back to the page must take a reading itself and not leave
    // the field blank until the next tick.
    QVERIFY(!form.OffsetObservedEdit->text().isEmpty());  // a fresh reading at once
    QCOMPARE(form.OffsetExpectedEdit->text(), expected);  // the typed text stays
  }

  void errorTextAndFailingScan() {
    // Every scan from the second on fails, as when the board is unplugged.
    SimWorld world(SimWorld::Board(true, R"(, "scan_status": 31, "fail_from": 2)"));
    TMainForm form;
    form.show();
    ToOffset(form);  // scan 1: good
    // A decimal point shows that the first scan gave a voltage, so the error text below really
    // comes from a later one.
    QVERIFY(form.OffsetObservedEdit->text().contains(u'.'));
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("Error 31"));
    Next(form);  // the error text is no number: back to Offset
    QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
    // The page takes a new reading on return, and that scan fails too, so the error text is still
    // there.
    QCOMPARE(form.OffsetObservedEdit->text(), QStringLiteral("Error 31"));
  }

  void failingScanThenGoodOne() {
    // 4294967295 is the largest 32-bit status and would print as -1 if it were treated as signed.
    // Every second scan fails, so good and bad readings alternate.
    SimWorld world(SimWorld::Board(true, R"(, "scan_status": 4294967295, "fail_every": 2)"));
    TMainForm form;
    form.show();
    ToOffset(form);
    // Unsigned decimal, and the next tick recovers.
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("Error 4294967295"));
    // An error must not stop the timer or stay in the field once a scan succeeds.
    QTRY_VERIFY(form.OffsetObservedEdit->text().startsWith(u'0'));
  }

  void gainPageSendsBackOnBadValue() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToOffset(form);
    // A proper number is needed here to get past the Offset page, so that the Gain page is the one
    // that meets the bad text.
    Type(form.OffsetExpectedEdit, QStringLiteral("0"));
    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.GainSheet);
    Type(form.GainExpectedEdit, QStringLiteral("x9"));
    Next(form);
    // A bad gain sends the user back to the Gain page and not to Offset, since the offset already
    // found is still good.
    QCOMPARE(form.MainPages->currentWidget(), form.GainSheet);
    QVERIFY(form.AcqTime->isActive());
    QVERIFY(model::IsUnset(form.Cal.CalGain));
  }

  void zeroOffsetIsValid() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToOffset(form);
    // Expected equal to what is observed: an offset of exactly 0.0.
    form.AcqTime->stop();
    // Both texts stand for the same number, so their difference is exactly zero. With the timer
    // running, a reading could replace this text before Next is clicked.
    form.OffsetObservedEdit->setText(QStringLiteral("0.01000"));
    Type(form.OffsetExpectedEdit, QStringLiteral("0.01"));
    Next(form);
    // Zero is a real result and must not be taken for the unset mark, which would keep the wizard
    // on the Offset page.
    QCOMPARE(form.Cal.CalOffset, 0.0);
    QCOMPARE(form.MainPages->currentWidget(), form.GainSheet);
  }

  void saveConfirmSaveKeepsTimerAndCaptions() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    // The values are set directly, so the test can go straight to the later pages without readings
    // or typed voltages.
    form.Cal.CalOffset = -3.456;
    form.Cal.CalGain = 1.00012345;
    form.ChangePage(form.MainPages->indexOf(form.ConfirmSheet));
    Next(form);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    // The formula subtracts, so the stored offset of -3.456 is shown as 3.46. The positive 12.3
    // further down gives "- -12.3" by the same rule.
    QCOMPARE(form.FuncMemo->toPlainText(), QStringLiteral("CalCounts = 1.000123 * RawCounts - 3.46"));
    // The reading started for Confirm goes on while Save is shown, so going back does not find it
    // stopped.
    QVERIFY(form.AcqTime->isActive());
    Prev(form);
    QCOMPARE(form.MainPages->currentWidget(), form.ConfirmSheet);
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));
    QVERIFY(form.AcqTime->isActive());
    form.Cal.CalOffset = 12.3;
    // Entering Save again must build the text from the present values, not repeat the one made on
    // the first visit.
    Next(form);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    QCOMPARE(form.FuncMemo->toPlainText(), QStringLiteral("CalCounts = 1.000123 * RawCounts - -12.3"));
  }

  // Cancel still runs the page's leave handling, so the offset is computed before the window
  // closes. Nothing of it may reach the board.
  void cancelOnOffsetComputesOffsetAndCloses() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToOffset(form);
    Type(form.OffsetExpectedEdit, QStringLiteral("0.5"));
    // Calls made during start-up and page changes are forgotten here, so the check at the end
    // covers Cancel alone.
    world.ClearLog();
    QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.AcqTime->isActive());
    QVERIFY(!model::IsUnset(form.Cal.CalOffset));
    QVERIFY(!world.CallNames().contains(QStringLiteral("ADC_SetCal")));
  }

  // In contrast to Cancel, closing the window leaves the offset unset. The timer must stop all the
  // same, or readings would go on behind a closed form.
  void closeBoxRunsNoLeaveHandling() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToOffset(form);
    form.close();
    QVERIFY(model::IsUnset(form.Cal.CalOffset));
    QVERIFY(!form.AcqTime->isActive());
  }

  void softwareFinishWritesNothing() {
    // With this board the wizard ends by showing the formula, and Finish writes no table even
    // though the file field holds a name.
    SimWorld world(SimWorld::Board(false));
    TMainForm form;
    form.show();
    const QString file = world.FilePath(QStringLiteral("never.bin"));
    form.CalFileEdit->setText(file);
    form.Cal.CalOffset = 0;
    form.Cal.CalGain = 1;
    form.ChangePage(form.MainPages->indexOf(form.SaveSheet));
    QCOMPARE(form.FuncMemo->toPlainText(), QStringLiteral("CalCounts = 1 * RawCounts - 0"));
    Next(form);
    QVERIFY(!form.isVisible());
    QVERIFY(!QFileInfo::exists(file));
  }

  void ctrlTabWrapsFromSaveToOverview() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    // Key presses depend on focus, and a widget has it only while its window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Cal.CalOffset = 1;
    form.Cal.CalGain = 1;
    form.ChangePage(form.MainPages->indexOf(form.SaveSheet));
    form.FuncMemo->setFocus();
    // Sent to the text field that has the focus, since that is where a user's keys arrive. The
    // chord has to work from there without being swallowed as a tab character.
    QTest::keyClick(form.FuncMemo, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(form.MainPages->currentWidget(), form.OverviewSheet);
    // Leaving Save by keyboard must put the button's caption back, just as the Back button does.
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));
    QVERIFY(!form.PrevButton->isEnabled());
  }

  void keyboardGuardsNeedBothValues() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.OverviewInstructionsMemo->setFocus();
    // Backwards from the Overview wraps to Save: with nothing computed the
    // guards send the user to the Offset page, where the values come from.
    QTest::keyClick(form.OverviewInstructionsMemo, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // The guards decide where the user really lands, so the page shown, the caption and the timer
    // have to match Offset and not the page that was asked for.
    QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));
    QVERIFY(form.AcqTime->isActive());

    // Backwards from Save to Confirm with a gain but no offset: back to Offset too.
    form.AcqTime->stop();
    // Switches the page directly and without the guards, which sets up a state that the buttons
    // would not allow.
    form.MainPages->setCurrentWidget(form.SaveSheet);
    form.Cal.CalGain = 1.0;
    // One value alone is not enough: the gain is present, but the table on the Confirm page needs
    // the offset too.
    form.Cal.CalOffset = model::CalUnset;
    form.FuncMemo->setFocus();
    QTest::keyClick(form.FuncMemo, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
    // The target has to follow the page, otherwise new readings would go into another page's
    // field.
    QCOMPARE(form.Cal.ReadingTarget, model::ReadingTarget::Offset);
  }

  void rangeChangeEndsTheReadingThatNeedsTheValues() {
    // The Confirm reading keeps running on the Save page; the keyboard wraps
    // round to the Range page, where a new range unsets both values.
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ToSave(form, world);
    QVERIFY(form.AcqTime->isActive());
    // Gives the file name field the focus, so the chord below starts from the widget a user would
    // be typing in.
    QTest::mouseClick(form.CalFileEdit, Qt::LeftButton);
    QTest::keyClick(form.CalFileEdit, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(form.MainPages->currentWidget(), form.OverviewSheet);
    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.RangeSheet);
    const QRect item = form.RangeList->visualItemRect(form.RangeList->item(0));
    // The item's rectangle is in viewport coordinates, so the click has to go to the viewport and
    // not to the list around it.
    QTest::mouseClick(form.RangeList->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(form.RangeList->currentRow(), 0);
    // Gain and offset were worked out in counts of the old range and mean other voltages on the
    // new one.
    QVERIFY(model::IsUnset(form.Cal.CalGain));
    // A Confirm reading needs both values. The timer has to end together with them, or its next
    // tick would have nothing to compute with.
    QVERIFY(!form.AcqTime->isActive());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The wizard goes on: the Offset page reads on the new range.
    world.Apply(5.0);
    Next(form);
    QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
    // The first range spans 10 V, so a count is half as large as on the +-10 V range.
    QCOMPARE(form.Cal.VoltsPerCount, 10.0 / 65536.0);
    // No calibration exists yet, so the board's own error has to be allowed for: 0.05 V is about
    // 328 counts on this range.
    QTRY_VERIFY2(std::abs(form.OffsetObservedEdit->text().toDouble() - 5.0) < 0.05,
                 qPrintable(form.OffsetObservedEdit->text()));
  }

  void otherChordsAndTheWheelChangeNoPage_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int meta = Qt::MetaModifier;
    const int shift = Qt::ShiftModifier;
    // Alt or Meta added to the chord makes it another chord, often one that the desktop uses
    // itself. A test for Ctrl alone would let it through.
    QTest::newRow("Ctrl+Alt+Tab") << int(Qt::Key_Tab) << (ctrl | alt);
    QTest::newRow("Ctrl+Meta+Tab") << int(Qt::Key_Tab) << (ctrl | meta);
    // Qt reports Shift and Tab together as Key_Backtab, so the backward chords use that key code.
    QTest::newRow("Ctrl+Alt+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | alt | shift);
    QTest::newRow("Ctrl+Meta+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | meta | shift);
    QTest::newRow("Ctrl+PageDown") << int(Qt::Key_PageDown) << ctrl;
    QTest::newRow("Ctrl+PageUp") << int(Qt::Key_PageUp) << ctrl;
    QTest::newRow("Ctrl+Alt+PageDown") << int(Qt::Key_PageDown) << (ctrl | alt);
    // Key 0 is no real key here: it marks the row that sends wheel events instead of a key press.
    QTest::newRow("wheel down") << 0 << 0;
  }
  void otherChordsAndTheWheelChangeNoPage() {
    // Only Ctrl+Tab and Ctrl+Shift+Tab change page from the keyboard; any
    // other input leaves the Offset page with its reading running.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ToOffset(form);
    form.OffsetExpectedEdit->setFocus();
    if (key != 0) {
      QTest::keyClick(form.OffsetExpectedEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    } else {
      // The wheel is tried on the page and on the widget that holds the pages, since either could
      // react to it.
      for (QWidget* target : {static_cast<QWidget*>(form.OffsetSheet), static_cast<QWidget*>(form.MainPages)}) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
      }
    }
    QCOMPARE(form.MainPages->currentWidget(), form.OffsetSheet);
    QCOMPARE(form.Cal.ReadingTarget, model::ReadingTarget::Offset);
    QVERIFY(form.AcqTime->isActive());
    // A new voltage has to appear in the Offset field, which shows that the reading still works
    // and not merely that its timer is active.
    world.Apply(2.5);
    QTRY_VERIFY(form.OffsetObservedEdit->text().startsWith(QStringLiteral("2.5")));
  }

  void readingThatCannotBeComputedShowsNoNumber_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("gain");
    QTest::newRow("gain page, offset unset") << int(model::ReadingTarget::Gain) << model::CalUnset << 1.0;
    // An offset of 0.0 counts as set, so the gain is the one value missing in this row.
    QTest::newRow("confirm page, gain unset") << int(model::ReadingTarget::Confirm) << 0.0 << model::CalUnset;
    QTest::newRow("confirm page, offset unset") << int(model::ReadingTarget::Confirm) << model::CalUnset << 1.0;
  }
  void readingThatCannotBeComputedShowsNoNumber() {
    QFETCH(int, target);
    QFETCH(double, offset);
    QFETCH(double, gain);
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    // The page guards would prevent this combination, so the values and the target are set
    // directly and the timer is started by hand.
    form.Cal.CalOffset = offset;
    form.Cal.CalGain = gain;
    form.Cal.ReadingTarget = static_cast<model::ReadingTarget>(target);
    // The target decides which field a reading is written to, so the test has to watch the
    // matching one.
    QLineEdit* field = target == int(model::ReadingTarget::Gain) ? form.GainObservedEdit : form.ConfirmObservedEdit;
    form.AcqTime->start();
    QTRY_COMPARE(field->text(), QString());
    // No box: the reading simply keeps trying.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(form.AcqTime->isActive());
  }

  void finishAsksBeforeReplacing_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("No keeps the file") << false;
    QTest::newRow("Yes replaces it") << true;
  }
  void finishAsksBeforeReplacing() {
    QFETCH(bool, replace);
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToSave(form, world);
    const QString file = world.FilePath(QStringLiteral("former.bin"));
    {
      QFile former(file);
      QVERIFY(former.open(QIODevice::WriteOnly));
      // 18 bytes, a size that no table has, so the check at the end can tell which of the two was
      // kept.
      former.write("former calibration");
    }
    Type(form.CalFileEdit, file);
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    QString text;
    // The question is modal and holds up the click on Finish, so its answer is queued before that
    // click.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      text = box->text();
      // Turned into standard button values while the box still exists; its button pointers are of
      // no use afterwards.
      defaultButton = box->standardButton(box->defaultButton());
      escapeButton = box->standardButton(qobject_cast<QAbstractButton*>(box->escapeButton()));
      box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    Next(form);
    QCOMPARE(text, file + QStringLiteral(" already exists. Do you want to replace it?"));
    // No is both the default and the Escape answer, so pressing Return or Escape out of habit
    // never costs the user the old file.
    QCOMPARE(defaultButton, QMessageBox::No);
    QCOMPARE(escapeButton, QMessageBox::No);
    // Yes finishes and closes the wizard. No keeps it open on Save, with the name still there to
    // be changed.
    QCOMPARE(form.isVisible(), !replace);
    QCOMPARE(QFileInfo(file).size(), replace ? qint64(131072) : qint64(18));
    if (!replace) {
      QCOMPARE(form.MainPages->currentWidget(), form.SaveSheet);
      QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
      QCOMPARE(form.CalFileEdit->text(), file);
    }
  }

  void namesThatAreNoExactFileName_data() {
    QTest::addColumn<QString>("name");
    // System calls end a name at the first NUL, so this one would create "shown" while the field
    // held something longer.
    QTest::newRow("NUL inside") << QStringLiteral("shown") + QChar(u'\0') + QStringLiteral("written");
    QTest::newRow("NUL at the end") << QStringLiteral("name") + QChar(u'\0');
    // D800 is half of a surrogate pair. Without the other half it has no UTF-8 form, and
    // converting it would put some other character into the file name.
    QTest::newRow("lone surrogate") << QStringLiteral("half") + QChar(0xD800) + QStringLiteral(".bin");
  }
  void namesThatAreNoExactFileName() {
    QFETCH(QString, name);
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    ToSave(form, world);
    // A folder of its own, empty at first, so any file created under a changed name can be found
    // by listing it.
    const QDir folder(world.FilePath(QStringLiteral("tables")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString full = folder.path() + u'/' + name;
    // Set directly, because such characters cannot be typed key by key.
    form.CalFileEdit->setText(full);
    const std::shared_ptr<QString> shown = AnswerNextBox();
    Next(form);
    // The box's usual rule: a full stop unless the text ends in a NUL.
    QCOMPARE(*shown, ui::ErrorBoxText(QStringLiteral("Cannot create file ") + full));
    QVERIFY(form.isVisible());
    QCOMPARE(form.MainPages->currentWidget(), form.SaveSheet);
    // Hidden and system entries are included, so a file under a shortened or altered name would be
    // noticed whatever it is called.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
  }

  void defaultNameInAFolderThatIsNoText() {
    // The folder's name is not valid UTF-8: the field cannot show it
    // exactly, but the default name still writes there.
    SimWorld world(SimWorld::Board(true));
    // Built from bytes, since FF and FE have no place in UTF-8 and would not survive a trip
    // through QString.
    const QByteArray folder = QFile::encodeName(world.FilePath(QString())) + "/lab\xff\xfe";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    const QString home = QDir::currentPath();
    QVERIFY(::chdir(folder.constData()) == 0);
    TMainForm form;
    // The current folder is restored before anything is saved, so the file can land in the odd
    // folder only if the form kept hold of it from the start.
    QVERIFY(::chdir(QFile::encodeName(home).constData()) == 0);
    form.show();
    ToSave(form, world);
    Next(form);
    QVERIFY(!form.isVisible());
    // The folder is read with the system's own calls, which take the name as plain bytes.
    DIR* dir = ::opendir(folder.constData());
    QVERIFY(dir != nullptr);
    QStringList written;
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') written.append(QString::fromLatin1(entry->d_name));
    ::closedir(dir);
    // Exactly one file: neither a temporary file nor a second copy may be left beside the table.
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().endsWith(QStringLiteral(".bin")));
    struct stat info {};
    // The path is joined as bytes, so the folder's part reaches the system unchanged.
    QVERIFY(::stat((folder + '/' + QFile::encodeName(written.first())).constData(), &info) == 0);
    QCOMPARE(qint64(info.st_size), qint64(131072));
  }

  void fileThatCannotBeCreatedThenAGoodName() {
    SimWorld world(SimWorld::Board(true));
    TMainForm form;
    form.show();
    form.Cal.CalOffset = -100;
    form.Cal.CalGain = 1;
    form.ChangePage(form.MainPages->indexOf(form.SaveSheet));
    const QString bad = world.FilePath(QStringLiteral("no/such/folder/cal.bin"));
    form.CalFileEdit->setText(bad);
    // Takes ownership of the string that AnswerErrorBox allocated, and queues the answer before
    // Next opens the box.
    std::unique_ptr<QString> shown(AnswerErrorBox());
    Next(form);
    QCOMPARE(*shown, QStringLiteral("Cannot create file ") + bad + u'.');
    QVERIFY(form.isVisible());
    QCOMPARE(form.MainPages->currentWidget(), form.SaveSheet);
    // The refused name stays in the field so the user can correct it without typing it all again.
    QCOMPARE(form.CalFileEdit->text(), bad);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));

    const QString good = world.FilePath(QStringLiteral("good"));
    form.CalFileEdit->setText(good);
    // The failed attempt must not spoil the next one: with just the name changed, Finish has to
    // write the table and close.
    Next(form);
    QVERIFY(!form.isVisible());
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 131072);
    // Entry n begins at byte 2 * n, so entry 100 is at byte 200. Its value is 100 - 100 = 0.
    QCOMPARE(static_cast<unsigned char>(bytes[200]), 0u);  // entry 100 -> 0
    // The last entry is 65535 - 100 = 65435. Its low byte comes first in the file, so the second
    // byte is shifted up by eight bits.
    QCOMPARE(static_cast<unsigned char>(bytes[131070]) | (static_cast<unsigned char>(bytes[131071]) << 8), 65435);
  }

  void liveReadingConversions() {
    // Raw 49152 on +-10 V reads 5.00000; on 0-10 V 7.50000; on the Gain page
    // with an offset of 655.36 counts, 32768 on 0-10 V reads 5.10000.
    SimWorld world(R"([{"index": 0, "product_id": 32832, "name": "VR-3040", "hardware_table": true,
                        "offset_counts": 0, "gain": 1, "noise_counts": 0}])");
    TMainForm form;
    form.show();
    ToOffset(form);
    world.Apply(5.0);
    // A perfect board gives 32768 + 5 * 65536 / 20 = 49152 counts, and 49152 * 20 / 65536 - 10 is
    // 5 V again.
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("5.00000"));
    // From here on readings are wanted only where the test asks for them, so the timer is stopped
    // before the range and the voltage change.
    form.AcqTime->stop();
    form.MainPages->setCurrentWidget(form.RangeSheet);
    form.RangeList->setCurrentRow(0);
    // 7.5 V on the 0-10 V range is 7.5 * 65536 / 10 = 49152, the same count as before, so the
    // range alone makes the difference.
    world.Apply(7.5);
    form.MainPages->setCurrentWidget(form.OffsetSheet);
    // Run by hand, because the page was switched directly. It takes a reading at once, which is
    // why the next check does not wait.
    form.MainPagesChange();
    QCOMPARE(form.OffsetObservedEdit->text(), QStringLiteral("7.50000"));
    world.Apply(5.0);
    form.AcqTime->stop();
    // 655.36 counts of 10 V / 65536 are 0.1 V, so 5.0 V is shown as 5.1 V. This comes after the
    // range change, which would have unset the offset.
    form.Cal.CalOffset = 655.36;
    form.MainPages->setCurrentWidget(form.GainSheet);
    form.MainPagesChange();
    QCOMPARE(form.GainObservedEdit->text(), QStringLiteral("5.10000"));
  }
};

QTEST_MAIN(WizardFlow)
#include "test_wizard_flow.moc"
