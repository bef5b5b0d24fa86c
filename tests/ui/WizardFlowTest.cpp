// The page flow and the live reading, driven through the real buttons, keys
// and edits on the simulated board.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <array>
#include <cmath>

#include "WizardFixture.h"
#include "device/Orvex.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/SingleLine.h"

namespace {

constexpr double VoltsPerCount10 = 20.0 / 65536.0;  // the +-10 V range
constexpr double CountsPerVolt10 = 65536.0 / 20.0;

// Ideal count of a voltage on the +-10 V range.
double IdealCount(double volts) { return 32768.0 + volts / VoltsPerCount10; }

// The expected value to type on the Gain page (+-10 V) for a given gain,
// from the reading shown and the offset computed before.
QString ExpectedForGain(double gain, const QString& observed, double offsetCounts) {
  const double base = 32768.0 - offsetCounts;
  return QString::number((gain * (observed.toDouble() * CountsPerVolt10 + base) - base) / CountsPerVolt10, 'f', 9);
}

}  // namespace

class WizardFlow : public QObject {
  Q_OBJECT

 private slots:
  void typicalHardwareCalibration() {
    // A board whose gain is close to one: the correction meets both points
    // exactly only in the limit, it is a line through the gain point with the
    // offset taken at gain one (see the note in the README).
    SimBoard board;
    board.Gain = 0.9998;
    Wizard w(board);
    QVERIFY(w.Show());
    WizardView& form = w.form();
    const QString file = w.world.FilePath(QStringLiteral("cal.bin"));
    Wizard::Type(form.CalFileEdit, file);

    QVERIFY(w.ToOffset());
    w.world.Apply(-9.5);
    QVERIFY(form.AcqTime->isActive());
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("-9.49097"));  // 23 counts high, gain 0.9998
    Wizard::Type(form.OffsetExpectedEdit, QStringLiteral("-9.5"));
    w.Press(Qt::Key_Return);  // Enter in the edit presses Next
    QVERIFY(w.OnPage(form.GainSheet));
    QVERIFY(!model::IsUnset(form.Cal.CalOffset));
    QVERIFY(std::abs(form.Cal.CalOffset - (-29.59)) < 0.1);

    w.world.Apply(9.5);
    QTRY_VERIFY(form.GainObservedEdit->text().startsWith(QStringLiteral("9.4")));
    Wizard::Type(form.GainExpectedEdit, QStringLiteral("9.5"));
    w.Next();
    QVERIFY(w.OnPage(form.ConfirmSheet));
    QVERIFY(!model::IsUnset(form.Cal.CalGain));

    // The corrected reading agrees with the applied voltage within a count.
    for (double volts : {-9.5, -3.3, 0.0, 4.2, 9.5}) {
      w.world.Apply(volts);
      QTRY_VERIFY2(std::abs(form.ConfirmObservedEdit->text().toDouble() - volts) <= VoltsPerCount10,
                   qPrintable(form.ConfirmObservedEdit->text()));
    }

    w.Next();
    QVERIFY(w.OnPage(form.SaveSheet));
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    QVERIFY(form.FuncMemo->toPlainText().startsWith(QStringLiteral("CalCounts = 1.00")));
    QVERIFY(form.FuncMemo->toPlainText().contains(QStringLiteral(" * RawCounts - ")));
    w.world.ClearLog();
    w.Next();
    QVERIFY(!form.isVisible());
    QCOMPARE(QFileInfo(file).size(), qint64(131072));
    // Nothing more was sent to the board's calibration on the way out.
    QVERIFY(!w.world.CallNames().contains(QStringLiteral("ADC_SetCal")));

    // Loaded into the board, the table makes its readings ideal.
    QCOMPARE(ADC_SetCal(0, QFile::encodeName(file).constData()), 0u);
    std::array<std::uint8_t, orvex::ADCConfigSize> config{};
    config[0] = 1;
    std::uint32_t size = orvex::ADCConfigSize;
    QCOMPARE(ADC_SetConfig(0, config.data(), &size), 0u);
    for (double volts : {-9.9, -9.5, -5.0, -0.001, 0.0, 2.5, 7.77, 9.5, 9.9}) {
      w.world.Apply(volts);
      std::array<std::uint16_t, orvex::ScanCounts> scan{};
      QCOMPARE(ADC_GetScan(0, scan.data()), 0u);
      QVERIFY2(std::abs(scan[0] - IdealCount(volts)) <= 1.0,
               qPrintable(QStringLiteral("%1 V read %2").arg(volts).arg(scan[0])));
    }
  }

  void notANumberSendsBack_data() {
    QTest::addColumn<bool>("gainPage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("offset: letters") << false << "abc";
    QTest::newRow("offset: empty") << false << "";
    QTest::newRow("offset: comma where point is the separator") << false << "2,5";
    QTest::newRow("gain: letters") << true << "x9";
    QTest::newRow("gain: empty") << true << "";
  }
  void notANumberSendsBack() {
    // The page whose value cannot be computed comes back at once, with a
    // fresh reading running and the typed text kept.
    QFETCH(bool, gainPage);
    QFETCH(QString, expected);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    if (gainPage) QVERIFY(w.Measure(-9.5));
    QWidget* page = gainPage ? form.GainSheet : form.OffsetSheet;
    QLineEdit* typed = gainPage ? form.GainExpectedEdit : form.OffsetExpectedEdit;
    QLineEdit* observed = gainPage ? form.GainObservedEdit : form.OffsetObservedEdit;
    Wizard::Type(typed, expected);
    // No event is processed between here and the check below, so a reading
    // of the new voltage can only come from the page's entry.
    w.world.Apply(1.0);
    w.Next();
    QVERIFY(w.OnPage(page));
    QVERIFY(model::IsUnset(gainPage ? form.Cal.CalGain : form.Cal.CalOffset));
    QVERIFY(form.AcqTime->isActive());
    QVERIFY2(std::abs(observed->text().toDouble() - 1.0) < 0.05, qPrintable(observed->text()));
    QCOMPARE(typed->text(), expected);
  }

  void errorTextAndFailingScan() {
    // Every scan from the second on fails, as when the board is unplugged.
    Wizard w(SimBoard().WithFaults({{"scan_status", 31}, {"fail_from", 2}}));
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());  // scan 1: good
    QVERIFY(form.OffsetObservedEdit->text().contains(u'.'));
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("Error 31"));
    w.Next();  // the error text is no number: back to Offset
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.OffsetObservedEdit->text(), QStringLiteral("Error 31"));
  }

  void failingScanThenGoodOne() {
    Wizard w(SimBoard().WithFaults({{"scan_status", qint64(4294967295)}, {"fail_every", 2}}));
    QVERIFY(w.Show());
    QVERIFY(w.ToOffset());
    // Unsigned decimal, and the next tick recovers.
    QTRY_COMPARE(w.form().OffsetObservedEdit->text(), QStringLiteral("Error 4294967295"));
    QTRY_VERIFY(w.form().OffsetObservedEdit->text().startsWith(u'0'));
  }

  void zeroOffsetIsValid() {
    // Typing exactly what the field shows makes an offset of exactly 0.0.
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    QVERIFY(w.ToOffset());
    QVERIFY(w.MeasureAsShown(0.01));
    QCOMPARE(w.form().Cal.CalOffset, 0.0);
    QVERIFY(w.OnPage(w.form().GainSheet));
  }

  void saveConfirmSaveKeepsTimerAndCaptions() {
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    // An offset of about -3.456 counts and a gain of about 1.00012345.
    const auto measure = [&](const char* offsetShift, double gain) {
      w.world.Apply(-9.5);
      QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, -9.5));
      const double offsetVolts = form.OffsetObservedEdit->text().toDouble() + QByteArray(offsetShift).toDouble();
      QVERIFY(w.Measure(-9.5, QString::number(offsetVolts, 'f', 9)));
      w.world.Apply(9.5);
      QVERIFY(Wizard::WaitForVolts(form.GainObservedEdit, 9.5));
      QVERIFY(w.Measure(9.5, ExpectedForGain(gain, form.GainObservedEdit->text(), form.Cal.CalOffset)));
      w.Next();
      QVERIFY(w.OnPage(form.SaveSheet));
    };
    QVERIFY(w.ToOffset());
    measure("-0.0010547", 1.00012345);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    QCOMPARE(form.FuncMemo->toPlainText(), QStringLiteral("CalCounts = 1.000123 * RawCounts - 3.46"));
    QVERIFY(form.AcqTime->isActive());
    w.Prev();
    QVERIFY(w.OnPage(form.ConfirmSheet));
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));
    QVERIFY(form.AcqTime->isActive());

    // Back to the Offset page for an offset of 12.3 counts: the Save page
    // shows the new function, formatted afresh.
    w.Prev();
    w.Prev();
    QVERIFY(w.OnPage(form.OffsetSheet));
    measure("0.0037537", 1.00012345);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    QCOMPARE(form.FuncMemo->toPlainText(), QStringLiteral("CalCounts = 1.000123 * RawCounts - -12.3"));
  }

  void cancelOnOffsetComputesOffsetAndCloses() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    Wizard::Type(form.OffsetExpectedEdit, QStringLiteral("0.5"));
    w.world.ClearLog();
    w.Cancel();
    QVERIFY(!form.isVisible());
    QVERIFY(!form.AcqTime->isActive());
    QVERIFY(!model::IsUnset(form.Cal.CalOffset));
    QVERIFY(!w.world.CallNames().contains(QStringLiteral("ADC_SetCal")));
  }

  void escapeOnGainCancelsWithTheLeaveHandling() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    QVERIFY(w.Measure(-9.5));
    w.world.Apply(9.5);
    QVERIFY(Wizard::WaitForVolts(form.GainObservedEdit, 9.5));
    Wizard::Type(form.GainExpectedEdit, QStringLiteral("9.5"));
    w.Press(Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.AcqTime->isActive());
    QVERIFY(!model::IsUnset(form.Cal.CalGain));
  }

  void closeBoxRunsNoLeaveHandling() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    form.close();  // what the window's close box does
    QVERIFY(model::IsUnset(form.Cal.CalOffset));
    QVERIFY(!form.AcqTime->isActive());
  }

  void softwareFinishWritesNothing() {
    Wizard w(SimBoard::Ideal(false));
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(!form.CalFileEdit->isVisible());
    QVERIFY(w.ToOffset());
    QVERIFY(w.MeasureAsShown(-9.5));
    QVERIFY(w.MeasureAsShown(9.5));
    w.Next();
    QVERIFY(w.OnPage(form.SaveSheet));
    QCOMPARE(form.FuncMemo->toPlainText(), QStringLiteral("CalCounts = 1 * RawCounts - 0"));
    const QDir folder(w.world.FilePath(QString()));
    const QStringList before = folder.entryList(QDir::Files);
    const QDir current;
    const QStringList beforeHere = current.entryList(QDir::Files);
    QCOMPARE(QApplication::focusWidget(), form.MainPages);  // no name to type: Enter finishes
    w.Press(Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QCOMPARE(folder.entryList(QDir::Files), before);
    QCOMPARE(current.entryList(QDir::Files), beforeHere);
    QVERIFY(!QFileInfo::exists(form.CalFileEdit->text()));
  }

  void ctrlTabWrapsFromSaveToOverview() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    QVERIFY(w.PageKey());
    QVERIFY(w.OnPage(form.OverviewSheet));
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));
    QVERIFY(!form.PrevButton->isEnabled());
  }

  void keyboardGuardsNeedBothValues() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    // Backwards from the Overview wraps to Save: with nothing computed the
    // guards send the user to the Offset page, where the values come from.
    QVERIFY(w.PageKey(true));
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));
    QVERIFY(form.AcqTime->isActive());

    // A gain but no offset: both measured, then round to the Offset page by
    // the keys, where a bad value leaves the offset unset on the way out.
    // Wrapping back to the Save page leads to the Offset page again.
    w.Prev();
    QVERIFY(w.OnPage(form.RangeSheet));
    w.Next();
    QVERIFY(w.MeasureAsShown(-9.5));
    QVERIFY(w.MeasureAsShown(9.5));
    QVERIFY(w.PageKey());  // to Save
    QVERIFY(w.OnPage(form.SaveSheet));
    QVERIFY(w.PageKey());
    QVERIFY(w.OnPage(form.OverviewSheet));
    w.Next();
    w.Next();
    QVERIFY(w.OnPage(form.OffsetSheet));
    Wizard::Type(form.OffsetExpectedEdit, QStringLiteral("abc"));
    w.Prev();
    QVERIFY(w.OnPage(form.RangeSheet));
    QVERIFY(model::IsUnset(form.Cal.CalOffset));
    QVERIFY(!model::IsUnset(form.Cal.CalGain));
    w.Prev();
    QVERIFY(w.PageKey(true));
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.Cal.ReadingTarget, model::ReadingTarget::Offset);
    QCOMPARE(form.NextButton->text(), QStringLiteral("&Next"));

    // The Confirm page's own guard: no walk reaches the Save page without an
    // offset, so the state is set here.
    form.AcqTime->stop();
    form.MainPages->setCurrentWidget(form.SaveSheet);
    form.Window()->Procedure.SetCorrection(1.0, model::CalUnset);
    QVERIFY(w.PageKey(true));
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.Cal.ReadingTarget, model::ReadingTarget::Offset);
  }

  void rangeChangeEndsTheReadingThatNeedsTheValues() {
    // The Confirm reading keeps running on the Save page; the keyboard wraps
    // round to the Range page, where a new range unsets both values.
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    QVERIFY(form.AcqTime->isActive());
    QTest::mouseClick(form.CalFileEdit, Qt::LeftButton);
    QVERIFY(w.PageKey());
    QVERIFY(w.OnPage(form.OverviewSheet));
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    w.ChooseRange(0);
    QCOMPARE(form.RangeList->currentRow(), 0);
    QVERIFY(model::IsUnset(form.Cal.CalGain));
    QVERIFY(!form.AcqTime->isActive());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The wizard goes on: the Offset page reads on the new range.
    w.world.Apply(5.0);
    w.Next();
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.Cal.VoltsPerCount, 10.0 / 65536.0);
    QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, 5.0));
  }

  void otherChordsAndTheWheelChangeNoPage_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int meta = Qt::MetaModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("Ctrl+Alt+Tab") << int(Qt::Key_Tab) << (ctrl | alt);
    QTest::newRow("Ctrl+Meta+Tab") << int(Qt::Key_Tab) << (ctrl | meta);
    QTest::newRow("Ctrl+Alt+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | alt | shift);
    QTest::newRow("Ctrl+Meta+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | meta | shift);
    QTest::newRow("Ctrl+PageDown") << int(Qt::Key_PageDown) << ctrl;
    QTest::newRow("Ctrl+PageUp") << int(Qt::Key_PageUp) << ctrl;
    QTest::newRow("Ctrl+Alt+PageDown") << int(Qt::Key_PageDown) << (ctrl | alt);
    QTest::newRow("wheel down") << 0 << 0;
  }
  void otherChordsAndTheWheelChangeNoPage() {
    // Only Ctrl+Tab and Ctrl+Shift+Tab change page from the keyboard; any
    // other input leaves the Offset page with its reading running.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    QTest::mouseClick(form.OffsetExpectedEdit, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), form.OffsetExpectedEdit);
    if (key != 0) {
      w.Press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    } else {
      // Qt Test has no wheel: the event is sent as the window system would.
      for (QWidget* target : {static_cast<QWidget*>(form.OffsetSheet), static_cast<QWidget*>(form.MainPages)}) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
      }
    }
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.Cal.ReadingTarget, model::ReadingTarget::Offset);
    QVERIFY(form.AcqTime->isActive());
    w.world.Apply(2.5);
    QTRY_VERIFY(form.OffsetObservedEdit->text().startsWith(QStringLiteral("2.5")));
  }

  void readingThatCannotBeComputedShowsNoNumber_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("gain");
    QTest::newRow("gain page, offset unset") << int(model::ReadingTarget::Gain) << model::CalUnset << 1.0;
    QTest::newRow("confirm page, gain unset") << int(model::ReadingTarget::Confirm) << 0.0 << model::CalUnset;
    QTest::newRow("confirm page, offset unset") << int(model::ReadingTarget::Confirm) << model::CalUnset << 1.0;
  }
  void readingThatCannotBeComputedShowsNoNumber() {
    // The guards and the range change keep a user from these states; the
    // reading must still cope, so they are set here.
    QFETCH(int, target);
    QFETCH(double, offset);
    QFETCH(double, gain);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    // The page first (entering Gain unsets the gain), then the values.
    if (target == int(model::ReadingTarget::Gain))
      form.Window()->Procedure.BeginGain();
    else
      form.Window()->Procedure.BeginConfirm();
    form.Window()->Procedure.SetCorrection(gain, offset);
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
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QString file = w.world.FilePath(QStringLiteral("former.bin"));
    {
      QFile former(file);
      QVERIFY(former.open(QIODevice::WriteOnly));
      former.write("former calibration");
    }
    Wizard::Type(form.CalFileEdit, file);
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    QString text;
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      text = box->text();
      defaultButton = box->standardButton(box->defaultButton());
      escapeButton = box->standardButton(qobject_cast<QAbstractButton*>(box->escapeButton()));
      QTest::mouseClick(box->button(replace ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
    });
    w.Next();
    QCOMPARE(text, file + QStringLiteral(" already exists. Do you want to replace it?"));
    QCOMPARE(defaultButton, QMessageBox::No);
    QCOMPARE(escapeButton, QMessageBox::No);
    QCOMPARE(form.isVisible(), !replace);
    QCOMPARE(QFileInfo(file).size(), replace ? qint64(131072) : qint64(18));
    if (!replace) {
      QVERIFY(w.OnPage(form.SaveSheet));
      QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
      QCOMPARE(form.CalFileEdit->text(), file);
    }
  }

  void namesThatAreNoExactFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");  // in the error box
    const QString nul(QChar(u'\0'));
    const QString del(QChar(0x7F));
    QTest::newRow("NUL inside") << QStringLiteral("shown") + nul + QStringLiteral("written")
                                << QStringLiteral("shown<NUL>written");
    QTest::newRow("NUL at the end") << QStringLiteral("name") + nul << QStringLiteral("name<NUL>");
    QTest::newRow("lone surrogate") << QStringLiteral("half") + QChar(0xD800) + QStringLiteral(".bin")
                                    << QStringLiteral("half<U+D800>.bin");
    QTest::newRow("tab") << QStringLiteral("a\tb.bin") << QStringLiteral("a<HT>b.bin");
    QTest::newRow("escape") << QStringLiteral("\x1b[31m.bin") << QStringLiteral("<ESC>[31m.bin");
    QTest::newRow("delete") << QStringLiteral("x") + del + QStringLiteral(".bin") << QStringLiteral("x<DEL>.bin");
  }
  void namesThatAreNoExactFileName() {
    // No file is created under a name that holds what no one can see or type
    // back, nor under one the file-name encoding cannot hold exactly; the
    // box shows every such character.
    QFETCH(QString, name);
    QFETCH(QString, shown);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QDir folder(w.world.FilePath(QStringLiteral("tables")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString full = folder.path() + u'/' + name;
    Wizard::Paste(form.CalFileEdit, full);
    QCOMPARE(form.CalFileEdit->text(), full);
    const std::shared_ptr<QString> box = AnswerNextBox();
    w.Next();
    QCOMPARE(*box, QStringLiteral("Cannot create file ") + folder.path() + u'/' + shown + u'.');
    QVERIFY(form.isVisible());
    QVERIFY(w.OnPage(form.SaveSheet));
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), QStringList());
  }

  void pastedLineBreakIsDropped_data() {
    QTest::addColumn<QString>("lineBreak");
    QTest::newRow("LF") << QStringLiteral("\n");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
    QTest::newRow("CR") << QStringLiteral("\r");
  }
  void pastedLineBreakIsDropped() {
    // A line copied whole brings its line break along; a one-line field
    // drops it, and the value is taken as it reads.
    QFETCH(QString, lineBreak);
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    w.world.Apply(-9.5);
    QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, -9.5));
    Wizard::Paste(form.OffsetExpectedEdit, QStringLiteral("-9.5") + lineBreak);
    QCOMPARE(form.OffsetExpectedEdit->text(), QStringLiteral("-9.5"));
    w.Next();
    QVERIFY(w.OnPage(form.GainSheet));
    QVERIFY(!model::IsUnset(form.Cal.CalOffset));
    QVERIFY(w.MeasureAsShown(9.5));
    w.Next();
    QVERIFY(w.OnPage(form.SaveSheet));

    const QDir folder(w.world.FilePath(QStringLiteral("tables")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString file = folder.filePath(QStringLiteral("mytable.bin"));
    Wizard::Paste(form.CalFileEdit, file + lineBreak);
    QCOMPARE(form.CalFileEdit->text(), file);
    w.Next();
    QVERIFY(!form.isVisible());
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("mytable.bin")});
    QCOMPARE(QFileInfo(file).size(), qint64(131072));
  }

  void pastedLineBreakInsideIsRefused_data() {
    QTest::addColumn<bool>("fileName");  // the Save page's name, else the offset's expected value
    QTest::addColumn<int>("cursor");     // where the paste goes; -1: over the whole text, selected
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("taken");  // what the field reads after; null: refused, as before
    const QString refused;
    QTest::newRow("two lines over the value") << false << -1 << QStringLiteral("2\n3") << refused;
    QTest::newRow("CR LF inside, mid-value") << false << 1 << QStringLiteral("2\r\n3") << refused;
    QTest::newRow("paragraph separator") << false << -1 << QStringLiteral("2") + QChar(0x2029) + u'3' << refused;
    QTest::newRow("name on two lines") << true << -1 << QStringLiteral("/tmp/a\nb.bin") << refused;
    QTest::newRow("next line in a name") << true << -1 << QStringLiteral("x") + QChar(0x85) + u'y' << refused;
    QTest::newRow("CR before, mid-value") << false << 1 << QStringLiteral("\r1") << QStringLiteral("01.0");
    QTest::newRow("line before") << false << -1 << QStringLiteral("\n-9.5") << QStringLiteral("-9.5");
    QTest::newRow("breaks at both ends") << false << 3 << QStringLiteral("\r\n5\r\n") << QStringLiteral("0.05");
    QTest::newRow("a break alone") << false << 1 << QStringLiteral("\n") << QStringLiteral("0.0");
  }
  void pastedLineBreakInsideIsRefused() {
    // Breaks at the ends of a paste come with a line copied whole; one
    // between characters would join two values into another or cut one, so
    // the paste is refused whole: the field keeps its text, beeps and says why.
    QFETCH(bool, fileName);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, taken);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(fileName ? w.ToSave() : w.ToOffset());
    QLineEdit* edit = fileName ? form.CalFileEdit : form.OffsetExpectedEdit;
    const QString before = edit->text();
    QTest::mouseClick(edit, Qt::LeftButton);
    if (cursor < 0)
      edit->selectAll();
    else
      edit->setCursorPosition(cursor);
    QApplication::clipboard()->setText(pasted);
    const unsigned beeps = ui::BeepCount();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), taken.isNull() ? before : taken);
    QCOMPARE(ui::BeepCount() - beeps, taken.isNull() ? 1u : 0u);
    if (taken.isNull()) QCOMPARE(QToolTip::text(), QString::fromUtf8(ui::SingleLineBreakRefused));
    // Undo has nothing of the refused paste to bring back.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!edit->text().contains(u'\n') && !edit->text().contains(u'\r'));
  }

  void longPasteIsTakenWholeOrRefused() {
    // The field takes a text far beyond the toolkit's usual 32767 characters
    // whole: leading zeros cut there would read -0 instead of the value.
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    w.world.Apply(-9.5);
    QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, -9.5));
    const QString shown = form.OffsetObservedEdit->text();
    QVERIFY(shown.startsWith(u'-'));
    const QString padded = u'-' + QString(40000, u'0') + shown.mid(1);
    Wizard::Paste(form.OffsetExpectedEdit, padded);
    QCOMPARE(form.OffsetExpectedEdit->text(), padded);

    // Beyond the bound the paste is refused whole, and says so.
    const unsigned beeps = ui::BeepCount();
    Wizard::Paste(form.OffsetExpectedEdit, QString(ui::SingleLineMaxChars + 1, u'1'));
    QCOMPARE(form.OffsetExpectedEdit->text(), padded);
    QCOMPARE(ui::BeepCount(), beeps + 1);
    QCOMPARE(QToolTip::text(), QString::fromUtf8(ui::SingleLineTooLong));
    // Up to it, a text is taken; one key more is refused.
    const QString full = u'-' + QString(ui::SingleLineMaxChars - 1 - shown.size() + 1, u'0') + shown.mid(1);
    QCOMPARE(full.size(), ui::SingleLineMaxChars);
    Wizard::Paste(form.OffsetExpectedEdit, full);
    QCOMPARE(form.OffsetExpectedEdit->text(), full);
    QTest::keyClick(form.OffsetExpectedEdit, Qt::Key_End);
    QTest::keyClick(form.OffsetExpectedEdit, Qt::Key_5);
    QCOMPARE(form.OffsetExpectedEdit->text(), full);
    QCOMPARE(ui::BeepCount(), beeps + 2);

    // The value read is the one pasted: the reading typed exactly gives an
    // offset of 0.
    w.Next();
    QVERIFY(w.OnPage(form.GainSheet));
    QCOMPARE(form.Cal.CalOffset, 0.0);
  }

  void longNameBoxFitsTheScreen_data() {
    QTest::addColumn<int>("length");  // of the name's last part, which has no place to break a line
    QTest::addColumn<bool>("whole");  // the box shows all of the text
    QTest::newRow("too long for the file system") << 300 << true;
    QTest::newRow("taller than the screen") << 40000 << false;
  }
  void longNameBoxFitsTheScreen() {
    // The box for a long name stays on the screen and shows the name's end,
    // where names differ: the name is wrapped, and a name taller than the
    // screen loses lines in the middle.
    QFETCH(int, length);
    QFETCH(bool, whole);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QString name = w.world.FilePath(QString(length, u'n') + QStringLiteral("_the_end.bin"));
    Wizard::Paste(form.CalFileEdit, name);
    QCOMPARE(form.CalFileEdit->text(), name);
    const QString message = QStringLiteral("Cannot create file ") + name + u'.';

    QRect box;
    QRect screen;
    QString text;
    QStringList lines;
    int lineWidth = 0;
    int shownHeight = 0;
    int labelHeight = -1;
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      box = shown->frameGeometry();
      screen = shown->screen()->availableGeometry();
      text = shown->text();
      for (QLabel* label : shown->findChildren<QLabel*>()) {
        if (label->text() != text) continue;
        // The label's own layout: word-wrapped at its width.
        lineWidth = label->contentsRect().width();
        labelHeight = label->contentsRect().height();
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(lineWidth);
          lines.append(label->text().mid(line.textStart(), line.textLength()));
          if (line.naturalTextWidth() > lineWidth) lines.append(QStringLiteral("<overflows>"));
        }
        layout.endLayout();
        shownHeight = static_cast<int>(layout.boundingRect().height());
      }
      shown->accept();
    });
    w.Next();
    QVERIFY(screen.contains(box));
    QVERIFY2(!lines.contains(QStringLiteral("<overflows>")), qPrintable(lines.join(u'|')));
    QVERIFY2(shownHeight <= labelHeight, qPrintable(QStringLiteral("%1 > %2").arg(shownHeight).arg(labelHeight)));
    // Lines broken inside the name, and in a name too tall middle lines
    // given way to an ellipsis: the start and the end show.
    const QString joined = QString(text).remove(u'\n');
    QVERIFY(joined.startsWith(QStringLiteral("Cannot create file /")));
    QVERIFY(joined.endsWith(QStringLiteral("nnnn_the_end.bin.")));
    QCOMPARE(joined == message, whole);
    QCOMPARE(text.contains(QChar(0x2026)), !whole);
    QVERIFY(w.OnPage(form.SaveSheet));
  }

  void finishOntoWhatIsNoFileIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asked");
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link to a FIFO") << "link to fifo" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("link to a file: asked, kept") << "link to file" << true;
  }
  void finishOntoWhatIsNoFileIsRefusedAtOnce() {
    // Only a file can be replaced: anything else is refused before any
    // question, and nothing waits on a FIFO.
    QFETCH(QString, kind);
    QFETCH(bool, asked);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QDir folder(w.world.FilePath(QStringLiteral("tables")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString name = folder.filePath(QStringLiteral("table.bin"));
    const QByteArray nameBytes = QFile::encodeName(name);
    const QByteArray target = QFile::encodeName(folder.filePath(QStringLiteral("target")));
    if (kind == QStringLiteral("fifo")) {
      QVERIFY(::mkfifo(nameBytes.constData(), 0600) == 0);
    } else if (kind == QStringLiteral("link to fifo")) {
      QVERIFY(::mkfifo(target.constData(), 0600) == 0);
      QVERIFY(::symlink(target.constData(), nameBytes.constData()) == 0);
    } else if (kind == QStringLiteral("folder")) {
      QVERIFY(::mkdir(nameBytes.constData(), 0700) == 0);
    } else {
      QFile former(QFile::decodeName(target));
      QVERIFY(former.open(QIODevice::WriteOnly));
      former.write("former");
      former.close();
      QVERIFY(::symlink(target.constData(), nameBytes.constData()) == 0);
    }
    const QStringList before =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    struct stat was {};
    QVERIFY(::lstat(nameBytes.constData(), &was) == 0);

    Wizard::Type(form.CalFileEdit, name);
    const std::shared_ptr<QString> box = AnswerNextBox();  // No to a question
    w.Next();
    if (asked)
      QCOMPARE(*box, name + QStringLiteral(" already exists. Do you want to replace it?"));
    else
      QCOMPARE(*box, QStringLiteral("Cannot create file ") + name + u'.');
    QVERIFY(form.isVisible());
    QVERIFY(w.OnPage(form.SaveSheet));
    // Everything is as it was, and nothing was left beside it.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name),
             before);
    struct stat is {};
    QVERIFY(::lstat(nameBytes.constData(), &is) == 0);
    QCOMPARE(is.st_mode, was.st_mode);
    QCOMPARE(is.st_ino, was.st_ino);
    if (asked) QCOMPARE(QFileInfo(QFile::decodeName(target)).size(), qint64(6));
  }

  void gainPointNotAboveOffsetPointSendsBack_data() {
    QTest::addColumn<double>("offsetVolts");
    QTest::addColumn<QString>("offsetTyped");
    QTest::addColumn<double>("gainVolts");
    QTest::addColumn<QString>("gainTyped");
    QTest::newRow("typed equal") << -9.5 << "-9.5" << 9.5 << "-9.5";
    QTest::newRow("swapped") << 9.5 << "9.5" << -9.5 << "-9.5";
    QTest::newRow("typed far below") << -9.5 << "-9.5" << 9.5 << "-500";
    QTest::newRow("reading equal") << -9.5 << "-9.5" << -9.5 << "9.5";
    QTest::newRow("reading below") << -9.5 << "-9.5" << -9.8 << "9.5";
  }
  void gainPointNotAboveOffsetPointSendsBack() {
    // Such a gain point makes a flat, falling or absurdly steep table: the
    // Confirm page sends the user back to the Gain page, saying why, with
    // what was typed still there; a gain point above the offset point then
    // goes on.
    QFETCH(double, offsetVolts);
    QFETCH(QString, offsetTyped);
    QFETCH(double, gainVolts);
    QFETCH(QString, gainTyped);
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    QVERIFY(w.Measure(offsetVolts, offsetTyped));
    const double offset = form.Cal.CalOffset;
    w.world.Apply(gainVolts);
    QVERIFY(Wizard::WaitForVolts(form.GainObservedEdit, gainVolts));
    Wizard::Type(form.GainExpectedEdit, gainTyped);
    const std::shared_ptr<QString> box = AnswerNextBox();
    w.Next();
    QTRY_COMPARE(*box, QStringLiteral("The gain point must read higher than the offset point."));
    QVERIFY(w.OnPage(form.GainSheet));
    QCOMPARE(form.GainExpectedEdit->text(), gainTyped);
    QVERIFY(model::IsUnset(form.Cal.CalGain));
    QCOMPARE(form.Cal.CalOffset, offset);
    QCOMPARE(form.Cal.ReadingTarget, model::ReadingTarget::Gain);
    QVERIFY(form.AcqTime->isActive());

    QVERIFY(w.Measure(9.9));
    QVERIFY(!model::IsUnset(form.Cal.CalGain));
    QVERIFY(form.Cal.CalGain > 0);
  }

  void defaultNameInAFolderThatIsNoText() {
    // The folder's name is not valid UTF-8: the field cannot show it
    // exactly, but the default name still writes there.
    Wizard w;
    const QByteArray folder = QFile::encodeName(w.world.FilePath(QString())) + "/lab\xff\xfe";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    const QString home = QDir::currentPath();
    QVERIFY(::chdir(folder.constData()) == 0);
    WizardView& form = w.form();  // start-up takes the default name here
    QVERIFY(::chdir(QFile::encodeName(home).constData()) == 0);
    QVERIFY(w.Show());
    QVERIFY(w.ToSave());
    w.Next();
    QVERIFY(!form.isVisible());
    DIR* dir = ::opendir(folder.constData());
    QVERIFY(dir != nullptr);
    QStringList written;
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') written.append(QString::fromLatin1(entry->d_name));
    ::closedir(dir);
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().endsWith(QStringLiteral(".bin")));
    struct stat info {};
    QVERIFY(::stat((folder + '/' + QFile::encodeName(written.first())).constData(), &info) == 0);
    QCOMPARE(qint64(info.st_size), qint64(131072));
    // The temporary folder cannot remove a name that is no text by itself.
    QVERIFY(::unlink((folder + '/' + QFile::encodeName(written.first())).constData()) == 0);
    QVERIFY(::rmdir(folder.constData()) == 0);
  }

  // A name from outside is shown in the boxes by the rule every front end
  // shows such text by: a right-to-left override or a zero-width space is
  // seen, not obeyed.
  void boxesShowOverridesInNames() {
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QDir folder(w.world.FilePath(QStringLiteral("tables")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString missing = folder.filePath(QStringLiteral("no\u202Efdp.bin/cal.bin"));
    form.CalFileEdit->setText(missing);  // pasted: no key types it
    std::shared_ptr<QString> box = AnswerNextBox();
    w.Next();
    QCOMPARE(*box,
             QStringLiteral("Cannot create file ") + folder.path() + QStringLiteral("/no<U+202E>fdp.bin/cal.bin."));
    QVERIFY(w.OnPage(form.SaveSheet));

    const QString there = folder.filePath(QStringLiteral("cal\u200B\u202Enib.bin"));
    QFile former(there);
    QVERIFY(former.open(QIODevice::WriteOnly));
    former.close();
    form.CalFileEdit->setText(there);
    box = AnswerNextBox();  // No
    w.Next();
    QCOMPARE(*box,
             folder.path() + QStringLiteral("/cal<U+200B><U+202E>nib.bin already exists. Do you want to replace it?"));
    QVERIFY(w.OnPage(form.SaveSheet));
  }

  void fileThatCannotBeCreatedThenAGoodName() {
    // An offset of exactly -100 counts and a gain of 1: -4.84375 V is a whole
    // count on +-10 V and shows exactly, and 100 counts are 0.030517578125 V.
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    w.world.Apply(-4.84375);
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("-4.84375"));
    QVERIFY(w.Measure(-4.84375, QStringLiteral("-4.874267578125")));
    QCOMPARE(form.Cal.CalOffset, -100.0);
    QVERIFY(w.MeasureAsShown(9.5));
    w.Next();
    QVERIFY(w.OnPage(form.SaveSheet));

    const QString bad = w.world.FilePath(QStringLiteral("no/such/folder/cal.bin"));
    Wizard::Type(form.CalFileEdit, bad);
    const std::shared_ptr<QString> shown = AnswerNextBox();
    w.Next();
    QCOMPARE(*shown, QStringLiteral("Cannot create file ") + bad + u'.');
    QVERIFY(form.isVisible());
    QVERIFY(w.OnPage(form.SaveSheet));
    QCOMPARE(form.CalFileEdit->text(), bad);
    QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));

    const QString good = w.world.FilePath(QStringLiteral("good"));
    Wizard::Type(form.CalFileEdit, good);
    w.Next();
    QVERIFY(!form.isVisible());
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 131072);
    QCOMPARE(static_cast<unsigned char>(bytes[200]), 0u);  // entry 100 -> 0
    QCOMPARE(static_cast<unsigned char>(bytes[131070]) | (static_cast<unsigned char>(bytes[131071]) << 8), 65435);
  }

  void liveReadingConversions() {
    // Raw 49152 on +-10 V reads 5.00000; on 0-10 V 7.50000; on the Gain page
    // with an offset of 655.36 counts, 32768 on 0-10 V reads 5.10000.
    SimBoard board = SimBoard::Ideal();
    board.ProductId = 32832;  // a plain number is a product ID too
    Wizard w(board);
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    w.world.Apply(5.0);
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("5.00000"));
    w.Prev();
    QVERIFY(w.OnPage(form.RangeSheet));
    w.ChooseRange(0);
    QCOMPARE(form.RangeList->currentRow(), 0);
    w.world.Apply(7.5);
    w.Next();
    // The first value is there at once, before any tick.
    QCOMPARE(form.OffsetObservedEdit->text(), QStringLiteral("7.50000"));
    // 0.1 V more than the 0 V read: 655.36 counts on 0-10 V.
    w.world.Apply(0.0);
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("0.00000"));
    QVERIFY(w.Measure(0.0, QStringLiteral("0.1")));
    QCOMPARE(form.GainObservedEdit->text(), QStringLiteral("0.10000"));
    w.world.Apply(5.0);
    QTRY_COMPARE(form.GainObservedEdit->text(), QStringLiteral("5.10000"));
  }
};

QTEST_MAIN(WizardFlow)
#include "WizardFlowTest.moc"
