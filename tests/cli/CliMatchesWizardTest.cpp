// The same readings through the wizard's window and through syscal-cli give
// the same reading texts, the same function text and a byte-identical table:
// a noise-free board, one scan per point, the wizard run offscreen.
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "ui/UnitSystemCal/UnitSystemCal.h"

namespace {

// A control of the wizard by the name the Parts give it (the window keeps
// its controls private).
template <class T>
T* Control(const QObject& form, const char* name) {
  // The search covers all descendants and gives null when no object has both this name and type T.
  // Callers dereference the result at once, so the object names used below must match those set in
  // the Parts.
  return form.findChild<T*>(QString::fromLatin1(name));
}

const QString Program = QStringLiteral(SYSCAL_BINARY_DIR "/bin/syscal-cli");
const QString SimSource = QStringLiteral(SYSCAL_BINARY_DIR "/bin/orvex-sim-source");

// A file that cannot be opened gives the same empty array as an empty file, so a caller must check
// the size before it compares two results.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class CliMatchesWizard : public QObject {
  Q_OBJECT

 private slots:
  void sameTableAndText_data() {
    // One number serves both sides: the value of --range for the program and the row of RangeList
    // in the window. The two numberings must therefore stay in step.
    QTest::addColumn<int>("range");
    // The points stay text, so both sides are given the same characters and the test can look for
    // them unchanged in the program's output.
    QTest::addColumn<QString>("offsetPoint");
    QTest::addColumn<QString>("gainPoint");
    QTest::addColumn<QByteArray>("board");  // offset, gain of the board
    QTest::newRow("+-10 V") << 1 << "-9.5"
                            << "9.5" << QByteArray(R"("offset_counts": 23, "gain": 0.9975)");
    QTest::newRow("0-10 V") << 0 << "0.25"
                            << "9.75" << QByteArray(R"("offset_counts": -41.5, "gain": 1.0021)");
    QTest::newRow("0-1 V") << 6 << "0.025"
                           << "0.975" << QByteArray(R"("offset_counts": 7, "gain": 0.9991)");
    // The rows above take points at 2.5 % and 97.5 % of the span, such as -9.5 V and 9.5 V on +-10
    // V. Here they lie at 6.75 % and 80 %, so nothing can rest on symmetry.
    QTest::newRow("+-2 V, odd points") << 5 << "-1.73"
                                       << "1.2" << QByteArray(R"("offset_counts": 3.3, "gain": 1.004)");
  }

  void sameTableAndText() {
    QFETCH(int, range);
    QFETCH(QString, offsetPoint);
    QFETCH(QString, gainPoint);
    QFETCH(QByteArray, board);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scenario = dir.filePath(QStringLiteral("world.json"));
    {
      // The inner block closes the file, and so flushes it, before either side reads the board
      // from it.
      QFile f(scenario);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(R"({"boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": true, )" +
              board + R"(, "noise_counts": 0}]})");
    }
    const QString source = dir.filePath(QStringLiteral("source"));
    // Set before the program starts, because a QProcess inherits the environment of this process,
    // and before StartWizard, which runs inside it.
    qputenv("ORVEX_SIM_BOARDS", QFile::encodeName(scenario));
    qputenv("ORVEX_SIM_SOURCE", QFile::encodeName(source));
    qputenv("ORVEX_SIM_LOG", "");

    // The program, unattended.
    const QString cliFile = dir.filePath(QStringLiteral("cli.bin"));
    QProcess cli;
    cli.start(Program, {QStringLiteral("calibrate"), QStringLiteral("--range"), QString::number(range),
                        QStringLiteral("--offset-point"), offsetPoint, QStringLiteral("--gain-point"), gainPoint,
                        QStringLiteral("--out"), cliFile, QStringLiteral("--apply-command"),
                        SimSource + QStringLiteral(" {volts}")});
    QVERIFY(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(cli.exitCode() == 0, qPrintable(out + QString::fromUtf8(cli.readAllStandardError())));

    // The wizard, driven through its buttons.
    const auto apply = [&](const QString& volts) {
      // Truncation matters: "9.5" written over "-9.5" would otherwise leave "9.55". The file
      // closes when the lambda returns, so the voltage is complete before the next click takes a
      // reading.
      QFile f(source);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(volts.toLatin1());
    };
    const QString wizardFile = dir.filePath(QStringLiteral("wizard.bin"));
    ui::TWizardStart start = ui::StartWizard();
    QVERIFY(start.Ending == ui::TWizardStart::End::Run);
    const std::unique_ptr<ui::TMainForm> form = std::move(start.Form);
    form->show();
    Control<QLineEdit>(*form, "CalFileEdit")->setText(wizardFile);
    Control<QListWidget>(*form, "RangeList")->setCurrentRow(range);
    apply(offsetPoint);
    Control<QPushButton>(*form, "NextButton")->click();  // Select Range
    Control<QPushButton>(*form, "NextButton")->click();  // Offset: one reading at once
    // Comparing the page after the click shows that the wizard moved on; a refused step would
    // otherwise surface later as a puzzling difference in the readings.
    QCOMPARE(Control<QStackedWidget>(*form, "MainPages")->currentWidget(), Control<QWidget>(*form, "OffsetSheet"));
    Control<QLineEdit>(*form, "OffsetExpectedEdit")->setText(offsetPoint);
    const QString offsetReading = Control<QLineEdit>(*form, "OffsetObservedEdit")->text();
    // No event runs between here and the click, so no tick reads the new voltage
    // into the Offset page's field.
    apply(gainPoint);
    Control<QPushButton>(*form, "NextButton")->click();  // Gain: computes the offset, one reading at once
    QCOMPARE(Control<QStackedWidget>(*form, "MainPages")->currentWidget(), Control<QWidget>(*form, "GainSheet"));
    Control<QLineEdit>(*form, "GainExpectedEdit")->setText(gainPoint);
    const QString gainReading = Control<QLineEdit>(*form, "GainObservedEdit")->text();
    Control<QPushButton>(*form, "NextButton")->click();  // Confirm
    Control<QPushButton>(*form, "NextButton")->click();  // Save
    QCOMPARE(Control<QStackedWidget>(*form, "MainPages")->currentWidget(), Control<QWidget>(*form, "SaveSheet"));
    const QString function = Control<QPlainTextEdit>(*form, "FuncMemo")->toPlainText();
    Control<QPushButton>(*form, "NextButton")->click();  // Finish
    QVERIFY(!form->isVisible());

    QVERIFY2(out.contains(QStringLiteral("offset point %1 V reads %2 V").arg(offsetPoint, offsetReading)),
             qPrintable(out + offsetReading));
    QVERIFY2(out.contains(QStringLiteral("gain point %1 V reads %2 V").arg(gainPoint, gainReading)),
             qPrintable(out + gainReading));
    // The added newline ties the end of the function text to the end of an output line, so extra
    // digits printed by the program cannot pass as a match.
    QVERIFY2(out.contains(function + QLatin1Char('\n')), qPrintable(out + function));
    const QByteArray wizardBytes = ReadAll(wizardFile);
    // Checked before the comparison because two unreadable files would both come back empty and
    // compare equal.
    QCOMPARE(wizardBytes.size(), 131072);
    QVERIFY(ReadAll(cliFile) == wizardBytes);
  }
};

QTEST_MAIN(CliMatchesWizard)
#include "CliMatchesWizardTest.moc"
