// The wizard window: start-up in both modes, giving up, range selection,
// anchors and the keyboard.
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>
#include <cmath>

#include "WizardFixture.h"
#include "ui/Toolkit.h"
#include "ui/UnitSystemCal/Texts.h"

namespace {

QString Memo(const char* text) { return QString::fromUtf8(text).replace(u'\r', u'\n'); }

// A configuration call's first byte: the range and input mode.
const Json::json_pointer FirstConfigByte("/config/0");

}  // namespace

class WizardStartup : public QObject {
  Q_OBJECT

 private slots:
  void hardwareModeStartup() {
    Wizard w;
    const SimWorld& world = w.world;
    WizardView& form = w.form();
    QVERIFY(!form.StartupGaveUp());

    // The board was found at the reserved index without a dialog, its
    // calibration cleared, then configured once for +-10 V single-ended.
    const std::vector<Json> calls = world.Calls();
    QCOMPARE(world.CallNames(), (QStringList{"QueryDeviceInfo", "ADC_QueryCal", "ADC_SetCal", "ADC_SetConfig"}));
    for (const Json& c : calls) QCOMPARE(c.value("device", qint64(-1)), qint64(0xFFFFFFFD));
    QCOMPARE(QString::fromStdString(calls[2].value("source", std::string())), QStringLiteral(":1TO1:"));
    std::vector<int> expected(21, 0);
    expected[0] = 1;
    expected[19] = 40;
    QCOMPARE(calls[3].value("config", std::vector<int>()), expected);
    QCOMPARE(calls[3].value("size", qint64(-1)), qint64(21));

    QCOMPARE(form.windowTitle(), QStringLiteral("VR-3040 and VR-3060 System Calibration Utility"));
    QCOMPARE(form.MainPages->currentWidget(), form.OverviewSheet);
    QVERIFY(form.MainPages->findChildren<QTabBar*>().isEmpty());  // no tab strip at all
    QVERIFY(!form.PrevButton->isEnabled());
    QVERIFY(form.NextButton->isEnabled());
    QVERIFY(!form.AcqTime->isActive());
    QVERIFY(form.Cal.HasHardwareCal);
    QVERIFY(model::IsUnset(form.Cal.CalOffset));
    QVERIFY(model::IsUnset(form.Cal.CalGain));
    QCOMPARE(form.RangeList->currentRow(), 1);
    QCOMPARE(form.OverviewInstructionsMemo->toPlainText(), Memo(ui::texts::OverviewHardware));
    QCOMPARE(form.SaveInstructionsMemo->toPlainText(), Memo(ui::texts::SaveHardware));
    QCOMPARE(form.RangeInstructionsMemo->toPlainText(), Memo(ui::texts::RangeInstructions));
    QCOMPARE(form.OffsetInstructionsMemo->toPlainText(), Memo(ui::texts::OffsetGainInstructions));
    QCOMPARE(form.GainInstructionsMemo->toPlainText(), form.OffsetInstructionsMemo->toPlainText());
    QVERIFY(form.CalFileEdit->isVisibleTo(form.SaveSheet));
    QVERIFY(form.BrowseButton->isVisibleTo(form.SaveSheet));
    // The default name: this folder, then the start time.
    QVERIFY(form.CalFileEdit->text().startsWith(QDir::currentPath() + u'/'));
    QVERIFY(QRegularExpression(QStringLiteral("/\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.bin$"))
                .match(form.CalFileEdit->text())
                .hasMatch());
    QCOMPARE(form.OffsetInstructionsLabel->text(),
             QStringLiteral("OFFSET: Apply a value to your sensor, which should result in a near-minimum scale "
                            "(~-9.50 volt) reading on Channel 0 Input."));
    QCOMPARE(form.GainInstructionsLabel->text(),
             QStringLiteral("GAIN: Apply a value to your sensor, which should result in a near-full scale "
                            "(~9.50 volt) reading on Channel 0 Input."));
  }

  void softwareModeStartup() {
    Wizard w(SimBoard::Software());
    WizardView& form = w.form();
    QCOMPARE(w.world.CallNames(), (QStringList{"QueryDeviceInfo", "ADC_QueryCal", "ADC_SetConfig"}));
    QVERIFY(!form.Cal.HasHardwareCal);
    QVERIFY(!form.CalFileEdit->isVisibleTo(form.SaveSheet));
    QVERIFY(!form.BrowseButton->isVisibleTo(form.SaveSheet));
    QVERIFY(form.FuncMemo->isVisibleTo(form.SaveSheet));
    QCOMPARE(form.OverviewInstructionsMemo->toPlainText(), Memo(ui::texts::OverviewSoftware));
    QCOMPARE(form.SaveInstructionsMemo->toPlainText(), Memo(ui::texts::SaveSoftware));
  }

  void givingUpTouchesNothing() {
    // Nothing compatible at the reserved index: the dialog comes; the user
    // closes it.
    SimBoard other;
    other.Index = 3;
    other.ProductId = 4660;
    other.Name = "Other";
    Wizard w(other);
    bool sawDialog = false;
    QTimer::singleShot(0, [&sawDialog] {
      QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
      sawDialog = QApplication::activeModalWidget()->objectName() == QStringLiteral("DetectForm");
      QApplication::activeModalWidget()->close();
    });
    WizardView& form = w.form();
    QVERIFY(sawDialog);
    QVERIFY(form.StartupGaveUp());
    QVERIFY(!form.isVisible());
    const QStringList names = w.world.CallNames();
    for (const char* call : {"ADC_SetConfig", "ADC_QueryCal", "ADC_SetCal", "ADC_GetScan"})
      QVERIFY2(!names.contains(QString::fromLatin1(call)), call);
  }

  void rangeGuidesAsShown_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("gain");
    // Rows as a table: clang-format would break between the string columns.
    // clang-format off
    QTest::newRow("0-10") << 0 << "0.25" << "9.75";
    QTest::newRow("+-10") << 1 << "-9.50" << "9.50";
    QTest::newRow("0-5") << 2 << "0.13" << "4.88";
    QTest::newRow("+-5") << 3 << "-4.75" << "4.75";
    QTest::newRow("0-2") << 4 << "0.05" << "1.95";
    QTest::newRow("+-2") << 5 << "-1.90" << "1.90";
    QTest::newRow("0-1") << 6 << "0.03" << "0.97";
    QTest::newRow("+-1") << 7 << "-0.95" << "0.95";
    // clang-format on
  }
  void rangeGuidesAsShown() {
    QFETCH(int, row);
    QFETCH(QString, offset);
    QFETCH(QString, gain);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    // The range shown already is chosen again after another one.
    if (row == form.RangeList->currentRow()) w.ChooseRange(row == 0 ? 1 : 0);
    w.world.ClearLog();
    w.ChooseRange(row);
    QCOMPARE(form.RangeList->currentRow(), row);
    QVERIFY(form.OffsetInstructionsLabel->text().contains("(~" + offset + " volt)"));
    QVERIFY(form.GainInstructionsLabel->text().contains("(~" + gain + " volt)"));
    const std::vector<Json> calls = w.world.Calls();
    QCOMPARE(calls.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(calls[0].value("call", std::string())), QStringLiteral("ADC_SetConfig"));
    QCOMPARE(calls[0].value(FirstConfigByte, -1), row);
  }

  void differentialKeepsValuesRangeDiscardsThem() {
    // Both values measured, then round to the Range page by the keys.
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    QVERIFY(w.PageKey());
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    const double offset = form.Cal.CalOffset;
    const double gain = form.Cal.CalGain;
    QVERIFY(!model::IsUnset(offset));
    QVERIFY(!model::IsUnset(gain));
    w.world.ClearLog();
    QTest::mouseClick(form.DifRadio, Qt::LeftButton);
    QVERIFY(form.DifRadio->isChecked());
    QCOMPARE(form.Cal.CalOffset, offset);
    QCOMPARE(form.Cal.CalGain, gain);
    // Clicking the checked button again sends nothing.
    QTest::mouseClick(form.DifRadio, Qt::LeftButton);
    QCOMPARE(w.world.Calls().size(), std::size_t(1));
    QCOMPARE(w.world.Calls().at(0).value(FirstConfigByte, -1), 9);

    w.world.ClearLog();
    w.ChooseRange(3);
    QCOMPARE(w.world.Calls().size(), std::size_t(1));
    QCOMPARE(w.world.Calls().at(0).value(FirstConfigByte, -1), 11);
    QVERIFY(model::IsUnset(form.Cal.CalOffset));
    QVERIFY(model::IsUnset(form.Cal.CalGain));
  }

  void anchorsFollowTheWindow() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    // 561 x 280 with its frame (the test platform draws one), centred by it;
    // the controls keep their distances to the client area's edges as drawn
    // in a 553 x 246 one.
    QTRY_COMPARE(form.frameGeometry().size(), QSize(561, 280));
    const QSize inner = form.size();
    QVERIFY2(inner.width() < 561 && inner.height() < 280, "the test platform draws no frame");
    const QPoint offCentre = form.frameGeometry().center() - form.screen()->availableGeometry().center();
    QVERIFY(offCentre.manhattanLength() <= 1);
    const QSize grown = inner - QSize(553, 246);
    const QRect pages = form.MainPages->geometry();
    const QRect next = form.NextButton->geometry();
    const QRect memo = form.OverviewInstructionsMemo->geometry();
    QCOMPARE(pages, QRect(QPoint(6, 8), QSize(541, 199) + grown));
    QCOMPARE(next, QRect(331, 214, 98, 25).translated(grown.width(), grown.height()));
    QCOMPARE(form.PrevButton->geometry(), QRect(251, 214, 75, 25).translated(grown.width(), grown.height()));
    QCOMPARE(form.CancelBtn->geometry(), QRect(432, 214, 113, 25).translated(grown.width(), grown.height()));

    form.resize(800, 500);
    const QSize more = QSize(800, 500) - inner;
    QTRY_COMPARE(form.MainPages->size(), pages.size() + more);
    QCOMPARE(form.MainPages->pos(), pages.topLeft());
    QCOMPARE(form.NextButton->geometry(), next.translated(more.width(), more.height()));
    QCOMPARE(form.NextButton->size(), QSize(98, 25));
    QTRY_COMPARE(form.OverviewInstructionsMemo->size(), memo.size() + more);
    QCOMPARE(form.OverviewInstructionsMemo->pos(), memo.topLeft());

    form.resize(100, 100);  // the minimum holds, frame included
    QCOMPARE(form.frameGeometry().size(), QSize(560, 280));
  }

  void boardStatusesAtStartUp_data() {
    QTest::addColumn<bool>("hardware");
    QTest::addColumn<Json>("faults");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("calls");
    const QStringList found{"QueryDeviceInfo", "ADC_QueryCal"};
    QTest::newRow("clearing the table fails")
        << true << Json{{"cal_status", 5}} << "The board's calibration could not be cleared: status 5."
        << (found + QStringList{"ADC_SetCal"});
    QTest::newRow("first configuration refused")
        << true << Json{{"config_status", 1170}, {"config_fail_from", 1}}
        << "The board refused the configuration: status 1170." << (found + QStringList{"ADC_SetCal", "ADC_SetConfig"});
    QTest::newRow("software board, configuration refused")
        << false << Json{{"config_status", 4294967295U}, {"config_fail_from", 1}}
        << "The board refused the configuration: status 4294967295." << (found + QStringList{"ADC_SetConfig"});
    QTest::newRow("software board never clears")
        << false << Json{{"cal_status", 5}} << QString() << (found + QStringList{"ADC_SetConfig"});
  }
  void boardStatusesAtStartUp() {
    QFETCH(bool, hardware);
    QFETCH(Json, faults);
    QFETCH(QString, box);
    QFETCH(QStringList, calls);
    Wizard w((hardware ? SimBoard() : SimBoard::Software()).WithFaults(faults));
    const std::shared_ptr<QString> shown = box.isEmpty() ? nullptr : AnswerNextBox();
    const WizardView& form = w.form();
    QCOMPARE(form.StartupFailed(), !box.isEmpty());
    if (shown) QCOMPARE(*shown, box);
    // Nothing is measured through a table that was not cleared.
    QCOMPARE(w.world.CallNames(), calls);
  }

  void refusedConfigurationKeepsTheLastAccepted() {
    // The start-up configuration is accepted, every later one refused.
    Wizard w(SimBoard().WithFaults({{"config_status", 1170}, {"config_fail_from", 2}}));
    WizardView& form = w.form();
    QVERIFY(!form.StartupFailed());
    QVERIFY(w.Show());
    // Both values measured, then round to the Range page by the keys.
    QVERIFY(w.ToSave());
    QVERIFY(w.PageKey());
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    const double offset = form.Cal.CalOffset;
    const double gain = form.Cal.CalGain;
    QVERIFY(!model::IsUnset(offset));
    QVERIFY(!model::IsUnset(gain));
    const QString offsetLabel = form.OffsetInstructionsLabel->text();
    const QString gainLabel = form.GainInstructionsLabel->text();

    std::shared_ptr<QString> shown = AnswerNextBox();
    w.ChooseRange(0);
    QTRY_COMPARE(*shown, QStringLiteral("The board refused the configuration: status 1170."));
    QCOMPARE(form.RangeList->currentRow(), 1);
    QCOMPARE(form.Cal.VoltsPerCount, 20.0 / 65536.0);
    QVERIFY(form.Cal.Bipolar);
    QCOMPARE(form.Cal.CalOffset, offset);  // the range did not change
    QCOMPARE(form.Cal.CalGain, gain);
    QCOMPARE(form.OffsetInstructionsLabel->text(), offsetLabel);
    QCOMPARE(form.GainInstructionsLabel->text(), gainLabel);
    QCOMPARE(form.Board.ADCConfig()[0], 1u);

    shown = AnswerNextBox();
    QTest::mouseClick(form.DifRadio, Qt::LeftButton);
    QCOMPARE(*shown, QStringLiteral("The board refused the configuration: status 1170."));
    QVERIFY(form.SERadio->isChecked());
    QVERIFY(!form.DifRadio->isChecked());
    QCOMPARE(form.Board.ADCConfig()[0], 1u);
  }

  void refusedRangeStaysOnTheAcceptedOne_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("click on 0-10 Volts") << false;
    QTest::newRow("Down to 0-5 Volts") << true;
  }
  void refusedRangeStaysOnTheAcceptedOne() {
    // The start-up configuration (+-10 V) is accepted, every later one
    // refused: the list must show the range the board is on, in every way it
    // shows one, and the wizard goes on with it.
    QFETCH(bool, byKey);
    Wizard w(SimBoard::Ideal().WithFaults({{"config_status", 1170}, {"config_fail_from", 2}}));
    QVERIFY(w.Show());
    WizardView& form = w.form();
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    QListWidget* list = form.RangeList;
    w.ChooseRange(1);  // the range already chosen: the focus in the list, nothing sent
    QCOMPARE(QApplication::focusWidget(), list);
    const QString offsetGuide = form.OffsetInstructionsLabel->text();

    const std::shared_ptr<QString> shown = AnswerNextBox();
    if (byKey)
      w.Press(Qt::Key_Down);
    else
      w.ChooseRange(0);
    QTRY_COMPARE(*shown, QStringLiteral("The board refused the configuration: status 1170."));
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->currentItem(), list->item(1));
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
    QCOMPARE(list->selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(form.Board.ADCConfig()[0], 1u);
    QCOMPARE(form.OffsetInstructionsLabel->text(), offsetGuide);

    // Readings on the +-10 V scale: 5 V reads 5, where 0-10 V would read 7.5.
    w.world.Apply(5.0);
    w.Next();
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(form.Cal.VoltsPerCount, 20.0 / 65536.0);
    QTRY_COMPARE(form.OffsetObservedEdit->text(), QStringLiteral("5.00000"));
  }

  void keysAloneWalkTheWizard() {
    // From start-up to Finish with the keyboard only: each page puts the
    // focus where a user types next, and Enter goes on from there.
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    const auto focus = [] { return QApplication::focusWidget(); };
    QCOMPARE(focus(), form.MainPages);
    // Ctrl+Tab at once on the Overview, and back.
    w.Press(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(w.OnPage(form.RangeSheet));
    QCOMPARE(focus(), form.RangeList);
    w.Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(w.OnPage(form.OverviewSheet));
    QCOMPARE(focus(), form.MainPages);

    // Enter, Enter: the Offset page, its expected value selected.
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.RangeSheet));
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.OffsetSheet));
    QCOMPARE(focus(), form.OffsetExpectedEdit);
    QCOMPARE(form.OffsetExpectedEdit->selectedText(), QStringLiteral("0.0"));

    // Alt+P and Alt+N (the buttons' own keys), then the value typed over.
    w.Press(Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(w.Page() == form.RangeSheet);
    QCOMPARE(focus(), form.RangeList);
    w.world.Apply(-9.5);
    w.Press(Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(w.Page() == form.OffsetSheet);
    QCOMPARE(focus(), form.OffsetExpectedEdit);
    QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, -9.5));
    QTest::keyClicks(focus(), QStringLiteral("-9.5"));
    QCOMPARE(form.OffsetExpectedEdit->text(), QStringLiteral("-9.5"));
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.GainSheet));
    // -9.5 typed where the nearest whole count is read: a fraction of a count.
    QVERIFY(!model::IsUnset(form.Cal.CalOffset) && std::abs(form.Cal.CalOffset) < 1.0);
    QCOMPARE(focus(), form.GainExpectedEdit);
    QCOMPARE(form.GainExpectedEdit->selectedText(), QStringLiteral("0.0"));

    w.world.Apply(9.5);
    QVERIFY(Wizard::WaitForVolts(form.GainObservedEdit, 9.5));
    QTest::keyClicks(focus(), QStringLiteral("9.5"));
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.ConfirmSheet));
    QVERIFY(std::abs(form.Cal.CalGain - 1.0) < 1e-4);
    QCOMPARE(focus(), form.MainPages);

    // Enter on Confirm, then the file name typed over and Enter: Finish.
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.SaveSheet));
    QCOMPARE(focus(), form.CalFileEdit);
    QCOMPARE(form.CalFileEdit->selectedText(), form.CalFileEdit->text());
    const QString file = w.world.FilePath(QStringLiteral("keys.bin"));
    QTest::keyClicks(focus(), file);
    QCOMPARE(form.CalFileEdit->text(), file);
    w.Press(Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QCOMPARE(QFileInfo(file).size(), qint64(131072));
  }

  void escapePressesCancelEnterPressesNext() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    // Enter in the range list, on the range already chosen, presses Next.
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    w.ChooseRange(form.RangeList->currentRow());
    QCOMPARE(QApplication::focusWidget(), form.RangeList);
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.OffsetSheet));
    // The focused button takes Enter: Shift+Tab from the edit round to
    // Previous (a memo on the way would keep a forward Tab).
    QTest::mouseClick(form.OffsetExpectedEdit, Qt::LeftButton);
    for (int i = 0; i < 20 && QApplication::focusWidget() != form.PrevButton; ++i)
      w.Press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), form.PrevButton);
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.RangeSheet));
    // A memo keeps Enter for itself.
    w.Prev();
    QVERIFY(w.OnPage(form.OverviewSheet));
    QVERIFY(w.FocusInPage());
    QCOMPARE(QApplication::focusWidget(), form.OverviewInstructionsMemo);
    w.Press(Qt::Key_Return);
    QVERIFY(w.OnPage(form.OverviewSheet));
    w.Press(Qt::Key_Escape);
    QVERIFY(!form.isVisible());
  }

  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Rows as a table: clang-format would break between the string columns.
    // clang-format off
    QTest::newRow("plain") << "Cannot create file x" << "Cannot create file x.";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("ends in space") << "Trailing " << "Trailing ";
    QTest::newRow("ends in hyphen") << "a-" << "a-";
    QTest::newRow("ends in slash") << "dir/" << "dir/.";
    QTest::newRow("ends in digit") << "Error 31" << "Error 31.";
    // clang-format on
  }
  void errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ui::ErrorBoxText(message), shown);
  }

  void handlerErrorShowsBoxAndCarriesOn() {
    QWidget parent;
    QString shownText;
    QTimer::singleShot(0, [&shownText] {
      QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      shownText = box->text();
      QCOMPARE(box->icon(), QMessageBox::Critical);
      box->accept();
    });
    auto handler = ui::Guarded(&parent, [] { throw std::runtime_error("Cannot create file /no/such"); });
    handler();
    QCOMPARE(shownText, QStringLiteral("Cannot create file /no/such."));
  }

  void cleanup() { QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() || AllHidden()); }

 private:
  static bool AllHidden() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) return false;
    return true;
  }
};

QTEST_MAIN(WizardStartup)
#include "WizardStartupTest.moc"
