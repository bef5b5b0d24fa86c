#include "ui/DetectUnit/DetectUnit.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "device/Board.h"
#include "ui/SingleChoiceList.h"
#include "ui/Toolkit.h"

namespace ui {

namespace {

constexpr int FormWidth = 265;
constexpr int FormHeight = 196;
constexpr int PanelWidth = 89;
constexpr int MemoHeight = 57;
constexpr int ItemHeight = 13;
constexpr int MemoMargin = 2;
constexpr QRect GoButtonGeometry{8, 8, 73, 25};
constexpr QRect DetectButtonGeometry{8, 40, 73, 25};

const char* const NotForThisSample = " <not for this sample>";
// Marks a name the library's buffer cut short.
const char* const CutMark = "\u2026";
const char* const NoDeviceText = "<no device at this index>";
const char* const ReadyText = "Select the device you want to work with and click Go.";
const char* const NoneFoundText =
    "No compatible devices found; your device may not be installed, or may not be installed properly. "
    "Click Redetect to check again.";

// Rows of the device list are a fixed height, whatever the font.
class FixedRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight};
  }
};

// Device names and texts are single-byte strings.
QString FromBytes(const char* bytes, qsizetype length) { return QString::fromLatin1(bytes, length); }

// The text of the item for a present position. Control characters in the
// name are shown, never acted on, so the suffix stays on the item's one line.
QString DescribeDevice(std::uint32_t index, bool& supported) {
  device::Identity board;
  const std::uint32_t status = device::Board::QueryIdentity(index, board);
  if (status != 0) return QStringLiteral("<no answer, status %1>").arg(status);
  QString text = ShowControlCharacters(FromBytes(board.name.data(), static_cast<qsizetype>(board.name.size())));
  if (board.nameCut) text += QString::fromUtf8(CutMark);
  supported = orvex::DialogAccepts(board.productId);
  if (!supported) text += QLatin1String(NotForThisSample);
  return text;
}

// Each item carries the board's index, so Go never depends on the order of
// the list.
constexpr int DeviceIndexRole = Qt::UserRole;

}  // namespace

TDetectForm::TDetectForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DetectForm"));
  setWindowTitle(QStringLiteral("Device Selection"));
  setFont(FormFont());

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::NoFrame);
  Panel1->setFixedWidth(PanelWidth);

  GoButton = new QPushButton(QStringLiteral("Go"), Panel1);
  GoButton->setObjectName(QStringLiteral("GoButton"));
  GoButton->setGeometry(GoButtonGeometry);
  DetectButton = new QPushButton(QStringLiteral("Redetect"), Panel1);
  DetectButton->setObjectName(QStringLiteral("DetectButton"));
  DetectButton->setGeometry(DetectButtonGeometry);
  // Neither button is the dialog's default: Enter in the list does not press Go.
  for (QPushButton* button : {GoButton, DetectButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  // A click beside the items or Ctrl+click on the chosen board keeps it.
  DeviceList = new TSingleChoiceList(this);
  DeviceList->setObjectName(QStringLiteral("DeviceList"));
  // A long name scrolls rather than hiding the end of its text.
  DeviceList->setTextElideMode(Qt::ElideNone);
  DeviceList->setItemDelegate(new FixedRowDelegate(DeviceList));

  StatusMemo = new QPlainTextEdit(this);
  StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
  // An ordinary memo: the user may type in it; each scan sets its text anew.
  // Tab goes on to the next control instead of into the text.
  StatusMemo->setTabChangesFocus(true);
  StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StatusMemo->setFixedHeight(MemoHeight);
  StatusMemo->document()->setDocumentMargin(MemoMargin);

  // The memo spans the bottom edge; the panel takes the right edge above it
  // and the list the rest.
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  top->addWidget(DeviceList, 1);
  top->addWidget(Panel1);
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addLayout(top, 1);
  form->addWidget(StatusMemo);

  // Its size includes the frame, and it is centred on the screen, placed
  // now so that Qt does not centre it on the owner.
  SizeByFrame(this, QSize(FormWidth, FormHeight));

  connect(GoButton, &QPushButton::clicked, this, Guarded(this, [this] { GoButtonClick(); }));
  connect(DetectButton, &QPushButton::clicked, this, Guarded(this, [this] { DetectButtonClick(); }));

  Guarded(this, [this] { FormCreate(); })();
}

void TDetectForm::keyPressEvent(QKeyEvent* event) {
  // The dialog has no cancel role: Escape does nothing. Closing the window
  // is the one way to give up.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDetectForm::FormCreate() {
  DetectButtonClick();
  if (DeviceList->selectedItems().isEmpty() && DeviceList->count() > 0) DeviceList->setCurrentRow(0);
}

void TDetectForm::DetectButtonClick() {
  DeviceList->clear();
  const std::vector<std::uint32_t> present = device::Board::List(orvex::MaxListedDevices);
  bool anySupported = false;
  for (std::uint32_t index = 0; index < orvex::MaxListedDevices; ++index) {
    DeviceSupported[index] = false;
    QString name;
    if (std::find(present.begin(), present.end(), index) != present.end()) {
      name = DescribeDevice(index, DeviceSupported[index]);
    } else {
      name = QLatin1String(NoDeviceText);
    }
    auto* item = new QListWidgetItem(QString::number(index) + QStringLiteral(": ") + name, DeviceList);
    item->setData(DeviceIndexRole, index);
    if (DeviceSupported[index]) {
      anySupported = true;
      if (DeviceList->selectedItems().isEmpty()) DeviceList->setCurrentRow(static_cast<int>(index));
    }
  }
  StatusMemo->setPlainText(QLatin1String(anySupported ? ReadyText : NoneFoundText));
}

void TDetectForm::GoButtonClick() {
  const QList<QListWidgetItem*> selected = DeviceList->selectedItems();
  if (!selected.isEmpty()) {
    bool ok = false;
    const unsigned index = selected.first()->data(DeviceIndexRole).toUInt(&ok);
    if (ok && index < orvex::MaxListedDevices && DeviceSupported[index]) {
      SelectedDevice = index;
      accept();
      return;
    }
  }
  Beep();
}

std::optional<std::uint32_t> ChooseDevice(QWidget* owner) {
  std::uint32_t productId = 0;
  if (device::Board::QueryProduct(orvex::ReservedDeviceIndex, productId) == 0 && orvex::AutoChoiceAccepts(productId))
    return orvex::ReservedDeviceIndex;

  // The owner may go away while the dialog runs; the guard then reads null.
  QPointer<TDetectForm> form = new TDetectForm(owner);
  const int result = form->exec();
  if (!form) return std::nullopt;
  const std::uint32_t selected = form->SelectedDevice;
  delete form;
  if (result != QDialog::Accepted) return std::nullopt;
  return selected;
}

}  // namespace ui
