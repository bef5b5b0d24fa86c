#pragma once

// calibrate's and verify's one call into the history (commands/History.cpp).

#include <QByteArray>
#include <cstdio>
#include <vector>

#include "cli/Failure.h"
#include "cli/commands/Session.h"
#include "cli/groups/Facts.h"
#include "cli/groups/Kept.h"
#include "record/Record.h"

namespace cli {

// With --history, adds the record just written to that store. When the store
// cannot take it the record file stays as written and this throws
// Failure(HistoryNotUpdated), which says how to add it later.
// With --history and without --previous, before anything is applied: the
// unit's latest record in that store (by --serial, else the board's
// NAME/0xPRODUCT) becomes the record's previous one; none when the store
// holds none of the unit. A store that cannot be reached throws
// Failure(HistoryFailed): the chain is not broken silently.
void TakePreviousFromHistory(const std::optional<QString>& history, const Facts& facts, const Session& session,
                             RunStart& start);

// Draws the drift plot's SVG pages as a PDF, one page each: syscal-cli-report's
// (commands/DriftPdf.cpp), which has Qt Gui. Throws Failure(RenderFailed).
// title is the document's title, above each page's plot; footer the line
// below it.
QByteArray DriftPdf(const std::vector<QByteArray>& pages, const QString& title, const QString& footer);

void AddToHistoryIfAsked(const Kept& kept, const record::Record& record, std::FILE* err);

}  // namespace cli
