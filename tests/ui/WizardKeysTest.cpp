// What a user meets with the keyboard and the mouse beside the page flow:
// Tab through the instruction texts, a range list that always shows its
// choice, and a save dialog whose result Finish can write (issue 29).
#include <unistd.h>

#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "WizardFixture.h"

namespace {

// The widgets Tab reaches from the focus, in order, until it comes back or
// after `presses` presses.
QList<QWidget*> TabWalk(Wizard& w, int presses) {
  QList<QWidget*> reached;
  for (int i = 0; i < presses; ++i) {
    w.Press(Qt::Key_Tab);
    reached << QApplication::focusWidget();
  }
  return reached;
}

}  // namespace

class WizardKeys : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

  // Issue 29, item 1: from the list, Tab passes through the instruction
  // text to the buttons and types nothing into it.
  void tabLeavesTheRangeInstructions() {
    Wizard w;
    QVERIFY(w.Show());
    w.Next();
    QVERIFY(w.OnPage(w.Control<QWidget>("RangeSheet")));
    auto* list = w.Control<QListWidget>("RangeList");
    QCOMPARE(QApplication::focusWidget(), list);
    auto* memo = w.Control<QPlainTextEdit>("RangeInstructionsMemo");
    const QString text = memo->toPlainText();
    const QList<QWidget*> reached = TabWalk(w, 8);
    QVERIFY2(reached.contains(w.Control<QPushButton>("NextButton")), "Tab never reaches Next");
    QVERIFY(reached.contains(w.Control<QPushButton>("PrevButton")));
    QVERIFY(reached.contains(w.Control<QPushButton>("CancelBtn")));
    QCOMPARE(memo->toPlainText(), text);
  }

  // The same from the file name on the Save page, past the function text
  // and the save instructions.
  void tabLeavesTheSaveInstructions() {
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    QVERIFY(w.ToSave());
    auto* edit = w.Control<QLineEdit>("CalFileEdit");
    QCOMPARE(QApplication::focusWidget(), edit);
    auto* memo = w.Control<QPlainTextEdit>("SaveInstructionsMemo");
    const QString text = memo->toPlainText();
    const QList<QWidget*> reached = TabWalk(w, 8);
    QVERIFY2(reached.contains(w.Control<QPushButton>("NextButton")), "Tab never reaches Finish");
    QCOMPARE(memo->toPlainText(), text);
    QVERIFY(!w.Control<QPlainTextEdit>("FuncMemo")->toPlainText().contains(u'\t'));
  }

  // Issue 29, item 2: a click below the last range, or Ctrl+click on the
  // highlighted one, leaves the range highlighted.
  void rangeListAlwaysShowsItsChoice() {
    Wizard w;
    QVERIFY(w.Show());
    w.Next();
    auto* list = w.Control<QListWidget>("RangeList");
    const auto highlighted = [list] {
      QList<int> rows;
      for (const QListWidgetItem* item : list->selectedItems()) rows << list->row(item);
      return rows;
    };
    QCOMPARE(highlighted(), QList<int>{1});
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    const QPoint below(last.center().x(), last.bottom() + 10);
    QVERIFY(below.y() < list->viewport()->height());
    QVERIFY(!list->itemAt(below));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(highlighted(), QList<int>{1});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(1)).center());
    QCOMPARE(highlighted(), QList<int>{1});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(highlighted(), QList<int>{1});
    // Another range is still chosen by a click.
    w.ChooseRange(3);
    QCOMPARE(highlighted(), QList<int>{3});
    QCOMPARE(list->currentRow(), 3);
  }

  // Issue 29, item 4: the dialog refuses a name Finish could not write, a
  // name in a folder that takes no new file (even root's: /proc) ...
  void browseRefusesAFolderThatTakesNoFile() {
    Wizard w;
    QVERIFY(w.Show());
    QVERIFY(w.ToSave());
    auto* field = w.Control<QLineEdit>("CalFileEdit");
    const QString before = field->text();
    const QString name = QStringLiteral("/proc/syscal-table.bin");
    QString refusal;
    bool stillOpen = false;
    OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
      edit.setText(name);
      const std::shared_ptr<QString> shown = AnswerNextBox();
      QTest::keyClick(&edit, Qt::Key_Return);
      QTRY_VERIFY(!shown->isEmpty());
      refusal = *shown;
      stillOpen = dialog.isVisible();
      QTest::keyClick(&edit, Qt::Key_Escape);
    });
    QTest::mouseClick(w.Control<QPushButton>("BrowseButton"), Qt::LeftButton);
    QCOMPARE(refusal, QStringLiteral("%1 cannot be written. Choose another name.").arg(name));
    QVERIFY(stillOpen);
    QCOMPARE(field->text(), before);
  }

  // ... and a read-only file, before its "replace?" question. Root may
  // write any file, so for root no file is read-only.
  void browseRefusesAReadOnlyFile() {
    if (::geteuid() == 0) QSKIP("root may write a read-only file: no file is read-only to root");
    Wizard w;
    QVERIFY(w.Show());
    QVERIFY(w.ToSave());
    auto* field = w.Control<QLineEdit>("CalFileEdit");
    const QString before = field->text();
    const QString file = w.world.FilePath(QStringLiteral("locked.bin"));
    {
      QFile locked(file);
      QVERIFY(locked.open(QIODevice::WriteOnly));
      locked.write("former");
    }
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    QString refusal;
    bool stillOpen = false;
    OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
      edit.setText(file);
      const std::shared_ptr<QString> shown = AnswerNextBox();
      QTest::keyClick(&edit, Qt::Key_Return);
      QTRY_VERIFY(!shown->isEmpty());
      refusal = *shown;
      stillOpen = dialog.isVisible();
      QTest::keyClick(&edit, Qt::Key_Escape);
    });
    QTest::mouseClick(w.Control<QPushButton>("BrowseButton"), Qt::LeftButton);
    QCOMPARE(refusal, QStringLiteral("%1 cannot be written. Choose another name.").arg(file));
    QVERIFY(stillOpen);
    QCOMPARE(field->text(), before);
  }

  // Finish asks "replace?" only about a file it could replace: a read-only
  // one gets the writer's box straight away.
  void finishAsksNothingAboutAFileItCannotReplace() {
    if (::geteuid() == 0) QSKIP("root may write a read-only file: no file is read-only to root");
    Wizard w;
    QVERIFY(w.Show());
    QVERIFY(w.ToSave());
    const QString file = w.world.FilePath(QStringLiteral("locked.bin"));
    {
      QFile locked(file);
      QVERIFY(locked.open(QIODevice::WriteOnly));
      locked.write("former");
    }
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    Wizard::Type(w.Control<QLineEdit>("CalFileEdit"), file);
    const std::shared_ptr<QString> shown = AnswerNextBox();
    w.Next();
    QTRY_VERIFY(!shown->isEmpty());
    QVERIFY2(!shown->contains(QStringLiteral("already exists")), qPrintable(*shown));
    QCOMPARE(*shown, QStringLiteral("Cannot create file %1.").arg(file));
    QVERIFY(w.form().isVisible());
  }
};

QTEST_MAIN(WizardKeys)
#include "WizardKeysTest.moc"
