/*
 * Tests the first selected name each time the dialog is accepted: a name that fails gets a warning
 * box and leaves the dialog open, while a folder, an empty selection or a name that passes goes on
 * to the base class.
 */
#include "ui/UnitSystemCal/SaveDialog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <optional>
#include <string>

#include "files/SafeFile.h"
#include "ui/UnitSystemCal/FileNames.h"

namespace ui {

bool MayWriteTable(const QString& name) {
  const std::optional<QByteArray> bytes = FileNameBytes(name);
  // A name with no exact bytes cannot be tested, so it counts as not writable.
  if (!bytes) return false;
  try {
    files::CheckWritable(bytes->toStdString(), files::Existing::Replace);
    return true;
  } catch (const files::Error&) {
    return false;
  }
}

void TSaveDialog::Refuse(const char* boxName, const QString& text) {
  QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName(QString::fromLatin1(boxName));
  box.exec();
}

void TSaveDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const QFileInfo chosen(files.first());
    // A folder chosen is opened by the dialog itself.
    if (!chosen.isDir()) {
      // Tested before MayWriteTable, so that a missing folder gets its own message rather than the
      // general one.
      if (!QFileInfo(chosen.absolutePath()).isDir()) {
        Refuse("MissingFolderBox", QStringLiteral("The folder %1 does not exist.").arg(chosen.absolutePath()));
        return;
      }
      // Refused here, before the dialog asks about replacing it: Finish
      // could not write it.
      if (!MayWriteTable(files.first())) {
        Refuse("CannotWriteBox", QStringLiteral("%1 cannot be written. Choose another name.").arg(files.first()));
        return;
      }
    }
  }
  QFileDialog::accept();
}

}  // namespace ui
