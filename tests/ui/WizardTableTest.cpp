// The Confirm page's table of raw and calibrated counts, and choosing the
// table file's name with the save dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "WizardFixture.h"
#include "ui/UnitSystemCal/FileNames.h"
#include "ui/UnitSystemCal/TableRows.h"

namespace {

// A paint device that records the text drawn on it and where.
class RecordingEngine : public QPaintEngine {
 public:
  // Claiming every feature makes QPainter hand over its calls as they are, instead of emulating
  // what an engine lacks before the call arrives.
  RecordingEngine() : QPaintEngine(AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    // The state carries flags for what has changed since the last update. Only the transform
    // matters here: drawTextItem needs the latest one to place its text.
    if (state.state() & DirtyTransform) transform = state.transform();
  }
  // Pictures and shapes are dropped, since the tests compare text alone. The overrides must still
  // exist, because an engine that claims these features has to implement them.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    // The position is the start of the text's baseline in the painter's current coordinates.
    // Mapping it gives device coordinates, so text drawn under different transforms can be
    // compared.
    drawn.append({transform.map(at), item.text()});
  }
  Type type() const override { return User; }
  QTransform transform;
  QList<QPair<QPointF, QString>> drawn;
};

// Holds its engine as a member, so the recorded text can still be read after the painter has ended
// and until the device goes out of scope.
class RecordingDevice : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine; }
  // Mutable because paintEngine() is const yet must return a pointer through which the painter
  // changes the engine.
  mutable RecordingEngine engine;

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        // The device is as large as the table's paint box: 181 pixels wide and 1 << 20 = 1048576
        // high, which is 65536 rows of 16 pixels.
        return 181;
      case PdmHeight:
        return 1 << 20;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        // A fixed resolution, so a size in points does not depend on the screen: 12 points are 12
        // * 96 / 72 = 16 pixels.
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // Qt reads this metric as the pixel ratio multiplied by this scale, so returning the scale
        // itself means a ratio of 1.
        return static_cast<int>(devicePixelRatioFScale());
      case PdmDepth:
        return 32;
      case PdmNumColors:
      default:
        return 0;
    }
  }
};

// Paints the given clip rectangle of the table and returns what was drawn;
// ascent, when given, gets the ascent of the font the painter drew with.
QList<QPair<QPointF, QString>> Paint(WizardView& form, const QRect& clip, int* ascent = nullptr) {
  RecordingDevice device;
  QPainter painter(&device);
  // A painter on a plain device does not take over the widget's font, so it is set by hand before
  // the ascent is measured and before the handler draws.
  painter.setFont(form.CalPaint->font());
  if (ascent) *ascent = painter.fontMetrics().ascent();
  form.CalPaintPaint(painter, clip);
  // The painter must let go of the device before the device is destroyed at the end of the
  // function.
  painter.end();
  return device.engine.drawn;
}

// What a widget shows (of the region, when given), drawn as it paints itself.
QList<QPair<QPointF, QString>> Record(QWidget* widget, const QRegion& region = QRegion()) {
  RecordingDevice device;
  QPainter painter(&device);
  // A painter on the widget itself takes its layout direction.
  painter.setLayoutDirection(widget->layoutDirection());
  // An empty region, the default, renders the whole widget. Otherwise the region's top left corner
  // lands on the device's origin, so y positions are relative to the region.
  widget->render(&painter, QPoint(), region);
  painter.end();
  return device.engine.drawn;
}

// The texts drawn, read from left to right as a person sees them.
QString ReadLeftToRight(QList<QPair<QPointF, QString>> drawn) {
  // The list is this function's own copy, so the caller keeps the drawing order. Qt may draw one
  // text in several pieces: "> 1442" at x 50 and "145F " at x 8 read "145F > 1442" once sorted.
  std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); });
  QString text;
  for (const auto& piece : drawn) text += piece.second;
  return text;
}

// The texts drawn with their baseline inside the band.
QList<QPair<QPointF, QString>> Within(const QList<QPair<QPointF, QString>>& drawn, const QRect& band) {
  QList<QPair<QPointF, QString>> inside;
  // QRect's bottom is the last pixel inside, so one is added to accept a baseline on the lower
  // edge: a band from 16 with height 16 takes y from 16 to 32.
  for (const auto& piece : drawn)
    if (piece.first.y() >= band.top() && piece.first.y() <= band.bottom() + 1) inside.append(piece);
  return inside;
}

}  // namespace

class WizardTable : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The tests find the dialog as the active modal QFileDialog and type into its child field,
    // which works with Qt's own dialog but not with one drawn by the desktop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The user's settings folder, before anything has asked for it: a
    // settings file that Qt's file dialog would read and rewrite.
    QVERIFY(config_.isValid());
    // On Linux, Qt looks for per-user settings below this variable's folder. Pointing it at the
    // temporary folder keeps the real settings out of the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    QFile settings(SettingsFile());
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The planted history entry is a marker: it would turn up in a dialog's history if the dialog
    // had read this file.
    settings.write(SettingsText);
    settings.close();
  }

  void browseKeepsNoSettings() {
    QStringList history;
    QString chosen;
    {
      Wizard w;
      QVERIFY(w.Show());
      WizardView& form = w.form();
      QVERIFY(w.ToSave());
      chosen = w.world.FilePath(QStringLiteral("chosen.bin"));
      OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
        history = dialog.history();
        // Qt's own dialog: its completer's popup would take typed keys.
        edit.setText(chosen);
        QTest::keyClick(&edit, Qt::Key_Return);
      });
      QTest::mouseClick(form.BrowseButton, Qt::LeftButton);
      QCOMPARE(form.CalFileEdit->text(), chosen);
    }
    QVERIFY2(!history.contains(QStringLiteral("/from/an/earlier/run")), qPrintable(history.join(u',')));
    QFile settings(SettingsFile());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), QByteArray(SettingsText));
    QCOMPARE(QDir(config_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("QtProject.conf")});
  }

  void browseRefusesAMissingFolder() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    const SimWorld& world = w.world;
    QVERIFY(w.ToSave());
    const QString before = form.CalFileEdit->text();
    const QString missing = world.FilePath(QStringLiteral("no such folder"));
    QString refusal;
    bool stillOpen = false;
    OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
      edit.setText(missing + QStringLiteral("/cal.bin"));
      const std::shared_ptr<QString> shown = AnswerNextBox();
      QTest::keyClick(&edit, Qt::Key_Return);
      refusal = *shown;
      stillOpen = dialog.isVisible();
      QTest::keyClick(&edit, Qt::Key_Escape);
    });
    QTest::mouseClick(form.BrowseButton, Qt::LeftButton);
    QCOMPARE(refusal, QStringLiteral("The folder %1 does not exist.").arg(missing));
    QVERIFY(stillOpen);
    QCOMPARE(form.CalFileEdit->text(), before);
    QVERIFY(!QFileInfo::exists(missing));
  }

  void browseConfirmedReplaceIsNotAskedAgain() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    const SimWorld& world = w.world;
    QVERIFY(w.ToSave());
    const QString file = world.FilePath(QStringLiteral("former.bin"));
    {
      QFile former(file);
      QVERIFY(former.open(QIODevice::WriteOnly));
      former.write("former");
    }
    QString question;
    OnSaveDialog([&](QFileDialog&, QLineEdit& edit) {
      edit.setText(file);
      // The dialog's own question about the existing file: Yes.
      const std::shared_ptr<QString> asked = AnswerNextBox(QMessageBox::Yes);
      QTest::keyClick(&edit, Qt::Key_Return);
      question = *asked;
    });
    QTest::mouseClick(form.BrowseButton, Qt::LeftButton);
    QVERIFY(question.contains(QStringLiteral("already exists")));
    QCOMPARE(form.CalFileEdit->text(), file);
    w.Next();  // Finish: no second question
    QVERIFY(!form.isVisible());
    QCOMPARE(QFileInfo(file).size(), qint64(131072));
  }

  // Rows are 16 pixels high and both ends of the result are included. A clip from y 20 with height
  // 20 ends at pixel 39, so it touches rows 20 / 16 = 1 to 39 / 16 = 2.
  void rowsOfAClipRectangle_data() {
    QTest::addColumn<QRect>("clip");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("y 20..40") << QRect(0, 20, 181, 20) << 1 << 2;
    // The clip's last pixel is 31, still in row 1. Counting the edge at 32 as inside would wrongly
    // add row 2.
    QTest::newRow("one row exactly") << QRect(0, 16, 181, 16) << 1 << 1;
    QTest::newRow("one pixel") << QRect(5, 31, 1, 1) << 1 << 1;
    // A clip without height selects the whole table, from row 0 to row 65535, instead of no rows.
    QTest::newRow("empty: the whole box") << QRect(0, 50, 181, 0) << 0 << 65535;
    // 65535 * 16 = 1048560, so this clip ends exactly at the bottom of the box.
    QTest::newRow("the last row") << QRect(0, 1048560, 181, 16) << 65535 << 65535;
  }
  void rowsOfAClipRectangle() {
    QFETCH(QRect, clip);
    QFETCH(int, first);
    QFETCH(int, last);
    const auto rows = ui::CalPaintRows(clip, QRect(0, 0, 181, 1048576));
    QCOMPARE(rows.first, first);
    QCOMPARE(rows.second, last);
  }

  // The right-hand number is raw * gain + offset, held within 0 to 65535 and written as four
  // upper-case hex digits. For raw 256 with offset -2 that is 254, or 00FE.
  void rowTexts_data() {
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::newRow("identity first") << 1.0 << 0.0 << 0 << "0000 > 0000";
    QTest::newRow("identity second") << 1.0 << 0.0 << 1 << "0001 > 0001";
    QTest::newRow("identity last") << 1.0 << 0.0 << 65535 << "FFFF > FFFF";
    QTest::newRow("offset -2, row 256") << 1.0 << -2.0 << 256 << "0100 > 00FE";
    QTest::newRow("offset -300 clamps row 0") << 1.0 << -300.0 << 0 << "0000 > 0000";
    // 012C is 300, so the result is exactly 0 without clamping. The next row is the first to rise
    // above it.
    QTest::newRow("offset -300 clamps row 012C") << 1.0 << -300.0 << 0x12C << "012C > 0000";
    QTest::newRow("offset -300 row 012D") << 1.0 << -300.0 << 0x12D << "012D > 0001";
    // 65000 * 1.01 = 65650, which is beyond 16 bits. It must stop at FFFF and not wrap round to a
    // small number.
    QTest::newRow("gain clamps at the top") << 1.01 << 0.0 << 65000 << "FDE8 > FFFF";
  }
  void rowTexts() {
    QFETCH(double, gain);
    QFETCH(double, offset);
    QFETCH(int, raw);
    QFETCH(QString, text);
    model::CalState cal;
    cal.CalGain = gain;
    cal.CalOffset = offset;
    QCOMPARE(ui::CalRowText(cal, static_cast<std::uint16_t>(raw)), text);
  }

  void paintDrawsOnlyTheClippedRows() {
    // The window system chooses the clip rectangle: the handler is called
    // with one, on a correction set here.
    Wizard w;
    WizardView& form = w.form();
    form.Window()->Procedure.SetCorrection(1, -2);
    int ascent = 0;
    const auto drawn = Paint(form, QRect(0, 20, 181, 20), &ascent);
    QCOMPARE(drawn.size(), 2);
    QCOMPARE(drawn[0].second, QStringLiteral("0001 > 0000"));
    QCOMPARE(drawn[1].second, QStringLiteral("0002 > 0000"));
    // Each row's text sits in its 16-pixel band, 8 pixels in.
    QCOMPARE(drawn[0].first, QPointF(8, 16 + ascent));
    QCOMPARE(drawn[1].first, QPointF(8, 32 + ascent));

    const auto far = Paint(form, QRect(0, 256 * 16, 181, 16));
    QCOMPARE(far.size(), 1);
    QCOMPARE(far[0].second, QStringLiteral("0100 > 00FE"));
  }

  void numbersReadLeftToRightInAnyLayout() {
    // A right-to-left layout mirrors the window, but a hex row, a reading
    // and a range name are left-to-right text wherever they sit.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    Wizard w(SimBoard::Ideal());
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QCOMPARE(form.layoutDirection(), Qt::RightToLeft);

    // With an offset of -29 counts: a row with a hex letter and one without,
    // painted as the window paints them.
    form.Window()->Procedure.SetCorrection(1, -29);
    for (const auto& [raw, text] : {std::pair{0x145F, "145F > 1442"}, std::pair{0x1460, "1460 > 1443"}}) {
      const auto row = Record(form.CalPaint, QRect(0, raw * 16, 181, 16));
      QCOMPARE(ReadLeftToRight(row), QString::fromLatin1(text));
      QCOMPARE(std::min_element(row.begin(), row.end(),
                                [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); })
                   ->first.x(),
               8.0);
    }

    // The range list: each name reads as it is written, on the list's
    // leading (right) side.
    w.Next();
    QVERIFY(w.OnPage(form.RangeSheet));
    QListWidget* list = form.RangeList;
    const auto names = Record(list->viewport());
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->count(); ++i) {
      const QRect band = list->visualItemRect(list->item(i));
      const auto drawn = Within(names, band);
      const QString expected = QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(i)]);
      QCOMPARE(ReadLeftToRight(drawn), expected);
      const qreal left = std::min_element(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) {
                           return a.first.x() < b.first.x();
                         })->first.x();
      QVERIFY2(left + metrics.horizontalAdvance(expected) > band.right() - 12 && left > band.left() + 12,
               qPrintable(QStringLiteral("%1 starts at %2 in %3 pixels").arg(expected).arg(left).arg(band.width())));
    }

    // A negative reading keeps its sign in front.
    w.world.Apply(-9.5);
    w.Next();
    QVERIFY(w.OnPage(form.OffsetSheet));
    QVERIFY(Wizard::WaitForVolts(form.OffsetObservedEdit, -9.5));
    const QString reading = form.OffsetObservedEdit->text();
    QCOMPARE(ReadLeftToRight(Record(form.OffsetObservedEdit)), reading);
  }

  void unsetValuesPaintNothing() {
    // The guards keep a user from the table without both values; it must
    // still cope, so the state is set here.
    Wizard w;
    WizardView& form = w.form();
    form.Window()->Procedure.SetCorrection(1, form.Cal.CalOffset);  // the offset is still unset
    QVERIFY(Paint(form, QRect(0, 0, 181, 160)).isEmpty());
  }

  void scrollingStepsOneRow() {
    Wizard w;
    const WizardView& form = w.form();
    // 65536 rows of 16 pixels, one for each value of a 16-bit count.
    QCOMPARE(form.CalPaint->size(), QSize(181, 1048576));
    QScrollBar* bar = form.ScrollBox1->verticalScrollBar();
    QCOMPARE(bar->singleStep(), 16);
    // With tracking on, the table moves while the slider is being dragged and not just when it is
    // released.
    QVERIFY(bar->hasTracking());
  }

  void browseProposesTheDefaultName() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QString before = form.CalFileEdit->text();
    const QString proposed = QFileInfo(before).fileName();
    QString directory, name, title;
    OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
      directory = dialog.directory().absolutePath();
      title = dialog.windowTitle();
      name = edit.text();
      QTest::keyClick(&edit, Qt::Key_Escape);
    });
    QTest::mouseClick(form.BrowseButton, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Save Calibration File As..."));
    QCOMPARE(directory, QDir::currentPath());
    QCOMPARE(name, proposed);
    QCOMPARE(form.CalFileEdit->text(), before);  // cancelled: unchanged
    QVERIFY(form.SaveEm()->testOption(QFileDialog::DontConfirmOverwrite) == false);
    QCOMPARE(form.SaveEm()->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(form.SaveEm()->defaultSuffix().isEmpty());
  }

  void browseInAFolderThatIsNoText() {
    // The folder's name is not valid UTF-8: Browse still opens in it, takes
    // a name there, and Finish writes into it.
    Wizard w;
    const QByteArray folder = QFile::encodeName(w.world.FilePath(QString())) + "/lab\xff\xfe";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    const QString home = QDir::currentPath();
    QVERIFY(::chdir(folder.constData()) == 0);
    WizardView& form = w.form();  // start-up takes the default name here
    QVERIFY(::chdir(QFile::encodeName(home).constData()) == 0);
    QVERIFY(w.Show());
    QVERIFY(w.ToSave());

    struct stat opened {};
    bool openedFound = false;
    QString refusal;
    OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
      openedFound = ::stat(QFile::encodeName(dialog.directory().absolutePath()).constData(), &opened) == 0;
      QVERIFY(edit.text().endsWith(QStringLiteral(".bin")));  // the default name proposed
      edit.setText(QStringLiteral("picked.bin"));
      const std::shared_ptr<QString> box = AnswerNextBox();
      QTest::keyClick(&edit, Qt::Key_Return);
      refusal = *box;
      if (dialog.isVisible()) QTest::keyClick(&edit, Qt::Key_Escape);
    });
    QTest::mouseClick(form.BrowseButton, Qt::LeftButton);
    QCOMPARE(refusal, QString());
    struct stat real {};
    QVERIFY(::stat(folder.constData(), &real) == 0);
    QVERIFY(openedFound);
    QCOMPARE(opened.st_dev, real.st_dev);
    QCOMPARE(opened.st_ino, real.st_ino);
    QVERIFY(form.CalFileEdit->text().endsWith(QStringLiteral("/picked.bin")));

    w.Next();
    QVERIFY(!form.isVisible());
    const QByteArray written = folder + "/picked.bin";
    struct stat file {};
    QVERIFY(::stat(written.constData(), &file) == 0);
    QCOMPARE(qint64(file.st_size), qint64(131072));
    // The temporary folder cannot remove a name that is no text by itself.
    QVERIFY(::unlink(written.constData()) == 0);
    QVERIFY(::rmdir(folder.constData()) == 0);
  }

  void browseAcceptedPutsTheFullPath() {
    Wizard w;
    QVERIFY(w.Show());
    WizardView& form = w.form();
    QVERIFY(w.ToSave());
    const QString folder = w.world.FilePath(QStringLiteral("tables"));
    QVERIFY(QDir().mkpath(folder));
    Wizard::Type(form.CalFileEdit, folder + QStringLiteral("/old name"));
    QString directory;
    OnSaveDialog([&](QFileDialog& dialog, QLineEdit& edit) {
      directory = dialog.directory().absolutePath();
      QCOMPARE(edit.text(), QStringLiteral("old name"));
      edit.setText(QStringLiteral("board 7"));  // no extension is added
      QTest::keyClick(&edit, Qt::Key_Return);
    });
    QTest::mouseClick(form.BrowseButton, Qt::LeftButton);
    QCOMPARE(directory, QDir(folder).absolutePath());
    QCOMPARE(form.CalFileEdit->text(), QDir(folder).absoluteFilePath(QStringLiteral("board 7")));
  }

  // The folder part loses its closing slash except for the root, where the slash is the folder
  // itself. A name without a slash has an empty folder part.
  void splitFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("file");
    // Rows as a table: clang-format would break between the string columns.
    // clang-format off
    QTest::newRow("full path") << "/home/lab/2004-03-07 14-05.bin" << "/home/lab" << "2004-03-07 14-05.bin";
    QTest::newRow("bare name") << "cal.bin" << "" << "cal.bin";
    QTest::newRow("relative") << "tables/cal" << "tables" << "cal";
    QTest::newRow("in the root") << "/cal.bin" << "/" << "cal.bin";
    // A name that ends in a slash has no file part, and its last folder must not be mistaken for
    // one.
    QTest::newRow("folder only") << "/home/lab/" << "/home/lab" << "";
    // clang-format on
  }
  void splitFileName() {
    QFETCH(QString, name);
    QFETCH(QString, directory);
    QFETCH(QString, file);
    const ui::SplitFileName split = ui::SplitCalFileName(name);
    QCOMPARE(split.Directory, directory);
    QCOMPARE(split.FileName, file);
  }

 private:
  static constexpr const char* SettingsText = "[FileDialog]\nhistory=/from/an/earlier/run\n";
  // Qt keeps the state of its own file dialog in a file of this name below the user's settings
  // folder.
  QString SettingsFile() const { return config_.filePath(QStringLiteral("QtProject.conf")); }
  QTemporaryDir config_;
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(WizardTable)
#include "WizardTableTest.moc"
