#pragma once

// The certificate of a calibration or a verification as a PDF document: who
// calibrated what, for whom and where, with which reference, the correction
// and its table, the check points as found and as left with their
// uncertainties and verdicts, the decision rule, the plot of the errors, and
// who authorized it when. Every page names the certificate and its page.
//
// It shows what ISO/IEC 17025 7.8.2.1 and 7.8.4 ask that a record can give
// (the top README's "The certificate" lists where each item stands); "not
// given" stands for what the record lacks, "—" for a figure one sample
// cannot give. The gain and offset are the record's exact %a values. A U the
// lab's CMC raised (raised_to_cmc, ILAC-P14) is marked † in both U columns
// and explained under its table. An unfinished run says so in red under the
// heading, with its reason; the previous record's SHA-256 and
// --max-deviation show when the record has them. The uncertainty statement
// gives k and the probability once when every point shares k, else per row,
// and names the lab's contributions, repeatability and CMC the record holds.
// A record of a documented procedure's run names the procedure (its id,
// revision and title) as the method and the maker's stated accuracy its
// conformity statement rests on; its first page has a summary with a row per
// range and mode (as found, as left or the check, the lowest TUR and the
// largest share of T an error takes), and each range and mode follows with
// its accuracy, the lab's budget on it, its tables (T of each point from the
// accuracy) and its plot, kept on one page where they fit.
// A record from the simulated board carries
// "SIMULATED BOARD — NOT A CALIBRATION" across every page and in its footer.
// Reporting precision: U with two significant digits
// (model::RoundExpandedUncertainty), the error and the reading rounded to U's
// last digit (model::RoundToLastDigit), in counts and µV; without U the error
// has three decimals; the record keeps the exact figures. Record texts are
// shown, never obeyed (model::ShownText), every line left to right; a long
// value wraps at spaces, or inside a longer word, in time linear in the text
// (bench/report); a one-line cell too small ends in an ellipsis: nothing is
// cut silently. Fonts: DejaVu Sans (Liberation Sans) and DejaVu Sans Mono,
// ligatures off so the PDF's text copies as typed.

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "record/Record.h"
#include "report/RenderError.h"

class QIODevice;

namespace report {

enum class PageSize { A4, Letter };

// What the certificate adds to the record when it is issued: the record says
// who measured; the certificate who authorized it and when.
struct Issue {
  QString date;                       // of issue, YYYY-MM-DD: the report's day
  std::optional<QString> approvedBy;  // "NAME, FUNCTION"
  // A verification statement without uncertainty: no U, TUR or k is shown,
  // and the page says so.
  bool verificationOnly = false;
  // The fingerprint of the key whose signature of the record file was
  // checked before (syscal-cli report --key); nullopt: none shown.
  std::optional<QString> signerFingerprint;
};

// Where the document put things, in points from the top left corner of a
// page (for a test that looks at the rendered pages).
struct PlacedPlot {
  int page = 0;  // 1-based
  QRectF rect;   // the area given to DrawPlot
};
struct CertificateLayout {
  int pages = 0;
  int plotPage = 0;  // the first plot's
  QRectF plotRect;
  // Every plot in the order drawn: one, or one per range and mode of a
  // procedure's run (report::PlotsOf).
  std::vector<PlacedPlot> plots;
};

// The one sentence that says how a verdict is reached under the record's rule and
// tolerance, e.g. for the simple rule "A point passes when its error is
// within the tolerance of ±2 counts (±610.4 µV); the expanded uncertainty
// is stated but not taken into account."
// Without withUncertainty (a verification statement under the simple
// rule), it leaves U out. A procedure's run states first the accuracy
// its verdicts rest on (where the maker states it), and how each point's T
// follows from it.
QString DecisionRuleSentence(const record::Record& d, bool withUncertainty = true);

// The number the certificate goes by on every page: the record's, else one
// made of the record's time, so that two records never share one.
QString CertificateNumber(const record::Record& d);

// The first check point that has no uncertainty (one sample), as
// "as_left.points[1] at 0 V" (a procedure's run adds its range and mode:
// "... at 0 V on \u00B110 Volts, single-ended"); nullopt when every point
// has one. A calibration certificate states U for every point it reports.
std::optional<QString> PointWithoutUncertainty(const record::Record& d);

// Needs a QGuiApplication (the fonts). Throws RenderError.
QByteArray RenderCertificate(const record::Record& d, const Issue& issue, PageSize size,
                             CertificateLayout* layout = nullptr);
// Writes the document to out (opened for writing, or opened here). Better
// for a file: the QByteArray form, stored with the model's atomic writer.
void RenderCertificate(const record::Record& d, const Issue& issue, QIODevice& out, PageSize size,
                       CertificateLayout* layout = nullptr);

}  // namespace report
