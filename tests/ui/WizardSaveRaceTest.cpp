// Finish against another run saving to the same name while the table is
// being written: a file the user did not agree to replace is never replaced
// without asking, and a No leaves it and nothing beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "WizardFixture.h"
#include "files/detail/TestHooks.h"

namespace {

const QByteArray OtherRunsTable("the table of another run");

// What the other run does while our table is being flushed to disk: the
// writer's pause before its fsync, which a real disk makes long.
std::function<void()> whileSyncing;

// Sets the writer's pause for one Finish, and takes it back.
class DuringSync {
 public:
  explicit DuringSync(std::function<void()> step) {
    whileSyncing = std::move(step);
    files::detail::testHooks.beforeSync = [] {
      // Once: the write that follows a Yes must see the file as it is.
      const std::function<void()> step = std::exchange(whileSyncing, nullptr);
      if (step) step();
    };
  }
  DuringSync(const DuringSync&) = delete;
  DuringSync& operator=(const DuringSync&) = delete;
  ~DuringSync() {
    files::detail::testHooks.beforeSync = nullptr;
    whileSyncing = nullptr;
  }
};

// Answers every message box that shows while it lives, in order (No, the
// default, once the answers run out), and keeps their texts.
class Answers {
 public:
  explicit Answers(QList<QMessageBox::StandardButton> answers) : answers_(std::move(answers)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == answered_) return;
      answered_ = box;
      texts_.append(box->text());
      const QMessageBox::StandardButton answer = answers_.isEmpty() ? QMessageBox::No : answers_.takeFirst();
      if (QAbstractButton* button = box->button(answer))
        QTest::mouseClick(button, Qt::LeftButton);
      else
        box->accept();  // an error box: OK
    });
    poll_.start(10);
  }
  const QStringList& Texts() const { return texts_; }

 private:
  QList<QMessageBox::StandardButton> answers_;
  QStringList texts_;
  QPointer<QMessageBox> answered_;
  QTimer poll_;
};

bool WriteBytes(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList Entries(const QDir& folder) {
  return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class WizardSaveRace : public QObject {
  Q_OBJECT

 private slots:
  void anotherRunTakesTheName_data() {
    QTest::addColumn<bool>("existed");   // a file was there when Finish was pressed
    QTest::addColumn<QString>("other");  // what the other run leaves under the name
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<QStringList>("asked");  // the boxes, %1 standing for the name
    QTest::addColumn<bool>("ours");          // our table is under the name at the end
    const QString question = QStringLiteral("%1 already exists. Do you want to replace it?");
    using B = QMessageBox::StandardButton;
    QTest::newRow("free at Finish, taken meanwhile: No keeps it")
        << false << "file" << QList<B>{QMessageBox::No} << QStringList{question} << false;
    QTest::newRow("free at Finish, taken meanwhile: Yes replaces it")
        << false << "file" << QList<B>{QMessageBox::Yes} << QStringList{question} << true;
    QTest::newRow("free at Finish, a FIFO meanwhile: refused unasked")
        << false << "fifo" << QList<B>{} << QStringList{QStringLiteral("Cannot create file %1.")} << false;
    QTest::newRow("replace agreed at Finish: no second question")
        << true << "file" << QList<B>{QMessageBox::Yes} << QStringList{question} << true;
  }
  void anotherRunTakesTheName() {
    QFETCH(bool, existed);
    QFETCH(QString, other);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, ours);
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QDir folder(w.world.FilePath(QStringLiteral("tables")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString name = folder.filePath(QStringLiteral("cal.bin"));
    if (existed) QVERIFY(WriteBytes(name, "former"));
    Wizard::Type(form.CalFileEdit, name);

    bool tookIt = false;
    {
      const DuringSync otherRun([&] {
        if (other == QStringLiteral("fifo"))
          tookIt = ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0;
        else
          tookIt = WriteBytes(name, OtherRunsTable);
      });
      const Answers answering(answers);
      w.Next();  // Finish
      QTRY_COMPARE(answering.Texts().size(), asked.size());
      for (qsizetype i = 0; i < asked.size(); ++i) QCOMPARE(answering.Texts().at(i), asked.at(i).arg(name));
    }
    QVERIFY2(tookIt, "the other run never saved: Finish wrote nothing to disk");

    // Either our whole table or what the other run left, and nothing beside it.
    QCOMPARE(Entries(folder), QStringList{QStringLiteral("cal.bin")});
    if (other == QStringLiteral("fifo")) {
      struct stat info {};
      QVERIFY(::lstat(QFile::encodeName(name).constData(), &info) == 0);
      QVERIFY(S_ISFIFO(info.st_mode));
    } else if (ours) {
      QCOMPARE(ReadBytes(name).size(), 131072);
    } else {
      QCOMPARE(ReadBytes(name), OtherRunsTable);
    }
    // Written, the wizard is done; otherwise it stays on the Save page to
    // choose another name.
    QCOMPARE(form.isVisible(), !ours);
    if (!ours) {
      QVERIFY(w.OnPage(form.SaveSheet));
      QCOMPARE(form.CalFileEdit->text(), name);
      QCOMPARE(form.NextButton->text(), QStringLiteral("Fi&nish"));
    }
  }
};

QTEST_MAIN(WizardSaveRace)
#include "WizardSaveRaceTest.moc"
