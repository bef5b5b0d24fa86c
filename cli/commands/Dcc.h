#pragma once

// report --dcc: the Digital Calibration Certificate of a record (dcc/),
// with the facts known at report time. The report has refused a record that
// no longer holds before this runs, as for the PDF.

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include "record/Record.h"

namespace cli {

// The DCC of the record. pdf: the certificate to embed (--dcc-embed-pdf),
// else nullptr. Throws Failure(BadRecord) for a record that cannot make one.
// approvedBy: --approved-by; pdfFile: the PDF's file name; recordFile: the RECORD's, for messages.
QByteArray DccDocument(const std::optional<QString>& approvedBy, const std::string& pdfFile,
                       const std::string& recordFile, const record::Record& data, const QByteArray* pdf);

}  // namespace cli
