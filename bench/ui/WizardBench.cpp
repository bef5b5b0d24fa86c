// One live-reading tick, and painting the correction table, on the real
// wizard window offscreen with the simulated board.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <cstdlib>

#include "ui/UnitSystemCal/UnitSystemCal.h"

namespace {

// A control of the wizard by the name the Parts give it (the window keeps
// its controls private).
template <class T = QWidget>
T* Control(const QObject& form, const char* name) {
  return form.findChild<T*>(QString::fromLatin1(name));
}

ui::TMainForm& Form() {
  static ui::TMainForm* form = [] {
    // Start-up as the program runs it; the bench has no use for a window
    // that did not start.
    ui::TWizardStart start = ui::StartWizard();
    if (start.Ending != ui::TWizardStart::End::Run) std::abort();
    auto* f = start.Form.release();
    f->Procedure.SetCorrection(1.0024, -100.6);
    f->show();
    return f;
  }();
  return *form;
}

void BM_ReadingTick(benchmark::State& state) {
  ui::TMainForm& form = Form();
  Control<QTimer>(form, "AcqTime")->stop();
  form.Procedure.BeginConfirm();
  for (auto _ : state) form.AcqTimeTimer();
  benchmark::DoNotOptimize(Control<QLineEdit>(form, "ConfirmObservedEdit")->text());
}
BENCHMARK(BM_ReadingTick);

// One paint of a full viewport of rows, at the top, middle and end.
void BM_PaintViewport(benchmark::State& state) {
  ui::TMainForm& form = Form();
  const int height = Control<QScrollArea>(form, "ScrollBox1")->viewport()->height();
  const QRect clip(0, static_cast<int>(state.range(0)) * 16, Control<QWidget>(form, "CalPaint")->width(), height);
  QImage image(Control<QWidget>(form, "CalPaint")->width(), height, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setFont(Control<QWidget>(form, "CalPaint")->font());
    painter.translate(0, -clip.top());
    form.CalPaintPaint(painter, clip);
  }
}
BENCHMARK(BM_PaintViewport)->Arg(0)->Arg(32768)->Arg(65526);

// A scroll by one row, repainted through the widget as the user sees it.
void BM_ScrollStep(benchmark::State& state) {
  ui::TMainForm& form = Form();
  Control<QStackedWidget>(form, "MainPages")->setCurrentWidget(Control<QWidget>(form, "ConfirmSheet"));
  QScrollBar* bar = Control<QScrollArea>(form, "ScrollBox1")->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QImage image(Control<QScrollArea>(form, "ScrollBox1")->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  int step = 1;
  for (auto _ : state) {
    bar->setValue(bar->value() + step * bar->singleStep());
    step = -step;
    Control<QScrollArea>(form, "ScrollBox1")->viewport()->render(&image);
  }
}
BENCHMARK(BM_ScrollStep);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &Form();
  return 0;
}
