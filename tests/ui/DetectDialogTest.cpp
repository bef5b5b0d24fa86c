// The automatic choice and the device selection dialog, driven through their
// real widgets against the simulated board.
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "device/Orvex.h"
#include "ui/DetectUnit/DetectUnit.h"
#include "ui/Toolkit.h"

namespace {

const QString NotForThisSample = QStringLiteral(" <not for this sample>");
const QString NoDevice = QStringLiteral("<no device at this index>");
const QString ReadyText = QStringLiteral("Select the device you want to work with and click Go.");
const QString NoneFoundText = QStringLiteral(
    "No compatible devices found; your device may not be installed, or may not be installed properly. "
    "Click Redetect to check again.");

struct SimBoard {
  int index;
  QString productId;  // "0x…" as the scenario file takes it
  QByteArray name = "VR-3040";
  int queryStatus = 0;
};

QStringList ItemTexts(const QListWidget* list) {
  QStringList texts;
  for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
  return texts;
}

// Rows that are selected; the dialog allows at most one.
QList<int> SelectedRows(const QListWidget* list) {
  QList<int> rows;
  for (const QListWidgetItem* item : list->selectedItems()) rows << list->row(item);
  return rows;
}

// The eight texts of an otherwise empty machine, with the given rows replaced.
QStringList ExpectedItems(const QMap<int, QString>& names) {
  QStringList texts;
  for (int row = 0; row < 8; ++row) texts << QString::number(row) + QStringLiteral(": ") + names.value(row, NoDevice);
  return texts;
}

void ClickRow(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  QVERIFY(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

using Choice = std::optional<std::uint32_t>;

}  // namespace

Q_DECLARE_METATYPE(SimBoard)

class TestDetect : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  int scenarios_ = 0;
  QPointer<QTimer> poll_;
  bool dialogRan_ = false;

  // Points the simulated board at a new scenario file; a new path each time,
  // so the board reloads.
  void useScenario(const QList<SimBoard>& boards, const nlohmann::ordered_json& reserved = "auto") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SimBoard& b : boards) {
      list.push_back({{"index", b.index},
                      {"product_id", b.productId.toStdString()},
                      {"name", b.name.toStdString()},
                      {"hardware_table", true},
                      {"offset_counts", 0},
                      {"gain", 1},
                      {"noise_counts", 0},
                      {"query_status", b.queryStatus}});
    }
    const nlohmann::ordered_json scenario{{"seed", 1}, {"reserved_index", reserved}, {"boards", list}};
    const QString path = dir_->filePath(QStringLiteral("scenario-%1.json").arg(++scenarios_));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray json = QByteArray::fromStdString(scenario.dump(2));
    QCOMPARE(file.write(json), json.size());
    file.close();
    qputenv("ORVEX_SIM_BOARDS", QFile::encodeName(path));
  }

  QString logPath() const { return dir_->filePath(QStringLiteral("calls.jsonl")); }

  // Device indices of the logged calls with the given name, in order
  // (0xFFFFFFFF for a call that names none, GetDevices). A line that is no
  // JSON object ends the test program: the log cannot be trusted.
  QList<quint32> loggedDevices(const QString& call) const {
    constexpr quint32 NamesNone = 0xFFFFFFFF;
    QList<quint32> devices;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly)) return devices;
    const std::string name = call.toStdString();
    while (!file.atEnd()) {
      const QByteArray line = file.readLine();
      const auto entry = nlohmann::ordered_json::parse(line.constBegin(), line.constEnd(), nullptr, false);
      if (!entry.is_object()) qFatal("the call log holds a line that is no JSON object: %s", line.constData());
      if (entry.value("call", std::string()) == name) devices << entry.value("device", NamesNone);
    }
    return devices;
  }

  // Runs steps on the dialog once it runs modally, then closes it if the
  // steps left it open, so that a failed check cannot hang the test.
  void whenDialogRuns(const std::function<void(ui::TDetectForm*)>& steps) {
    dialogRan_ = false;
    poll_ = new QTimer(this);
    poll_->setInterval(5);
    connect(poll_, &QTimer::timeout, this, [this, steps] {
      auto* form = qobject_cast<ui::TDetectForm*>(QApplication::activeModalWidget());
      if (!form || !form->isVisible()) return;
      poll_->stop();
      poll_->deleteLater();
      dialogRan_ = true;
      QPointer<ui::TDetectForm> guard(form);
      steps(form);
      if (guard && guard->isVisible()) guard->reject();
    });
    poll_->start();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("ORVEX_SIM_LOG", QFile::encodeName(logPath()));
  }

  void cleanup() {
    delete poll_;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidgetList left = QApplication::topLevelWidgets();
    for (QWidget* w : left) qWarning() << "left open:" << w;
    qDeleteAll(left);
    qunsetenv("ORVEX_SIM_BOARDS");
    qunsetenv("ORVEX_SIM_LOG");
    dir_.reset();
    QVERIFY(left.isEmpty());
  }

  // One board, alone at index 3 so that the reserved index reaches it: the
  // automatic choice masks the product ID, the dialog compares ranges.
  void productIdTests_data() {
    QTest::addColumn<QString>("productId");
    QTest::addColumn<bool>("autoTakes");
    QTest::addColumn<bool>("dialogLists");
    QTest::newRow("0x8040 first") << "0x8040" << true << true;
    QTest::newRow("0x805D last listed") << "0x805D" << true << true;
    QTest::newRow("0x805E") << "0x805E" << true << false;
    QTest::newRow("0x805F") << "0x805F" << true << false;
    QTest::newRow("0x8060") << "0x8060" << false << false;
    QTest::newRow("0x803F") << "0x803F" << false << false;
    QTest::newRow("0x8140 first") << "0x8140" << true << true;
    QTest::newRow("0x815D last listed") << "0x815D" << true << true;
    QTest::newRow("0x815E") << "0x815E" << true << false;
    QTest::newRow("0x815F") << "0x815F" << true << false;
    QTest::newRow("0x8160") << "0x8160" << false << false;
    QTest::newRow("0x8240") << "0x8240" << false << false;
    QTest::newRow("high bits set") << "0xFFFF8050" << true << false;
    QTest::newRow("0x00018140") << "0x00018140" << true << false;
  }

  void productIdTests() {
    QFETCH(QString, productId);
    QFETCH(bool, autoTakes);
    QFETCH(bool, dialogLists);
    useScenario({{3, productId, "VR-3060"}});

    {
      ui::TDetectForm form(nullptr);
      for (int i = 0; i < 8; ++i) QCOMPARE(form.DeviceSupported[i], dialogLists && i == 3);
      QCOMPARE(ItemTexts(form.DeviceList),
               ExpectedItems({{3, QStringLiteral("VR-3060") + (dialogLists ? QString() : NotForThisSample)}}));
      QCOMPARE(form.StatusMemo->toPlainText(), dialogLists ? ReadyText : NoneFoundText);
      QCOMPARE(SelectedRows(form.DeviceList), QList<int>{dialogLists ? 3 : 0});
    }

    QWidget owner;
    whenDialogRuns([](ui::TDetectForm*) {});
    const Choice chosen = ui::ChooseDevice(&owner);
    QCOMPARE(dialogRan_, !autoTakes);
    QCOMPARE(chosen, autoTakes ? Choice(orvex::ReservedDeviceIndex) : Choice());
    // After the form's own scan, ChooseDevice asks the reserved index and
    // scans again only when it opens the dialog.
    QList<quint32> queried{3, orvex::ReservedDeviceIndex};
    if (!autoTakes) queried << 3;
    QCOMPARE(loggedDevices(QStringLiteral("QueryDeviceInfo")), queried);
    QCOMPARE(loggedDevices(QStringLiteral("GetDevices")).size(), autoTakes ? 1 : 2);
  }

  void compatibleBoardsAtTwoAndFive() {
    useScenario({{2, "0x8041", "VR-3040"}, {5, "0x8140", "VR-3060"}});
    QWidget owner;
    whenDialogRuns([&owner](ui::TDetectForm* form) {
      QCOMPARE(form->parentWidget(), &owner);
      QCOMPARE(ItemTexts(form->DeviceList), ExpectedItems({{2, "VR-3040"}, {5, "VR-3060"}}));
      QCOMPARE(SelectedRows(form->DeviceList), QList<int>{2});
      QCOMPARE(form->StatusMemo->toPlainText(), ReadyText);
      ClickRow(form->DeviceList, 5);
      QCOMPARE(SelectedRows(form->DeviceList), QList<int>{5});
      const unsigned beeps = ui::BeepCount();
      QTest::mouseClick(form->GoButton, Qt::LeftButton);
      QCOMPARE(ui::BeepCount(), beeps);
      QVERIFY(!form->isVisible());
      QCOMPARE(form->result(), int(QDialog::Accepted));
    });
    const Choice chosen = ui::ChooseDevice(&owner);
    QVERIFY(dialogRan_);
    QCOMPARE(chosen, Choice(5));
    // The dialog belonged to the owner and is gone with ChooseDevice.
    QVERIFY(owner.findChildren<ui::TDetectForm*>().isEmpty());
  }

  void goOnSelectedItemWithoutClick() {
    useScenario({{2, "0x8041", "VR-3040"}, {5, "0x8140", "VR-3060"}});
    QWidget owner;
    whenDialogRuns([](ui::TDetectForm* form) { QTest::mouseClick(form->GoButton, Qt::LeftButton); });
    QCOMPARE(ui::ChooseDevice(&owner), Choice(2));
  }

  void noCompatibleBoard_data() {
    QTest::addColumn<QList<SimBoard>>("boards");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("no board at all") << QList<SimBoard>{} << ExpectedItems({});
    QTest::newRow("incompatible boards") << QList<SimBoard>{{1, "0x805E", "VR-3060"}, {4, "0x1234", "Other"}}
                                         << ExpectedItems(
                                                {{1, "VR-3060" + NotForThisSample}, {4, "Other" + NotForThisSample}});
  }

  void noCompatibleBoard() {
    QFETCH(QList<SimBoard>, boards);
    QFETCH(QStringList, items);
    useScenario(boards);
    QWidget owner;
    whenDialogRuns([&items](ui::TDetectForm* form) {
      QCOMPARE(ItemTexts(form->DeviceList), items);
      QCOMPARE(form->StatusMemo->toPlainText(), NoneFoundText);
      for (bool supported : form->DeviceSupported) QVERIFY(!supported);
      // The first item is selected when the dialog is created ...
      QCOMPARE(SelectedRows(form->DeviceList), QList<int>{0});

      // ... but Go on any position only beeps and leaves the dialog open.
      form->SelectedDevice = 6;
      for (int row : {0, 1, 4}) {
        ClickRow(form->DeviceList, row);
        QCOMPARE(SelectedRows(form->DeviceList), QList<int>{row});
        const unsigned beeps = ui::BeepCount();
        QTest::mouseClick(form->GoButton, Qt::LeftButton);
        QCOMPARE(ui::BeepCount(), beeps + 1);
        QVERIFY(form->isVisible());
        QCOMPARE(form->SelectedDevice, 6u);
      }

      // Redetect finds nothing again, and then nothing is selected.
      QTest::mouseClick(form->DetectButton, Qt::LeftButton);
      QCOMPARE(ItemTexts(form->DeviceList), items);
      QCOMPARE(form->StatusMemo->toPlainText(), NoneFoundText);
      QVERIFY(SelectedRows(form->DeviceList).isEmpty());
      const unsigned beeps = ui::BeepCount();
      QTest::mouseClick(form->GoButton, Qt::LeftButton);
      QCOMPARE(ui::BeepCount(), beeps + 1);
      QVERIFY(form->isVisible());
      QCOMPARE(form->SelectedDevice, 6u);

      // Closing the window gives up.
      form->close();
    });
    QCOMPARE(ui::ChooseDevice(&owner), Choice());
    QVERIFY(dialogRan_);
    QVERIFY(owner.findChildren<ui::TDetectForm*>().isEmpty());
  }

  // The dialog has no cancel role (issue 29, item 3): Escape does nothing,
  // from the list or from a button; closing the window gives up.
  void escapeDoesNothingAndEnterIsNotGo() {
    useScenario({{2, "0x8041", "VR-3040"}, {5, "0x8140", "VR-3060"}});
    QWidget owner;
    bool openAfterEscape = false;
    whenDialogRuns([&](ui::TDetectForm* form) {
      form->DeviceList->setFocus();
      QTest::keyClick(form->DeviceList, Qt::Key_Return);
      QVERIFY(form->isVisible());
      QTest::keyClick(form->DeviceList, Qt::Key_Escape);
      form->GoButton->setFocus();
      QTest::keyClick(form->GoButton, Qt::Key_Escape);
      QCoreApplication::processEvents();
      openAfterEscape = form->isVisible();
      QCOMPARE(SelectedRows(form->DeviceList), QList<int>{2});
      form->close();
    });
    QCOMPARE(ui::ChooseDevice(&owner), Choice());
    QVERIFY(dialogRan_);
    QVERIFY(openAfterEscape);
  }

  // A single-choice list always shows its choice (issue 29, item 2): a click
  // below the last item, or Ctrl+click on the chosen board, keeps it; Go
  // then still takes it.
  void clickBesideTheBoardsKeepsTheChoice() {
    useScenario({{2, "0x8041", "VR-3040"}, {5, "0x8140", "VR-3060"}});
    QWidget owner;
    QList<int> afterEmptyClick;
    QList<int> afterCtrlClick;
    whenDialogRuns([&](ui::TDetectForm* form) {
      QListWidget* list = form->DeviceList;
      ClickRow(list, 5);
      const QRect last = list->visualItemRect(list->item(list->count() - 1));
      const QPoint below(last.center().x(), last.bottom() + 5);
      QVERIFY(below.y() < list->viewport()->height());
      QVERIFY(!list->itemAt(below));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
      afterEmptyClick = SelectedRows(list);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                        list->visualItemRect(list->item(5)).center());
      afterCtrlClick = SelectedRows(list);
      QTest::mouseClick(form->GoButton, Qt::LeftButton);
    });
    const unsigned beeps = ui::BeepCount();
    QCOMPARE(ui::ChooseDevice(&owner), Choice(5));
    QVERIFY(dialogRan_);
    QCOMPARE(afterEmptyClick, QList<int>{5});
    QCOMPARE(afterCtrlClick, QList<int>{5});
    QCOMPARE(ui::BeepCount(), beeps);
  }

  // Only bits 0-7 of the mask are examined; boards above them are never
  // asked and never listed.
  void onlyPositionsZeroToSeven_data() {
    QTest::addColumn<QList<SimBoard>>("boards");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<quint32>>("queried");
    QTest::newRow("boards at 6, 8, 9 and 31")
        << QList<SimBoard>{{6, "0x8040", "Six"}, {8, "0x8040", "Eight"}, {9, "0x8040", "Nine"}, {31, "0x8040", "Last"}}
        << ExpectedItems({{6, "Six"}}) << 6 << QList<quint32>{6};
    QTest::newRow("board at 9 only") << QList<SimBoard>{{9, "0x8040", "Nine"}} << ExpectedItems({}) << 0
                                     << QList<quint32>{};
  }

  void onlyPositionsZeroToSeven() {
    QFETCH(QList<SimBoard>, boards);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    QFETCH(QList<quint32>, queried);
    useScenario(boards);
    ui::TDetectForm form(nullptr);
    QCOMPARE(ItemTexts(form.DeviceList), items);
    QCOMPARE(SelectedRows(form.DeviceList), QList<int>{selected});
    QCOMPARE(loggedDevices(QStringLiteral("QueryDeviceInfo")), queried);
  }

  void redetectRebuildsList() {
    useScenario({{2, "0x8041", "VR-3040"}});
    ui::TDetectForm form(nullptr);
    QCOMPARE(SelectedRows(form.DeviceList), QList<int>{2});
    QVERIFY(form.DeviceSupported[2]);

    // A different machine: the list and flags are rebuilt from scratch and
    // the selection falls on the first compatible item.
    useScenario({{1, "0x9999", "Other"}, {4, "0x815D", "VR-3060"}, {7, "0x8040", "VR-3040"}});
    form.DeviceList->setCurrentRow(0);
    QTest::mouseClick(form.DetectButton, Qt::LeftButton);
    QCOMPARE(ItemTexts(form.DeviceList),
             ExpectedItems({{1, "Other" + NotForThisSample}, {4, "VR-3060"}, {7, "VR-3040"}}));
    QCOMPARE(SelectedRows(form.DeviceList), QList<int>{4});
    QCOMPARE(form.StatusMemo->toPlainText(), ReadyText);
    for (int i = 0; i < 8; ++i) QCOMPARE(form.DeviceSupported[i], i == 4 || i == 7);

    // Nothing compatible left: no selection and the failure text.
    useScenario({{4, "0x805E", "VR-3060"}});
    QTest::mouseClick(form.DetectButton, Qt::LeftButton);
    QCOMPARE(ItemTexts(form.DeviceList), ExpectedItems({{4, "VR-3060" + NotForThisSample}}));
    QVERIFY(SelectedRows(form.DeviceList).isEmpty());
    QCOMPARE(form.StatusMemo->toPlainText(), NoneFoundText);
    for (bool supported : form.DeviceSupported) QVERIFY(!supported);

    // Plugged back in.
    useScenario({{0, "0x8040", "VR-3040"}});
    QTest::mouseClick(form.DetectButton, Qt::LeftButton);
    QCOMPARE(SelectedRows(form.DeviceList), QList<int>{0});
    QCOMPARE(form.StatusMemo->toPlainText(), ReadyText);
  }

  // A position whose QueryDeviceInfo fails is listed but never compatible,
  // and a failing reserved index leads to the dialog.
  void failingQueryDeviceInfo() {
    useScenario({{3, "0x8040", "VR-3040", 7}, {5, "0x8041", "VR-3040"}}, 3);
    {
      ui::TDetectForm form(nullptr);
      QCOMPARE(ItemTexts(form.DeviceList), ExpectedItems({{3, "<no answer, status 7>"}, {5, "VR-3040"}}));
      QVERIFY(!form.DeviceSupported[3]);
      QCOMPARE(SelectedRows(form.DeviceList), QList<int>{5});
      form.SelectedDevice = 6;
      ClickRow(form.DeviceList, 3);
      QTest::mouseClick(form.GoButton, Qt::LeftButton);
      QCOMPARE(form.result(), int(QDialog::Rejected));
      QCOMPARE(form.SelectedDevice, 6u);
    }

    QWidget owner;
    whenDialogRuns([](ui::TDetectForm* form) { QTest::mouseClick(form->GoButton, Qt::LeftButton); });
    QCOMPARE(ui::ChooseDevice(&owner), Choice(5));
    QVERIFY(dialogRan_);
  }

  // Whatever length the library reports, the item shows at most the 256
  // bytes of the buffer, and no further than a terminator; a name the buffer
  // cut short is marked. Control characters are shown, never acted on, so a
  // line break can neither hide the suffix nor a carriage return vanish.
  void nameBytes_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("shown");
    const auto pattern = [](int length) {
      QByteArray bytes(length, '\0');
      for (int i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + i % 26);
      return bytes;
    };
    const auto latin1 = [](const QByteArray& bytes) { return QString::fromLatin1(bytes); };
    const QString cut = QStringLiteral("\u2026");
    QTest::newRow("empty") << QByteArray() << "0x8040" << QString();
    QTest::newRow("255") << pattern(255) << "0x8040" << latin1(pattern(255));
    QTest::newRow("256") << pattern(256) << "0x8040" << latin1(pattern(256));
    QTest::newRow("257") << pattern(257) << "0x8040" << latin1(pattern(256)) + cut;
    QTest::newRow("1000") << pattern(1000) << "0x8040" << latin1(pattern(256)) + cut;
    QTest::newRow("1000, not for this sample") << pattern(1000) << "0x805F" << latin1(pattern(256)) + cut;
    QTest::newRow("terminator counted") << QByteArray("VR-3040\0", 8) << "0x8040" << QStringLiteral("VR-3040");
    QTest::newRow("bytes after a terminator") << QByteArray("VR\0junk", 7) << "0x8040" << QStringLiteral("VR");
    QTest::newRow("line break, not for this sample")
        << QByteArray("VR-3040\nX") << "0x805F" << QStringLiteral("VR-3040<LF>X");
    QTest::newRow("carriage return") << QByteArray("VR\r3040") << "0x8040" << QStringLiteral("VR<CR>3040");
    QTest::newRow("tab, escape, delete") << QByteArray(
                                                "A\tB\x1b"
                                                "C\x7f")
                                         << "0x8040" << QStringLiteral("A<HT>B<ESC>C<DEL>");
  }

  void nameBytes() {
    QFETCH(QByteArray, name);
    QFETCH(QString, productId);
    QFETCH(QString, shown);
    useScenario({{2, productId, name}});
    ui::TDetectForm form(nullptr);
    const bool listed = productId == "0x8040";
    QCOMPARE(form.DeviceSupported[2], listed);
    QCOMPARE(ItemTexts(form.DeviceList), ExpectedItems({{2, shown + (listed ? QString() : NotForThisSample)}}));
  }

  void formLayout() {
    useScenario({{2, "0x8041", "VR-3040"}});
    QWidget owner;
    owner.setGeometry(5, 5, 60, 40);
    owner.show();
    ui::TDetectForm form(&owner);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.windowTitle(), QStringLiteral("Device Selection"));
    QCOMPARE(form.objectName(), QStringLiteral("DetectForm"));
    QCOMPARE(form.findChild<QWidget*>("Panel1"), form.Panel1);
    QCOMPARE(form.findChild<QPushButton*>("GoButton"), form.GoButton);
    QCOMPARE(form.findChild<QPushButton*>("DetectButton"), form.DetectButton);
    QCOMPARE(form.findChild<QListWidget*>("DeviceList"), form.DeviceList);
    QCOMPARE(form.findChild<QPlainTextEdit*>("StatusMemo"), form.StatusMemo);
    QCOMPARE(form.GoButton->text(), QStringLiteral("Go"));
    QCOMPARE(form.DetectButton->text(), QStringLiteral("Redetect"));
    QCOMPARE(form.GoButton->parentWidget(), form.Panel1);
    QCOMPARE(form.DetectButton->parentWidget(), form.Panel1);
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.DeviceList->font().pixelSize(), 11);
    QCOMPARE(form.DeviceList->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(form.StatusMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // 265 x 196 with its frame (the test platform draws one, 2 pixels all
    // round), the controls in what the frame leaves; centred on the screen,
    // not on the owner.
    QTRY_COMPARE(form.frameGeometry().size(), QSize(265, 196));
    const QSize inner = form.size();
    QVERIFY2(inner.width() < 265 && inner.height() < 196, "the test platform draws no frame");
    const QPoint offCentre = form.frameGeometry().center() - form.screen()->geometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 1,
             qPrintable(QStringLiteral("off by %1,%2").arg(offCentre.x()).arg(offCentre.y())));

    const int above = inner.height() - 57;
    QCOMPARE(form.Panel1->geometry(), QRect(inner.width() - 89, 0, 89, above));
    QCOMPARE(form.DeviceList->geometry(), QRect(0, 0, inner.width() - 89, above));
    QCOMPARE(form.StatusMemo->geometry(), QRect(0, above, inner.width(), 57));
    QCOMPARE(form.GoButton->geometry(), QRect(8, 8, 73, 25));
    QCOMPARE(form.DetectButton->geometry(), QRect(8, 40, 73, 25));
    for (int row = 0; row < form.DeviceList->count(); ++row)
      QCOMPARE(form.DeviceList->visualItemRect(form.DeviceList->item(row)).height(), 13);

    // The list takes what a larger window gives; panel and memo keep their size.
    form.resize(400, 300);
    QTRY_COMPARE(form.StatusMemo->geometry(), QRect(0, 243, 400, 57));
    QCOMPARE(form.Panel1->geometry(), QRect(311, 0, 89, 243));
    QCOMPARE(form.DeviceList->geometry(), QRect(0, 0, 311, 243));
    QCOMPARE(form.GoButton->geometry(), QRect(8, 8, 73, 25));
  }

  void statusMemoTakesTyping() {
    // The status is an ordinary memo: it takes typing, and the next scan
    // sets its text anew.
    useScenario({{2, "0x8041", "VR-3040"}});
    ui::TDetectForm form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.StatusMemo->viewport(), Qt::LeftButton);
    QTest::keyClick(form.StatusMemo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form.StatusMemo, QStringLiteral(" typed"));
    QCOMPARE(form.StatusMemo->toPlainText(), ReadyText + QStringLiteral(" typed"));
    QTest::mouseClick(form.DetectButton, Qt::LeftButton);
    QCOMPARE(form.StatusMemo->toPlainText(), ReadyText);
  }
};

QTEST_MAIN(TestDetect)
#include "DetectDialogTest.moc"
