// The save dialog of the Save page: accepts only a name in an existing
// folder.
#pragma once

#include <QFileDialog>

namespace ui {

class TSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void accept() override;
};

}  // namespace ui
