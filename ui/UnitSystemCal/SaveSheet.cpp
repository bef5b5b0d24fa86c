#include "ui/UnitSystemCal/SaveSheet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/SafeFile.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/FileNames.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/SaveDialog.h"
#include "ui/UnitSystemCal/SingleLine.h"
#include "ui/UnitSystemCal/Texts.h"

namespace ui {

namespace {

constexpr char SaveTitle[] = "Save Calibration File As...";

// A link to a folder whose name is no text, made so the save dialog, which
// knows folders by text only, can show it. The link and its private
// temporary folder go with the last copy.
class FolderLink {
 public:
  // For the folder of an absolute name given by its bytes; nothing when the
  // folder's name is text already or no link can be made.
  static std::optional<FolderLink> For(const QByteArray& name) {
    const qsizetype cut = name.lastIndexOf('/');
    if (cut <= 0 || !name.startsWith('/')) return std::nullopt;
    const QByteArray folder = name.left(cut);
    if (FileNameBytes(QFile::decodeName(folder)) == folder) return std::nullopt;
    auto home = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/syscal-XXXXXX"));
    if (!home->isValid()) return std::nullopt;
    // Named after the folder, as well as its name can be shown.
    QString shown = ShowControlCharacters(QFile::decodeName(folder.mid(folder.lastIndexOf('/') + 1)));
    if (shown.isEmpty() || shown == QStringLiteral(".") || shown == QStringLiteral(".."))
      shown = QStringLiteral("folder");
    const QString path = home->filePath(shown);
    const std::optional<QByteArray> pathBytes = FileNameBytes(path);
    if (!pathBytes || ::symlink(folder.constData(), pathBytes->constData()) != 0) return std::nullopt;
    return FolderLink(path, folder, std::move(home));
  }

  // The link, as the dialog is given it.
  const QString& Path() const { return path_; }

  // The bytes of a name chosen through the link: the folder's own bytes and
  // the rest of the name; nothing for a name elsewhere, or whose rest is no
  // exact text.
  std::optional<QByteArray> Bytes(const QString& chosen) const {
    const QString prefix = path_ + u'/';
    if (!chosen.startsWith(prefix)) return std::nullopt;
    const QString rest = chosen.mid(prefix.size());
    if (HasControlCharacter(rest)) return std::nullopt;
    const std::optional<QByteArray> restBytes = FileNameBytes(rest);
    if (!restBytes) return std::nullopt;
    return folder_ + '/' + *restBytes;
  }

 private:
  FolderLink(QString path, QByteArray folder, std::shared_ptr<QTemporaryDir> home)
      : path_(std::move(path)), folder_(std::move(folder)), home_(std::move(home)) {}

  QString path_;
  QByteArray folder_;
  std::shared_ptr<QTemporaryDir> home_;
};

}  // namespace

TSaveSheet::TSaveSheet(TPageControl* pages, TFlow& flow, TGainSheet* gain)
    : TSheet(pages, flow, "SaveSheet", "Save Calibration File"), gain_(gain) {
  funcMemo_ = Make<QPlainTextEdit>(this, "FuncMemo", QRect(8, 8, 225, 89));
  funcMemo_->setReadOnly(true);
  funcMemo_->setTabChangesFocus(true);
  funcMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  calFileEdit_ = Make<QLineEdit>(this, "CalFileEdit", QRect(32, 120, 201, 21));
  calFileEdit_->setText(QStringLiteral("DefaultsToDateTime"));
  MakeSingleLine(calFileEdit_);
  browseButton_ = Make<QPushButton>(this, "BrowseButton", QRect(160, 144, 73, 25));
  browseButton_->setText(QStringLiteral("&Browse..."));
  saveInstructionsMemo_ = MakeMemo(this, "SaveInstructionsMemo", QRect(280, 24, 249, 137));
  saveInstructionsMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  connect(browseButton_, &QPushButton::clicked, this, Guarded(window(), [this] { BrowseButtonClick(); }));
}

void TSaveSheet::ShowExactName(const QByteArray& bytes) {
  exact_ = {QFile::decodeName(bytes), bytes};
  ShowAsIs(calFileEdit_, exact_.Text);
}

void TSaveSheet::ShowDefaultName(const std::string& name) {
  // The default table file name reflects when the program started. It is
  // built from the current folder's own bytes, which need not be valid text:
  // the field shows them as well as it can, and Finish writes to the bytes
  // while the field still shows the default name.
  ShowExactName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

void TSaveSheet::ShowMode(bool hardware) {
  if (!hardware) {
    calFileEdit_->hide();
    browseButton_->hide();
  }
  saveInstructionsMemo_->setPlainText(MemoText(hardware ? texts::SaveHardware : texts::SaveSoftware));
}

TSheet* TSaveSheet::Instead() const {
  // There is no test of its own: the buttons reach this page only through
  // the Confirm page, the keyboard without it.
  return flow_.Procedure.HasCorrection() ? nullptr : gain_;
}

void TSaveSheet::Enter() {
  flow_.CaptionNext(QStringLiteral("Fi&nish"));
  funcMemo_->setPlainText(QString::fromStdString(flow_.Procedure.FunctionText(flow_.DecimalSeparator)));
}

void TSaveSheet::Leave() { flow_.CaptionNext(QStringLiteral("&Next")); }

bool TSaveSheet::Finish() {
  // In software mode nothing is written.
  if (!flow_.Procedure.State().HasHardwareCal) return true;
  const std::optional<Destination> destination = NameToWrite();
  return destination && WriteTable(*destination);
}

bool TSaveSheet::WriteTable(const Destination& destination) {
  const std::string name = destination.Name.toStdString();
  const std::vector<std::uint8_t> bytes = flow_.Procedure.TableBytes();
  if (destination.ReplaceAgreed) {
    files::Replace(name, bytes, files::Existing::Replace);
    return true;
  }
  // No file was there: one that appears while the table is written (another
  // run saving to the same name) is kept unless the user says otherwise.
  files::Prepared table(name, bytes);
  try {
    table.Publish(files::Existing::Keep);
    return true;
  } catch (const files::Error& error) {
    if (error.kind() != files::Error::Kind::Exists) throw;
  }
  // Kept: the temporary file goes with `table`.
  if (!ReplaceWhatAppeared(destination.Name)) return false;
  table.Publish(files::Existing::Replace);
  return true;
}

std::optional<TSaveSheet::Destination> TSaveSheet::NameToWrite() {
  const QString text = calFileEdit_->text();
  // The name written must be the name shown: typed text that is no exact
  // file name (a NUL, characters the file-name encoding cannot hold) or that
  // holds a character no one can see or type back (a pasted line break, a
  // tab) writes nothing, and the box shows every such character.
  std::optional<QByteArray> name;
  if (text == exact_.Text)
    name = exact_.Bytes;
  else if (!HasControlCharacter(text))
    name = FileNameBytes(text);
  if (!name) {
    ShowCannotCreate(text);
    return std::nullopt;
  }
  // Only a file (or a link to one) is ever replaced: anything else in its
  // place is refused before any question. A missing name, or one that cannot
  // be looked at, is left to the writer, which says what is wrong.
  struct stat info {};
  if (::stat(name->constData(), &info) != 0) return Destination{*name, false};
  if (!S_ISREG(info.st_mode)) {
    ShowCannotCreate(text);
    return std::nullopt;
  }
  // A file that cannot be replaced (read-only, or in a folder that takes no
  // new file and not writable in place) is refused as the writer refuses it,
  // with its box, and no question is asked about it.
  files::CheckWritable(name->toStdString(), files::Existing::Replace);
  if (!ConfirmReplace(text)) return std::nullopt;
  return Destination{*name, true};
}

bool TSaveSheet::ReplaceWhatAppeared(const QByteArray& name) {
  const QString text = calFileEdit_->text();
  // Taken when it was published; should it be gone again since, the user's
  // answer still decides.
  struct stat info {};
  if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
    ShowCannotCreate(text);
    return false;
  }
  // The save dialog's answer was about the file it saw, not this one.
  return AskReplace(text);
}

void TSaveSheet::ShowCannotCreate(const QString& text) {
  ShowErrorBox(window(), QStringLiteral("Cannot create file ") + ShowControlCharacters(text));
}

bool TSaveSheet::ConfirmReplace(const QString& text) {
  // The save dialog has already asked about the name it chose.
  return text == confirmedName_ || AskReplace(text);
}

bool TSaveSheet::AskReplace(const QString& text) {
  QMessageBox ask(QMessageBox::Warning, QString::fromLatin1(SaveTitle),
                  ShowControlCharacters(text) + QStringLiteral(" already exists. Do you want to replace it?"),
                  QMessageBox::Yes | QMessageBox::No, window());
  ask.setTextFormat(Qt::PlainText);
  ask.setObjectName(QStringLiteral("ReplaceBox"));
  ask.setDefaultButton(QMessageBox::No);
  ask.setEscapeButton(QMessageBox::No);
  FitBoxToScreen(ask);
  return ask.exec() == QMessageBox::Yes;
}

QFileDialog* TSaveSheet::SaveDialog() {
  if (!saveEm_) {
    KeepNoToolkitSettings();
    saveEm_ = new TSaveDialog(window(), QString::fromLatin1(SaveTitle));
    saveEm_->setObjectName(QStringLiteral("SaveEm"));
    saveEm_->setAcceptMode(QFileDialog::AcceptSave);
    saveEm_->setFileMode(QFileDialog::AnyFile);
    saveEm_->setSizeGripEnabled(true);
  }
  return saveEm_;
}

void TSaveSheet::BrowseButtonClick() {
  SplitFileName start = SplitCalFileName(calFileEdit_->text());
  // A folder known by bytes that are no text cannot be named to the dialog:
  // it is shown through a link of ours, in a private temporary folder, and
  // a name chosen there is put back on the folder's own bytes.
  std::optional<FolderLink> link;
  if (calFileEdit_->text() == exact_.Text) {
    link = FolderLink::For(exact_.Bytes);
    if (link) start.Directory = link->Path();
  }
  QFileDialog* dialog = SaveDialog();
  if (!start.Directory.isEmpty()) dialog->setDirectory(start.Directory);
  dialog->selectFile(start.FileName);
  if (dialog->exec() != QDialog::Accepted) return;
  const QStringList selected = dialog->selectedFiles();
  if (selected.isEmpty()) return;
  const QString& chosen = selected.first();
  // The dialog asked before choosing an existing file; Finish need not ask
  // again while the field shows that name.
  const bool existed = QFileInfo::exists(chosen);
  if (const std::optional<QByteArray> bytes = link ? link->Bytes(chosen) : std::nullopt)
    ShowExactName(*bytes);
  else
    ShowAsIs(calFileEdit_, chosen);
  confirmedName_ = existed ? calFileEdit_->text() : QString();
}

}  // namespace ui
