// A simulated world for the wizard tests: a scenario file, the applied
// voltage and the board's call log, all in a temporary folder.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ui/UnitSystemCal/UnitSystemCal.h"

// Answers the next modal message box with its default button once it shows,
// and hands back its text (empty until then).
inline std::shared_ptr<QString> AnswerNextBox(QMessageBox::StandardButton answer = QMessageBox::NoButton) {
  auto text = std::make_shared<QString>();
  QTimer::singleShot(0, [text, answer] {
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    *text = box->text();
    if (answer == QMessageBox::NoButton)
      box->defaultButton() ? box->defaultButton()->click() : box->accept();
    else
      box->button(answer)->click();
  });
  return text;
}

class SimWorld {
 public:
  // boards: the JSON array of the scenario's boards.
  explicit SimWorld(const QByteArray& boards, const QByteArray& extra = QByteArray()) {
    static int generation = 0;  // a new scenario path makes the board reload
    scenario_ = dir_.filePath(QStringLiteral("world%1.json").arg(++generation));
    QFile f(scenario_);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write scenario");
    f.write("{\"seed\": 7, \"reserved_index\": \"auto\"" + extra + ", \"boards\": " + boards + "}");
    f.close();
    qputenv("ORVEX_SIM_BOARDS", QFile::encodeName(scenario_));
    qputenv("ORVEX_SIM_SOURCE", QFile::encodeName(SourcePath()));
    qputenv("ORVEX_SIM_LOG", QFile::encodeName(LogPath()));
    Apply(0.0);
  }
  ~SimWorld() {
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  }

  // A noiseless board with known errors at the reserved index.
  static QByteArray Board(bool hardwareTable, const char* extraFields = "") {
    return QByteArray("[{\"index\": 0, \"product_id\": \"0x8040\", \"name\": \"VR-3040\", \"hardware_table\": ") +
           (hardwareTable ? "true" : "false") + ", \"offset_counts\": 23, \"gain\": 0.9975, \"noise_counts\": 0" +
           extraFields + "}]";
  }

  void Apply(double volts) {
    QFile f(SourcePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write source");
    f.write(QByteArray::number(volts, 'g', 17));
  }

  QString SourcePath() const { return dir_.filePath(QStringLiteral("source.txt")); }
  QString LogPath() const { return dir_.filePath(QStringLiteral("calls.log")); }
  QString FilePath(const QString& name) const { return dir_.filePath(name); }

  QList<QJsonObject> Calls() const {
    QList<QJsonObject> calls;
    QFile f(LogPath());
    if (!f.open(QIODevice::ReadOnly)) return calls;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.trimmed().isEmpty()) calls.append(QJsonDocument::fromJson(line).object());
    return calls;
  }
  QStringList CallNames() const {
    QStringList names;
    for (const QJsonObject& c : Calls()) names.append(c.value(QStringLiteral("call")).toString());
    return names;
  }
  void ClearLog() { QFile::remove(LogPath()); }

 private:
  QTemporaryDir dir_;
  QString scenario_;
};
