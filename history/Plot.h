#pragma once

// The drift of a unit as an SVG picture in the certificate's style: the
// as-found error at each check voltage over time above, the offset and the
// gain's departure from 1 below. Written with QXmlStreamWriter, which
// escapes every text, so Qt Gui is not needed.

#include <QByteArray>
#include <vector>

#include "history/Rows.h"
#include "history/Store.h"

namespace history {

QByteArray DriftSvg(const QString& unit, const std::vector<FoundPoint>& found, const std::vector<Entry>& entries);

}  // namespace history
