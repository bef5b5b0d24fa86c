// A single-choice list box: once an item is chosen, the list always shows a
// choice. A click on the empty area below the last item, or Ctrl+click (or
// Ctrl+Space) on the chosen item, leaves the choice as it is; choosing
// another item moves it. Only the code that fills the list may leave it with
// none (the device dialog's scan that finds no compatible board).
#pragma once

#include <QListWidget>

namespace ui {

class TSingleChoiceList : public QListWidget {
 public:
  explicit TSingleChoiceList(QWidget* parent = nullptr);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
};

}  // namespace ui
