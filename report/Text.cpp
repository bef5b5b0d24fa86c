#include "report/Text.h"

#include <QFileDevice>
#include <QIODevice>
#include <charconv>
#include <cmath>

#include "model/NumberText.h"

namespace report {
namespace {

// Ligatures ("fi" as one glyph) come out of the PDF as one character, so
// that "certificate" could not be found or copied as typed. The text layout
// leaves them out when a font has letter spacing: a spacing far below what
// any device shows.
void NoLigatures(QFont& font) { font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02); }

}  // namespace

QString SeriesTitle(CheckSeries::Kind kind) {
  switch (kind) {
    case CheckSeries::Kind::AsFound:
      return QStringLiteral("As found");
    case CheckSeries::Kind::AsLeft:
      return QStringLiteral("As left");
    case CheckSeries::Kind::Verification:
      break;
  }
  return QStringLiteral("Checked");
}

QString VerdictWords(model::Verdict verdict) {
  return QString::fromLatin1(model::VerdictText(verdict)).replace(u'-', u' ');
}

QString Fixed(double value, int decimals) { return QString::fromStdString(model::FormatFixed(value, decimals, '.')); }

QString Shortest(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString Counts(double value) {
  const double magnitude = std::fabs(value);
  return Fixed(value, magnitude < 10 ? 3 : magnitude < 1000 ? 1 : 0);
}

QString CountsWithUnit(double counts) {
  return QString::number(counts, 'g', 6) + (counts == 1 ? QStringLiteral(" count") : QStringLiteral(" counts"));
}

QFont TextFont(double points, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  NoLigatures(font);
  return font;
}

QFont MonoFont(double points) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(points);
  NoLigatures(font);
  return font;
}

void WriteAll(QIODevice& out, const QByteArray& bytes) {
  if (!out.isOpen() && !out.open(QIODevice::WriteOnly)) throw RenderError("Cannot open the output for writing");
  if (!out.isWritable()) throw RenderError("The output is not open for writing");
  qint64 done = 0;
  while (done < bytes.size()) {
    const qint64 written = out.write(bytes.constData() + done, bytes.size() - done);
    if (written <= 0) throw RenderError("Cannot write the output: " + out.errorString().toStdString());
    done += written;
  }
  // A file keeps bytes in its buffer: a full disk shows only when they go.
  if (auto* file = qobject_cast<QFileDevice*>(&out); file != nullptr && !file->flush())
    throw RenderError("Cannot write the output: " + file->errorString().toStdString());
}

}  // namespace report
