#include "ui/UnitSystemCal/SaveSheet.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "model/Model.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/FileNames.h"
#include "ui/UnitSystemCal/Layout.h"
#include "ui/UnitSystemCal/SaveDialog.h"

namespace ui {

namespace {
constexpr char SaveTitle[] = "Save Calibration File As...";
}  // namespace

TSaveSheet::TSaveSheet(TPageControl* pages) : TSheet(pages, "SaveSheet", "Save Calibration File") {
  FuncMemo = Make<QPlainTextEdit>(this, "FuncMemo", QRect(8, 8, 225, 89));
  FuncMemo->setReadOnly(true);
  FuncMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  CalFileEdit = Make<QLineEdit>(this, "CalFileEdit", QRect(32, 120, 201, 21));
  CalFileEdit->setText(QStringLiteral("DefaultsToDateTime"));
  BrowseButton = Make<QPushButton>(this, "BrowseButton", QRect(160, 144, 73, 25));
  BrowseButton->setText(QStringLiteral("&Browse..."));
  SaveInstructionsMemo = MakeMemo(this, "SaveInstructionsMemo", QRect(280, 24, 249, 137));
  SaveInstructionsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  connect(BrowseButton, &QPushButton::clicked, this, guarded(window(), [this] { BrowseButtonClick(); }));
}

void TSaveSheet::ShowDefaultName() {
  // The default table file name reflects when the program started. It is
  // built from the current folder's own bytes, which need not be valid text:
  // the field shows them as well as it can, and Finish writes to the bytes
  // while the field still shows the default name.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::error_code noFolder;
  std::string folder = std::filesystem::current_path(noFolder).native();
  if (noFolder) folder = QFile::encodeName(QDir::currentPath()).toStdString();
  const std::string defaultName = model::DefaultCalFileName(folder, local);
  defaultNameBytes_ = QByteArray(defaultName.data(), static_cast<qsizetype>(defaultName.size()));
  defaultNameText_ = QFile::decodeName(defaultNameBytes_);
  CalFileEdit->setText(defaultNameText_);
}

std::optional<QByteArray> TSaveSheet::NameToWrite() {
  const QString text = CalFileEdit->text();
  const std::optional<QByteArray> name = text == defaultNameText_ ? defaultNameBytes_ : FileNameBytes(text);
  // The name written must be the name shown: text that is no exact file
  // name (a NUL, characters the file-name encoding cannot hold) writes
  // nothing.
  if (!name) {
    ShowErrorBox(window(), QStringLiteral("Cannot create file ") + text);
    return std::nullopt;
  }
  if (!ConfirmReplace(text, *name)) return std::nullopt;
  return name;
}

bool TSaveSheet::ConfirmReplace(const QString& text, const QByteArray& name) {
  // The save dialog has already asked about the name it chose.
  if (text == confirmedName_) return true;
  struct stat info {};
  if (::stat(name.constData(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
  QMessageBox ask(QMessageBox::Warning, QString::fromLatin1(SaveTitle),
                  text + QStringLiteral(" already exists. Do you want to replace it?"),
                  QMessageBox::Yes | QMessageBox::No, window());
  ask.setObjectName(QStringLiteral("ReplaceBox"));
  ask.setDefaultButton(QMessageBox::No);
  ask.setEscapeButton(QMessageBox::No);
  return ask.exec() == QMessageBox::Yes;
}

QFileDialog* TSaveSheet::SaveDialog() {
  if (!SaveEm) {
    KeepNoToolkitSettings();
    SaveEm = new TSaveDialog(window(), QString::fromLatin1(SaveTitle));
    SaveEm->setObjectName(QStringLiteral("SaveEm"));
    SaveEm->setAcceptMode(QFileDialog::AcceptSave);
    SaveEm->setFileMode(QFileDialog::AnyFile);
    SaveEm->setSizeGripEnabled(true);
  }
  return SaveEm;
}

void TSaveSheet::BrowseButtonClick() {
  const SplitFileName split = SplitCalFileName(CalFileEdit->text());
  QFileDialog* dialog = SaveDialog();
  if (!split.Directory.isEmpty()) dialog->setDirectory(split.Directory);
  dialog->selectFile(split.FileName);
  if (dialog->exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return;
  CalFileEdit->setText(chosen.first());
  // The dialog asked before choosing an existing file; Finish need not ask
  // again while the field shows that name.
  confirmedName_ = QFileInfo::exists(chosen.first()) ? CalFileEdit->text() : QString();
}

}  // namespace ui
