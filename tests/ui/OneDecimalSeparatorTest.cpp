// The wizard and the bench source show the same decimal separator, the
// user's, even where the program's default Qt locale says otherwise. Runs
// with LC_ALL=de_DE.UTF-8: a comma.
#include <QLocale>
#include <clocale>
#include <cstring>

#include "WizardFixture.h"
#include "tools/orvex-bench/BenchWindow.h"

class OneDecimalSeparator : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    QVERIFY2(numeric != nullptr && std::strcmp(numeric, "de_DE.UTF-8") == 0,
             "the program did not take de_DE.UTF-8 from LC_ALL; is it installed?");
    // A program (or a library) may set Qt's default; it is not the user's.
    QLocale::setDefault(QLocale::c());
  }

  void bothWindowsShowTheUsersComma() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToOffset());
    // The +-10 V range's offset guide (-9.5 V), as each window shows it.
    QVERIFY2(form.OffsetInstructionsLabel->text().contains(QStringLiteral("(~-9,50 volt)")),
             qPrintable(form.OffsetInstructionsLabel->text()));
    w.world.Apply(1.25);
    QTRY_VERIFY2(form.OffsetObservedEdit->text().startsWith(QStringLiteral("1,2")),
                 qPrintable(form.OffsetObservedEdit->text()));

    orvexbench::BenchWindow bench(w.world.SourcePath().toStdString());
    QStringList offsetGuides;
    for (const QPushButton* button : bench.guideButtons())
      if (button->objectName() == QStringLiteral("guide1Offset")) offsetGuides << button->text();
    QCOMPARE(offsetGuides, QStringList{QString::fromUtf8("\u00B110 Volts: -9,500 V")});
  }
};

QTEST_MAIN(OneDecimalSeparator)
#include "OneDecimalSeparatorTest.moc"
