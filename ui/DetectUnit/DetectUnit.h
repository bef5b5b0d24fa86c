// Choosing the board: automatically at the reserved index when a compatible
// board answers there, otherwise through the modal device selection dialog.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "device/Orvex.h"

class QFrame;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace ui {

// The device selection dialog. It lists the positions 0-7 of the GetDevices
// mask and lets the user pick a compatible board with Go.
class TDetectForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDetectForm(QWidget* owner);

  // The chosen position, valid once the dialog closed with OK.
  std::uint32_t SelectedDevice = 0;
  // One flag per listed position, rewritten by every scan.
  bool DeviceSupported[orvex::MaxListedDevices] = {};

  QFrame* Panel1 = nullptr;
  QPushButton* GoButton = nullptr;
  QPushButton* DetectButton = nullptr;
  QListWidget* DeviceList = nullptr;
  QPlainTextEdit* StatusMemo = nullptr;

  void FormCreate();
  void DetectButtonClick();
  void GoButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The reserved index when a compatible board answers there, else the
// dialog's choice; nullopt when the user gave up.
std::optional<std::uint32_t> ChooseDevice(QWidget* owner);

}  // namespace ui
