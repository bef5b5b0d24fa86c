// Fitting a label's text to its box by narrowing the font.
#include <QLabel>
#include <QTest>

#include "ui/Toolkit.h"

namespace {

const QString Text = QStringLiteral("This field shows the Current Reading from Channel 0");

// The label as the forms make it, with its width at full stretch.
struct Label {
  QWidget parent;
  QLabel* label;
  int natural;

  explicit Label(bool wordWrap) : label(new QLabel(Text, &parent)) {
    parent.setFont(ui::FormFont());
    label->setWordWrap(wordWrap);
    // A wrapped label's size hint is not its text's width on one line.
    natural = wordWrap ? label->fontMetrics().boundingRect(Text).width() + 1 : label->sizeHint().width();
  }
  [[nodiscard]] bool Fits(QSize box) const {
    if (label->wordWrap()) return label->heightForWidth(box.width()) <= box.height();
    return label->sizeHint().width() <= box.width();
  }
};

}  // namespace

class ToolkitFit : public QObject {
  Q_OBJECT

 private slots:
  void fitsOrNarrowsJustEnough_data() {
    QTest::addColumn<bool>("wordWrap");
    QTest::addColumn<int>("percent");  // of the width the text takes unstretched
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("narrowed");
    QTest::newRow("roomy") << false << 120 << true << false;
    QTest::newRow("exact") << false << 100 << true << false;
    QTest::newRow("a little short") << false << 95 << true << true;
    QTest::newRow("much too short") << false << 50 << false << true;
    QTest::newRow("wrapped, roomy") << true << 100 << true << false;
    QTest::newRow("wrapped, a line short") << true << 90 << true << true;
    QTest::newRow("wrapped, far too short") << true << 50 << false << true;
  }
  void fitsOrNarrowsJustEnough() {
    QFETCH(bool, wordWrap);
    QFETCH(int, percent);
    QFETCH(bool, fits);
    QFETCH(bool, narrowed);
    Label l(wordWrap);
    // Room for one line: a wrapped text too wide for the box needs a second.
    const int oneLine = wordWrap ? l.label->heightForWidth(l.natural) : l.label->sizeHint().height();
    const QSize box(l.natural * percent / 100, oneLine);
    const QFont before = l.label->font();

    QCOMPARE(ui::FitLabelText(l.label, box), fits);

    const int stretch = l.label->font().stretch();
    if (!narrowed) {
      // Left as it is: the same font, so the same glyphs as the rest of the form.
      QCOMPARE(l.label->font(), before);
      QVERIFY(l.Fits(box));
      return;
    }
    QVERIFY2(stretch > 0 && stretch < QFont::Unstretched, qPrintable(QString::number(stretch)));
    QCOMPARE(l.label->font().family(), before.family());
    QCOMPARE(l.label->font().pixelSize(), before.pixelSize());
    if (!fits) {
      QCOMPARE(stretch, 70);  // the narrowest allowed, and still too wide
      QVERIFY(!l.Fits(box));
      return;
    }
    QVERIFY(l.Fits(box));
    // Just enough: one step wider would not fit.
    QFont wider = l.label->font();
    wider.setStretch(stretch + 2);
    l.label->setFont(wider);
    QVERIFY(!l.Fits(box));
  }

  // A label narrowed for a long text widens again for a shorter one, as the
  // range guides do when the range changes.
  void shorterTextGetsItsWidthBack() {
    Label l(false);
    const QSize box(l.natural * 90 / 100, l.label->sizeHint().height());
    QVERIFY(ui::FitLabelText(l.label, box));
    QVERIFY(l.label->font().stretch() < QFont::Unstretched);

    l.label->setText(QStringLiteral("Volts"));
    QVERIFY(ui::FitLabelText(l.label, box));
    QCOMPARE(l.label->font().stretch(), int(QFont::Unstretched));
  }

  // Every control character, bidirectional control, invisible character and
  // lookalike is shown as a visible sign; everything else, including Latin-1
  // letters, is kept as it is.
  void showControlCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("VR-3040") << QStringLiteral("VR-3040");
    QTest::newRow("NUL and US") << QString(QChar(0)) + QChar(0x1F) << QStringLiteral("<NUL><US>");
    QTest::newRow("line break, return") << QStringLiteral("a\nb\rc") << QStringLiteral("a<LF>b<CR>c");
    QTest::newRow("DEL") << QStringLiteral("x\u007F") << QStringLiteral("x<DEL>");
    QTest::newRow("C1 bounds") << QStringLiteral("\u0080\u009F\u00A1") << QStringLiteral("<U+0080><U+009F>\u00A1");
    QTest::newRow("right-to-left override") << QStringLiteral("ab\u202Ecd") << QStringLiteral("ab<U+202E>cd");
    QTest::newRow("lookalikes") << QStringLiteral("SN\u200B1 VR\u20113040\u00A0")
                                << QStringLiteral("SN<U+200B>1 VR<U+2011>3040<U+00A0>");
    QTest::newRow("Latin-1 letter") << QStringLiteral("\u00E9\u00B1") << QStringLiteral("\u00E9\u00B1");
  }

  void showControlCharacters() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ui::ShowControlCharacters(text), shown);
  }
};

QTEST_MAIN(ToolkitFit)
#include "ToolkitFitTest.moc"
