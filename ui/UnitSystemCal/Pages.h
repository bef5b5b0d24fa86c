// The wizard's pages. Each page is a sheet of the page control that builds
// its own controls where the form was drawn; the wizard window runs the
// flow between them and connects their controls to its handlers.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "model/Model.h"
#include "ui/UnitSystemCal/CalPaint.h"
#include "ui/UnitSystemCal/PageControl.h"

namespace ui {

// A page: named, captioned and added to the page control before its controls
// are built, so they are made in the form's font.
class TSheet : public QWidget {
 public:
  // The control a user works with first on the page, which takes the focus
  // when the page is entered; none when the page has none to offer.
  virtual QWidget* Input() const { return nullptr; }

 protected:
  TSheet(TPageControl* pages, const char* name, const char* caption);
};

class TOverviewSheet : public TSheet {
 public:
  explicit TOverviewSheet(TPageControl* pages);

  QPlainTextEdit* OverviewInstructionsMemo;
};

class TRangeSheet : public TSheet {
 public:
  explicit TRangeSheet(TPageControl* pages);

  QWidget* Input() const override { return RangeList; }
  // Shows a range (0-7) and input mode without running any handler.
  void ShowSetting(int range, bool differential);

  QListWidget* RangeList;
  QRadioButton* SERadio;
  QRadioButton* DifRadio;
  QPlainTextEdit* RangeInstructionsMemo;
};

// The measuring page, built twice: once for the offset point, once for the
// gain point. Its controls take the names of the page they are on.
class TMeasureSheet : public TSheet {
 public:
  struct Names {
    const char* Sheet;
    const char* Caption;
    const char* Instructions;
    int InstructionsHeight;
    const char* ExpectedLabel;
    const char* Expected;
    const char* ExpectedUnit;
    const char* ObservedLabel;
    const char* Observed;
    const char* ObservedText;
    const char* ObservedUnit;
    const char* Memo;
    // The guide label's text before the guide voltage.
    const char* GuidePrefix;
  };
  TMeasureSheet(TPageControl* pages, const Names& names);

  QWidget* Input() const override { return ExpectedEdit; }

  // Shows the guide voltage, already formatted, in the instructions label.
  void ShowGuide(const QString& volts);

  QLabel* InstructionsLabel;
  QLineEdit* ExpectedEdit;
  QLineEdit* ObservedEdit;
  QPlainTextEdit* InstructionsMemo;

 private:
  const char* guidePrefix_;
};

class TConfirmSheet : public TSheet {
 public:
  TConfirmSheet(TPageControl* pages, TCalPaint::PaintHandler paintTable);

  QLineEdit* ConfirmObservedEdit;
  QScrollArea* ScrollBox1;
  TCalPaint* CalPaint;
};

}  // namespace ui
