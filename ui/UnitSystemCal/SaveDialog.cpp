#include "ui/UnitSystemCal/SaveDialog.h"

#include <QFileInfo>
#include <QMessageBox>

namespace ui {

void TSaveDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const QFileInfo chosen(files.first());
    if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
      QMessageBox missing(QMessageBox::Warning, windowTitle(),
                          QStringLiteral("The folder %1 does not exist.").arg(chosen.absolutePath()), QMessageBox::Ok,
                          this);
      missing.setObjectName(QStringLiteral("MissingFolderBox"));
      missing.exec();
      return;
    }
  }
  QFileDialog::accept();
}

}  // namespace ui
