#pragma once

// calibrate's and verify's one call into the history (commands/History.cpp).

#include <QByteArray>
#include <cstdio>

#include "cli/Failure.h"
#include "cli/Options.h"
#include "cli/commands/Session.h"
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
void TakePreviousFromHistory(const Invocation& inv, const Session& session, RunStart& start);

// Draws the drift plot's SVG as a one-page PDF: syscal-cli-report's
// (commands/DriftPdf.cpp), which has Qt Gui. Throws Failure(RenderFailed).
// title is the document's title, above the plot; footer the line below it.
using DrawPdf = QByteArray (*)(const QByteArray& svg, const QString& title, const QString& footer);
QByteArray DriftPdf(const QByteArray& svg, const QString& title, const QString& footer);

// history as syscal-cli-report runs it: drift --pdf drawn by draw. Without
// draw (syscal-cli's RunHistory), drift --pdf replaces this process with
// syscal-cli-report (cli/Drawer.h).
Exit RunHistoryDrawing(const Invocation& inv, std::FILE* out, std::FILE* err, DrawPdf draw);

void AddToHistoryIfAsked(const Invocation& inv, const record::Record& record, std::FILE* err);

}  // namespace cli
