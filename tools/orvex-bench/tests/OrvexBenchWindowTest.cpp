#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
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
#include <memory>
#include <string>

#include "device/sim/SourceFile.h"
#include "tools/orvex-bench/BenchWindow.h"

using orvexbench::BenchWindow;

namespace {

std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

bool IsFailure(const QLabel* status) { return status->property("failure").toBool(); }

}  // namespace

class OrvexBenchWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    source_ = dir_.filePath("source");
    QFile::remove(source_);
  }

  void cleanup() {
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
    for (QWidget* widget : QApplication::topLevelWidgets()) QVERIFY2(!widget->isVisible(), "a window was left open");
  }

  // Window title, the path shown, and a start with no source file writes nothing.
  void showsTitleAndPathWithoutWriting() {
    BenchWindow window(ToPath(source_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QString("Bench Source"));
    QVERIFY(window.pathLabel()->text().contains(source_));
    QCOMPARE(window.voltsSpin()->value(), 0.0);
    QCOMPARE(window.voltsSlider()->value(), 0);
    QVERIFY(!IsFailure(window.statusLabel()));
    QVERIFY(!QFile::exists(source_));
  }

  // The program's own path: the board's rule, here through ORVEX_SIM_SOURCE.
  void followsTheBoardsSourceEnvironment() {
    qputenv(orvexsim::SourceEnv, source_.toLocal8Bit());
    BenchWindow window(orvexsim::SourcePath());
    qunsetenv(orvexsim::SourceEnv);
    window.voltsSpin()->setValue(2.5);
    QCOMPARE(FileBytes(source_), QByteArray("2.5\n"));
  }

  void startsFromTheFilesVoltage_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("spin");
    QTest::addColumn<bool>("failure");
    QTest::newRow("volts") << QByteArray(" -9.5\n") << -9.5 << false;
    QTest::newRow("finer than a millivolt") << QByteArray("1.23456") << 1.235 << false;
    QTest::newRow("beyond the knob") << QByteArray("12") << 10.5 << true;
    QTest::newRow("not a number") << QByteArray("abc") << 0.0 << true;
    QTest::newRow("comma") << QByteArray("-9,5") << 0.0 << true;
  }

  // The file is shown as it is and left alone until the knob turns.
  void startsFromTheFilesVoltage() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, spin);
    QFETCH(bool, failure);
    WriteBytes(source_, bytes);
    BenchWindow window(ToPath(source_));
    QCOMPARE(window.voltsSpin()->value(), spin);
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
      QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
      QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr, "de_DE.UTF-8 is not installed");
      char probe[16];
      std::snprintf(probe, sizeof probe, "%.1f", 2.5);
      QCOMPARE(QByteArray(probe), QByteArray("2,5"));
    }
    BenchWindow window(ToPath(source_));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.voltsSpin()->setValue(-9.5);
    QCOMPARE(FileBytes(source_), QByteArray("-9.5\n"));
    QCOMPARE(window.voltsSpin()->text(), comma ? QString("-9,500 V") : QString("-9.500 V"));
    QVERIFY(window.statusLabel()->text().contains(comma ? "-9,500" : "-9.500"));
    QVERIFY(!IsFailure(window.statusLabel()));

    // Typed as a person does, with the locale's separator, applied on Enter.
    QLineEdit* edit = window.voltsSpin()->findChild<QLineEdit*>();
    QVERIFY(edit != nullptr);
    window.voltsSpin()->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, comma ? "4,875" : "4.875");
    QCOMPARE(FileBytes(source_), QByteArray("-9.5\n"));  // nothing until Enter
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(FileBytes(source_), QByteArray("4.875\n"));
    QCOMPARE(window.voltsSlider()->value(), 4875);

    // A millivolt step up.
    QTest::keyClick(edit, Qt::Key_Up);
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
    QCOMPARE(window.guideButtons().size(), guides.size());
    for (std::size_t i = 0; i < guides.size(); ++i) {
      QPushButton* button = window.guideButtons()[i];
      QCOMPARE(button->text(), QString::fromStdString(orvexbench::GuideLabel(guides[i], '.')));
      QTest::mouseClick(button, Qt::LeftButton);
      const int mv = static_cast<int>(std::lround(guides[i].volts * 1000));
      QCOMPARE(window.voltsSlider()->value(), mv);
      QCOMPARE(window.voltsSpin()->value(), mv / 1000.0);
      QCOMPARE(FileBytes(source_), QByteArray(orvexbench::SourceText(mv / 1000.0).c_str()));
    }
    QCOMPARE(FileBytes(source_), QByteArray("0.95\n"));
    QCOMPARE(window.guideButtons()[3]->text(), QString::fromUtf8("\u00B110 Volts: 9.500 V"));

    // The same guide again restores a file changed behind the window's back.
    WriteBytes(source_, "1\n");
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
    QCOMPARE(slider->minimum(), -10500);
    QCOMPARE(slider->maximum(), 10500);
    QCOMPARE(spin->minimum(), -10.5);
    QCOMPARE(spin->maximum(), 10.5);

    slider->setValue(1234);
    QCOMPARE(spin->value(), 1.234);
    QCOMPARE(FileBytes(source_), QByteArray("1.234\n"));

    spin->setValue(-0.001);
    QCOMPARE(slider->value(), -1);
    QCOMPARE(FileBytes(source_), QByteArray("-0.001\n"));

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(spin->value(), 0.0);
    QCOMPARE(FileBytes(source_), QByteArray("0\n"));
    QTest::keyClick(slider, Qt::Key_PageUp);
    QCOMPARE(spin->value(), 0.1);
    QCOMPARE(FileBytes(source_), QByteArray("0.1\n"));

    // The ends of the knob.
    slider->setValue(slider->maximum());
    QCOMPARE(spin->value(), 10.5);
    spin->setValue(-11);
    QCOMPARE(spin->value(), -10.5);
    QCOMPARE(slider->value(), -10500);
    QCOMPARE(FileBytes(source_), QByteArray("-10.5\n"));
    window.close();
  }

  // A file that cannot be written is reported in the status line and the
  // knob keeps working.
  void reportsAWriteFailure() {
    WriteBytes(dir_.filePath("plain"), "x");
    const QString unwritable = dir_.filePath("plain/source");
    BenchWindow window(ToPath(unwritable));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.voltsSpin()->setValue(3);
    QVERIFY(IsFailure(window.statusLabel()));
    QVERIFY2(window.statusLabel()->text().startsWith("Not applied: "), qPrintable(window.statusLabel()->text()));
    QVERIFY(window.statusLabel()->text().contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    QCOMPARE(window.voltsSlider()->value(), 3000);
    QTest::mouseClick(window.guideButtons()[0], Qt::LeftButton);
    QVERIFY(IsFailure(window.statusLabel()));
    QCOMPARE(FileBytes(dir_.filePath("plain")), QByteArray("x"));
    window.close();
  }

 private:
  QTemporaryDir dir_;
  QString source_;
};

QTEST_MAIN(OrvexBenchWindowTest)
#include "OrvexBenchWindowTest.moc"
