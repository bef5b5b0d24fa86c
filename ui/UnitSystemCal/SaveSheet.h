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
#include <string>

#include "ui/UnitSystemCal/Pages.h"

namespace ui {

class TSaveSheet : public TSheet {
 public:
  TSaveSheet(TPageControl* pages, TFlow& flow, TGainSheet* gain);

  // The file name, where the board has a hardware table.
  QWidget* Input() const override { return calFileEdit_->isHidden() ? nullptr : calFileEdit_; }

  // The mode found at start-up: its instructions, and in software mode no
  // file name and no Browse.
  void ShowMode(bool hardware);
  // Puts the default name into the field: start-up's, given by its bytes.
  void ShowDefaultName(const std::string& name);

  // Needs both values, as the Confirm page does.
  TSheet* Instead() const override;
  void Enter() override;
  void Leave() override;
  // Finish: writes the table where the board has a hardware table. True when
  // the window may close; false when nothing was written (the name can name
  // no file that may be written, or the user keeps the existing file).
  // Throws when the file cannot be written.
  bool Finish();

  // Where Finish writes: the bytes of the name shown, and whether the user
  // agreed to replace a file found there. Only that file may be replaced; a
  // file that appears after Finish found none is asked about once it shows.
  struct Destination {
    QByteArray Name;
    bool ReplaceAgreed = false;
  };

  // Chooses the name with the save dialog.
  void BrowseButtonClick();

 private:
  // The destination, once any question about an existing file has been
  // answered Yes; nothing when the name shown can name no file that may be
  // written (its error box has been shown) or the user keeps the existing
  // file. Throws, as the writer would, for a file that cannot be replaced.
  std::optional<Destination> NameToWrite();
  // Writes the table; false when nothing was written because the user kept
  // a file that took the name meanwhile.
  bool WriteTable(const Destination& destination);
  // A file took the name while Finish was writing to a free one (another run
  // saving there): asks the replace question now. True to replace it; false
  // when the user keeps it, or when what appeared is no file (its error box
  // has been shown).
  bool ReplaceWhatAppeared(const QByteArray& name);
  // The save dialog, made with its settings on first use.
  QFileDialog* SaveDialog();
  // Asks before Finish replaces an existing file; true to go on.
  bool ConfirmReplace(const QString& text);
  // The replace question itself; true for Yes.
  bool AskReplace(const QString& text);
  // Shows that the name shown can name no file that may be written.
  void ShowCannotCreate(const QString& text);

  // A name whose bytes are known, as the field shows it: the default name,
  // or one chosen in a folder whose name is no text. Finish writes to the
  // bytes while the field shows the text.
  struct ExactName {
    QString Text;
    QByteArray Bytes;
  };
  void ShowExactName(const QByteArray& bytes);

  TGainSheet* const gain_;
  QPlainTextEdit* funcMemo_;
  QLineEdit* calFileEdit_;
  QPushButton* browseButton_;
  QPlainTextEdit* saveInstructionsMemo_;
  QFileDialog* saveEm_ = nullptr;  // made on first use: it is slow to build
  ExactName exact_;
  // The name the save dialog chose over an existing file.
  QString confirmedName_;
};

}  // namespace ui
