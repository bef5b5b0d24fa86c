#pragma once

// report --dcc: the Digital Calibration Certificate of a record (dcc/),
// from a record that still holds, with the facts known at report time.

#include <QByteArray>
#include <string>

#include "cli/Options.h"
#include "record/Record.h"

namespace cli {

// The DCC of the record read from text. pdf: the certificate to embed
// (--dcc-embed-pdf), else nullptr. Throws Failure(BadRecord) for a record
// that no longer holds (record::FirstDifference) or cannot make a DCC.
QByteArray DccDocument(const Invocation& inv, const std::string& text, const record::Record& data,
                       const QByteArray* pdf);

}  // namespace cli
