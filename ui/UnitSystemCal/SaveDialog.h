// The save dialog of the Save page: its result is always a name the table
// can be written under. It refuses a name in a folder that does not exist,
// and a name that can be neither created nor replaced (a read-only file, a
// folder that takes no new file), before any question about replacing it.
#pragma once

#include <QFileDialog>
#include <QString>

namespace ui {

class TSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override;

 private:
  void Refuse(const char* boxName, const QString& text);
};

// True when a table file may be created under the name, or the file there
// replaced, by the rules of the writer (the user's real permissions, root's
// included); nothing is left behind.
bool MayWriteTable(const QString& name);

}  // namespace ui
