// The wizard on a slow board (80 ms a scan): the reading still follows the
// source, the buttons and keys act within a second, and the reading never
// starts a scan while another is running.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "WizardFixture.h"

namespace {

constexpr qint64 ScanMs = 80;
// A second, whatever the phase of the reading an input arrives in: a person
// notices far less, a blocked window far more.
constexpr qint64 ResponseMs = 1000;

SimBoard SlowBoard() {
  return SimBoard::Ideal().WithFaults(Json{{"scan_latency_ms", ScanMs}, {"call_latency_ms", 20}});
}

// Runs the input from the event loop after delayMs, as a person's input
// arrives while the reading runs, and waits until it has had its effect.
// Returns the milliseconds from when the input was due to the effect, or -1
// when there was none within five seconds (QTRY's own count of steps is no
// clock when the loop is slow).
qint64 ResponseTo(const std::function<void()>& input, const std::function<bool()>& done, int delayMs) {
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(delayMs, input);
  if (!QTest::qWaitFor(done, 5000)) return -1;
  return clock.elapsed() - delayMs;
}

// The board's scans as [start, end] in microseconds, in the order they began.
QList<std::pair<qint64, qint64>> Scans(const SimWorld& world) {
  QList<std::pair<qint64, qint64>> scans;
  for (const Json& call : world.Calls()) {
    if (call.value("call", std::string()) != "ADC_GetScan") continue;
    scans.append({call.value("start_us", qint64{-1}), call.value("end_us", qint64{-1})});
  }
  std::sort(scans.begin(), scans.end());
  return scans;
}

}  // namespace

class WizardSlowBoard : public QObject {
  Q_OBJECT

 private slots:
  void readingAndPagesKeepUpWithoutOverlappingScans() {
    Wizard w(SlowBoard());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());

    // The reading follows the source.
    for (const double volts : {3.25, -9.5}) {
      QElapsedTimer clock;
      clock.start();
      w.world.Apply(volts);
      QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, volts, 0.001));
      QVERIFY2(clock.elapsed() <= ResponseMs, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }

    // Next and Previous, pressed while the reading runs, at different phases
    // of its ticks.
    Wizard::Type(form.OffsetExpectedEdit, QStringLiteral("-9.5"));
    const struct {
      const char* button;
      QPushButton* pressed;
      QWidget* then;
      bool gainPoint;  // the new page wants the gain point applied and typed
    } steps[] = {
        {"Next on Offset", form.NextButton, form.GainSheet, true},
        {"Next on Gain", form.NextButton, form.ConfirmSheet, false},
        {"Next on Confirm", form.NextButton, form.SaveSheet, false},
        {"Previous on Save", form.PrevButton, form.ConfirmSheet, false},
        {"Next on Confirm again", form.NextButton, form.SaveSheet, false},
    };
    int delayMs = 0;
    for (const auto& step : steps) {
      delayMs += 23;  // not a multiple of the tick
      QTest::qWait(0);
      const qint64 ms = ResponseTo([&] { QTest::mouseClick(step.pressed, Qt::LeftButton); },
                                   [&] { return w.Page() == step.then; }, delayMs % 100);
      QVERIFY2(ms >= 0 && ms <= ResponseMs, qPrintable(QStringLiteral("%1: %2 ms").arg(step.button).arg(ms)));
      if (step.gainPoint) {
        w.world.Apply(9.5);
        QVERIFY(Wizard::WaitForVolts(form.GainObservedEdit, 9.5, 0.001));
        Wizard::Type(form.GainExpectedEdit, QStringLiteral("9.5"));
      }
    }
    QVERIFY(form.AcqTime->isActive());  // the Confirm reading goes on under Save
    QVERIFY(Wizard::WaitForVolts(form.ConfirmObservedEdit, 9.5, 0.001));

    // One scan at a time, from the first page with a reading to now.
    const QList<std::pair<qint64, qint64>> scans = Scans(w.world);
    QVERIFY2(scans.size() >= 10, qPrintable(QString::number(scans.size())));
    for (qsizetype i = 0; i < scans.size(); ++i) {
      QVERIFY2(scans[i].first >= 0 && scans[i].second - scans[i].first >= ScanMs * 1000, "every scan was slow");
      if (i > 0)
        QVERIFY2(scans[i].first >= scans[i - 1].second,
                 qPrintable(QStringLiteral("scan %1 began %2 us before scan %3 ended")
                                .arg(i)
                                .arg(scans[i - 1].second - scans[i].first)
                                .arg(i - 1)));
    }
  }

  void cancelAndEscapeEndItWithinASecond_data() {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("Cancel") << false << 30;
    QTest::newRow("Escape") << true << 70;
  }
  void cancelAndEscapeEndItWithinASecond() {
    QFETCH(bool, escape);
    QFETCH(int, delayMs);
    Wizard w(SlowBoard());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, 0.0, 0.001));
    const qint64 ms = ResponseTo(
        [&] {
          if (escape)
            w.Press(Qt::Key_Escape);
          else
            w.Cancel();
        },
        [&] { return !form.isVisible(); }, delayMs);
    QVERIFY2(ms >= 0 && ms <= ResponseMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QVERIFY(!form.AcqTime->isActive());
  }
};

QTEST_MAIN(WizardSlowBoard)
#include "WizardSlowBoardTest.moc"
