// The wizard's input latency while the live reading runs: from a click on
// Next arriving to the new page painted, on a board whose scans take 0 or
// 80 ms (the real window offscreen, on the simulated board).
//
// The click is posted from another thread at a random moment, as the window
// system delivers a person's click whatever the window is doing; the time
// runs from then until the new page gets its first paint event. A click that
// arrives during a scan waits for it, and entering the Gain page starts the
// page's reading with a scan of its own before anything is painted.
//
//   bench_input_latency [--clicks=N] [--benchmark_filter=...]
// Reports the mean per click, and the median, 90th percentile and largest
// click in milliseconds as counters.
//
// The wizard reads the board on the window's own thread, ten times a second,
// so with 80 ms scans the window is busy 80 % of the time: a click waits for
// the scan under way, and the paint, due 5 ms later, can wait behind the next
// tick. Offscreen on the shared 2-core machine (RelWithDebInfo, load average
// about 2, 40 clicks each):
//   click                      scans    median  90th pct  largest
//   Next on Offset (to Gain)   instant  0.9 ms  1.4 ms    4.6 ms
//   Next on Offset (to Gain)   80 ms    118 ms  154 ms    160 ms
//   Next on Confirm (to Save)  instant  1.0 ms  1.9 ms    5.2 ms
//   Next on Confirm (to Save)  80 ms    64 ms   133 ms    153 ms
// Under a load average of 10 the 80 ms rows became 118/154/166 ms and
// 107/152/166 ms. At most two scans' time: noticeable, but the window keeps
// up (tests/ui/WizardSlowBoardTest.cpp holds it to a second); reading the
// board away from the window's thread would bring it back to about 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "ui/UnitSystemCal/UnitSystemCal.h"

namespace {

// A control of the wizard by the name the Parts give it (the window keeps
// its controls private).
template <class T = QWidget>
T* Control(const QObject& form, const char* name) {
  return form.findChild<T*>(QString::fromLatin1(name));
}

using Clock = std::chrono::steady_clock;

constexpr int Clicks = 40;
constexpr int SettleMs = 150;  // after going back: the reading runs again

QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

QString SourcePath() { return Folder().filePath(QStringLiteral("source")); }

// The volts on channel 0, as the bench source sets them.
void Apply(double volts) {
  QFile file(SourcePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(SourcePath()));
  file.write(QByteArray::number(volts, 'g', 17));
}

// A fresh world of one ideal board scanning in scanMs; the voltage is 0 V.
void UseBoard(int scanMs) {
  static int worlds = 0;
  const QString path = Folder().filePath(QStringLiteral("board%1.json").arg(++worlds));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  file.write(QStringLiteral(R"({"boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", )"
                            R"("hardware_table": true, "scan_latency_ms": %1}]})")
                 .arg(scanMs)
                 .toUtf8());
  file.close();
  qputenv("ORVEX_SIM_BOARDS", QFile::encodeName(path));
  qputenv("ORVEX_SIM_SOURCE", QFile::encodeName(SourcePath()));
  qunsetenv("ORVEX_SIM_LOG");
  Apply(0);
}

void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Notes the first paint event of a page or anything on it.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* page) {
    page->installEventFilter(this);
    for (QWidget* child : page->findChildren<QWidget*>()) child->installEventFilter(this);
  }
  void Arm(QEventLoop* loop) {
    loop_ = loop;
    painted_.reset();
  }
  const std::optional<Clock::time_point>& Painted() const { return painted_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint && loop_ != nullptr && !painted_) {
      painted_ = Clock::now();
      loop_->quit();
    }
    return false;
  }

 private:
  QEventLoop* loop_ = nullptr;
  std::optional<Clock::time_point> painted_;
};

// A left click on the button: made here, posted from the other thread as
// the window system delivers it.
struct Click {
  explicit Click(QPushButton* target) : button(target) {
    const QPointF at = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(at);
    press = std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                                          Qt::NoModifier);
    release = std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                                            Qt::NoModifier);
  }
  void Post() {
    QCoreApplication::postEvent(button, press.release());
    QCoreApplication::postEvent(button, release.release());
  }
  QPushButton* button;
  std::unique_ptr<QMouseEvent> press;
  std::unique_ptr<QMouseEvent> release;
};

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)))];
}

// Next on the Offset page (to Gain, whose reading starts at once) or on the
// Confirm page (to Save, the reading running on), then Previous to go back.
void BM_NextToPageShown(benchmark::State& state) {
  const int scanMs = static_cast<int>(state.range(0));
  const bool fromConfirm = state.range(1) != 0;
  UseBoard(scanMs);
  ui::TWizardStart start = ui::StartWizard();
  if (start.Ending != ui::TWizardStart::End::Run) {
    state.SkipWithError("the wizard did not start");
    return;
  }
  std::unique_ptr<ui::TMainForm> form = std::move(start.Form);
  form->show();
  // Overview, Range, Offset with 0 V applied; then Gain with 1 V applied
  // (the wizard refuses two points at one voltage) and Confirm, each
  // voltage typed as expected: an offset of 0 and a gain of 1.
  Control<QPushButton>(*form, "NextButton")->click();
  Control<QPushButton>(*form, "NextButton")->click();
  Control<QLineEdit>(*form, "OffsetExpectedEdit")->setText(QStringLiteral("0"));
  if (fromConfirm) {
    Control<QPushButton>(*form, "NextButton")->click();
    Apply(1);
    Spin(SettleMs);  // a reading of the new voltage
    Control<QLineEdit>(*form, "GainExpectedEdit")->setText(QStringLiteral("1"));
    Control<QPushButton>(*form, "NextButton")->click();
  }
  QWidget* source = fromConfirm ? static_cast<QWidget*>(Control<QWidget>(*form, "ConfirmSheet"))
                                : Control<QWidget>(*form, "OffsetSheet");
  QWidget* target =
      fromConfirm ? static_cast<QWidget*>(Control<QWidget>(*form, "SaveSheet")) : Control<QWidget>(*form, "GainSheet");
  if (Control<QStackedWidget>(*form, "MainPages")->currentWidget() != source) {
    state.SkipWithError("the wizard did not reach the page to click Next on");
    return;
  }
  PaintWatch watch(target);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> phaseMs(0, 99);
  std::vector<double> clicks;
  for (auto _ : state) {
    Spin(SettleMs);
    const int waitMs = phaseMs(random);
    QEventLoop loop;
    watch.Arm(&loop);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    Click click(Control<QPushButton>(*form, "NextButton"));
    Clock::time_point clicked;
    std::thread hand([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      clicked = Clock::now();
      click.Post();
    });
    loop.exec();
    hand.join();
    if (!watch.Painted() || Control<QStackedWidget>(*form, "MainPages")->currentWidget() != target) {
      state.SkipWithError("the click did not show the next page within 5 s");
      break;
    }
    const std::chrono::duration<double> latency = *watch.Painted() - clicked;
    state.SetIterationTime(latency.count());
    clicks.push_back(latency.count() * 1000);
    Control<QPushButton>(*form, "PrevButton")->click();
  }
  if (!clicks.empty()) {
    state.counters["p50_ms"] = Percentile(clicks, 0.5);
    state.counters["p90_ms"] = Percentile(clicks, 0.9);
    state.counters["max_ms"] = *std::max_element(clicks.begin(), clicks.end());
  }
  form->close();
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // --clicks=N instead of 40 (CI runs every benchmark once with a few).
  int clicks = Clicks;
  const QString clicksFlag = QStringLiteral("--clicks=");
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith(clicksFlag)) {
      bool ok = false;
      clicks = arg.mid(clicksFlag.size()).toInt(&ok);
      if (!ok || clicks < 1) qFatal("--clicks wants a whole number of clicks, 1 or more");
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::RegisterBenchmark("BM_NextToPageShown", BM_NextToPageShown)
      ->ArgNames({"scan_ms", "from_confirm"})
      ->ArgsProduct({{0, 80}, {0, 1}})
      ->Iterations(clicks)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
