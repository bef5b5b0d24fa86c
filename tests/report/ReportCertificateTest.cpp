// The certificate as a person gets it: the PDF's text read back with
// pdftotext, its pages rasterised with pdftoppm and looked at pixel by
// pixel, and the SVG plot drawn back with Qt's own SVG renderer.
// SYSCAL_KEEP_CERTIFICATES=DIR keeps the documents made, to look at.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <nlohmann/json.hpp>

#include "record/Reader.h"
#include "report/Certificate.h"
#include "report/Plot.h"

namespace {

using report::PageSize;

record::Record Example(const char* name) {
  QFile file(QStringLiteral(RECORD_EXAMPLES "/%1.json").arg(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read the example %s", name);
  return record::ReadRecord(std::string_view(file.readAll().toStdString()));
}

// Runs a poppler tool; its standard output, or a failed test.
QByteArray Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning("%s failed (is poppler-utils installed?): %s", qPrintable(program),
             process.readAllStandardError().constData());
    return {};
  }
  return process.readAllStandardOutput();
}

void Keep(const QString& name, const QByteArray& bytes) {
  const QString dir = qEnvironmentVariable("SYSCAL_KEEP_CERTIFICATES");
  if (dir.isEmpty()) return;
  QFile file(QDir(dir).filePath(name));
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

bool IsToleranceRed(QRgb c) {
  // The line's colour (198, 40, 40), allowing for antialiasing towards
  // white; orange (239, 138, 0) and blue stay out by their green or red.
  return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110 && qRed(c) - qGreen(c) > 90;
}

bool Near(QRgb c, QRgb target, int tolerance) {
  return std::abs(qRed(c) - qRed(target)) <= tolerance && std::abs(qGreen(c) - qGreen(target)) <= tolerance &&
         std::abs(qBlue(c) - qBlue(target)) <= tolerance;
}

// The rows inside the axes' box where the tolerance colour fills more than a
// quarter of the width: those of the two dashed lines, and no others.
QList<int> ToleranceRows(const QImage& image, const QRectF& box) {
  QList<int> rows;
  const int x0 = static_cast<int>(std::ceil(box.left())) + 2;
  const int x1 = static_cast<int>(std::floor(box.right())) - 2;
  for (int y = static_cast<int>(box.top()); y <= static_cast<int>(box.bottom()); ++y) {
    int red = 0;
    for (int x = x0; x <= x1; ++x) red += IsToleranceRed(image.pixel(x, y)) ? 1 : 0;
    if (red > (x1 - x0) / 4) rows << y;
  }
  return rows;
}

// Every row found lies within 2 pixels of +T or -T, and each line has rows.
void CheckToleranceLines(const QImage& image, const report::PlotFrame& frame, double tolerance) {
  const double plus = frame.Y(tolerance);
  const double minus = frame.Y(-tolerance);
  QVERIFY2(plus < frame.Y(0) && minus > frame.Y(0), "+T lies above the zero line");
  const QList<int> rows = ToleranceRows(image, frame.data);
  int atPlus = 0;
  int atMinus = 0;
  for (const int row : rows) {
    if (std::fabs(row - plus) <= 2) {
      ++atPlus;
    } else if (std::fabs(row - minus) <= 2) {
      ++atMinus;
    } else {
      QFAIL(qPrintable(QStringLiteral("a tolerance-coloured line at row %1, not at +T (%2) or -T (%3)")
                           .arg(row)
                           .arg(plus)
                           .arg(minus)));
    }
  }
  QVERIFY2(atPlus > 0, qPrintable(QStringLiteral("no line at +T, row %1").arg(plus)));
  QVERIFY2(atMinus > 0, qPrintable(QStringLiteral("no line at -T, row %1").arg(minus)));
}

// Whether a pixel of the colour lies within radius of the point.
bool ColourNear(const QImage& image, QPointF at, QRgb colour, int radius) {
  for (int y = static_cast<int>(at.y()) - radius; y <= static_cast<int>(at.y()) + radius; ++y)
    for (int x = static_cast<int>(at.x()) - radius; x <= static_cast<int>(at.x()) + radius; ++x)
      if (image.rect().contains(x, y) && Near(image.pixel(x, y), colour, 40)) return true;
  return false;
}

report::PlotFrame Scaled(report::PlotFrame f, double scale) {
  f.data = QRectF(f.data.x() * scale, f.data.y() * scale, f.data.width() * scale, f.data.height() * scale);
  return f;
}

}  // namespace

class ReportCertificateTest : public QObject {
  Q_OBJECT

 private slots:
  void textHoldsTheRecord_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("pageText");
    QTest::newRow("A4") << static_cast<int>(PageSize::A4) << QStringLiteral("595 x 842 pts (A4)");
    QTest::newRow("Letter") << static_cast<int>(PageSize::Letter) << QStringLiteral("612 x 792 pts (letter)");
  }

  void textHoldsTheRecord() {
    QFETCH(int, size);
    QFETCH(QString, pageText);
    const record::Record d = Example("calibrate");
    report::CertificateLayout layout;
    const QByteArray pdf = report::RenderCertificate(d, static_cast<PageSize>(size), &layout);
    Keep(QStringLiteral("calibrate-%1.pdf").arg(QTest::currentDataTag()), pdf);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("certificate.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();

    const QString info = QString::fromUtf8(Run(QStringLiteral("pdfinfo"), {path}));
    QVERIFY2(info.contains(pageText), qPrintable(info));
    QVERIFY2(info.contains(QStringLiteral("Pages:           %1\n").arg(layout.pages)), qPrintable(info));

    // -layout keeps each table row on its line.
    const QString text = QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, "-"}));
    const QStringList expected{
        QStringLiteral("Calibration certificate"),
        QStringLiteral("VR-3040, product ID 0x8040, with a hardware calibration table"),
        QString::fromUtf8("channel 0, \u00B110 Volts, single-ended"),
        QStringLiteral("As found: fail"),
        QStringLiteral("As left: conditional pass"),
        QStringLiteral("2026-12-15T10:01:24+01:00"),
        QStringLiteral("J. Rivera"),
        QStringLiteral("Bench calibrator, serial 4711"),
        QString::fromUtf8("50 \u00B5V + 10 ppm of the applied voltage (expanded, k = 2)"),
        QString::fromUtf8("23.1 \u00B0C"),
        QStringLiteral("2027-12-15"),
        QStringLiteral("syscal-cli 1.0.0"),
        QStringLiteral("CalCounts = 1.002431 * RawCounts - 100.6"),
        QStringLiteral("1.0024307947200017 (0x1.009f4df7d360ep+0)"),
        QStringLiteral("-100.59776000000001 (-0x1.92641b328b6d9p+6)"),
        QStringLiteral("/home/lab/cal.bin"),
        QStringLiteral("26641dd1ef7e3ba0d5173097d152034eeb4e3a94711c6f250ffebc8d5d9e7fc2"),
        QStringLiteral("conditional pass is not a pass"),
        // T = 2 counts of 20 V / 65536 = 610.3515625 uV.
        QString::fromUtf8("\u00B12 counts (\u00B1610.4 \u00B5V)"),
        QStringLiteral("Page 1 of %1").arg(layout.pages),
    };
    // Columns are apart by runs of spaces and a paragraph wraps: here one
    // space stands for each run of blanks and line ends.
    const QString flat = QString(text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    for (const QString& s : expected) QVERIFY2(flat.contains(s), qPrintable(s + QStringLiteral("\n---\n") + flat));

    // Table rows, as the example's figures give them: as found at -9.5 V,
    // e = 1739.25 - 1638.4 = 100.85 counts = 30776.98 uV; as left at 9.5 V,
    // e = 63896.375 - 63897.6 = -1.225 counts = -373.8 uV, U = 0.83248 counts
    // x 305.17578 uV = 254.05 uV, TUR = 2 / 0.832 = 2.40, below 4.
    const QStringList rows{
        QStringLiteral("-9.5 8 100.850 30777.0"),
        QStringLiteral("9.5 8 -1.225 -373.8 0.832 254.1 2.40 * conditional pass"),
    };
    for (const QString& row : rows) QVERIFY2(flat.contains(row), qPrintable(row));
    // The as-found point far beyond the axis shows its value at the edge.
    QVERIFY2(flat.contains(QStringLiteral("+100.9")), qPrintable(flat));
  }

  void pageShowsThePlot_data() {
    QTest::addColumn<QString>("example");
    QTest::addColumn<int>("size");
    QTest::newRow("calibrate A4") << QStringLiteral("calibrate") << static_cast<int>(PageSize::A4);
    QTest::newRow("verify Letter") << QStringLiteral("verify") << static_cast<int>(PageSize::Letter);
  }

  void pageShowsThePlot() {
    QFETCH(QString, example);
    QFETCH(int, size);
    const record::Record d = Example(example.toLatin1().constData());
    report::CertificateLayout layout;
    const QByteArray pdf = report::RenderCertificate(d, static_cast<PageSize>(size), &layout);
    QVERIFY(layout.plotPage >= 1 && layout.plotPage <= layout.pages);
    Keep(QStringLiteral("%1-%2.pdf").arg(example, size == static_cast<int>(PageSize::A4) ? "A4" : "Letter"), pdf);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    constexpr int Dpi = 110;
    const QString page = QString::number(layout.plotPage);
    Run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-f"), page, QStringLiteral("-l"), page,
         QStringLiteral("-png"), QStringLiteral("-singlefile"), file.fileName(), dir.filePath(QStringLiteral("page"))});
    QImage image(dir.filePath(QStringLiteral("page.png")));
    QVERIFY2(!image.isNull(), "pdftoppm made no page");
    image = image.convertToFormat(QImage::Format_RGB32);
    if (!qEnvironmentVariableIsEmpty("SYSCAL_KEEP_CERTIFICATES"))
      image.save(QDir(qEnvironmentVariable("SYSCAL_KEEP_CERTIFICATES")).filePath(example + "-plot-page.png"));

    const double scale = Dpi / 72.0;
    const report::PlotFrame frame = Scaled(report::LayoutPlot(d, layout.plotRect, 1.0), scale);

    // Not blank: the box holds a fair amount of ink.
    int ink = 0;
    const QRect box = frame.data.toAlignedRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) ink += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
    QVERIFY2(ink > box.width() * box.height() / 100, qPrintable(QStringLiteral("%1 dark pixels").arg(ink)));

    CheckToleranceLines(image, frame, d.conditions->toleranceCounts);

    // Each point's marker where its error puts it (as found left of as left).
    const std::vector<record::KindSeries> series = record::SeriesOf(d);
    const double shift = series.size() > 1 ? 3.5 * scale : 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
      const QRgb colour = series[i].kind == record::SeriesKind::AsFound ? report::AsFoundColor : report::AsLeftColor;
      const double dx = series.size() > 1 ? (i == 0 ? -shift : shift) : 0;
      for (const record::CheckResult& c : series[i].series->points) {
        const model::CheckPoint& p = c.point;
        if (std::fabs(p.ErrorCounts) > frame.limitCounts) continue;
        const QPointF at(frame.X(p.AppliedVolts) + dx, frame.Y(p.ErrorCounts));
        QVERIFY2(ColourNear(image, at, colour, 2),
                 qPrintable(QStringLiteral("no marker at %1 V, %2 counts").arg(p.AppliedVolts).arg(p.ErrorCounts)));
      }
    }
  }

  void svgIsThePlotAlone() {
    const record::Record d = Example("verify");
    const QByteArray svg = report::RenderPlotSvg(d);
    Keep(QStringLiteral("verify-plot.svg"), svg);
    QVERIFY(svg.startsWith("<?xml"));
    QVERIFY(svg.contains("viewBox=\"0 0 480 270\""));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    constexpr double Scale = 2;
    QImage image(static_cast<int>(480 * Scale), static_cast<int>(270 * Scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!qEnvironmentVariableIsEmpty("SYSCAL_KEEP_CERTIFICATES"))
      image.save(
          QDir(qEnvironmentVariable("SYSCAL_KEEP_CERTIFICATES")).filePath(QStringLiteral("verify-plot-svg.png")));
    const report::PlotFrame frame = Scaled(report::LayoutPlot(d, QRectF(0, 0, 480, 270), 1.0), Scale);
    CheckToleranceLines(image, frame, d.conditions->toleranceCounts);
    for (const record::CheckResult& c : d.checks->points)
      QVERIFY(ColourNear(image, QPointF(frame.X(c.point.AppliedVolts), frame.Y(c.point.ErrorCounts)),
                         report::AsLeftColor, 2));
  }

  void errorAxisHoldsTheBarsButNotFarOutliers() {
    // Verify: T = 1, the largest |e| + U is 0.25 + 0.764 = 1.014; x 1.15
    // headroom = 1.166, in steps of 0.5 (the nice step above 1.166 / 3):
    // the axis ends at 1.5.
    const report::PlotFrame verify = report::LayoutPlot(Example("verify"), QRectF(0, 0, 480, 270), 1.0);
    QCOMPARE(verify.limitCounts, 1.5);
    QCOMPARE(verify.tickCounts, 0.5);
    QCOMPARE(verify.lowVolts, -10.0);
    QCOMPARE(verify.highVolts, 10.0);
    // Calibrate: as found is 100.85 counts off, but the axis stops short of
    // 4 T = 8 counts; x 1.15 = 9.2, step 5 (above 9.2 / 3 = 3.07): ends at 10.
    const report::PlotFrame calibrate = report::LayoutPlot(Example("calibrate"), QRectF(0, 0, 480, 270), 1.0);
    QCOMPARE(calibrate.limitCounts, 10.0);
    // Both frames map 0 to the middle and the limits to the edges.
    QCOMPARE(verify.Y(0), verify.data.center().y());
    QCOMPARE(verify.Y(1.5), verify.data.top());
    QCOMPARE(verify.X(-10), verify.data.left());
    QCOMPARE(verify.X(10), verify.data.right());
  }

  void unipolarRangeAxis() {
    record::Record d = Example("verify");
    d.range = 6;  // 0-1 V
    const report::PlotFrame f = report::LayoutPlot(d, QRectF(0, 0, 480, 270), 1.0);
    QCOMPARE(f.lowVolts, 0.0);
    QCOMPARE(f.highVolts, 1.0);
    QCOMPARE(f.tickVolts, 0.2);
  }

  void decisionRuleSentence() {
    record::Record d = Example("verify");
    const QString simple = report::DecisionRuleSentence(d);
    // T = 1 count = 305.17578125 uV.
    QVERIFY2(simple.contains(QString::fromUtf8("T = \u00B11 count (\u00B1305.2 \u00B5V)")), qPrintable(simple));
    QVERIFY(simple.contains(QStringLiteral("not used to decide")));
    d.conditions->rule = model::DecisionRule::Guarded;
    const QString guarded = report::DecisionRuleSentence(d);
    QVERIFY(guarded.contains(QStringLiteral("conditional pass is not a pass")));
    QVERIFY(guarded.contains(QString::fromUtf8("|error| \u2264 T \u2212 U")));
  }

  void outputThatRefusesBytes() {
    const record::Record d = Example("verify");
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QVERIFY_THROWS_EXCEPTION(report::RenderError, report::RenderCertificate(d, readOnly, PageSize::A4));
    QVERIFY_THROWS_EXCEPTION(report::RenderError, report::RenderPlotSvg(d, readOnly));
    // Opened here when closed, and every byte there.
    QBuffer closed(&bytes);
    report::RenderCertificate(d, closed, PageSize::A4);
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
  }
};

QTEST_MAIN(ReportCertificateTest)
#include "ReportCertificateTest.moc"
