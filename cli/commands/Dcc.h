#pragma once

// report --dcc: the Digital Calibration Certificate of a record (dcc/),
// with the facts known at report time. The report has refused a record that
// no longer holds before this runs, as for the PDF.

#include <QByteArray>

#include "cli/Options.h"
#include "record/Record.h"

namespace cli {

// The DCC of the record. pdf: the certificate to embed (--dcc-embed-pdf),
// else nullptr. Throws Failure(BadRecord) for a record that cannot make one.
QByteArray DccDocument(const Invocation& inv, const record::Record& data, const QByteArray* pdf);

}  // namespace cli
