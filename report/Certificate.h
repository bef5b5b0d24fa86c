#pragma once

// The certificate of a calibration or a verification as a PDF document: who
// and what was calibrated, with which reference, the correction and its
// table, the check points as found and as left with their uncertainties and
// verdicts, the decision rule, and the plot of the errors.

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <optional>

#include "record/Record.h"
#include "report/RenderError.h"

class QIODevice;

namespace report {

enum class PageSize { A4, Letter };

// Where the document put things, in points from the top left corner of a
// page (for a test that looks at the rendered pages).
struct CertificateLayout {
  int pages = 0;
  int plotPage = 0;  // 1-based
  QRectF plotRect;   // the area given to DrawPlot
};

// The one sentence that says how a verdict is reached under the record's rule and
// tolerance, e.g. for the simple rule "A point passes when its error is
// within the tolerance of ±2 counts (±610.4 µV); the expanded uncertainty
// is stated but not taken into account."
QString DecisionRuleSentence(const record::Record& d);

// Needs a QGuiApplication (the fonts). Throws RenderError. signerFingerprint:
// the fingerprint of the key whose signature of the record file was checked
// before (syscal-cli report --key), shown on one line; nullopt: none.
QByteArray RenderCertificate(const record::Record& d, PageSize size, CertificateLayout* layout = nullptr,
                             const std::optional<QString>& signerFingerprint = std::nullopt);
// Writes the document to out (opened for writing, or opened here). Better
// for a file: the QByteArray form, stored with the model's atomic writer.
void RenderCertificate(const record::Record& d, QIODevice& out, PageSize size, CertificateLayout* layout = nullptr);

}  // namespace report
