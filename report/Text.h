#pragma once

// Texts and fonts shared by the certificate and its plot.

#include <QByteArray>
#include <QFont>
#include <QString>

#include "report/CertificateData.h"

class QIODevice;

namespace report {

// "As found", "As left", "Checked".
QString SeriesTitle(CheckSeries::Kind kind);
// "pass", "conditional pass", "conditional fail", "fail".
QString VerdictWords(model::Verdict verdict);
// Fixed decimals, rounded half away from zero, C-locale (model::FormatFixed).
QString Fixed(double value, int decimals);
// The shortest text that reads back to the same double.
QString Shortest(double value);
// A counts figure as the plot and tables show it: 3 decimals below 10, else 1 (or 0 from 1000 up).
QString Counts(double value);

// A number of counts with its unit: "1 count", "2 counts", "0.5 counts".
QString CountsWithUnit(double counts);

// The fonts, by size in points; the families are those install-deps brings.
QFont TextFont(double points, bool bold = false);
QFont MonoFont(double points);

// Writes every byte to out (opened for writing, or opened here); throws
// RenderError naming what failed.
void WriteAll(QIODevice& out, const QByteArray& bytes);

}  // namespace report
