// Table file names as the Save page handles them: split for the save
// dialog, and turned into the bytes a file is created under.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ui {

// Directory part and file-name part of a table file name, split as the save
// dialog wants them.
struct SplitFileName {
  QString Directory;
  QString FileName;
};
SplitFileName SplitCalFileName(const QString& name);

// The bytes of a file name typed as text, or nothing when the text cannot
// be one exactly: it holds a NUL, or does not come back unchanged through
// the file-name encoding.
std::optional<QByteArray> FileNameBytes(const QString& text);

}  // namespace ui
