#include "ui/SingleChoiceList.h"

namespace ui {

TSingleChoiceList::TSingleChoiceList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

QItemSelectionModel::SelectionFlags TSingleChoiceList::selectionCommand(const QModelIndex& index,
                                                                        const QEvent* event) const {
  // Nothing under the pointer: the choice stays.
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
  // Ctrl on the chosen item would take the choice away.
  if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) return QItemSelectionModel::NoUpdate;
  return command;
}

void TSingleChoiceList::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  // A press or drag on the empty area selects nothing, which for a single
  // choice would clear it: only a rectangle that reaches an item may choose.
  if (!indexAt(rect.topLeft()).isValid() && !indexAt(rect.bottomRight()).isValid() && !indexAt(rect.center()).isValid())
    return;
  QListWidget::setSelection(rect, command);
}

}  // namespace ui
