// The Save page: the correction function, and the table file's name with
// the means to choose it. It hands Finish the exact bytes of the name shown.
#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <optional>

#include "ui/UnitSystemCal/Pages.h"

namespace ui {

class TSaveSheet : public TSheet {
 public:
  explicit TSaveSheet(TPageControl* pages);

  // Puts the default name into the field: the current folder and the time
  // of the call.
  void ShowDefaultName();

  // The bytes of the file Finish writes, once any question about an existing
  // file has been answered Yes; nothing when the name shown can name no file
  // (its error box has been shown) or the user keeps the existing file.
  std::optional<QByteArray> NameToWrite();

  // Chooses the name with the save dialog.
  void BrowseButtonClick();
  // The save dialog, made with its settings on first use.
  QFileDialog* SaveDialog();

  QPlainTextEdit* FuncMemo;
  QLineEdit* CalFileEdit;
  QPushButton* BrowseButton;
  QPlainTextEdit* SaveInstructionsMemo;
  QFileDialog* SaveEm = nullptr;  // made on first use: it is slow to build

 private:
  // Asks before Finish replaces an existing file the save dialog did not
  // choose; true to go on.
  bool ConfirmReplace(const QString& text, const QByteArray& name);

  // The default name as shown and as the bytes it stands for.
  QString defaultNameText_;
  QByteArray defaultNameBytes_;
  // The name the save dialog chose over an existing file.
  QString confirmedName_;
};

}  // namespace ui
