#include "ui/UnitSystemCal/FileNames.h"

#include <QFile>

namespace ui {

SplitFileName SplitCalFileName(const QString& name) {
  const qsizetype cut = name.lastIndexOf(u'/');
  SplitFileName split{name.left(cut + 1), name.mid(cut + 1)};
  // A trailing separator is dropped, except for the root itself.
  if (split.Directory.size() > 1) split.Directory.chop(1);
  return split;
}

std::optional<QByteArray> FileNameBytes(const QString& text) {
  if (text.contains(QChar(u'\0'))) return std::nullopt;
  QByteArray bytes = QFile::encodeName(text);
  if (QFile::decodeName(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace ui
