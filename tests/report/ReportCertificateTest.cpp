// The certificate as a person gets it: the PDF's text read back with
// pdftotext, its pages rasterised with pdftoppm and looked at pixel by
// pixel, and the SVG plot drawn back with Qt's own SVG renderer.
// SYSCAL_KEEP_CERTIFICATES=DIR keeps the documents made, to look at.
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/Calibration.h"
#include "model/Metrology.h"
#include "model/Sampling.h"
#include "record/Audit.h"
#include "record/Reader.h"
#include "record/Writer.h"
#include "report/Certificate.h"
#include "report/Plot.h"
#include "report/Text.h"
#include "tests/record/ProcedureRecord.h"

namespace {

using report::PageSize;

// The certificate's own facts: issued a few days after the run, authorized.
const report::Issue Issued{QStringLiteral("2026-12-18"), QStringLiteral("A. Chen, Head of laboratory"), false,
                           std::nullopt};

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

// A check series of a procedure's run on one range, evaluated as the run
// does: each point's error the given share of its T (from the accuracy),
// 16 samples scattered by half a count either way.
record::Series ProcedureSeries(const record::Record& d, const record::RangeSeries& r,
                               const std::vector<double>& percent, const std::vector<double>& shareOfT) {
  model::CalState state;
  model::SetRangeScale(state, r.range);
  model::CheckConditions conditions = record::JudgedBy(d.schema, *d.conditions);
  conditions.Accuracy = r.accuracy;
  if (r.budget) conditions.Cmc = r.budget->cmc;
  record::Series series;
  std::vector<model::Verdict> verdicts;
  for (std::size_t i = 0; i < percent.size(); ++i) {
    const double volts = percent[i] / 100 * model::FullScaleVolts(r.range);
    const double tolerance = model::ToleranceCountsAt(r.accuracy, r.range, volts);
    const double mean = model::IdealCounts(state, volts) + shareOfT[i] * tolerance;
    std::vector<double> counts(16);
    for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = mean + (k % 2 == 0 ? 0.5 : -0.5);
    record::CheckResult c;
    c.point = model::EvaluateCheckPoint(state, volts, counts, false, conditions);
    c.raw = model::Summarize(counts);
    verdicts.push_back(c.point.Verdict);
    series.points.push_back(c);
  }
  series.verdict = model::RunVerdict(verdicts);
  return series;
}

// A calibration by a documented procedure: every range in both modes (16),
// 300 ppm of the reading + 150 ppm of the range + 2 counts on each, as left
// a tenth of T off and half of it at the middle point; as found three
// tenths, except that +-10 V single-ended is 1.5 T off at its top point.
// The lab's CMC is 50 uV + 10 ppm, 100 uV + 10 ppm on +-1 V differential.
record::Record ProcedureRecord(bool calibration = true) {
  record::Record d = Example("calibrate3");
  d.schema = record::Schema;
  d.procedure = record::ProcedureUsed{"SYSCAL-VR3040-DC", "1", "DC voltage input, all ranges, both input modes",
                                      "VR-3040 data sheet, DC accuracy, 1 year", std::string(64, 'c')};
  d.asFound.reset();
  d.asLeft.reset();
  d.conditions->toleranceCounts = 0;
  d.settleSeconds = 0.25;
  if (!calibration) {
    d.command = "verify";
    d.points.clear();
    d.correction.reset();
    d.fit.reset();
    d.table.reset();
  }
  for (const bool differential : {false, true})
    for (int range = 0; range < model::RangeCount; ++range) {
      record::RangeSeries& r = d.ranges.emplace_back();
      r.range = range;
      r.rangeText = model::RangeTexts[static_cast<std::size_t>(range)];
      r.differential = differential;
      r.accuracy = {300, 150, 2};
      r.samples = 16;
      r.settleSeconds = 0.5;
      // On +-1 V differential the lab's CMC, 100 uV = 3.3 counts, is above
      // every k u_c: U is raised to it.
      r.budget.emplace().cmc = model::Cmc{range == 7 && differential ? 1e-4 : 5e-5, 10};
      const bool bipolar = range % 2 == 1;
      const std::vector<double> percent =
          bipolar ? std::vector<double>{-95, -50, 0, 50, 95} : std::vector<double>{5, 25, 50, 75, 95};
      const bool out = range == 1 && !differential;
      if (calibration) r.asFound = ProcedureSeries(d, r, percent, {0.3, 0.3, 0.3, 0.3, out ? 1.5 : 0.3});
      (calibration ? r.asLeft : r.checks) = ProcedureSeries(d, r, percent, {0.1, 0.1, 0.5, 0.1, 0.1});
    }
  return d;
}

// The text of each page, its runs of blanks as one space.
QStringList PageTexts(const QByteArray& pdf, int pages) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("c.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
  file.close();
  QStringList texts;
  for (int page = 1; page <= pages; ++page) {
    const QString n = QString::number(page);
    texts << QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), n,
                                                                 QStringLiteral("-l"), n, path, QStringLiteral("-")}))
                 .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
  }
  return texts;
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
    const QByteArray pdf = report::RenderCertificate(d, Issued, static_cast<PageSize>(size), &layout);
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
        // What the certificate adds, and what an earlier record lacks.
        QStringLiteral("Date of issue 2026-12-18"),
        QStringLiteral("Authorized by A. Chen, Head of laboratory on 2026-12-18."),
        QStringLiteral("Measurement record format version 2, written by an earlier release"),
        QStringLiteral("The results relate only to the item calibrated"),
        QStringLiteral("shall not be reproduced except in full without the written approval of the laboratory"),
        QStringLiteral("The as-left results hold only with the table of SHA-256 "
                       "26641dd1ef7e3ba0d5173097d152034eeb4e3a94711c6f250ffebc8d5d9e7fc2 loaded into the board."),
        QString::fromUtf8("k = 2.00, coverage probability \u2248 95 %"),
        QStringLiteral("End of certificate SC-20261215-100124"),
        // What the offset-first fit leaves at the adjustment points' mean raw
        // counts: 1.0024307947 x 1739.25 - 100.59776 - 1638.4 = 4.48 at
        // -9.5 V, 1.0024307947 x 63843 - 100.59776 - 63897.6 = -0.0085 at 9.5 V.
        QStringLiteral("from the points' mean readings it leaves 4.48 counts at the offset point and -0.01 counts "
                       "at the gain point (a two-point fit through both means leaves none)"),
    };
    // Columns are apart by runs of spaces and a paragraph wraps: here one
    // space stands for each run of blanks and line ends.
    const QString flat = QString(text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    for (const QString& s : expected) QVERIFY2(flat.contains(s), qPrintable(s + QStringLiteral("\n---\n") + flat));

    // Table rows, U to two significant digits and the reading and error to
    // U's last digit, in counts and in uV each (20 V / 65536 = 305.17578 uV
    // a count). As found at -9.5 V: U = 0.89949 -> 0.90, e = 100.85;
    // U = 274.50 uV -> 270, e = 30776.98 uV -> 30780. As left at 0 V: U =
    // 0.70925 -> 0.71, e = 0 -> 0.00, U = 216.45 uV -> 220. As left at 9.5 V:
    // U = 0.83248 -> 0.83, e = -1.225000000006 -> -1.23, reading 63896.375
    // -> 63896.38; U = 254.05 uV -> 250, e = -373.84 uV -> -370; TUR = 2 /
    // 0.832 = 2.40, below 4.
    const QStringList rows{
        QString::fromUtf8("-9.5 8 1739.25 100.85 30780 0.90 270 \u00B12 2.22 * fail"),
        QString::fromUtf8("0 8 32768.00 0.00 0 0.71 220 \u00B12 2.82 * pass"),
        QString::fromUtf8("9.5 8 63896.38 -1.23 -370 0.83 250 \u00B12 2.40 * conditional pass"),
    };
    for (const QString& row : rows) QVERIFY2(flat.contains(row), qPrintable(row + QStringLiteral("\n---\n") + flat));
    // The as-found point far beyond the axis shows its value at the edge.
    QVERIFY2(flat.contains(QStringLiteral("+100.9")), qPrintable(flat));
  }

  // A record of schema 3 with what a laboratory's run gives it: every item
  // on the page, and each point's own k (they differ) in a column.
  void schema3RecordShowsEveryItem() {
    record::Record d = Example("calibrate3");
    record::Laboratory& lab = d.laboratory.emplace();
    lab.name = "Volt Lab";
    lab.address = "1 Ohm Street, Springfield";
    lab.accreditationBody = "DAkkS";
    lab.accreditationNumber = "D-K-12345-01";
    // The lab's own statements replace the program's.
    lab.traceability = "Traced by Volt Lab to the national standards of volt.";
    lab.reproduction = "Reproduce only whole, with Volt Lab's written consent.";
    d.location = "Bench 3, Springfield";
    d.customer = "Acme Instruments";
    d.customerAddress = "7 Volta Road\nShelbyville";
    d.received = "2026-12-14";
    d.serial = "SN-0042";
    d.certificateNumber = "VL-2026-0042";
    d.startTime = "2026-12-15T09:58:02+01:00";
    d.endTime = "2026-12-15T10:03:40+01:00";
    d.appliedBy = record::AppliedBy::Command("orvex-sim-source {volts}");
    d.library = record::Library{"/usr/lib/libboard.so.1", false};
    d.conditions->humidityPercent = 41.5;
    d.conditions->maxDeviationPercent = 5;
    d.previousRecordSha256 = std::string(64, 'a');
    d.unfinished = "the adjustment was refused";
    const QByteArray pdf = report::RenderCertificate(d, Issued, PageSize::A4);
    Keep(QStringLiteral("calibrate3.pdf"), pdf);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    const QString flat =
        QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), "-"}))
            .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    const QStringList expected{
        QStringLiteral("Laboratory Volt Lab"),
        QStringLiteral("Address 1 Ohm Street, Springfield"),
        QStringLiteral("Accreditation DAkkS, number D-K-12345-01"),
        QStringLiteral("Place of calibration Bench 3, Springfield"),
        QStringLiteral("Customer Acme Instruments"),
        QStringLiteral("Customer's address 7 Volta Road Shelbyville"),
        QStringLiteral("Item received 2026-12-14"),
        QStringLiteral("Serial or asset no. SN-0042"),
        QStringLiteral("Acquisition library /usr/lib/libboard.so.1"),
        QStringLiteral("Started 2026-12-15T09:58:02+01:00 Ended 2026-12-15T10:03:40+01:00"),
        QStringLiteral("Relative humidity 41.5 %"),
        QStringLiteral("Voltages applied set by the program through the source's remote control"),
        QStringLiteral("Measurement record format version 3"),
        QStringLiteral("UNFINISHED RUN: the adjustment was refused"),
        QStringLiteral("Adjustment points a reading at most 5 % of the span from its applied voltage"),
        QStringLiteral("Previous record SHA-256 ") + QString(64, u'a'),
        QStringLiteral("Certificate No. VL-2026-0042"),
        QString::fromUtf8("k as each row states it, coverage probability \u2248 95 %"),
        QStringLiteral("Student's t at the effective degrees of freedom"),
        // The adjustment points with their readings.
        QStringLiteral("offset -9.5 8 1739.125 0.641 -9.46926"),
        QStringLiteral("gain 9.5 8 63842.625 0.916 9.45248"),
        // As left at -5 V: U = 0.87016 -> 0.87, e = 2.375 -> 2.38, reading
        // 16386.375 -> 16386.38; U = 265.55 uV -> 270, e = 724.79 uV -> 720;
        // k = 2.0546 -> 2.05. At 5 V: U = 0.76547 -> 0.77, e = 0.625 ->
        // 0.63; U = 233.60 uV -> 230, e = 190.73 uV -> 190; k = 2.0196 -> 2.02.
        QString::fromUtf8("-5 8 16386.38 2.38 720 0.87 270 2.05 \u00B12 2.30 * conditional fail"),
        QString::fromUtf8("5 8 49152.63 0.63 190 0.77 230 2.02 \u00B12 2.61 * pass"),
        QStringLiteral("End of certificate VL-2026-0042"),
        QStringLiteral("Traceability Traced by Volt Lab to the national standards of volt."),
        QStringLiteral("Reproduce only whole, with Volt Lab's written consent."),
        // The lab gave none of its own here: the program's.
        QStringLiteral("The results relate only to the item calibrated, as received"),
    };
    QVERIFY2(!flat.contains(QStringLiteral("except in full without the written approval")), qPrintable(flat));
    // The page reads as a lab writes it, not as the command line does.
    for (const char* jargon : {"--max-deviation", "orvex-sim-source", "schema", "the command "})
      QVERIFY2(!flat.contains(QLatin1String(jargon)), jargon);
    for (const QString& s : expected) QVERIFY2(flat.contains(s), qPrintable(s + QStringLiteral("\n---\n") + flat));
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
    const QByteArray pdf = report::RenderCertificate(d, Issued, static_cast<PageSize>(size), &layout);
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
    // The range's ends lie 12 points inside the box: a marker shifted
    // sideways and its bar's cap are never cut.
    QVERIFY(std::fabs(verify.X(-10) - verify.data.left() - 12) < 1e-9);
    QVERIFY(std::fabs(verify.data.right() - verify.X(10) - 12) < 1e-9);
  }

  void extremeTolerancesKeepAReadableAxis_data() {
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("tick");
    // The verify example's points reach 0.25 + 0.764 = 1.014, 1.014 and 0.2
    // (one sample, no bar).
    // T = 0: the points alone, 1.014 x 1.15 = 1.166 in steps of 0.5.
    QTest::newRow("zero") << 0.0 << 1.5 << 0.5;
    // T = 1e6: the band, 1.15e6 in steps of 5e5 (the nice step above 3.8e5).
    QTest::newRow("huge") << 1e6 << 1.5e6 << 5e5;
    // T = 1e-3: every point is beyond 4 T, so the axis reaches the nearest,
    // 0.2 x 1.15 = 0.23, in steps of 0.1 (above 0.077).
    QTest::newRow("tiny") << 1e-3 << 0.3 << 0.1;
  }

  void extremeTolerancesKeepAReadableAxis() {
    QFETCH(double, tolerance);
    QFETCH(double, limit);
    QFETCH(double, tick);
    record::Record d = Example("verify");
    d.conditions->toleranceCounts = tolerance;
    const report::PlotFrame f = report::LayoutPlot(d, QRectF(0, 0, 480, 270), 1.0);
    QVERIFY2(std::fabs(f.limitCounts - limit) < limit * 1e-12, qPrintable(QString::number(f.limitCounts)));
    QVERIFY2(std::fabs(f.tickCounts - tick) < tick * 1e-12, qPrintable(QString::number(f.tickCounts)));
    // And it draws, on a page and alone.
    QVERIFY(report::RenderCertificate(d, Issued, PageSize::A4).startsWith("%PDF-"));
    const QByteArray svg = report::RenderPlotSvg(d);
    Keep(QStringLiteral("tolerance-%1.svg").arg(QTest::currentDataTag()), svg);
    QVERIFY(QSvgRenderer(svg).isValid());
  }

  // Every page names the certificate and its page; a record from the
  // simulated board says so on every page.
  void everyPageNamesTheCertificate_data() {
    QTest::addColumn<bool>("simulated");
    QTest::newRow("simulated board") << true;
    QTest::newRow("board maker's library") << false;
  }

  void everyPageNamesTheCertificate() {
    QFETCH(bool, simulated);
    record::Record d = Example("calibrate");
    // A number as long as the default ones (prefix, serial, start time).
    const QString number = QStringLiteral("ECL-DAQ-0042-20261219T173004-7KQ3M");
    d.certificateNumber = number.toStdString();
    d.library = record::Library{simulated ? "liborvexsim.so" : "libboard.so", simulated};
    // Enough points for three pages or more.
    const record::CheckResult point = d.asLeft->points.front();
    d.asLeft->points.assign(90, point);
    report::CertificateLayout layout;
    const QByteArray pdf = report::RenderCertificate(d, Issued, PageSize::A4, &layout);
    Keep(QStringLiteral("pages-%1.pdf").arg(simulated ? "simulated" : "board"), pdf);
    QVERIFY2(layout.pages >= 3, qPrintable(QString::number(layout.pages)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    const QString mark = QString::fromUtf8("SIMULATED BOARD \u2014 NOT A CALIBRATION");
    for (int page = 1; page <= layout.pages; ++page) {
      const QString n = QString::number(page);
      const QString text = QString::fromUtf8(Run(QStringLiteral("pdftotext"),
                                                 {QStringLiteral("-f"), n, QStringLiteral("-l"), n, path, "-"}))
                               .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
      QVERIFY2(text.contains(QStringLiteral("Certificate No. ") + number), qPrintable(n + ": " + text));
      // The first page's heading gives the number whole beside the title.
      if (page == 1) {
        const QStringList lines =
            QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), n,
                                                                QStringLiteral("-l"), n, path, "-"}))
                .split(u'\n');
        QVERIFY2(lines.mid(0, 3).join(u'\n').contains(number), qPrintable(lines.mid(0, 3).join(u'\n')));
      }
      // The header of a continued page gives the number whole on its own
      // line, not only the footer.
      if (page > 1) {
        const QStringList lines =
            QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), n,
                                                                QStringLiteral("-l"), n, path, "-"}))
                .split(u'\n');
        const auto header = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
          // The title, shortened where the number takes the room.
          return line.contains(QString::fromUtf8("Calibration certificate \u2014 VR-3040 (conti"));
        });
        QVERIFY2(header != lines.end(), qPrintable(n + ": " + lines.join(u'\n')));
        QVERIFY2(header->contains(QStringLiteral("Certificate No. ") + number), qPrintable(n + ": " + *header));
      }
      QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(layout.pages)), qPrintable(text));
      // The line in the footer (and under the first page's heading).
      QCOMPARE(text.count(mark), simulated ? (page == 1 ? 2 : 1) : 0);
      // The large mark across the page's middle, in its pale red (198, 40,
      // 40 at 35 % over white: about 234, 180, 180), which nothing else has.
      Run(QStringLiteral("pdftoppm"),
          {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), n, QStringLiteral("-l"), n,
           QStringLiteral("-png"), QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("page"))});
      const QImage image = QImage(dir.filePath(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
      QVERIFY(!image.isNull());
      int pale = 0;
      for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = 0; x < image.width(); ++x) pale += Near(image.pixel(x, y), qRgb(234, 180, 180), 22) ? 1 : 0;
      QVERIFY2(simulated ? pale > 300 : pale < 30,
               qPrintable(QStringLiteral("page %1: %2 pale red pixels").arg(page).arg(pale)));
    }
  }

  // Texts from the record are shown as they are: markup stays text, a
  // control or a bidirectional override is shown by its code point rather
  // than obeyed, an unbreakable name wraps whole, and the SVG stays XML.
  void hostileTextsStayText() {
    record::Record d = Example("calibrate");
    d.boardName =
        "R&D <b>bold</b> \"q\" ]]> \xE2\x80\xAE"
        "evil\x01";
    d.conditions->operatorName =
        "J. Rivera \xE2\x81\xA6"
        "isolated";
    const std::string longName = "/lab/" + std::string(260, 'x') + ".bin";
    d.table->path = longName;
    const QByteArray svg = report::RenderPlotSvg(d);
    Keep(QStringLiteral("hostile.svg"), svg);
    QTemporaryDir dir;
    QFile svgFile(dir.filePath(QStringLiteral("p.svg")));
    QVERIFY(svgFile.open(QIODevice::WriteOnly) && svgFile.write(svg) == svg.size());
    svgFile.close();
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), svgFile.fileName()});
    QVERIFY(xmllint.waitForFinished(60000));
    QVERIFY2(xmllint.exitCode() == 0, xmllint.readAllStandardError().constData());

    const QByteArray pdf = report::RenderCertificate(d, Issued, PageSize::A4);
    Keep(QStringLiteral("hostile.pdf"), pdf);
    QFile pdfFile(dir.filePath(QStringLiteral("c.pdf")));
    QVERIFY(pdfFile.open(QIODevice::WriteOnly) && pdfFile.write(pdf) == pdf.size());
    pdfFile.close();
    const QString text = QString::fromUtf8(Run(QStringLiteral("pdftotext"), {pdfFile.fileName(), "-"}));
    QVERIFY2(text.contains(QStringLiteral("R&D <b>bold</b> \"q\" ]]> <U+202E>evil<SOH>")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("J. Rivera <U+2066>isolated")), qPrintable(text));
    QVERIFY(!text.contains(QChar(0x202E)));
    // Wrapped over lines, but every character there.
    const QString joined = QString(text).remove(QRegularExpression(QStringLiteral("\\s+")));
    QVERIFY2(joined.contains(QString::fromStdString(longName)), qPrintable(text));
  }

  // One sample gives no uncertainty: such a record makes only a verification
  // statement, which says so and shows no U.
  void verificationOnlyStatesNoUncertainty() {
    const record::Record d = Example("verify");
    QCOMPARE(report::PointWithoutUncertainty(d), std::optional<QString>(QStringLiteral("points[2] at 9 V")));
    QCOMPARE(report::PointWithoutUncertainty(Example("calibrate")), std::nullopt);
    report::Issue issue = Issued;
    issue.verificationOnly = true;
    const QByteArray pdf = report::RenderCertificate(d, issue, PageSize::A4);
    Keep(QStringLiteral("verification-only.pdf"), pdf);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.pdf")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    const QString flat =
        QString::fromUtf8(Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), "-"}))
            .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    QVERIFY2(flat.contains(QStringLiteral("Verification statement")), qPrintable(flat));
    QVERIFY2(flat.contains(QStringLiteral("This is a verification statement without uncertainty")), qPrintable(flat));
    // The rule without U, and no U, k or TUR column: "TUR" only in the
    // statement's words.
    QVERIFY2(flat.contains(QStringLiteral("within the tolerance T = ")) &&
                 !flat.contains(QStringLiteral("not used to decide")),
             qPrintable(flat));
    QVERIFY2(flat.count(QStringLiteral("TUR")) == 1 && !flat.contains(QStringLiteral("coverage probability")),
             qPrintable(flat));
    // The error to a thousandth, as without a U: -5 V, 0.25 counts = 76.3 uV.
    QVERIFY2(flat.contains(QString::fromUtf8("-5 4 ")) && flat.contains(QStringLiteral(" 0.250 76.3 ")),
             qPrintable(flat));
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
    // Each rule states its risk; the simple one also without U.
    const QString fiftyPercent = QStringLiteral("false acceptance is up to 50 %");
    QVERIFY2(simple.contains(fiftyPercent), qPrintable(simple));
    QVERIFY(report::DecisionRuleSentence(d, false).contains(fiftyPercent));
    // A record of schema 2 was judged without the inconclusive verdict.
    QVERIFY2(!simple.contains(QStringLiteral("inconclusive")), qPrintable(simple));
    d.conditions->rule = model::DecisionRule::Guarded;
    const QString guarded = report::DecisionRuleSentence(d);
    QVERIFY(guarded.contains(QStringLiteral("conditional pass is not a pass")));
    QVERIFY(guarded.contains(QString::fromUtf8("|error| \u2264 T \u2212 U")));
    QVERIFY2(guarded.contains(QStringLiteral("false acceptance of a passing point below 2.3 %")), qPrintable(guarded));
    QVERIFY(!guarded.contains(fiftyPercent));
    d.schema = 4;
    for (const auto rule : {model::DecisionRule::Simple, model::DecisionRule::Guarded}) {
      d.conditions->rule = rule;
      const QString sentence = report::DecisionRuleSentence(d);
      QVERIFY2(sentence.contains(QStringLiteral("Where U is not smaller than T no statement of conformity can be "
                                                "made (ILAC-G8:09/2019, 4.2): such a point is inconclusive")),
               qPrintable(sentence));
    }
  }

  // A text of the certificate, with line ends, and flat.
  static QString PdfText(const QByteArray& pdf, const QStringList& options = {QStringLiteral("-layout")}) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
    file.close();
    return QString::fromUtf8(Run(QStringLiteral("pdftotext"), options + QStringList{file.fileName(), "-"}));
  }

  // A source program called "prompt" is a source; only the prompt is the
  // operator.
  void appliedByTheOperatorOrTheSource_data() {
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the operator's prompt") << true << QStringLiteral("set by the operator before each point");
    QTest::newRow("a source command called prompt")
        << false << QStringLiteral("set by the program through the source's remote control");
  }
  void appliedByTheOperatorOrTheSource() {
    QFETCH(bool, prompt);
    QFETCH(QString, shown);
    record::Record d = Example("calibrate3");
    d.schema = record::Schema;
    d.appliedBy = prompt ? record::AppliedBy::Prompt() : record::AppliedBy::Command("prompt");
    const QString text = PdfText(report::RenderCertificate(d, Issued, PageSize::A4))
                             .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    QVERIFY2(text.contains(QStringLiteral("Voltages applied ") + shown), qPrintable(text));
  }

  // What the as-left results hold with: the table loaded into the board, or
  // on a board without one the correction function; neither without them.
  void asLeftHoldsOnlyWithItsCorrection() {
    const QString table = QStringLiteral("The as-left results hold only with the table of SHA-256 ");
    const QString function = QStringLiteral(
        "The as-left results hold only with the correction function %1 applied "
        "in software to the board's readings.");
    record::Record single = Example("calibrate3");
    single.schema = record::Schema;
    record::Record procedure = ProcedureRecord();
    for (record::Record* d : {&single, &procedure}) {
      const auto text = [](const record::Record& r) {
        return PdfText(report::RenderCertificate(r, Issued, PageSize::A4))
            .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
      };
      const QString said = function.arg(QString::fromStdString(d->correction->functionText));
      QString withTable = text(*d);
      QVERIFY2(withTable.contains(table) && !withTable.contains(said), qPrintable(withTable));
      d->table.reset();
      const QString withFunction = text(*d);
      QVERIFY2(withFunction.contains(said) && !withFunction.contains(table), qPrintable(withFunction));
      d->asLeft.reset();
      for (record::RangeSeries& r : d->ranges) r.asLeft.reset();
      QVERIFY2(!text(*d).contains(QStringLiteral("The as-left results hold only")), qPrintable(text(*d)));
    }
  }

  // The lab file's address as the lab wrote it: each line a line of the page.
  void addressKeepsItsLines() {
    record::Record d = Example("calibrate3");
    d.laboratory.emplace().name = "Example Calibration Laboratory";
    d.laboratory->address = "Musterstra\u00dfe 1\n12345 Musterstadt\r\nGermany";
    const QString text = PdfText(report::RenderCertificate(d, Issued, PageSize::A4));
    QStringList lines;
    for (const QString& line : text.split(u'\n')) lines << line.trimmed();
    const qsizetype first = std::find_if(lines.begin(), lines.end(),
                                         [](const QString& l) {
                                           return l.startsWith(QStringLiteral("Address")) &&
                                                  l.endsWith(QString::fromUtf8("Musterstra\u00dfe 1"));
                                         }) -
                            lines.begin();
    QVERIFY2(first < lines.size(), qPrintable(text));
    QCOMPARE(lines.value(first + 1), QStringLiteral("12345 Musterstadt"));
    QCOMPARE(lines.value(first + 2), QStringLiteral("Germany"));
    QVERIFY2(!text.contains(QStringLiteral("<U+000")), qPrintable(text));
  }

  // ILAC-P14: a U that is the lab's CMC is marked in its row, the mark is
  // explained under the table, and the statement names the budget; a row
  // whose k u_c was above the CMC carries no mark.
  void aURaisedToTheCmcIsMarked() {
    record::Record d = Example("verify3");
    d.schema = 4;
    record::Budget& budget = d.conditions->budget.emplace();
    budget.cmc = model::Cmc{4e-4, 10};
    budget.contributions = {{"drift of the standard", {3e-6, 2, model::Distribution::Rectangular}}};
    QVERIFY(d.checks->points.size() >= 2);
    for (record::CheckResult& c : d.checks->points) c.point.RaisedToCmc = false;
    model::CheckPoint& raised = d.checks->points[0].point;
    raised.RaisedToCmc = true;
    raised.ExpandedCounts = 1.47456;
    raised.ExpandedVolts = 4.5e-4;
    const QString text = PdfText(report::RenderCertificate(d, Issued, PageSize::A4));
    const QString flat = QString(text).replace(QRegularExpression("\\s+"), " ");
    QCOMPARE(text.count(QString::fromUtf8("1.5 \u2020")), 1);
    QCOMPARE(text.count(QString::fromUtf8("450 \u2020")), 1);
    QVERIFY2(
        flat.contains(QString::fromUtf8("\u2020 U raised to the laboratory's CMC at this voltage: k \u00B7 u_c was "
                                        "smaller (ILAC-P14).")),
        qPrintable(flat));
    QVERIFY2(flat.contains(QStringLiteral("the laboratory's own contributions: drift of the standard.")),
             qPrintable(flat));
    QVERIFY2(flat.contains(QString::fromUtf8("No U is below the laboratory's CMC on this range, 400 \u00B5V + 10 ppm")),
             qPrintable(flat));
    // Without a raise, neither mark nor note.
    raised.RaisedToCmc = false;
    const QString plain = PdfText(report::RenderCertificate(d, Issued, PageSize::A4));
    QVERIFY2(!plain.contains(QString::fromUtf8("\u2020")), qPrintable(plain));
  }

  // A large U: the counts and the uV columns state the same rounded error.
  // On +-10 V a count is 305.17578125 uV. e = 23.2 counts (7080.08 uV), U =
  // 1081 counts -> 1100 (last digit 100 counts), U = 329895.0 uV -> 330000
  // (last digit 10000 uV): 23.2 counts is 0 to the hundred; in uV it is the
  // same 0, where 7080 rounded on its own made 10000.
  void columnsRoundTheSameError() {
    record::Record d = Example("verify3");
    model::CheckPoint& p = d.checks->points[0].point;
    constexpr double Vpc = 20.0 / 65536;
    p.ErrorCounts = 23.2;
    p.ErrorVolts = 23.2 * Vpc;
    p.ExpandedCounts = 1081;
    p.ExpandedVolts = 1081 * Vpc;
    const QString flat =
        PdfText(report::RenderCertificate(d, Issued, PageSize::A4)).replace(QRegularExpression("\\s+"), " ");
    QVERIFY2(flat.contains(QStringLiteral(" 0 0 1100 330000 ")), qPrintable(flat));
    QVERIFY2(!flat.contains(QStringLiteral(" 0 10000 1100 ")), qPrintable(flat));
  }

  // A heading never ends a page without its table, and the statements stay
  // with the last table (and the plot) where they fit: no page holds only
  // the statements and the end line.
  void headingsStayWithTheirTables_data() {
    QTest::addColumn<QString>("example");
    QTest::addColumn<int>("size");
    for (const char* example : {"calibrate", "calibrate3", "verify", "verify3"}) {
      QTest::newRow(QByteArray(example) + " A4") << QString::fromLatin1(example) << static_cast<int>(PageSize::A4);
      QTest::newRow(QByteArray(example) + " Letter")
          << QString::fromLatin1(example) << static_cast<int>(PageSize::Letter);
    }
  }

  void headingsStayWithTheirTables() {
    QFETCH(QString, example);
    QFETCH(int, size);
    record::Record d = Example(example.toLatin1().constData());
    d.laboratory.emplace().name = "Example Calibration Laboratory";
    d.laboratory->address = "Musterstra\u00dfe 1\n12345 Musterstadt\nGermany";
    d.customer = "ACME Test GmbH";
    report::CertificateLayout layout;
    const QByteArray pdf = report::RenderCertificate(d, Issued, static_cast<PageSize>(size), &layout);
    Keep(QStringLiteral("breaks-%1-%2.pdf").arg(example).arg(size), pdf);
    const QString lastTable = QStringLiteral(" \u2014 verdict: ");
    for (int page = 1; page <= layout.pages; ++page) {
      const QString n = QString::number(page);
      const QString text = PdfText(pdf, {QStringLiteral("-layout"), QStringLiteral("-f"), n, QStringLiteral("-l"), n})
                               .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
      if (text.contains(QStringLiteral("Adjustment points Point")) || text.contains(QStringLiteral(" Point Applied")))
        QVERIFY2(text.contains(QStringLiteral("Adjustment points Point Applied")), qPrintable(n + ": " + text));
      if (text.contains(QStringLiteral("Statements"))) {
        QVERIFY2(text.contains(lastTable), qPrintable(n + ": " + text));
        const auto tables = record::SeriesOf(d);
        QVERIFY2(text.contains(report::SeriesTitle(tables.back().kind) + lastTable), qPrintable(n + ": " + text));
      }
      QVERIFY2(!text.trimmed().endsWith(QStringLiteral("Adjustment points")), qPrintable(n + ": " + text));
    }
  }

  // A documented procedure's calibration of every range and mode: the
  // method and the maker's stated accuracy named, the summary on the first
  // page, each range's rows with the T of its point and its plot, and
  // nothing run off a page or laid over another.
  void procedureCertificate_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("A4") << static_cast<int>(PageSize::A4);
    QTest::newRow("Letter") << static_cast<int>(PageSize::Letter);
  }
  void procedureCertificate() {
    QFETCH(int, size);
    const record::Record d = ProcedureRecord();
    report::CertificateLayout layout;
    const QByteArray pdf = report::RenderCertificate(d, Issued, static_cast<PageSize>(size), &layout);
    Keep(QStringLiteral("procedure-%1.pdf").arg(QTest::currentDataTag()), pdf);
    const QStringList pages = PageTexts(pdf, layout.pages);
    QCOMPARE(pages.size(), layout.pages);
    const QString& first = pages.front();
    const QString all = pages.join(u' ');

    // The method, the stated accuracy the verdicts rest on, and the rule.
    for (const QString& s :
         {QStringLiteral("Method documented procedure SYSCAL-VR3040-DC, revision 1: DC voltage input, all ranges, "
                         "both input modes"),
          QStringLiteral("Procedure's SHA-256 ") + QString(64, u'c'),
          QStringLiteral("Tolerances from VR-3040 data sheet, DC accuracy, 1 year"),
          QString::fromUtf8("conforms to the accuracy stated in \u201CVR-3040 data sheet, DC accuracy, 1 "
                            "year\u201D, from which the procedure SYSCAL-VR3040-DC, revision 1, takes every "
                            "tolerance"),
          QStringLiteral("Settling time 0.25 s after each voltage is set, then each range's own as its results "
                         "state"),
          QStringLiteral("Samples 16 a point, after a settling time of 0.5 s"), QStringLiteral("Guarded acceptance"),
          QStringLiteral("As found: fail (1 of 16 not passing) As left: pass"),
          QString::fromUtf8("channel 0, 16 ranges and input modes (the summary lists them); adjusted on \u00B110 "
                            "Volts, single-ended")})
      QVERIFY2(all.contains(s), qPrintable(s + QStringLiteral("\n---\n") + all));

    // The summary on the first page, a row per range and mode: as left each
    // is half its T off at the middle point, 50 %.
    QVERIFY2(first.contains(QStringLiteral("Results by range and input mode")), qPrintable(first));
    QCOMPARE(first.count(QStringLiteral(" 50 %")), 16);
    QVERIFY2(first.contains(QString::fromUtf8("\u00B110 Volts single-ended fail pass 5 ")), qPrintable(first));
    QVERIFY2(first.contains(QString::fromUtf8("\u00B110 Volts differential pass pass 5 ")), qPrintable(first));

    // Each range's rows state the T of their point: on +-10 V at 9.5 V,
    // (300e-6 x 9.5 + 150e-6 x 10) V / (20 V / 65536) + 2 = 16.25408 counts;
    // at 0 V, 4.9152 + 2; on 0-1 V at 0.95 V, (300e-6 x 0.95 + 150e-6) V x
    // 65536 + 2 = 30.50816; five digits each.
    for (const QString& t :
         {QStringLiteral("\u00B116.254 "), QStringLiteral("\u00B16.9152 "), QStringLiteral("\u00B130.508 ")})
      QVERIFY2(all.contains(t), qPrintable(t));
    for (const record::RangeSeries& r : d.ranges)
      QVERIFY2(all.contains(report::RangeModeText(r) + QStringLiteral(" Tolerance 300 ppm of the reading + 150 ppm "
                                                                      "of the range's ")),
               qPrintable(report::RangeModeText(r)));

    // A plot per range and mode, each whole inside the page's text area and
    // none over another; the statements end the document with a table.
    QCOMPARE(layout.plots.size(), d.ranges.size());
    const QSizeF page = size == static_cast<int>(PageSize::A4) ? QSizeF(595, 842) : QSizeF(612, 792);
    const QRectF area(50, 50, page.width() - 100, page.height() - 100);
    for (std::size_t i = 0; i < layout.plots.size(); ++i) {
      const report::PlacedPlot& p = layout.plots[i];
      QVERIFY2(area.contains(p.rect), qPrintable(QString::number(i)));
      if (i > 0 && layout.plots[i - 1].page == p.page) QVERIFY(!layout.plots[i - 1].rect.intersects(p.rect));
      // The plot follows its range's tables on its page.
      const QString heading = report::RangeModeText(d.ranges[i]);
      QVERIFY2(pages[p.page - 1].contains(heading + QStringLiteral(": error against applied voltage")),
               qPrintable(heading));
      QVERIFY2(pages[p.page - 1].contains(QStringLiteral("As left \u2014 verdict: ")), qPrintable(heading));
    }
    // The last range's U is the lab's CMC, marked in its rows and said under
    // its tables; no other range's is.
    const QString raised = QString::fromUtf8("\u2020 U raised to the laboratory's CMC at this voltage");
    QVERIFY2(pages.back().contains(raised) && pages.back().contains(QString::fromUtf8("3.3 \u2020 100 \u2020")),
             qPrintable(pages.back()));
    QCOMPARE(all.count(raised), 2);
    QVERIFY2(all.contains(QString::fromUtf8("Laboratory's CMC 100 \u00B5V + 10 ppm of the voltage")), qPrintable(all));
    QVERIFY2(pages.back().contains(QStringLiteral("As left \u2014 verdict: ")) &&
                 pages.back().contains(QStringLiteral("Statements")),
             qPrintable(pages.back()));
  }

  // A heading keeps its first lines: a procedure's long title (its method
  // field many lines tall) moves the "Calibration" heading with it.
  void longTitleKeepsItsHeading() {
    record::Record d = ProcedureRecord();
    d.procedure->title = QString(QStringLiteral("Title ")).repeated(333).toStdString() + "end";
    report::CertificateLayout layout;
    const QByteArray pdf = report::RenderCertificate(d, Issued, PageSize::A4, &layout);
    const QStringList pages = PageTexts(pdf, layout.pages);
    const auto method = std::find_if(pages.begin(), pages.end(), [](const QString& page) {
      return page.contains(QStringLiteral("documented procedure SYSCAL-VR3040-DC"));
    });
    QVERIFY(method != pages.end());
    QVERIFY2(method->contains(QStringLiteral("Calibration Method documented procedure SYSCAL-VR3040-DC")),
             qPrintable(*method));
    for (const QString& page : pages)
      QVERIFY2(!page.trimmed().endsWith(QStringLiteral(" Calibration")), qPrintable(page));
  }

  // A verification by a procedure: the check's verdict per range, a point
  // without U named with its range, and the statement without U leaves the
  // TUR out of the summary too.
  void procedureVerification() {
    record::Record d = ProcedureRecord(false);
    QCOMPARE(report::PointWithoutUncertainty(d), std::nullopt);
    const QStringList pages = [&] {
      report::CertificateLayout layout;
      const QByteArray pdf = report::RenderCertificate(d, Issued, PageSize::A4, &layout);
      Keep(QStringLiteral("procedure-verify.pdf"), pdf);
      return PageTexts(pdf, layout.pages);
    }();
    QVERIFY2(pages.front().contains(QStringLiteral("Range Input Verdict Points Lowest Largest TUR |error| / T")),
             qPrintable(pages.front()));
    QVERIFY2(pages.front().contains(QString::fromUtf8("\u00B12 Volts differential pass 5 ")),
             qPrintable(pages.front()));
    QVERIFY2(pages.front().contains(QStringLiteral("Checked: pass")), qPrintable(pages.front()));

    // A procedure that names no document its accuracy is taken from says so.
    d.procedure->accuracyReference.clear();
    const QString none = PdfText(report::RenderCertificate(d, Issued, PageSize::A4))
                             .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    for (const QString& s :
         {QStringLiteral("Tolerances from not given: the procedure names no document"),
          QStringLiteral("conforms to the accuracy of the procedure SYSCAL-VR3040-DC, revision 1, which names no "
                         "document it is taken from")})
      QVERIFY2(none.contains(s), qPrintable(s + QStringLiteral("\n---\n") + none));

    record::RangeSeries& r = d.ranges[3];
    r.checks->points[2].point.ExpandedCounts.reset();
    r.checks->points[2].point.Tur.reset();
    QCOMPARE(report::PointWithoutUncertainty(d),
             std::optional<QString>(QString::fromUtf8("points[2] at 0 V on \u00B15 Volts, single-ended")));
    d.conditions->rule = model::DecisionRule::Simple;
    report::Issue issue = Issued;
    issue.verificationOnly = true;
    const QByteArray pdf = report::RenderCertificate(d, issue, PageSize::A4);
    const QString first = PageTexts(pdf, 1).value(0);
    QVERIFY2(first.contains(QStringLiteral("Range Input Verdict Points Largest |error| / T")), qPrintable(first));
    QVERIFY2(!first.contains(QStringLiteral("TUR")), qPrintable(first));
  }

  // A run that stopped after its as-found check: each range says what was
  // not measured, and the summary holds no figures it does not have.
  void unfinishedProcedureRun() {
    record::Record d = ProcedureRecord();
    d.unfinished = "the adjustment was refused";
    d.correction.reset();
    d.table.reset();
    for (record::RangeSeries& r : d.ranges) r.asLeft.reset();
    const QString first = PageTexts(report::RenderCertificate(d, Issued, PageSize::A4), 1).value(0);
    QVERIFY2(first.contains(QString::fromUtf8("\u00B110 Volts single-ended fail not measured \u2014 \u2014 \u2014")),
             qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral("As found: fail (1 of 16 not passing)")) &&
                 !first.contains(QStringLiteral("As left:")),
             qPrintable(first));
  }

  // The procedure's texts come from a file: a long title wraps whole, and a
  // control or a bidirectional override anywhere is shown, not obeyed.
  void procedureTextsAreShownNotObeyed() {
    record::Record d = ProcedureRecord();
    const std::string title = "DC voltage " + std::string(300, 'x') + " and " + std::string(40, 'y') + " \x1b[2J";
    d.procedure->title = title;
    d.procedure->id =
        "ID-\xE2\x80\xAE"
        "1%2";
    d.procedure->accuracyReference =
        "data sheet \xE2\x81\xA6"
        "rev. A\x07";
    d.ranges[1].rangeText =
        "\xE2\x80\xAE"
        "stloV 01\xC2\xB1";
    const QByteArray pdf = report::RenderCertificate(d, Issued, PageSize::A4);
    Keep(QStringLiteral("procedure-hostile.pdf"), pdf);
    const QString text = PdfText(pdf, {});
    // "%2" stays as typed, never filled in.
    for (const QString& shown :
         {QStringLiteral("ID-<U+202E>1%2, revision 1"), QStringLiteral("data sheet <U+2066>rev. A<BEL>"),
          QString::fromUtf8("<U+202E>stloV 01\u00B1")})
      QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral("\n---\n") + text));
    for (const char16_t c : {u'\u202E', u'\u2066', u'\x1b', u'\x07'}) QVERIFY(!text.contains(QChar(c)));
    const QString joined = QString(text).remove(QRegularExpression(QStringLiteral("\\s+")));
    QVERIFY2(joined.contains(QString::fromStdString("DCvoltage" + std::string(300, 'x') + "and" + std::string(40, 'y') +
                                                    "<ESC>[2J")),
             qPrintable(text));
  }

  // The SVG of a procedure's run: every range's plot one below the other,
  // each T line following the accuracy (higher at 9.5 V than at 0 V).
  void procedureSvgHasEveryRange() {
    const record::Record d = ProcedureRecord();
    const QByteArray svg = report::RenderPlotSvg(d);
    Keep(QStringLiteral("procedure-plot.svg"), svg);
    QVERIFY(svg.contains("viewBox=\"0 0 480 4320\""));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    constexpr double Scale = 2;
    QImage image(static_cast<int>(480 * Scale), static_cast<int>(4320 * Scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!qEnvironmentVariableIsEmpty("SYSCAL_KEEP_CERTIFICATES"))
      image.save(QDir(qEnvironmentVariable("SYSCAL_KEEP_CERTIFICATES")).filePath(QStringLiteral("procedure-svg.png")));
    // +-10 V single-ended, the second plot: T = 6.9152 counts at 0 V and
    // 16.25408 at 9.5 V.
    const report::PlotData plot = report::PlotOf(d, d.ranges[1]);
    const report::PlotFrame frame = Scaled(report::LayoutPlot(plot, QRectF(0, 270, 480, 270), 1.0), Scale);
    const auto red = [&](double volts, double counts) {
      const QPointF at(frame.X(volts), frame.Y(counts));
      for (int y = static_cast<int>(at.y()) - 2; y <= static_cast<int>(at.y()) + 2; ++y)
        for (int x = static_cast<int>(at.x()) - 6; x <= static_cast<int>(at.x()) + 6; ++x)
          if (IsToleranceRed(image.pixel(x, y))) return true;
      return false;
    };
    QVERIFY(red(0, 6.9152) && red(0, -6.9152));
    QVERIFY(red(9.5, 16.25408) && red(-9.5, -16.25408));
    QVERIFY(!red(9.5, 6.9152));
    // The as-found point 1.5 T off at 9.5 V, 24.38 counts, lies on the axis.
    QVERIFY(frame.limitCounts > 24.38 * 1.1);
  }

  // A range no board has, or an accuracy no tolerance follows from, is a
  // figure the page cannot show: an error, never a page with a wrong T.
  void procedureFiguresThatCannotBeShown_data() {
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("ppm");
    QTest::newRow("range 9") << 9 << 300.0;
    QTest::newRow("negative ppm") << 1 << -300.0;
    QTest::newRow("ppm not a number") << 1 << std::nan("");
  }
  void procedureFiguresThatCannotBeShown() {
    QFETCH(int, range);
    QFETCH(double, ppm);
    record::Record d = ProcedureRecord();
    d.ranges[1].range = range;
    d.ranges[1].accuracy.PpmOfReading = ppm;
    QVERIFY_THROWS_EXCEPTION(report::RenderError, report::RenderCertificate(d, Issued, PageSize::A4));
    QVERIFY_THROWS_EXCEPTION(report::RenderError, report::RenderPlotSvg(d));
  }

  // Through the record's file: a procedure's record written and read back
  // makes the same pages as the record it was written from.
  void procedureRecordThroughItsFile() {
    const record::Record made = ProcedureRecord();
    const std::string text = record::JsonText(record::RecordJson(made));
    const record::Record read = record::ReadRecord(std::string_view(text));
    QVERIFY(read.procedure.has_value());
    QCOMPARE(read.ranges.size(), made.ranges.size());
    report::CertificateLayout madeLayout;
    report::CertificateLayout readLayout;
    const QByteArray fromMade = report::RenderCertificate(made, Issued, PageSize::A4, &madeLayout);
    const QByteArray fromRead = report::RenderCertificate(read, Issued, PageSize::A4, &readLayout);
    QCOMPARE(readLayout.pages, madeLayout.pages);
    QCOMPARE(PageTexts(fromRead, readLayout.pages), PageTexts(fromMade, madeLayout.pages));
  }

  // syscal-cli report over a procedure's record that holds: the certificate
  // and the SVG, as the program draws them from the file.
  void procedureReportFromTheCommandLine() {
    const record::Record made = recordtest::ProcedureRecord();
    const std::string text = record::JsonText(record::RecordJson(made));
    QCOMPARE(record::FirstDifference(text), std::nullopt);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("procedure.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
    file.close();
    QProcess cli;
    cli.start(QStringLiteral(SYSCAL_BINARY_DIR "/bin/syscal-cli"),
              {QStringLiteral("report"), file.fileName(), QStringLiteral("--pdf"), dir.filePath("c.pdf"),
               QStringLiteral("--svg"), dir.filePath("p.svg"), QStringLiteral("--approved-by"),
               QStringLiteral("A. Chen, Head of laboratory")});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, cli.readAllStandardError().constData());
    QFile pdf(dir.filePath("c.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray drawn = pdf.readAll();
    Keep(QStringLiteral("procedure-cli.pdf"), drawn);
    // The pages the program drew are those of the record it read, issued on
    // the day it ran (today, or yesterday just past midnight).
    const QRegularExpressionMatch issued =
        QRegularExpression(QStringLiteral(" issued (\\d{4}-\\d{2}-\\d{2}) ")).match(PageTexts(drawn, 1).value(0));
    QVERIFY(issued.hasMatch());
    const qint64 daysAgo = QDate::fromString(issued.captured(1), Qt::ISODate).daysTo(QDate::currentDate());
    QVERIFY2(daysAgo == 0 || daysAgo == 1, qPrintable(issued.captured(1)));
    report::Issue today = Issued;
    today.date = issued.captured(1);
    report::CertificateLayout layout;
    const QByteArray expected = report::RenderCertificate(made, today, PageSize::A4, &layout);
    const QStringList pages = PageTexts(drawn, layout.pages);
    QCOMPARE(pages, PageTexts(expected, layout.pages));
    QVERIFY2(pages.front().contains(QString::fromUtf8("\u00B15 Volts differential ")) &&
                 pages.join(u' ').contains(QStringLiteral("documented procedure SYSCAL-VR3040-DC, revision 2")),
             qPrintable(pages.join(u'\n')));
    QFile svg(dir.filePath("p.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray plot = svg.readAll();
    QVERIFY(plot.contains(QByteArray("viewBox=\"0 0 480 ") + QByteArray::number(270 * made.ranges.size()) + "\""));
    QVERIFY(QSvgRenderer(plot).isValid());
  }

  void outputThatRefusesBytes() {
    const record::Record d = Example("verify");
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QVERIFY_THROWS_EXCEPTION(report::RenderError, report::RenderCertificate(d, Issued, readOnly, PageSize::A4));
    QVERIFY_THROWS_EXCEPTION(report::RenderError, report::RenderPlotSvg(d, readOnly));
    // Opened here when closed, and every byte there.
    QBuffer closed(&bytes);
    report::RenderCertificate(d, Issued, closed, PageSize::A4);
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
  }
};

QTEST_MAIN(ReportCertificateTest)
#include "ReportCertificateTest.moc"
